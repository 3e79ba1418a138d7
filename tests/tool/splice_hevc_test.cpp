// `vtparamgen splice hevc --rewrite`: slices the HEVC stand-in encoder codes for parameter sets
// that differ from the library's only in what a slice segment header can carry (the POC LSB
// width, the short-term reference set, init_qp_minus26, the PPS reference default, the SAO,
// temporal MVP and deblocking switches) fit once their headers are re-coded, with the same
// pictures in FFmpeg and libde265; libx265's slices are refused for what their slice data
// depends on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "far_end/hevc_stream.h"
#include "splice/decoders.h"
#include "support/annexb_units.h"
#include "support/cabac_zero_words.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;
using Bytes = far_end::Bytes;

std::vector<std::string> split(const std::string& s) {
  return vtptest::split_units(s);
}

// A parameter set re-coded element by element: each read is written back, with another value
// where one is given; what follows the last element named is copied through rbsp_stop_one_bit.
class Recoder {
 public:
  explicit Recoder(const std::string& nal) : header_(nal.substr(0, 2)) {
    size_t zeros = 0;
    for (size_t i = 2; i < nal.size(); ++i) {
      const auto b = static_cast<uint8_t>(nal[i]);
      if (zeros >= 2 && b == 3) {
        zeros = 0;
        continue;
      }
      in_.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
  }
  uint64_t u(unsigned n, std::optional<uint64_t> set = std::nullopt) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 1) | bit();
    put(set.value_or(v), n);
    return v;
  }
  uint64_t ue(std::optional<uint64_t> set = std::nullopt) {
    unsigned zeros = 0;
    while (bit() == 0) ++zeros;
    uint64_t v = 1;
    for (unsigned i = 0; i < zeros; ++i) v = (v << 1) | bit();
    put_ue(set.value_or(v - 1));
    return v - 1;
  }
  int64_t se(std::optional<int64_t> set = std::nullopt) {
    const uint64_t k = ue();
    out_bits_.resize(out_bits_.size() - ue_length(k));
    const int64_t v = (k & 1) ? static_cast<int64_t>((k + 1) / 2) : -static_cast<int64_t>(k / 2);
    const int64_t w = set.value_or(v);
    put_ue(w > 0 ? static_cast<uint64_t>(2 * w - 1) : static_cast<uint64_t>(-2 * w));
    return v;
  }
  // The NAL unit with its start code.
  std::vector<uint8_t> finish() {
    size_t last = in_.size() * 8;
    while (last > pos_ && ((in_[(last - 1) / 8] >> (7 - (last - 1) % 8)) & 1) == 0) --last;
    while (pos_ < last) put(bit(), 1);
    while (out_bits_.size() % 8 != 0) out_bits_.push_back(0);
    std::vector<uint8_t> out = {
        0, 0, 0, 1, static_cast<uint8_t>(header_[0]), static_cast<uint8_t>(header_[1])};
    size_t zeros = 0;
    for (size_t i = 0; i < out_bits_.size(); i += 8) {
      uint8_t b = 0;
      for (size_t j = 0; j < 8; ++j) b = static_cast<uint8_t>((b << 1) | out_bits_[i + j]);
      if (zeros >= 2 && b <= 3) {
        out.push_back(3);
        zeros = 0;
      }
      out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
  }

 private:
  unsigned bit() {
    const unsigned b = pos_ < in_.size() * 8 ? (in_[pos_ / 8] >> (7 - pos_ % 8)) & 1u : 1u;
    ++pos_;
    return b;
  }
  void put(uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) out_bits_.push_back(static_cast<uint8_t>((v >> i) & 1u));
  }
  static unsigned ue_length(uint64_t v) {
    unsigned len = 0;
    while (((v + 1) >> len) > 1) ++len;
    return 2 * len + 1;
  }
  void put_ue(uint64_t v) {
    const unsigned len = (ue_length(v) - 1) / 2;
    put(0, len);
    put(v + 1, len + 1);
  }
  std::string header_;
  std::vector<uint8_t> in_;
  size_t pos_ = 0;
  std::vector<uint8_t> out_bits_;
};

