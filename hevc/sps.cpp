// seq_parameter_set_rbsp() of HEVC: a fixed prefix up to general_level_idc, then the bit-coded
// part. Main profile, 8-bit 4:2:0, 16x16 minimum coding blocks in a 32x32 CTB, one short-term
// reference picture set naming the previous picture, a two-picture DPB without reordering.
#include <string.h>

#include "bitstream/bit_run.h"
#include "bitstream/bit_string.h"
#include "bitstream/coded_size.h"
#include "hevc/level.h"
#include "hevc/profile_tier_level.h"
#include "platform/platform.h"
#include "vtparamgen.h"

namespace vtpg::hevc {
namespace {

// sps_video_parameter_set_id u(4) 0, sps_max_sub_layers_minus1 u(3) 0,
// sps_temporal_id_nesting_flag 1.
constexpr uint8_t kSpsHead[] = {0x01};

// The largest luma dimension coded as asked. A larger one is coded as 65520 without cropping on
// that side: every ue(v) code then stays within 31 bits and the unit within 40 bytes (no HEVC
// level admits more than 16888 samples per side).
constexpr uint32_t kMaxCodedDimension = 65520;

// sps_seq_parameter_set_id and chroma_format_idc.
constexpr BitString kSpsLeadingFields = [] {
  BitString b;
  b.ue(0);  // sps_seq_parameter_set_id
  b.ue(1);  // chroma_format_idc: 4:2:0
  return b;
}();

// bit_depth_luma_minus8 up to sps_extension_present_flag: the same on every call.
constexpr BitString kSpsFixedFields = [] {
  BitString b;
  b.ue(0);    // bit_depth_luma_minus8
  b.ue(0);    // bit_depth_chroma_minus8
  b.ue(4);    // log2_max_pic_order_cnt_lsb_minus4: 8-bit POC LSBs
  b.flag(1);  // sps_sub_layer_ordering_info_present_flag
  b.ue(1);    //   sps_max_dec_pic_buffering_minus1[0]
  b.ue(0);    //   sps_max_num_reorder_pics[0]
  b.ue(0);    //   sps_max_latency_increase_plus1[0]
  b.ue(1);    // log2_min_luma_coding_block_size_minus3: 16x16
  b.ue(1);    // log2_diff_max_min_luma_coding_block_size: CTB 32x32
  b.ue(1);    // log2_min_luma_transform_block_size_minus2: 8x8
  b.ue(1);    // log2_diff_max_min_luma_transform_block_size: up to 16x16
  b.ue(1);    // max_transform_hierarchy_depth_inter
  b.ue(0);    // max_transform_hierarchy_depth_intra
  b.flag(0);  // scaling_list_enabled_flag
  b.flag(0);  // amp_enabled_flag
  b.flag(1);  // sample_adaptive_offset_enabled_flag
  b.flag(0);  // pcm_enabled_flag
  b.ue(1);    // num_short_term_ref_pic_sets
  b.ue(1);    //   st_ref_pic_set(0): num_negative_pics
  b.ue(0);    //     num_positive_pics
  b.ue(0);    //     delta_poc_s0_minus1[0]: the previous picture
  b.flag(1);  //     used_by_curr_pic_s0_flag[0]
  b.flag(0);  // long_term_ref_pics_present_flag
  b.flag(1);  // sps_temporal_mvp_enabled_flag
  b.flag(1);  // strong_intra_smoothing_enabled_flag
  b.flag(0);  // vui_parameters_present_flag
  b.flag(0);  // sps_extension_present_flag
  return b;
}();

struct LumaSize {
  uint32_t buf;     // pic_width/height_in_luma_samples: a multiple of MinCbSizeY (16)
  uint32_t offset;  // conf_win_right/bottom_offset, in units of SubWidthC = SubHeightC = 2
};

LumaSize luma_size(uint32_t samples) {
  if (samples > kMaxCodedDimension) return {kMaxCodedDimension, 0};
  const uint32_t buf = samples + pad_to_16(samples);
  return {buf, (buf - samples) / 2};
}

// The fixed prefix up to general_level_idc: start code, nal_unit_header(), the fields before
// profile_tier_level() and profile_tier_level() itself up to general_level_idc (22 bytes).
struct Prefix {
  uint8_t bytes[22];
};
constexpr Prefix kSpsPrefix = [] {
  Prefix p{};
  uint32_t at = 0;
  for (uint8_t b : kStartCode) p.bytes[at++] = b;
  for (uint8_t b : kSpsNalHeader) p.bytes[at++] = b;
  for (uint8_t b : kSpsHead) p.bytes[at++] = b;
  for (uint8_t b : kProfileTierLevel) p.bytes[at++] = b;
  return p;
}();
static_assert(sizeof kStartCode + sizeof kSpsNalHeader + sizeof kSpsHead +
                  sizeof kProfileTierLevel ==
              sizeof kSpsPrefix.bytes);

// Bytes 0 to 15 are stored as they are; bytes 16 to 21 lead the bit-coded run.
constexpr uint32_t kStoredPrefix = 16;
constexpr BitString kPrefixRest = [] {
  BitString b;
  for (uint32_t i = kStoredPrefix; i < sizeof kSpsPrefix.bytes; ++i) b.u(8, kSpsPrefix.bytes[i]);
  return b;
}();

// Everything after pic_height_in_luma_samples, for each pair of conformance window offsets
// [right][bottom] (0 to 7): the conformance window, the fixed fields and rbsp_stop_one_bit
// (53 to 65 bits).
struct SpsTails {
  AlignedRun run[8][8];
};
constexpr SpsTails kSpsTails = [] {
  SpsTails t{};
  for (uint32_t right = 0; right < 8; ++right) {
    for (uint32_t bottom = 0; bottom < 8; ++bottom) {
      BitRun r;
      r.flag(1);               // conformance_window_flag (also when every offset is 0)
      r.ue(0);                 //   conf_win_left_offset
      r.ue(right);             //   conf_win_right_offset
      r.ue(0);                 //   conf_win_top_offset
      r.ue(bottom);            //   conf_win_bottom_offset
      r.put(kSpsFixedFields);  // bit_depth_luma_minus8 .. sps_extension_present_flag
      r.u(1, 1);               // rbsp_stop_one_bit
      t.run[right][bottom] = aligned(r);
    }
  }
  return t;
}();

}  // namespace
}  // namespace vtpg::hevc

