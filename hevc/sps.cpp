// seq_parameter_set_rbsp() of HEVC: a fixed prefix up to general_level_idc, then the bit-coded
// part. Main profile, 8-bit 4:2:0, 16x16 minimum coding blocks in a 32x32 CTB, one short-term
// reference picture set naming the previous picture, a two-picture DPB without reordering.
#include <string.h>

#include "bitstream/bit_run.h"
#include "bitstream/bit_string.h"
#include "bitstream/bit_writer.h"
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

constexpr LumaSize luma_size(uint32_t samples) {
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

// Bytes 0 to 15 are stored as they are, bytes 15 to 22 as one word with general_level_idc.
constexpr uint32_t kLevelByte = sizeof kSpsPrefix.bytes;
constexpr uint64_t kPrefixWord = [] {
  uint64_t w = 0;
  for (uint32_t i = kLevelByte - 7; i < kLevelByte; ++i) w = (w << 8) | kSpsPrefix.bytes[i];
  return w << 8;
}();
constexpr uint32_t kFirstBitCoded = kLevelByte + 1;  // byte 23

// The conformance window, the fields after it and rbsp_stop_one_bit (53 to 65 bits), for each
// pair of offsets [right][bottom] (0 to 7).
constexpr UnitBits window_and_rest(uint32_t right, uint32_t bottom) {
  UnitBits r;
  r.flag(1);               // conformance_window_flag (also when every offset is 0)
  r.ue(0);                 //   conf_win_left_offset
  r.ue(right);             //   conf_win_right_offset
  r.ue(0);                 //   conf_win_top_offset
  r.ue(bottom);            //   conf_win_bottom_offset
  r.put(kSpsFixedFields);  // bit_depth_luma_minus8 .. sps_extension_present_flag
  r.u(1, 1);               // rbsp_stop_one_bit
  return r;
}

// The same, ready for each bit position in the byte where it starts.
struct SpsTails {
  ReadyTail tail[8][8][8];
};
constexpr SpsTails kSpsTails = [] {
  SpsTails t{};
  for (uint32_t right = 0; right < 8; ++right) {
    for (uint32_t bottom = 0; bottom < 8; ++bottom) {
      const UnitBits run = window_and_rest(right, bottom);
      for (uint32_t k = 0; k < 8; ++k) t.tail[right][bottom][k] = ready_tail(run, k);
    }
  }
  return t;
}();

// The bit-coded part of each call size, from byte 23 on, as the words at 23 and at size - 8.
struct ReadyPart {
  uint64_t at23, back8;
  uint32_t size;
};
struct ReadyParts {
  ReadyPart part[kCallSizeCount];
};
constexpr ReadyParts kReadyParts = [] {
  ReadyParts t{};
  for (uint32_t i = 0; i < kCallSizeCount; ++i) {
    const LumaSize w = luma_size(kCallSizes[i].width);
    const LumaSize h = luma_size(kCallSizes[i].height);
    UnitBits b;
    b.size = 8 * kFirstBitCoded;
    BitString head;
    head.put(kSpsLeadingFields);  // sps_seq_parameter_set_id, chroma_format_idc
    head.ue(w.buf);               // pic_width_in_luma_samples
    head.ue(h.buf);               // pic_height_in_luma_samples
    b.put(head);
    b.put(window_and_rest(w.offset, h.offset));
    const uint32_t size = b.byte_size();
    t.part[i] = {b.word(kFirstBitCoded), b.word(size - 8), size};
  }
  return t;
}();
static_assert([] {
  for (const ReadyPart& p : kReadyParts.part) {
    if (p.size < kFirstBitCoded + 8 || p.size > kFirstBitCoded + 16) return false;
  }
  return true;
}());

// Both size codes 31 bits long (both coded dimensions 32768 or more), one head word too many:
// the bit-coded part through the bit writer. Returns the size.
__attribute__((noinline)) uint32_t write_largest(uint8_t* nal, LumaSize w, LumaSize h) {
  BitWriter bw(nal, 8 * kFirstBitCoded);
  bw.put(kSpsLeadingFields);  // sps_seq_parameter_set_id, chroma_format_idc
  bw.ue(w.buf);               // pic_width_in_luma_samples
  bw.ue(h.buf);               // pic_height_in_luma_samples
  bw.flag(1);                 // conformance_window_flag
  bw.ue(0);                   //   conf_win_left_offset
  bw.ue(w.offset);            //   conf_win_right_offset
  bw.ue(0);                   //   conf_win_top_offset
  bw.ue(h.offset);            //   conf_win_bottom_offset
  bw.put(kSpsFixedFields);    // bit_depth_luma_minus8 .. sps_extension_present_flag
  bw.rbsp_stop_one_bit();
  return (bw.flush() + 7) / 8;
}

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
  uint8_t level_idc = find_general_level_idc(level);
  if (level_idc == 0) level_idc = general_level_idc(level);  // the error line and the default

  uint8_t* const nal = bs->buffer;
  memcpy(nal, kSpsPrefix.bytes, 16);
  vtpg::store_be64(nal + kLevelByte - 7, kPrefixWord | level_idc);  // bytes 15 to 22
  const uint32_t ready = vtpg::call_size_index(pic);
  if (ready < vtpg::kCallSizeCount) {
    const ReadyPart& part = kReadyParts.part[ready];
    vtpg::store_be64(nal + kFirstBitCoded, part.at23);
    vtpg::store_be64(nal + part.size - 8, part.back8);
    *size = static_cast<int>(part.size);
    return 1;
  }
  vtpg::BitString head;
  head.put(kSpsLeadingFields);  // sps_seq_parameter_set_id, chroma_format_idc
  const uint32_t width_code = w.buf + 1u, height_code = h.buf + 1u;
  const uint32_t width_bits = 63u - 2u * static_cast<uint32_t>(__builtin_clz(width_code));
  const uint32_t height_bits = 63u - 2u * static_cast<uint32_t>(__builtin_clz(height_code));
  if (head.size() + width_bits + height_bits > 64) {
    *size = static_cast<int>(write_largest(nal, w, h));
    return 1;
  }
  head.ue(w.buf);  // pic_width_in_luma_samples
  head.ue(h.buf);  // pic_height_in_luma_samples
  const uint32_t p = head.size();
  const vtpg::ReadyTail& tail = kSpsTails.tail[w.offset][h.offset][p % 8];
  *size =
      static_cast<int>(kFirstBitCoded + vtpg::store_head_tail(nal + kFirstBitCoded,
                                                              head.bits() << (64u - p), p, tail));
  return 1;
}
