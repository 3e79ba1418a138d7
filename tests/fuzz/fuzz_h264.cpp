// The H.264 writers and mappings on any arguments: writes stay within the reported unit and the
// documented maximum, the output does not depend on the buffer, cursors move as documented; the
// units parse back with GStreamer's codecparsers to the fields the request asks for, the
// companion writers' bits read back to their fields, and the log (enabled, into the capture
// hook) holds exactly the lines of each call.
#include "fuzz_expect.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  conformance::gst_setup();
  fuzz_capture_log();
  return 0;
}

namespace {

int tid() {
  return static_cast<int>(gettid());
}
std::string line(const char* fmt, uint32_t v) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, tid(), v);
  return text;
}
FuzzLogLine profile_line(uint32_t p) {
  return {6, "[VT]VcodecCap", line("[genParameterSets][tid: %d] profile %u unsupported", p)};
}
FuzzLogLine level_line(uint32_t l) {
  return {6, "[VT]VcodecCap", line("[genParameterSets][tid: %d] level %u unsupported", l)};
}
FuzzLogLine crop_line(uint32_t rows) {
  return {4, "[VT]VcodecCap",
          line("[genParameterSets][tid: %d] H264_EncodeSPS u4ImageCropBottom %d\n", rows)};
}
const FuzzLogLine kVuiLine = {4, "[VT]VcodecCap",
                              "[genParameterSets] H264_EncodeSPS_SW_VUI default BT601\n"};

// The lines of one SPS call: the profile is looked at four times and the level once, then the
// cropping and the VUI writers log.
std::vector<FuzzLogLine> sps_lines(const H264Request& r) {
  std::vector<FuzzLogLine> lines;
  const bool p_ok = h264_profile_supported(r.profile), l_ok = h264_level_supported(r.level);
  for (int i = 0; i < 3; ++i) {
    if (!p_ok) lines.push_back(profile_line(r.profile));
  }
  if (!l_ok) lines.push_back(level_line(r.level));
  if (!p_ok) lines.push_back(profile_line(r.profile));
  lines.push_back(crop_line(h264_pad(r.height)));
  lines.push_back(kVuiLine);
  return lines;
}

// frame_cropping_flag and its offsets, then the VUI, read back from a companion writers' run.
void check_crop_and_vui_bits(const std::vector<uint8_t>& buf, int cursor0, int end,
                             const H264Request& r) {
  BitReader br(buf.data(), static_cast<size_t>(end), static_cast<size_t>(cursor0));
  const uint32_t pad_w = h264_pad(r.width), pad_h = h264_pad(r.height);
  const bool crop = pad_w != 0 || pad_h != 0;
  FUZZ_CHECK(br.u(1) == crop);  // frame_cropping_flag
  if (crop) {
    FUZZ_CHECK(br.ue() == 0);          // frame_crop_left_offset
    FUZZ_CHECK(br.ue() == pad_w / 2);  // frame_crop_right_offset
    FUZZ_CHECK(br.ue() == 0);          // frame_crop_top_offset
    FUZZ_CHECK(br.ue() == pad_h / 2);  // frame_crop_bottom_offset
  }
  FUZZ_CHECK(br.u(1) == 1);   // vui_parameters_present_flag
  FUZZ_CHECK(br.u(1) == 0);   // aspect_ratio_info_present_flag
  FUZZ_CHECK(br.u(1) == 0);   // overscan_info_present_flag
  FUZZ_CHECK(br.u(1) == 1);   // video_signal_type_present_flag
  FUZZ_CHECK(br.u(3) == 5);   // video_format
  FUZZ_CHECK(br.u(1) == 0);   // video_full_range_flag
  FUZZ_CHECK(br.u(1) == 1);   // colour_description_present_flag
  FUZZ_CHECK(br.u(8) == 5);   // colour_primaries
  FUZZ_CHECK(br.u(8) == 2);   // transfer_characteristics
  FUZZ_CHECK(br.u(8) == 2);   // matrix_coefficients
  FUZZ_CHECK(br.u(5) == 0);   // chroma_loc_info, timing_info, nal_hrd, vcl_hrd, pic_struct
  FUZZ_CHECK(br.u(1) == 1);   // bitstream_restriction_flag
  FUZZ_CHECK(br.u(1) == 1);   // motion_vectors_over_pic_boundaries_flag
  FUZZ_CHECK(br.ue() == 0);   // max_bytes_per_pic_denom
  FUZZ_CHECK(br.ue() == 0);   // max_bits_per_mb_denom
  FUZZ_CHECK(br.ue() == 16);  // log2_max_mv_length_horizontal
  FUZZ_CHECK(br.ue() == 16);  // log2_max_mv_length_vertical
  FUZZ_CHECK(br.ue() == 1);   // max_num_reorder_frames
  FUZZ_CHECK(br.ue() == 2);   // max_dec_frame_buffering
  FUZZ_CHECK(br.ok() && br.position() == static_cast<size_t>(end));
}

