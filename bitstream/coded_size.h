// The coded picture of a parameter-set writer's (width, height, swap flag) arguments: a swap
// flag of exactly 1 means the two dimensions came as (height, width).
#ifndef VTPARAMGEN_BITSTREAM_CODED_SIZE_H_
#define VTPARAMGEN_BITSTREAM_CODED_SIZE_H_

#include <stdint.h>

namespace vtpg {

struct CodedSize {
  uint32_t width;
  uint32_t height;
};

constexpr CodedSize coded_size(uint32_t first, uint32_t second, uint32_t swap) {
  return swap == 1 ? CodedSize{second, first} : CodedSize{first, second};
}

// Samples between a dimension and the next multiple of 16 at or above it, 0 to 15, also for the
// largest dimensions (0xFFFFFFFF: 1).
constexpr uint32_t pad_to_16(uint32_t d) {
  const uint64_t rounded = (static_cast<uint64_t>(d) + 15u) & ~uint64_t{15};
  return static_cast<uint32_t>(rounded - d);
}

// Whole 16x16 blocks covering a dimension: 0 for 0, up to 2^28 for 0xFFFFFFFF.
constexpr uint32_t blocks_of_16(uint32_t d) {
  return static_cast<uint32_t>((static_cast<uint64_t>(d) + 15u) >> 4);
}

// The picture sizes of video calls, each way round: the adaptation ladder (640x480, 320x240,
// 160x120), QCIF, CIF, 480p, qHD, 720p and 1080p. The SPS writers keep their bit-coded parts
// ready for these and compose every other size.
inline constexpr CodedSize kCallSizes[] = {
    {640, 480},   {320, 240}, {160, 120},  {176, 144},   {352, 288}, {1280, 720},
    {1920, 1080}, {720, 480}, {960, 540},  {480, 640},   {240, 320}, {120, 160},
    {144, 176},   {288, 352}, {720, 1280}, {1080, 1920}, {480, 720}, {540, 960},
};
inline constexpr uint32_t kCallSizeCount = sizeof kCallSizes / sizeof kCallSizes[0];

// A slot of 32 for a picture size, different for every call size.
constexpr uint32_t call_size_slot(uint32_t width, uint32_t height) {
  return (width ^ (width >> 1) ^ (height >> 5) ^ (height >> 8)) & 31u;
}

// For each slot, the index of the call size there, or kCallSizeCount.
struct CallSizeSlots {
  uint8_t index[32];
};
inline constexpr CallSizeSlots kCallSizeSlots = [] {
  CallSizeSlots t{};
  for (uint8_t& i : t.index) i = kCallSizeCount;
  for (uint32_t i = 0; i < kCallSizeCount; ++i) {
    t.index[call_size_slot(kCallSizes[i].width, kCallSizes[i].height)] = static_cast<uint8_t>(i);
  }
  return t;
}();
static_assert([] {
  uint32_t used = 0;
  for (uint8_t i : kCallSizeSlots.index) used += i < kCallSizeCount ? 1u : 0u;
  return used == kCallSizeCount;  // no two call sizes share a slot
}());

// The index of a call size in kCallSizes, or kCallSizeCount for any other size.
inline uint32_t call_size_index(CodedSize pic) {
  const uint32_t i = kCallSizeSlots.index[call_size_slot(pic.width, pic.height)];
  if (i < kCallSizeCount && kCallSizes[i].width == pic.width &&
      kCallSizes[i].height == pic.height) {
    return i;
  }
  return kCallSizeCount;
}

}  // namespace vtpg

#endif  // VTPARAMGEN_BITSTREAM_CODED_SIZE_H_
