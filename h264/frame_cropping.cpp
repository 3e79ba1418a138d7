// Frame cropping of the H.264 SPS. Pictures are coded in whole macroblocks; the crop offsets
// drop the columns and rows below the next multiple of 16 at the right and at the bottom. With
// chroma_format_idc 1 and frame_mbs_only_flag 1, CropUnitX = CropUnitY = 2, so an odd remainder
// is lost and an odd picture reads one sample larger.
#include "bitstream/coded_size.h"
#include "h264/sps_parts.h"
#include "platform/platform.h"
#include "vtparamgen.h"

namespace vtpg::h264 {

void write_frame_cropping(BitWriter& bw, uint32_t first, uint32_t second, uint32_t swap) {
  const CodedSize pic = coded_size(first, second, swap);
  const uint32_t u4ImageCropBottom = pad_to_16(pic.height);
  VTPG_LOG(platform::kLogInfo, platform::kTagVcodecCap,
           "[genParameterSets][tid: %d] H264_EncodeSPS u4ImageCropBottom %d\n",
           platform::thread_id(), static_cast<int>(u4ImageCropBottom));
  const uint32_t u4ImageCropRight = pad_to_16(pic.width);

  const bool frame_cropping_flag = u4ImageCropBottom != 0 || u4ImageCropRight != 0;
  BitString crop;
  crop.flag(frame_cropping_flag);
  if (frame_cropping_flag) {
    crop.ue(0);                      // frame_crop_left_offset
    crop.ue(u4ImageCropRight / 2);   // frame_crop_right_offset, in units of two columns
    crop.ue(0);                      // frame_crop_top_offset
    crop.ue(u4ImageCropBottom / 2);  // frame_crop_bottom_offset, in units of two rows
  }
  bw.put(crop);
}

}  // namespace vtpg::h264

int H264_EncodeSPS_SW_Crop(unsigned int width, unsigned int height, unsigned int swap,
                           unsigned char* buffer, int* cursor) {
  if (!vtpg::h264::cursor_usable(*cursor, VTPARAMGEN_H264_CROP_MAX_BITS)) {
    // Out of contract: nothing is appended, but the bottom crop is still logged.
    uint8_t scratch[4] = {};
    vtpg::BitWriter discard(scratch, 0);
    vtpg::h264::write_frame_cropping(discard, width, height, swap);
    return 1;
  }
  vtpg::BitWriter bw(buffer, static_cast<uint32_t>(*cursor));
  vtpg::h264::write_frame_cropping(bw, width, height, swap);
  *cursor = static_cast<int>(bw.flush());
  return 1;
}
