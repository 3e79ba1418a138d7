// The standards' facts that several parts of the tool read, read alike by each: level 1b as
// profile_idc, constraint_set3_flag and level_idc state it (H.264 7.4.2.1.1, A.3.1, A.3.2), in
// the checker's level limits, the field printer, the offer checks and the reading of the
// library's units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspect/check.h"
#include "support/unit_builder.h"
#include "tools/common/level_names.h"
#include "tools/common/units.h"
#include "tools/inspect/fields.h"
#include "tools/inspect/input.h"
#include "tools/inspect/offer_check.h"

namespace {

using vtptest::units::Bytes;
using vtptest::units::concat;
using vtptest::units::h264_pps;
using vtptest::units::h264_sps;

struct Level1b {
  const char* what;
  int64_t profile_idc;
  int64_t constraint_set3_flag;
  int64_t level_idc;
  const char* level;  // the level the unit states
};

void PrintTo(const Level1b& row, std::ostream* os) {
  *os << row.what;
}

class OneLevel : public ::testing::TestWithParam<Level1b> {};

TEST_P(OneLevel, EveryReaderNamesTheSameLevel) {
  const Level1b& row = GetParam();
  // 176x144 fits level 1b and every level above it; an intra-only profile has no references.
  const bool intra = row.profile_idc == 44 || (row.profile_idc != 66 && row.profile_idc != 77 &&
                                               row.profile_idc != 88 && row.constraint_set3_flag);
  vtptest::units::Values v = {{"profile_idc", row.profile_idc},
                              {"constraint_set0_flag", 0},
                              {"constraint_set1_flag", row.profile_idc == 66},
                              {"constraint_set3_flag", row.constraint_set3_flag},
                              {"level_idc", row.level_idc},
                              {"pic_width_in_mbs_minus1", 10},
                              {"pic_height_in_map_units_minus1", 8},
                              {"max_num_ref_frames", intra ? 0 : 1}};
  const Bytes sps = h264_sps(v);
  const Bytes stream = concat({sps, h264_pps()});
  const vtptool::InputRead in = vtptool::read_input(stream.data(), stream.size());
  ASSERT_TRUE(in.error.empty()) << in.error;
  const std::vector<vtptool::ParsedUnit> parsed =
      vtptool::parse_units(vtptool::StreamCodec::kH264, in.units);
  ASSERT_FALSE(parsed.empty());

  // The checker: the unit conforms at the level it states (it would not at a lower one's DPB
  // with references, nor name a level it does not state).
  const std::vector<vtptool::Violation> found =
      vtptool::check_units(vtptool::StreamCodec::kH264, parsed);
  std::string said;
  for (const vtptool::Violation& f : found) said += vtptool::violation_text(f) + "\n";
  EXPECT_EQ(vtptool::findings_status(found), 0) << said;

  // The field printer.
  std::string printed;
  for (const vtptool::Derived& d : parsed[0].derived) {
    if (d.name == "level") printed = d.text;
  }
  EXPECT_EQ(printed, row.level);

  // The reading of a parameter set as the library's units are read.
  const vtptool::SpsView view = vtptool::read_sps(vtptool::Codec::kH264, vtptool::Unit{"SPS", sps});
  ASSERT_TRUE(view.ok);
  EXPECT_EQ(vtptool::h264_level_name(view.level_idc, view.level_1b), row.level);

  // The offer checks: an offer of level 1 (level_idc 10) is below every one of these levels, and
  // the finding names the level the SPS states.
  vtptool::InputGroup g;
  char pli[8];
  std::snprintf(pli, sizeof pli, "%02x%02x0a", static_cast<unsigned>(row.profile_idc),
                static_cast<unsigned>(sps[5]));
  g.params = {{"profile-level-id", pli}};
  const std::vector<vtptool::Violation> offer =
      vtptool::offer_violations(g, vtptool::StreamCodec::kH264, parsed);
  std::string level_named;
  for (const vtptool::Violation& f : offer) {
    for (const vtptool::Element& e : f.elements) {
      if (e.name == "level") level_named = e.text;
    }
  }
  EXPECT_EQ(level_named, row.level) << pli;
}

// Level 1b is level_idc 11 with constraint_set3_flag in the Baseline, Main and Extended
// profiles (A.3.1) and level_idc 9 in the others (A.3.2); in those constraint_set3_flag says
// something else (the Intra profiles; CAVLC 4:4:4 Intra always sets it), so level_idc 11 is 1.1.
INSTANTIATE_TEST_SUITE_P(
    H264, OneLevel,
    ::testing::Values(Level1b{"baseline_11_with_constraint_set3", 66, 1, 11, "1b"},
                      Level1b{"main_11_with_constraint_set3", 77, 1, 11, "1b"},
                      Level1b{"extended_11_with_constraint_set3", 88, 1, 11, "1b"},
                      Level1b{"baseline_11", 66, 0, 11, "1.1"},
                      Level1b{"cavlc_444_intra_11_with_constraint_set3", 44, 1, 11, "1.1"},
                      Level1b{"cavlc_444_intra_9", 44, 1, 9, "1b"},
                      Level1b{"high_10_intra_11", 110, 1, 11, "1.1"},
                      Level1b{"high_9", 100, 0, 9, "1b"}),
    [](const ::testing::TestParamInfo<Level1b>& i) { return std::string(i.param.what); });

}  // namespace
