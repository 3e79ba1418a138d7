// The opening of vui_parameters( ) that H.264 (E.1.1) and HEVC (E.2.1) write alike: the sample
// aspect ratio, overscan, video signal type and chroma sample location, up to
// chroma_sample_loc_type_bottom_field. Each standard's vui_parameters( ) reads it first, then
// its own elements.
#ifndef VTPARAMGEN_TOOLS_INSPECT_VUI_PICTURE_H_
#define VTPARAMGEN_TOOLS_INSPECT_VUI_PICTURE_H_

#include <cstdint>
#include <string>

#include "inspect/syntax.h"

namespace vtptool::checks {

// `vui` is the clause of the VUI semantics the ranges cite, `aspect_table` the table of
// aspect_ratio_idc values as the standard names it, `matrix` the standard's name of the matrix
// coefficients element (matrix_coefficients in H.264, matrix_coeffs in HEVC).
inline void vui_picture_elements(Reader& r, const char* vui, const char* aspect_table,
                                 const char* matrix) {
  if (r.flag("aspect_ratio_info_present_flag")) {
    const uint64_t aspect_ratio_idc = r.u("aspect_ratio_idc", 8);
    if (aspect_ratio_idc >= 17 && aspect_ratio_idc <= 254) {
      r.issue({{"aspect_ratio_idc", static_cast<int64_t>(aspect_ratio_idc)}},
              std::string("aspect_ratio_idc 17 to 254 are reserved (") + aspect_table +
                  ") and shall not be present",
              vui);
    }
    if (aspect_ratio_idc == 255) {  // Extended_SAR
      r.u("sar_width", 16);
      r.u("sar_height", 16);
    }
  }
  if (r.flag("overscan_info_present_flag")) r.flag("overscan_appropriate_flag");
  if (r.flag("video_signal_type_present_flag")) {
    r.u("video_format", 3);
    r.flag("video_full_range_flag");
    if (r.flag("colour_description_present_flag")) {
      r.u("colour_primaries", 8);
      r.u("transfer_characteristics", 8);
      r.u(matrix, 8);
    }
  }
  if (r.flag("chroma_loc_info_present_flag")) {
    r.ue("chroma_sample_loc_type_top_field", range(0, 5, vui));
    r.ue("chroma_sample_loc_type_bottom_field", range(0, 5, vui));
  }
}

}  // namespace vtptool::checks

#endif  // VTPARAMGEN_TOOLS_INSPECT_VUI_PICTURE_H_
