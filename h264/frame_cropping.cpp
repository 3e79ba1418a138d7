// Frame cropping of the H.264 SPS. Pictures are coded in whole macroblocks; the crop offsets
// drop the columns and rows below the next multiple of 16 at the right and at the bottom. With
// chroma_format_idc 1 and frame_mbs_only_flag 1, CropUnitX = CropUnitY = 2, so an odd remainder
// is lost and an odd picture reads one sample larger.
#include "bitstream/bit_string.h"
#include "bitstream/coded_size.h"
#include "h264/sps_parts.h"
#include "platform/platform.h"
#include "vtparamgen.h"

namespace vtpg::h264 {
namespace {

// Every crop there is, laid out at compile time: [right][bottom].
struct CropTable {
  BitString fields[16][16];
};
constexpr CropTable kCropTable = [] {
  CropTable t{};
  for (uint32_t r = 0; r < 16; ++r) {
    for (uint32_t b = 0; b < 16; ++b) t.fields[r][b] = crop_fields(r, b);
  }
  return t;
}();

}  // namespace

void write_frame_cropping(BitWriter& bw, uint32_t first, uint32_t second, uint32_t swap,
                          bool log_info) {
  const CodedSize pic = coded_size(first, second, swap);
  const uint32_t u4ImageCropBottom = pad_to_16(pic.height);
  if (log_info) log_crop_bottom(u4ImageCropBottom);
  const uint32_t u4ImageCropRight = pad_to_16(pic.width);
  bw.put(kCropTable.fields[u4ImageCropRight][u4ImageCropBottom]);
}

}  // namespace vtpg::h264

int H264_EncodeSPS_SW_Crop(unsigned int width, unsigned int height, unsigned int swap,
                           unsigned char* buffer, int* cursor) {
  if (!vtpg::h264::cursor_usable(*cursor, VTPARAMGEN_H264_CROP_MAX_BITS)) {
    // Out of contract: nothing is appended, but the bottom crop is still logged.
    uint8_t scratch[4] = {};
    vtpg::BitWriter discard(scratch, 0);
    vtpg::h264::write_frame_cropping(discard, width, height, swap, vtpg::h264::info_lines_wanted());
    return 1;
  }
  vtpg::BitWriter bw(buffer, static_cast<uint32_t>(*cursor));
  vtpg::h264::write_frame_cropping(bw, width, height, swap, vtpg::h264::info_lines_wanted());
  *cursor = static_cast<int>(bw.flush());
  return 1;
}