// What the encoder's units change from the library's.
struct Variant {
  const char* what;
  std::optional<uint64_t> log2_max_pic_order_cnt_lsb_minus4;
  std::optional<uint64_t> delta_poc_s0_minus1;  // of st_ref_pic_set( 0 )
  std::optional<uint64_t> sample_adaptive_offset_enabled_flag;
  std::optional<uint64_t> sps_temporal_mvp_enabled_flag;
  std::optional<uint64_t> num_ref_idx_l0_default_active_minus1;
  std::optional<int64_t> init_qp_minus26;
  std::optional<uint64_t> pps_loop_filter_across_slices_enabled_flag;
  std::optional<uint64_t> deblocking_filter_override_enabled_flag;
  // The elements splice lists as misreading the slices or changing the pictures.
  std::vector<std::string> listed;
};

void PrintTo(const Variant& v, std::ostream* os) {
  *os << v.what;
}

// The library's SPS (sps_max_sub_layers_minus1 0, 4:2:0) with the variant's values.
std::vector<uint8_t> edit_sps(const std::string& nal, const Variant& v) {
  Recoder r(nal);
  r.u(4);                 // sps_video_parameter_set_id
  EXPECT_EQ(r.u(3), 0u);  // sps_max_sub_layers_minus1
  r.u(1);
  for (int i = 0; i < 12; ++i) r.u(8);  // profile_tier_level( 1, 0 )
  r.ue();                               // sps_seq_parameter_set_id
  EXPECT_EQ(r.ue(), 1u);                // chroma_format_idc
  r.ue();
  r.ue();
  if (r.u(1) != 0) {  // conformance_window_flag
    for (int i = 0; i < 4; ++i) r.ue();
  }
  r.ue();
  r.ue();
  r.ue(v.log2_max_pic_order_cnt_lsb_minus4);
  EXPECT_EQ(r.u(1), 1u);  // sps_sub_layer_ordering_info_present_flag
  for (int i = 0; i < 3; ++i) r.ue();
  for (int i = 0; i < 6; ++i) r.ue();  // coding and transform block sizes and depths
  EXPECT_EQ(r.u(1), 0u);               // scaling_list_enabled_flag
  r.u(1);                              // amp_enabled_flag
  r.u(1, v.sample_adaptive_offset_enabled_flag);
  EXPECT_EQ(r.u(1), 0u);  // pcm_enabled_flag
  EXPECT_EQ(r.ue(), 1u);  // num_short_term_ref_pic_sets
  EXPECT_EQ(r.ue(), 1u);  // num_negative_pics
  EXPECT_EQ(r.ue(), 0u);  // num_positive_pics
  r.ue(v.delta_poc_s0_minus1);
  r.u(1);                 // used_by_curr_pic_s0_flag
  EXPECT_EQ(r.u(1), 0u);  // long_term_ref_pics_present_flag
  r.u(1, v.sps_temporal_mvp_enabled_flag);
  return r.finish();
}

std::vector<uint8_t> edit_pps(const std::string& nal, const Variant& v) {
  Recoder r(nal);
  r.ue();  // pps_pic_parameter_set_id
  r.ue();
  r.u(1);
  r.u(1);
  r.u(3);
  r.u(1);
  r.u(1);  // cabac_init_present_flag
  r.ue(v.num_ref_idx_l0_default_active_minus1);
  r.ue();
  r.se(v.init_qp_minus26);
  r.u(1);
  r.u(1);
  if (r.u(1) != 0) r.ue();  // cu_qp_delta_enabled_flag, diff_cu_qp_delta_depth
  r.se();
  r.se();
  for (int i = 0; i < 6; ++i) r.u(1);  // up to entropy_coding_sync_enabled_flag
  r.u(1, v.pps_loop_filter_across_slices_enabled_flag);
  EXPECT_EQ(r.u(1), 1u);  // deblocking_filter_control_present_flag
  r.u(1, v.deblocking_filter_override_enabled_flag);
  return r.finish();
}

struct Size {
  const char* options;
  uint32_t pictures;
};

// The stand-in's stream for the library's units of the call edited by `v`, written to "in";
// `units` the library's VPS, SPS and PPS.
bool write_stream(const ScratchDir& dir, const Variant& v, const Size& size,
                  std::vector<std::string>* units,
                  std::vector<int32_t> slice_qp_delta = {0, -4, 6, 11, -12, 19, -20, 22}) {
  const ToolRun lib =
      run_tool(dir, std::string("hevc ") + size.options + " --format annexb -o lib -q");
  EXPECT_EQ(lib.status, 0) << lib.err;
  *units = split(dir.read("lib"));
  EXPECT_EQ(units->size(), 3u);
  if (units->size() != 3) return false;
  far_end::HevcParameterSets ps;
  const std::string vps = std::string("\0\0\0\1", 4) + (*units)[0];
  ps.vps.assign(vps.begin(), vps.end());
  ps.sps = edit_sps((*units)[1], v);
  ps.pps = edit_pps((*units)[2], v);
  far_end::HevcStreamOptions o;
  o.pictures = size.pictures;
  o.idr_period = 0;  // one IDR picture: the POC counts on through the LSBs' wraps
  o.slice_qp_delta = std::move(slice_qp_delta);
  far_end::HevcStream s;
  std::string why;
  EXPECT_TRUE(far_end::encode_hevc_stream(ps, o, s, why)) << why;
  const Bytes joined = s.joined();
  dir.write("in", std::string(joined.begin(), joined.end()));
  return why.empty();
}

