// The H.264 rate ladders and resolution limits, and the properties that tune them. Each call
// copies these tables into its own frame and applies the overrides there.
#ifndef VTPARAMGEN_ADAPTATION_RATE_LADDERS_H_
#define VTPARAMGEN_ADAPTATION_RATE_LADDERS_H_

#include <stdint.h>

namespace vtpg::adaptation {

// Resolution classes, as (outHeight, outWidth).
enum ResolutionClass : uint32_t { kVGA = 0, kQVGA = 1, kQQVGA = 2 };

struct Picture {
  uint32_t height;
  uint32_t width;
};

inline constexpr Picture kPictures[] = {{480, 640}, {240, 320}, {120, 160}};

// A row applies to a scaled bitrate below its bound.
struct LadderRow {
  uint32_t bound;  // bits per second, exclusive
  uint32_t frame_rate;
  uint32_t resolution_class;
};

inline constexpr uint32_t kVgaRows = 7;
inline constexpr uint32_t kQvgaRows = 6;

struct RateTables {
  LadderRow vga[kVgaRows];
  LadderRow qvga[kQvgaRows];
  uint32_t maxQVGARate;   // above it 320x240 and 160x120 move up to 640x480 (VGA-ladder mode)
  uint32_t maxQQVGARate;  // above it 160x120 moves up to 320x240
  uint32_t minQVGARate;   // below it 320x240 moves down to 160x120 (VGA-ladder mode, change 2)
};

inline constexpr RateTables kBuiltinRateTables = {
    {
        {90000, 10, kQQVGA},
        {288000, 10, kQVGA},
        {341000, 10, kVGA},
        {448000, 15, kVGA},
        {555000, 20, kVGA},
        {661000, 25, kVGA},
        {0xFFFFFFFFu, 30, kVGA},
    },
    {
        {90000, 10, kQQVGA},
        {288000, 10, kQVGA},  // above the next two bounds: their rows need a lower bound here
        {224000, 15, kQVGA},
        {277000, 20, kQVGA},
        {331000, 25, kQVGA},
        {0xFFFFFFFFu, 30, kVGA},  // read as 320x240 in the QVGA ladder's use
    },
    384000,
    120000,
    90000,
};

inline constexpr char kTuningProperty[] = "vendor.venc.adaptiveRes.tunning";

// What an override replaces.
enum class Slot : uint8_t {
  kNone,
  kVgaBound,
  kQvgaBound,
  kMaxQVGARate,
  kMaxQQVGARate,
  kMinQVGARate
};

struct Target {
  Slot slot;
  uint8_t row;
};

struct Override {
  const char* name;  // kilobits per second
  Target first;
  Target second;
};

// Read in this order when the tuning switch is on. Each QVGA property sets the bound of the row
// before the one whose frame rate its name carries.
inline constexpr Override kOverrides[] = {
    {"vendor.venc.adaptiveRes.minQVGARate", {Slot::kMinQVGARate, 0}, {Slot::kVgaBound, 0}},
    {"vendor.venc.adaptiveRes.minVGARate", {Slot::kVgaBound, 1}, {Slot::kNone, 0}},
    {"vendor.venc.adaptiveRes.VGA10fpsRate", {Slot::kVgaBound, 2}, {Slot::kNone, 0}},
    {"vendor.venc.adaptiveRes.VGA15fpsRate", {Slot::kVgaBound, 3}, {Slot::kNone, 0}},
    {"vendor.venc.adaptiveRes.VGA20fpsRate", {Slot::kVgaBound, 4}, {Slot::kNone, 0}},
    {"vendor.venc.adaptiveRes.VGA25fpsRate", {Slot::kVgaBound, 5}, {Slot::kNone, 0}},
    {"vendor.venc.adaptiveRes.maxQVGARate", {Slot::kMaxQVGARate, 0}, {Slot::kNone, 0}},
    {"vendor.venc.adaptiveRes.maxQQVGARate", {Slot::kMaxQQVGARate, 0}, {Slot::kNone, 0}},
    {"vendor.venc.adaptiveRes.QVGA10fpsRate", {Slot::kQvgaBound, 0}, {Slot::kNone, 0}},
    {"vendor.venc.adaptiveRes.QVGA15fpsRate", {Slot::kQvgaBound, 1}, {Slot::kNone, 0}},
    {"vendor.venc.adaptiveRes.QVGA20fpsRate", {Slot::kQvgaBound, 2}, {Slot::kNone, 0}},
    {"vendor.venc.adaptiveRes.QVGA25fpsRate", {Slot::kQvgaBound, 3}, {Slot::kNone, 0}},
};

inline void apply(RateTables& t, Target target, uint32_t bps) {
  switch (target.slot) {
    case Slot::kNone:
      break;
    case Slot::kVgaBound:
      t.vga[target.row].bound = bps;
      break;
    case Slot::kQvgaBound:
      t.qvga[target.row].bound = bps;
      break;
    case Slot::kMaxQVGARate:
      t.maxQVGARate = bps;
      break;
    case Slot::kMaxQQVGARate:
      t.maxQQVGARate = bps;
      break;
    case Slot::kMinQVGARate:
      t.minQVGARate = bps;
      break;
  }
}

// The first row from `start` whose bound exceeds the scaled bitrate; the last row when none
// does (also for a scaled bitrate of 0xFFFFFFFF, which no bound exceeds).
inline const LadderRow& walk(const LadderRow* rows, uint32_t count, uint32_t start,
                             uint32_t scaled_bitrate) {
  for (uint32_t i = start; i + 1 < count; ++i) {
    if (rows[i].bound > scaled_bitrate) return rows[i];
  }
  return rows[count - 1];
}

}  // namespace vtpg::adaptation

#endif  // VTPARAMGEN_ADAPTATION_RATE_LADDERS_H_
