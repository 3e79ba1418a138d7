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

inline CodedSize coded_size(uint32_t first, uint32_t second, uint32_t swap) {
  return swap == 1 ? CodedSize{second, first} : CodedSize{first, second};
}

// Samples between a dimension and the next multiple of 16 at or above it, 0 to 15, also for the
// largest dimensions (0xFFFFFFFF: 1).
inline uint32_t pad_to_16(uint32_t d) {
  const uint64_t rounded = (static_cast<uint64_t>(d) + 15u) & ~uint64_t{15};
  return static_cast<uint32_t>(rounded - d);
}

// Whole 16x16 blocks covering a dimension: 0 for 0, up to 2^28 for 0xFFFFFFFF.
inline uint32_t blocks_of_16(uint32_t d) {
  return static_cast<uint32_t>((static_cast<uint64_t>(d) + 15u) >> 4);
}

}  // namespace vtpg

#endif  // VTPARAMGEN_BITSTREAM_CODED_SIZE_H_