int HEVC_EncodeSPS_SW(__VENC_DRV_VIDEO_LEVEL_T level, unsigned int width, unsigned int height,
                      unsigned int swap, __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
  using namespace vtpg::hevc;
  const vtpg::CodedSize pic = vtpg::coded_size(width, height, swap);
  const LumaSize w = luma_size(pic.width);
  const LumaSize h = luma_size(pic.height);
  VTPG_LOG(vtpg::platform::kLogInfo, vtpg::platform::kTagVcodecCap,
           "[genParameterSets][HEVC_EncodeSPS_SW] u4Width(%d), u4Height(%d), u4BufWidth(%d), "
           "u4BufHeight(%d)",
           static_cast<int>(pic.width), static_cast<int>(pic.height), static_cast<int>(w.buf),
           static_cast<int>(h.buf));
  const uint8_t level_idc = general_level_idc(level);

  uint8_t* const nal = bs->buffer;
  memcpy(nal, kSpsPrefix.bytes, kStoredPrefix);
  vtpg::BitRun run;
  run.put(kPrefixRest);        // the last bytes of profile_tier_level() before the level
  run.u(8, level_idc);         // general_level_idc
  run.put(kSpsLeadingFields);  // sps_seq_parameter_set_id, chroma_format_idc
  run.ue(w.buf);               // pic_width_in_luma_samples
  run.ue(h.buf);               // pic_height_in_luma_samples
  const uint32_t rest =
      vtpg::store_run(nal + kStoredPrefix, run, kSpsTails.run[w.offset][h.offset]);
  *size = static_cast<int>(kStoredPrefix + rest);
  return 1;
}
