// getH264AdaptativeEncodeInfo: frame rate and picture size of an H.264 call from the bitrate the
// network allows, by the VGA or QVGA rate ladder, the resolution limits, or the step-down.
#include "adaptation/call_settings.h"
#include "adaptation/rate_ladders.h"
#include "adaptation/step_down.h"
#include "platform/property_number.h"
#include "vtparamgen.h"

namespace vtpg::adaptation {
namespace {

constexpr uint32_t kMissing = 0xFFFFFFFFu;  // minBitrate or targetFrameRate not given
constexpr uint32_t kLadderVga = 0;
constexpr uint32_t kLadderQvga = 1;
constexpr uint32_t kLimitFrameRate = 10;  // the frame rate of every limit rule

// An override in kilobits per second as bits per second, saturating; 0 for not set (absent,
// empty, 0, negative or no number).
uint32_t override_bps(int kbps) {
  if (kbps <= 0) return 0;
  const uint64_t bps = uint64_t{static_cast<uint32_t>(kbps)} * 1000u;
  return bps > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bps);
}

bool is(uint32_t h, uint32_t w, ResolutionClass c) {
  return h == kPictures[c].height && w == kPictures[c].width;
}

struct Decision {
  uint32_t frame_rate;
  ResolutionClass size;
};

struct Request {
  uint32_t bitrate;  // as received
  uint32_t scaled_bitrate;
  uint32_t min_bitrate;
  uint32_t target_frame_rate;
  uint32_t resolution_change;
  uint32_t cur_height;
  uint32_t cur_width;
};

uint32_t start_row(const Request& r) {
  return r.resolution_change == 1 ? 1 : 0;
}

// VGA-ladder mode: a call that may run at up to 640x480.
Decision vga_mode(const Request& r, const RateTables& t) {
  if (is(r.cur_height, r.cur_width, kVGA)) {
    const LadderRow& row = walk(t.vga, kVgaRows, start_row(r), r.scaled_bitrate);
    return {row.frame_rate, static_cast<ResolutionClass>(row.resolution_class)};
  }
  if (is(r.cur_height, r.cur_width, kQVGA)) {
    ResolutionClass size = r.scaled_bitrate > t.maxQVGARate ? kVGA : kQVGA;
    if (r.resolution_change == 2 && r.scaled_bitrate < t.minQVGARate) size = kQQVGA;
    return {kLimitFrameRate, size};
  }
  if (is(r.cur_height, r.cur_width, kQQVGA)) {
    const ResolutionClass size = r.scaled_bitrate > t.maxQVGARate    ? kVGA
                                 : r.scaled_bitrate > t.maxQQVGARate ? kQVGA
                                                                     : kQQVGA;
    return {kLimitFrameRate, size};
  }
  VTPG_LOG(platform::kLogError, platform::kTagEncodeCap,
           "[getAdaptativeFrameRateInfo] unexpected current resolution %d, %d",
           static_cast<int>(r.cur_height), static_cast<int>(r.cur_width));
  return {step_down(r.bitrate, r.min_bitrate, r.target_frame_rate), kQVGA};
}

// QVGA-ladder mode: a call limited to 320x240; it never moves up to 640x480.
Decision qvga_mode(const Request& r, const RateTables& t) {
  if (is(r.cur_height, r.cur_width, kQVGA)) {
    const LadderRow& row = walk(t.qvga, kQvgaRows, start_row(r), r.scaled_bitrate);
    return {row.frame_rate, row.resolution_class == kQQVGA ? kQQVGA : kQVGA};
  }
  if (is(r.cur_height, r.cur_width, kQQVGA)) {
    return {kLimitFrameRate, r.scaled_bitrate > t.maxQQVGARate ? kQVGA : kQQVGA};
  }
  // A size this mode does not know: the step-down with the bitrate as received, as VGA-ladder
  // mode does, at 320x240.
  return {step_down(r.bitrate, r.min_bitrate, r.target_frame_rate), kQVGA};
}

}  // namespace
}  // namespace vtpg::adaptation

int getH264AdaptativeEncodeInfo(unsigned int bitrate, unsigned int* outBitrate,
                                unsigned int minBitrate, unsigned int targetFrameRate,
                                unsigned int* outFrameRate, unsigned int resolutionChange,
                                unsigned int ladderMode, unsigned int curHeight,
                                unsigned int curWidth, unsigned int* outHeight,
                                unsigned int* outWidth) {
  using namespace vtpg::adaptation;
  using vtpg::platform::kPropertyValueMax;
  char tuning_value[kPropertyValueMax] = {};  // the tuning switch, then the twelve overrides
  char rate_value[kPropertyValueMax] = {};    // the bitrate ratio, then the minimum frame rate

  const bool tuning = vtpg::platform::read_int_property(kTuningProperty, "0", tuning_value) != 0;
  *outBitrate = bitrate;
  RateTables tables = kBuiltinRateTables;
  if (outHeight) *outHeight = 0;
  if (outWidth) *outWidth = 0;
  const uint32_t ratio = read_bitrate_ratio(rate_value);
  const uint32_t min_frame_rate = read_min_frame_rate(rate_value);

  if (minBitrate == kMissing) {
    const uint32_t fps = targetFrameRate == kMissing ? min_frame_rate : targetFrameRate;
    *outFrameRate = fps;
    VTPG_LOG(vtpg::platform::kLogInfo, vtpg::platform::kTagEncodeCap,
             "[getAdaptativeFrameRateInfo] Can't found min bitrate info, target framerate: %d",
             static_cast<int>(fps));
    return -1;
  }

  const Request r = {bitrate,          scale_bitrate(bitrate, ratio),
                     minBitrate,       targetFrameRate,
                     resolutionChange, curHeight,
                     curWidth};
  if (tuning) {
    for (const Override& o : kOverrides) {
      const uint32_t bps =
          override_bps(vtpg::platform::read_int_property(o.name, "0", tuning_value));
      if (bps == 0) continue;
      apply(tables, o.first, bps);
      apply(tables, o.second, bps);
    }
  }

  if (resolutionChange == 0 || outHeight == nullptr || outWidth == nullptr) {
    *outFrameRate = step_down(r.scaled_bitrate, minBitrate, targetFrameRate);
  } else if (ladderMode == kLadderVga || ladderMode == kLadderQvga) {
    const Decision d = ladderMode == kLadderVga ? vga_mode(r, tables) : qvga_mode(r, tables);
    *outFrameRate = d.frame_rate;
    *outHeight = kPictures[d.size].height;
    *outWidth = kPictures[d.size].width;
  } else {
    *outFrameRate = step_down(bitrate, minBitrate, targetFrameRate);  // the bitrate as received
  }
  *outFrameRate = raise_to_minimum(*outFrameRate, min_frame_rate);
  return 0;
}