class SpliceHevcRewrite : public ::testing::TestWithParam<std::tuple<Variant, Size>> {};

// Without --rewrite the slices do not fit, for the elements named; with it every slice header is
// re-coded, the re-coded slices read clean under the library's units, and FFmpeg and libde265
// output the same pictures from both streams, all of them.
TEST_P(SpliceHevcRewrite, FitsOnceTheHeadersAreRecoded) {
  const Variant& v = std::get<0>(GetParam());
  const Size& size = std::get<1>(GetParam());
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> units;
  ASSERT_TRUE(write_stream(dir, v, size, &units));
  const ToolRun plain = run_tool(dir, std::string("splice hevc in ") + size.options);
  EXPECT_EQ(plain.status, 1) << plain.out << plain.err;
  const std::string listing = plain.out.substr(0, plain.out.find("no effect on the slices"));
  for (const std::string& element : v.listed) {
    EXPECT_NE(listing.find("  " + element + " "), std::string::npos) << element << "\n"
                                                                     << plain.out;
  }
  const ToolRun r = run_tool(dir, std::string("splice hevc in --rewrite -o out ") + size.options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string n = std::to_string(size.pictures);
  EXPECT_NE(r.out.find("rewrite: " + n + " slice headers re-coded for the library's units"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("every header read, no rule the checker knows is broken"), std::string::npos)
      << r.out;
  for (const char* decoder : {"FFmpeg    ", "libde265  "}) {
    EXPECT_NE(r.out.find(decoder + n + " and " + n + " pictures: the same " + n + " pictures"),
              std::string::npos)
        << decoder << "\n"
        << r.out;
  }
  // The re-coded stream carries the library's units, byte for byte, and its slices read clean.
  const std::vector<std::string> out = split(dir.read("out"));
  ASSERT_GE(out.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i], units[i]) << "unit " << i;
  const ToolRun i = run_tool(dir, "inspect out");
  EXPECT_NE(i.out.find("no rule the checker knows is broken in the slice headers"),
            std::string::npos)
      << i.out;
}

INSTANTIATE_TEST_SUITE_P(
    Variants, SpliceHevcRewrite,
    ::testing::Combine(
        ::testing::Values(
            // 4-bit LSBs: 24 pictures wrap them once; the library's 8 bits count on.
            Variant{"poc_lsb_4_bits",
                    0,
                    {},
                    {},
                    {},
                    {},
                    {},
                    {},
                    {},
                    {"SPS log2_max_pic_order_cnt_lsb_minus4"}},
            // The SPS's set names the picture two POCs back: the library's SPS names the one
            // before, so the slices' set goes in their headers.
            Variant{"st_ref_pic_set_in_the_header",
                    {},
                    1,
                    {},
                    {},
                    {},
                    {},
                    {},
                    {},
                    {"SPS st_ref_pic_set(0).delta_poc_s0_minus1[0]"}},
            Variant{"init_qp_22", {}, {}, {}, {}, {}, -4, {}, {}, {"PPS init_qp_minus26"}},
            // Everything a header carries, at once.
            Variant{"every_header_field",
                    0,
                    1,
                    0,
                    0,
                    2,
                    -4,
                    0,
                    0,
                    {"SPS log2_max_pic_order_cnt_lsb_minus4",
                     "SPS st_ref_pic_set(0).delta_poc_s0_minus1[0]",
                     "SPS sample_adaptive_offset_enabled_flag", "SPS sps_temporal_mvp_enabled_flag",
                     "PPS init_qp_minus26", "PPS pps_loop_filter_across_slices_enabled_flag",
                     "PPS deblocking_filter_override_enabled_flag"}}),
        ::testing::Values(Size{"--size 160x120", 24}, Size{"--size 1280x720", 24},
                          Size{"--size 1920x1080", 12}, Size{"--level 5.1 --size 3840x2160", 6})),
    [](const ::testing::TestParamInfo<std::tuple<Variant, Size>>& i) {
      return std::string(std::get<0>(i.param).what) + "_" + std::to_string(i.index % 4);
    });

// Another init_qp_minus26 shifts every slice's QP and misreads no header element (the slices'
// QP stays in range), but CABAC's contexts are initialised for another SliceQpY: FFmpeg decodes
// other pictures without an error, and the first that differs is named, picture 0, whether or
// not the decodes still ran when it was found. (libde265 finds CTBs outside the picture.)
TEST(SpliceHevc, NamesTheFirstPictureThatDiffers) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> units;
  ASSERT_TRUE(write_stream(dir, Variant{"init_qp_22", {}, {}, {}, {}, {}, -4, {}, {}, {}},
                           Size{"--size 1920x1080", 12}, &units, {0, 2, -3}));
  const ToolRun r = run_tool(dir, "splice hevc in --size 1920x1080");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const size_t at = r.out.find("\n  FFmpeg: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at + 3, r.out.find('\n', at + 1) - at - 3),
            "FFmpeg: picture 0 differs (Y, Cb, Cr)")
      << r.out;
  EXPECT_NE(r.out.find("\n  libde265: "), std::string::npos) << r.out;
}

