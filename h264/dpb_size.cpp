// H264_GetVencDpbSize: how many frames the decoded picture buffer of a level holds at a picture
// size (MaxDpbMbs of H.264 Table A-1, in bytes of 8-bit 4:2:0 macroblocks).
#include <stdint.h>

#include "platform/platform.h"
#include "vtparamgen.h"

namespace {

struct DpbRow {
  uint32_t level_idc;
  uint32_t max_dpb_bytes;  // MaxDpbMbs * 384
};

constexpr DpbRow kMaxDpb[] = {
    {9, 152064},    {10, 152064},   {11, 345600},   {12, 912384},   {13, 912384},  {20, 912384},
    {21, 1824768},  {22, 3110400},  {30, 3110400},  {31, 6912000},  {32, 7864320}, {40, 12582912},
    {41, 12582912}, {42, 13369344}, {50, 42393600}, {51, 70778880},
};

// Level 5.1's size also serves every level_idc that the table does not list.
constexpr uint32_t kMaxDpbDefault = 70778880;
constexpr uint32_t kMaxFrames = 16;

uint32_t max_dpb_bytes(uint32_t level_idc) {
  for (const DpbRow& row : kMaxDpb) {
    if (row.level_idc == level_idc) return row.max_dpb_bytes;
  }
  return kMaxDpbDefault;
}

// The low 32 bits of a product: the frame size is defined modulo 2^32.
uint32_t mul_mod_2_32(uint32_t a, uint32_t b) {
  return static_cast<uint32_t>((static_cast<uint64_t>(a) * b) & 0xFFFFFFFFu);
}

}  // namespace

unsigned int H264_GetVencDpbSize(unsigned int level_idc, unsigned int width, unsigned int height) {
  const uint32_t frame_bytes = mul_mod_2_32(mul_mod_2_32(width, height), 3) / 2;
  uint32_t frames = frame_bytes == 0 ? 0 : max_dpb_bytes(level_idc) / frame_bytes;
  // No frame fits (or the picture is empty): the largest DPB is assumed, as for too many frames.
  if (frames > kMaxFrames || frames == 0) frames = kMaxFrames;
  VTPG_LOG(vtpg::platform::kLogInfo, vtpg::platform::kTagVcodecCap,
           "[genParameterSets] VENC DpbSize (%d)!!\n", static_cast<int>(frames));
  return frames;
}
