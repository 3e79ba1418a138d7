// The short-term reference picture sets inspect derives (7.4.8): a set predicted from an earlier
// one by 7-61 and 7-62, as the SPS's reading and the slice header's both derive it, against sets
// worked out by hand from those equations.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/slices.h"
#include "inspect/st_ref_pic_set.h"
#include "inspect/syntax.h"

namespace {

using vtptool::checks::at;
using vtptool::checks::predicted_st_ref_pic_set;
using vtptool::checks::ShortTermRps;

// The reference set of both cases: DeltaPocS0 -1, -3 and DeltaPocS1 2 (NumDeltaPocs 3).
ShortTermRps reference() {
  return {{-1, -3}, {2}, {true, true}, {true}};
}

std::string text(const ShortTermRps& s) {
  std::string out = "S0";
  for (size_t i = 0; i < s.s0.size(); ++i) {
    out += " " + std::to_string(s.s0[i]) + (s.used0[i] ? "u" : "");
  }
  out += " S1";
  for (size_t i = 0; i < s.s1.size(); ++i) {
    out += " " + std::to_string(s.s1[i]) + (s.used1[i] ? "u" : "");
  }
  return out;
}

TEST(InspectStRefPicSet, PredictedSetFollows7_61And7_62) {
  // deltaRps -1, every picture used and kept: -1 itself joins S0 before the shifted S0 pictures
  // (7-61); the S1 picture, 2 - 1 = 1, stays in S1 (7-62).
  EXPECT_EQ(text(predicted_st_ref_pic_set(reference(), -1, {true, true, true, true},
                                          {true, true, true, true})),
            "S0 -1u -2u -4u S1 1u");
  // deltaRps +2: -1 + 2 = 1 moves to S1 ahead of deltaRps itself, -3 + 2 = -1 stays in S0; the
  // S1 picture is dropped by its use_delta_flag, and used_by_curr_pic_flag goes with each.
  EXPECT_EQ(text(predicted_st_ref_pic_set(reference(), 2, {true, false, true, false},
                                          {true, true, false, true})),
            "S0 -1 S1 1u 2");
}

TEST(InspectStRefPicSet, SpsSetPredictedFromTheOneBefore) {
  // st_ref_pic_set( 0 ) coded explicitly, st_ref_pic_set( 1 ) predicted from it with deltaRps -1
  // (delta_rps_sign 1, abs_delta_rps_minus1 0), as the SPS's elements record them.
  vtptool::checks::Syntax sps;
  auto add = [&](const std::string& name, int64_t value) { sps.elements.push_back(name, value); };
  add("num_short_term_ref_pic_sets", 2);
  add("st_ref_pic_set(0).num_negative_pics", 2);
  add("st_ref_pic_set(0).num_positive_pics", 1);
  add(at("st_ref_pic_set(0).delta_poc_s0_minus1", 0), 0);
  add(at("st_ref_pic_set(0).used_by_curr_pic_s0_flag", 0), 1);
  add(at("st_ref_pic_set(0).delta_poc_s0_minus1", 1), 1);
  add(at("st_ref_pic_set(0).used_by_curr_pic_s0_flag", 1), 1);
  add(at("st_ref_pic_set(0).delta_poc_s1_minus1", 0), 1);
  add(at("st_ref_pic_set(0).used_by_curr_pic_s1_flag", 0), 1);
  add("st_ref_pic_set(1).inter_ref_pic_set_prediction_flag", 1);
  add("st_ref_pic_set(1).delta_rps_sign", 1);
  add("st_ref_pic_set(1).abs_delta_rps_minus1", 0);
  for (int j = 0; j <= 3; ++j) {
    add(at("st_ref_pic_set(1).used_by_curr_pic_flag", static_cast<uint64_t>(j)), 1);
  }
  const std::vector<ShortTermRps> sets = vtptool::checks::hevc_sps_rps(sps);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(text(sets[0]), "S0 -1u -3u S1 2u");
  EXPECT_EQ(text(sets[1]), "S0 -1u -2u -4u S1 1u");
}

}  // namespace