std::vector<uint8_t> sps(uint32_t p, uint32_t l, uint32_t w, uint32_t h, uint32_t swap,
                         uint8_t fill) {
  Guarded out(VTPARAMGEN_H264_SPS_MAX_SIZE, fill);
  int size = -1;
  FUZZ_CHECK(H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(p),
                               static_cast<__VENC_DRV_VIDEO_LEVEL_T>(l), w, h, swap, &out.bs,
                               &size) == 1);
  FUZZ_CHECK(size >= 20 && size <= VTPARAMGEN_H264_SPS_MAX_SIZE);
  FUZZ_CHECK(out.untouched_from(static_cast<size_t>(size)));
  FUZZ_CHECK(out.bytes[static_cast<size_t>(size) - 1] != 0);  // ends with the stop bit's byte
  return std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t profile =
      in.ConsumeBool() ? in.PickValueInArray({1u, 4u, 16u}) : in.ConsumeIntegral<uint32_t>();
  const uint32_t level = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 16)
                                          : in.ConsumeIntegral<uint32_t>();
  const uint32_t w = in.ConsumeIntegral<uint32_t>() >> in.ConsumeIntegralInRange(0, 31);
  const uint32_t h = in.ConsumeIntegral<uint32_t>() >> in.ConsumeIntegralInRange(0, 31);
  const uint32_t swap = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  const uint8_t fill = in.ConsumeIntegral<uint8_t>();

  const H264Request r = {profile, level, swap == 1 ? h : w, swap == 1 ? w : h};

  // SPS: the same bytes whatever the buffer held; the swap flag 1 is the swapped call.
  fuzz_take_log();
  const std::vector<uint8_t> a = sps(profile, level, w, h, swap, fill);
  FUZZ_CHECK(fuzz_take_log() == sps_lines(r));
  FUZZ_CHECK(a == sps(profile, level, w, h, swap, static_cast<uint8_t>(~fill)));
  if (swap == 1) FUZZ_CHECK(a == sps(profile, level, h, w, 0, fill));
  fuzz_take_log();

  // PPS.
  {
    Guarded out(VTPARAMGEN_H264_PPS_SIZE, fill);
    int n = -1;
    FUZZ_CHECK(
        H264_EncodePPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(profile), &out.bs, &n) == 1);
    FUZZ_CHECK(n == VTPARAMGEN_H264_PPS_SIZE && out.untouched_from(8));
    const std::vector<FuzzLogLine> pps_log = fuzz_take_log();
    FUZZ_CHECK(pps_log.size() == (h264_profile_supported(profile) ? 0u : 1u));
    if (!pps_log.empty()) FUZZ_CHECK(pps_log[0] == profile_line(profile));

    // Both units parsed back: every field as the request asks.
    if (gst_reads_h264(r)) {
      const conformance::Parsed g = conformance::gst_parse_h264(
          a, std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + 8));
      FUZZ_CHECK(g.ok && g.warnings == 0);
      const vtptest::H264Expect e = h264_expect(r.profile, r.level, r.width, r.height);
      check_fields(e.sps, g.fields, "H.264 SPS");
      check_fields(e.pps, g.fields, "H.264 PPS");
      // The picture after cropping: an odd dimension reads one larger, 0 reads as 16.
      FUZZ_CHECK(g.display_width == e.display_width);
      FUZZ_CHECK(g.display_height == e.display_height);
    }
  }

  // Companion writers at any offset: crop takes 1 or 5 to 17 bits, the VUI exactly 66, and
  // neither touches a byte after its last bit.
  {
    const int cursor0 = in.ConsumeIntegralInRange<int>(0, 64);
    std::vector<uint8_t> buf(32, fill);
    buf[static_cast<size_t>(cursor0 / 8)] &= static_cast<uint8_t>(0xFF00u >> (cursor0 % 8));
    const std::vector<uint8_t> before = buf;
    int cursor = cursor0;
    FUZZ_CHECK(H264_EncodeSPS_SW_Crop(w, h, swap, buf.data(), &cursor) == 1);
    const int crop_bits = cursor - cursor0;
    FUZZ_CHECK(crop_bits == 1 || (crop_bits >= 5 && crop_bits <= VTPARAMGEN_H264_CROP_MAX_BITS));
    const int after_crop = cursor;
    FUZZ_CHECK(H264_EncodeSPS_SW_VUI(w, h, swap, buf.data(), &cursor) == 1);
    FUZZ_CHECK(cursor - after_crop == VTPARAMGEN_H264_VUI_BITS);
    const size_t end = static_cast<size_t>(cursor + 7) / 8;
    for (size_t i = 0; i < buf.size(); ++i) {
      if (i < static_cast<size_t>(cursor0 / 8) || i >= end) FUZZ_CHECK(buf[i] == before[i]);
    }
    check_crop_and_vui_bits(buf, cursor0, cursor, r);
    FUZZ_CHECK(fuzz_take_log() ==
               (std::vector<FuzzLogLine>{crop_line(h264_pad(r.height)), kVuiLine}));
  }

  // Mappings: the standard's numbers for the driver's values, the DPB by the level's MaxDpbMbs.
  FUZZ_CHECK(H264_GetProfile(profile) == h264_profile_idc(profile));
  FUZZ_CHECK(H264_GetLevel(level, profile) == h264_level_idc(level, profile));
  const uint32_t dpb_level =
      in.ConsumeBool() ? H264_GetLevel(level, profile) : in.ConsumeIntegral<uint32_t>();
  const uint32_t dpb_w = in.ConsumeBool() ? r.width : in.ConsumeIntegralInRange(0u, 4096u);
  const uint32_t dpb_h = in.ConsumeBool() ? r.height : in.ConsumeIntegralInRange(0u, 4096u);
  fuzz_take_log();
  const uint32_t frames = H264_GetVencDpbSize(dpb_level, dpb_w, dpb_h);
  FUZZ_CHECK(frames == h264_dpb_frames(dpb_level, dpb_w, dpb_h));
  fuzz_take_log();
  return 0;
}