// Slices coded for the library's units as they are come out of --rewrite bit for bit as they
// went in: every element is written back with the value and in the width it was read with.
TEST(SpliceHevcRewrite, SlicesThatFitAreRecodedAsTheyWere) {
  for (const Size& size : {Size{"--size 160x120", 20}, Size{"--level 5.1 --size 3840x2160", 4}}) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::vector<std::string> units;
    ASSERT_TRUE(
        write_stream(dir, Variant{"none", {}, {}, {}, {}, {}, {}, {}, {}, {}}, size, &units));
    const ToolRun r = run_tool(dir, std::string("splice hevc in --rewrite -o out ") + size.options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("rewrite: " + std::to_string(size.pictures) + " slice headers re-coded"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(dir.read("out"), dir.read("in")) << size.options;
  }
}

// The cabac_zero_words after a slice segment's rbsp_slice_segment_trailing_bits( ) (7.3.2.11)
// stay after the re-coded header, as they came: 1 to 3 appended to each slice segment of the
// stand-in's, each 0x0000 written 0x000003 (7.4.2), under headers that all change.
TEST(SpliceHevcRewrite, KeepsTheCabacZeroWordsAfterTheSliceData) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> lib;
  const Variant v{"every_header_field", 0, 1, 0, 0, 2, -4, 0, 0, {}};
  ASSERT_TRUE(write_stream(dir, v, Size{"--size 160x120", 12}, &lib));
  const std::vector<std::string> units = split(dir.read("in"));
  const vtptest::ZeroWords padded =
      vtptest::with_cabac_zero_words(units, [](unsigned h) { return ((h >> 1) & 0x3fu) < 32; });
  dir.write("padded", padded.stream);
  const ToolRun plain = run_tool(dir, "splice hevc in --rewrite --size 160x120 -o out");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const ToolRun r = run_tool(dir, "splice hevc padded --rewrite --size 160x120 -o out_padded");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* decoder : {"FFmpeg    ", "libde265  "}) {
    EXPECT_NE(r.out.find(std::string(decoder) + "12 and 12 pictures: the same 12 pictures"),
              std::string::npos)
        << decoder << "\n"
        << r.out;
  }
  const std::vector<std::string> out = split(dir.read("out"));
  const std::vector<std::string> out_padded = split(dir.read("out_padded"));
  vtptest::expect_words_kept(out, out_padded, padded);
}

// A POC step the library's 8 LSBs cannot carry (200 between pictures, under 16-bit LSBs): a
// decoder of the library's units would derive another PicOrderCntVal, so the slice is refused.
TEST(SpliceHevcRewrite, RefusesAnOrderCountTheLibrarysLsbsCannotCarry) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::string> units;
  const Variant v{"poc_step_200", 12, 199, {}, {}, {}, {}, {}, {}, {}};
  ASSERT_TRUE(write_stream(dir, v, Size{"--size 320x240", 3}, &units));
  const ToolRun r = run_tool(dir, "splice hevc in --rewrite --size 320x240");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("unit 5: slice_pic_order_cnt_lsb: PicOrderCntVal 200 cannot be carried in 8 "
                       "bits: a decoder of the library's units derives -56"),
            std::string::npos)
      << r.out;
}

// libx265's slices are coded with other coding tree and transform sizes, wavefronts and more
// references than the library's SPS keeps: --rewrite refuses them by element and why, and the
// stream is left as it was spliced.
TEST(SpliceHevcRewrite, RefusesWhatTheSliceDataDependsOn) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* size;
    const char* call;
    const char* preset;
  } cases[] = {{"640x480", "--size 640x480", "medium"},
               {"3840x2160", "--level 5.1 --size 3840x2160", "ultrafast"}};
  for (const Case& c : cases) {
    ASSERT_EQ(
        run_program(dir, "ffmpeg",
                    std::string("-y -nostdin -hide_banner -loglevel error -f lavfi -i "
                                "testsrc2=size=") +
                        c.size + ":rate=30 -frames:v 4 -pix_fmt yuv420p -c:v libx265 -preset " +
                        c.preset + " -x265-params log-level=error -f hevc in")
            .status,
        0);
    const ToolRun r = run_tool(dir, std::string("splice hevc in --rewrite ") + c.call);
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* refused :
         {"rewrite refused:",
          "SPS log2_min_luma_transform_block_size_minus2: encoder 0, library 1: the transform "
          "block sizes set the transform tree of the slice data",
          "SPS max_transform_hierarchy_depth_inter: encoder 0, library 1",
          "PPS entropy_coding_sync_enabled_flag: encoder 1, library 0"}) {
      EXPECT_NE(r.out.find(refused), std::string::npos) << c.size << ": " << refused << "\n"
                                                        << r.out;
    }
    EXPECT_EQ(r.out.find("slice headers re-coded"), std::string::npos) << r.out;
  }
}

// ---- The decoders' module ----------------------------------------------------------------------

// libx265's pictures with B slices (its defaults: up to 4 B pictures between the P pictures) come
// out of every decoder, all of them (the last ones from the decoded picture buffer once the
// stream ends) and in the same order: the two conforming decoders output the same pictures, MD5
// for MD5. Side by side, two copies of the stream are the same pictures to their ends.
TEST(SpliceDecoders, OutputEveryPictureOfAStreamWithBPictures) {
  void* module = dlopen(VTPARAMGEN_SPLICE_DECODERS_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using vtptool::splice::Decoded;
  using vtptool::splice::DecodedPair;
  const auto decode =
      reinterpret_cast<void (*)(const char*, int, const std::vector<uint8_t>*, Decoded*)>(
          dlsym(module, "vtparamgen_splice_decode"));
  const auto decode_pair = reinterpret_cast<void (*)(const char*, int, const std::vector<uint8_t>*,
                                                     const std::vector<uint8_t>*, DecodedPair*)>(
      dlsym(module, "vtparamgen_splice_decode_pair"));
  ASSERT_NE(decode, nullptr);
  ASSERT_NE(decode_pair, nullptr);
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const unsigned frames : {8u, 17u}) {
    ASSERT_EQ(run_program(dir, "ffmpeg",
                          "-y -nostdin -hide_banner -loglevel error -f lavfi -i "
                          "testsrc2=size=320x240:rate=30 -frames:v " +
                              std::to_string(frames) +
                              " -pix_fmt yuv420p -c:v libx265 -x265-params log-level=error -f "
                              "hevc in")
                  .status,
              0);
    const std::string text = dir.read("in");
    const std::vector<uint8_t> stream(text.begin(), text.end());
    std::vector<Decoded> decoded(2);
    const char* names[] = {"FFmpeg", "libde265"};
    for (size_t d = 0; d < 2; ++d) {
      decode(names[d], 1, &stream, &decoded[d]);
      EXPECT_EQ(decoded[d].pictures.size(), frames) << names[d];
      EXPECT_TRUE(decoded[d].errors.empty()) << names[d] << ": " << decoded[d].errors.front();
      EXPECT_FALSE(decoded[d].stopped) << names[d];
      DecodedPair pair;
      decode_pair(names[d], 1, &stream, &stream, &pair);
      EXPECT_EQ(pair.encoder.pictures.size(), frames) << names[d];
      EXPECT_TRUE(pair.encoder.pictures == pair.spliced.pictures) << names[d];
      EXPECT_FALSE(pair.encoder.stopped || pair.spliced.stopped) << names[d];
    }
    ASSERT_EQ(decoded[0].pictures.size(), decoded[1].pictures.size()) << frames;
    for (size_t i = 0; i < decoded[0].pictures.size(); ++i) {
      EXPECT_TRUE(decoded[0].pictures[i] == decoded[1].pictures[i]) << "picture " << i;
    }
  }
}

}  // namespace
