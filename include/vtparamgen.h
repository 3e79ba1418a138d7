// libvtparamgen: software parameter sets and rate decisions for the video-call (VoLTE video)
// encoder path.
//
// Every function is reentrant, allocates nothing and keeps no state. The caller owns every buffer
// and out-parameter. Buffer capacities are not passed: a caller provides at least the sizes below.
//
// Unsupported values are never refused: a writer logs an error line (tag "[VT]VcodecCap",
// priority 6, with the thread id) and writes a default instead, and still returns 1. Every
// parameter-set writer sets its `*size` argument to the unit's byte count, start code included
// (it sets it; it does not add to it).
#ifndef VTPARAMGEN_H_
#define VTPARAMGEN_H_

#include <stdint.h>

// The library's version (also its CMake package and pkg-config version). The major number is
// the SONAME's: it changes only when the exported functions change.
#define VTPARAMGEN_VERSION_MAJOR 1
#define VTPARAMGEN_VERSION_MINOR 0
#define VTPARAMGEN_VERSION_PATCH 0
#define VTPARAMGEN_VERSION_STRING "1.0.0"
// MAJOR * 10000 + MINOR * 100 + PATCH, for #if comparisons.
#define VTPARAMGEN_VERSION \
  (VTPARAMGEN_VERSION_MAJOR * 10000 + VTPARAMGEN_VERSION_MINOR * 100 + VTPARAMGEN_VERSION_PATCH)

#if defined(VTPARAMGEN_BUILDING_LIBRARY)
#define VTPARAMGEN_API __attribute__((visibility("default")))
#else
#define VTPARAMGEN_API
#endif

// ---------------------------------------------------------------------------------------------
// Driver types. Only the numeric enumeration values and the first field of the buffer record are
// part of the contract; the mangled names of the functions below carry these type names.
// ---------------------------------------------------------------------------------------------

enum __VENC_DRV_H264_VIDEO_PROFILE_T : uint32_t {
  VENC_DRV_H264_VIDEO_PROFILE_BASELINE = 1,
  VENC_DRV_H264_VIDEO_PROFILE_MAIN = 4,
  VENC_DRV_H264_VIDEO_PROFILE_HIGH = 16,
};

// Shared by H.264 (values 2 to 14) and HEVC (2, 7, 8, 10, 11, 13, 14, 16, 17, 22). Every other
// value falls back to level 3.1 (H.264 level_idc 31, HEVC general_level_idc 93) after an error
// line: for H.264 that is 0, 1 and 15 and above (4.2, 5, 5.1, 5.2, 6 among them); for HEVC 0, 1,
// 3 to 6, 9, 12, 15, 18 to 21 and above 22 (the H.264-only 1b, 1.1, 1.2, 1.3, 2.2, 3.2, and 5.2).
enum __VENC_DRV_VIDEO_LEVEL_T : uint32_t {
  VENC_DRV_VIDEO_LEVEL_1 = 2,
  VENC_DRV_VIDEO_LEVEL_1b = 3,
  VENC_DRV_VIDEO_LEVEL_1_1 = 4,
  VENC_DRV_VIDEO_LEVEL_1_2 = 5,
  VENC_DRV_VIDEO_LEVEL_1_3 = 6,
  VENC_DRV_VIDEO_LEVEL_2 = 7,
  VENC_DRV_VIDEO_LEVEL_2_1 = 8,
  VENC_DRV_VIDEO_LEVEL_2_2 = 9,
  VENC_DRV_VIDEO_LEVEL_3 = 10,
  VENC_DRV_VIDEO_LEVEL_3_1 = 11,
  VENC_DRV_VIDEO_LEVEL_3_2 = 12,
  VENC_DRV_VIDEO_LEVEL_4 = 13,
  VENC_DRV_VIDEO_LEVEL_4_1 = 14,
  VENC_DRV_VIDEO_LEVEL_4_2 = 15,
  VENC_DRV_VIDEO_LEVEL_5 = 16,
  VENC_DRV_VIDEO_LEVEL_5_1 = 17,
  VENC_DRV_VIDEO_LEVEL_5_2 = 18,
  VENC_DRV_VIDEO_LEVEL_6 = 22,
};

// The encoder driver's bitstream buffer record. The library reads `buffer` and nothing else.
struct __VENC_DRV_PARAM_BS_BUF_T {
  unsigned char* buffer;    // where a parameter set is written, from its first byte
  uint64_t device_address;  // not used by this library
  uint32_t capacity;        // not used by this library: capacities are never checked
  uint32_t reserved;        // not used by this library
};

// ---------------------------------------------------------------------------------------------
// Output sizes, start code included. Each writer writes exactly the bytes it reports and nothing
// past them; the maximums hold for every argument value.
// ---------------------------------------------------------------------------------------------

#define VTPARAMGEN_H264_PPS_SIZE 8
// 20 to 28 bytes for pictures up to 16384 samples per side. Larger sizes code their exact
// macroblock counts, up to 2^28 per side (57-bit ue(v) codes: 37 bytes before escaping), and an
// emulation_prevention_three_byte wherever the bits would form 00 00 0x (at most 5: one in the
// zero run before the width code, three between the width and height codes, one after them).
#define VTPARAMGEN_H264_SPS_MAX_SIZE 42
#define VTPARAMGEN_HEVC_VPS_SIZE 28
#define VTPARAMGEN_HEVC_SPS_MAX_SIZE 40
#define VTPARAMGEN_HEVC_PPS_SIZE 11
// The companion writers append at a bit cursor: at most 17 bits (cropping) and exactly 66 (VUI).
#define VTPARAMGEN_H264_CROP_MAX_BITS 17
#define VTPARAMGEN_H264_VUI_BITS 66

// ---------------------------------------------------------------------------------------------
// Bit-writing primitives. The bit cursor counts bits from the first bit of the buffer; bytes fill
// from their most significant bit. A write that starts on a byte boundary clears that byte first;
// every further byte it reaches is stored whole; bits before the cursor are kept.
// ---------------------------------------------------------------------------------------------

// Appends the low `length` bits of `value` (its 32-bit two's-complement pattern) at *cursor and
// advances *cursor by `length`. A field that spans bytes and ends on a byte boundary also stores 0
// into the byte after it. A length outside 0..32, a negative cursor, or a cursor that would pass
// INT_MAX writes nothing and leaves *cursor as it is.
VTPARAMGEN_API void enc_putbits(unsigned char* buffer, int* cursor, int value, int length);

// ue(v): *length = 2M + 1 with M = floor(log2(value + 1)) counted up to 16, *code = value + 1.
// Values 65535 to 131070 give 33-bit codes (append them in two pieces). Negative values give
// (1, 1), the code of 0; values above 131070 give (33, 0x10000 | ((value + 1) & 0xFFFF)).
VTPARAMGEN_API void enc_unsigned_exp_golomb(int value, int* length, int* code);

// ceil(log2(n)) for n >= 2 (31 for n above 2^30), and 1 for every n below 2.
VTPARAMGEN_API int enc_log2ceil(int n);

// ---------------------------------------------------------------------------------------------
// H.264
// ---------------------------------------------------------------------------------------------

// profile_idc of a profile value: 1 -> 66, 4 -> 77, 16 -> 100; others log an error and give 100.
VTPARAMGEN_API unsigned int H264_GetProfile(unsigned int profile);
// level_idc of a level value 2..14 (level 1b: 9 for profile value 16, else 11); others log an
// error and give 31.
VTPARAMGEN_API unsigned int H264_GetLevel(unsigned int level, unsigned int profile);
// Frames (1 to 16) that the DPB of `level_idc` holds at width x height; logs the result.
VTPARAMGEN_API unsigned int H264_GetVencDpbSize(unsigned int level_idc, unsigned int width,
                                                unsigned int height);

// Sequence parameter set: at most VTPARAMGEN_H264_SPS_MAX_SIZE bytes; sets *size. Swap flag
// exactly 1 means the two dimensions come as (height, width). Profile 1 and 4 write constraint
// flags c0 (Main too: see docs/tool.md on profile-level-id), 16 writes 0c, any other value is
// written as High after four error lines. Logs two info lines on every call (the bottom crop and
// the VUI colour default) whenever info lines of "[VT]VcodecCap" are loggable. Returns 1.
VTPARAMGEN_API int H264_EncodeSPS_SW(__VENC_DRV_H264_VIDEO_PROFILE_T profile,
                                     __VENC_DRV_VIDEO_LEVEL_T level, unsigned int width,
                                     unsigned int height, unsigned int swap,
                                     __VENC_DRV_PARAM_BS_BUF_T* bs, int* size);
// frame_cropping_flag and the crop offsets at *cursor (1 to 17 bits). A negative cursor, or one
// within 17 bits of INT_MAX, writes nothing. Returns 1.
VTPARAMGEN_API int H264_EncodeSPS_SW_Crop(unsigned int width, unsigned int height,
                                          unsigned int swap, unsigned char* buffer, int* cursor);
// vui_parameters_present_flag and the fixed VUI at *cursor (66 bits). The three leading
// arguments are ignored. A negative cursor, or one within 66 bits of INT_MAX, writes nothing.
// Returns 1.
VTPARAMGEN_API int H264_EncodeSPS_SW_VUI(unsigned int unused0, unsigned int unused1,
                                         unsigned int unused2, unsigned char* buffer, int* cursor);
// Picture parameter set: 8 bytes (sets *size). Baseline: CAVLC. Main: CABAC, ending after
// redundant_pic_cnt_present_flag (no 8x8 transform). High and unsupported values (written as
// High): CABAC with transform_8x8_mode_flag 1. Returns 1.
VTPARAMGEN_API int H264_EncodePPS_SW(__VENC_DRV_H264_VIDEO_PROFILE_T profile,
                                     __VENC_DRV_PARAM_BS_BUF_T* bs, int* size);

// ---------------------------------------------------------------------------------------------
// HEVC
// ---------------------------------------------------------------------------------------------

// general_level_idc of a level value; unsupported values log an error and give 93 (level 3.1).
VTPARAMGEN_API unsigned int HEVC_GetGeneralLevel_idc(unsigned int level);
// Video parameter set: 28 bytes (sets *size); the level byte as HEVC_GetGeneralLevel_idc.
// Returns 1.
VTPARAMGEN_API int HEVC_EncodeVPS_SW(__VENC_DRV_VIDEO_LEVEL_T level, __VENC_DRV_PARAM_BS_BUF_T* bs,
                                     int* size);
// Sequence parameter set: 31 to 40 bytes (sets *size). Each dimension is coded rounded up to a
// multiple of 16 with a conformance window back to the picture (in pairs of samples); a
// dimension above 65520 is coded as 65520 (see docs/integrating.md). Logs one info line with the
// requested and coded sizes on every call. Returns 1.
VTPARAMGEN_API int HEVC_EncodeSPS_SW(__VENC_DRV_VIDEO_LEVEL_T level, unsigned int width,
                                     unsigned int height, unsigned int swap,
                                     __VENC_DRV_PARAM_BS_BUF_T* bs, int* size);
// Picture parameter set: 11 bytes (sets *size). Returns 1.
VTPARAMGEN_API int HEVC_EncodePPS_SW(__VENC_DRV_PARAM_BS_BUF_T* bs, int* size);

// ---------------------------------------------------------------------------------------------
// Rate adaptation and capability queries
// ---------------------------------------------------------------------------------------------

// Values of the adaptation arguments.
enum : unsigned int {
  // getH264AdaptativeEncodeInfo `ladderMode`: any value above 1 adapts the frame rate only (by the
  // step-down, from the bitrate as offered, not scaled).
  VTPARAMGEN_LADDER_VGA = 0,   // calls that may run at up to 640x480: the VGA ladder and limits
  VTPARAMGEN_LADDER_QVGA = 1,  // calls limited to 320x240: the QVGA ladder
  VTPARAMGEN_LADDER_FRAME_RATE_ONLY = 2,
};
enum : unsigned int {
  // getH264AdaptativeEncodeInfo `resolutionChange`. Values above 2 walk a ladder from its first
  // row as 2 does, but never move 320x240 down to 160x120 (that needs exactly 2).
  VTPARAMGEN_RESOLUTION_CHANGE_NONE = 0,      // frame-rate step-down only, the size outputs get 0
  VTPARAMGEN_RESOLUTION_CHANGE_VGA_QVGA = 1,  // between 640x480 and 320x240 only
  VTPARAMGEN_RESOLUTION_CHANGE_DOWN_TO_QQVGA = 2,  // 160x120 too
};
// `minBitrate` (and, on that path, `targetFrameRate`) not available.
#define VTPARAMGEN_NOT_AVAILABLE 0xFFFFFFFFu
// Results of the adaptation functions.
#define VTPARAMGEN_ADAPT_OK 0
#define VTPARAMGEN_ADAPT_NO_MIN_BITRATE (-1)  // H.264 only: minBitrate was VTPARAMGEN_NOT_AVAILABLE

// Frame-rate step-down: the frame rate (5, 10, 15, 20, 25 or 30) for `targetFrameRate` when
// `bitrate` is offered and `minBitrate` is needed. Only the targets 10, 15, 20 and 30 are
// stepped; every other target gives 10. Reads no property and logs nothing. Returns 0.
VTPARAMGEN_API int getAdaptativeEncodeInfo(unsigned int bitrate, unsigned int minBitrate,
                                           unsigned int targetFrameRate,
                                           unsigned int* outFrameRate);
// H.264: frame rate and picture size (640x480, 320x240, 160x120, or 0 for no change) from the
// offered bitrate, scaled by "persist.vendor.vt.bitrate_ratio" (80 %), and raised to
// "vendor.zav.vcodeccap.minfsp" (10 fps). Note the order of the current size: height first,
// then width (curHeight, curWidth), and likewise (outHeight, outWidth); outHeight or outWidth
// null takes the frame-rate-only path. *outBitrate receives `bitrate` as given. Returns
// VTPARAMGEN_ADAPT_OK, or VTPARAMGEN_ADAPT_NO_MIN_BITRATE when minBitrate is
// VTPARAMGEN_NOT_AVAILABLE (the frame rate is then the target, or the minimum frame rate when
// the target is VTPARAMGEN_NOT_AVAILABLE too, and the size outputs get 0).
VTPARAMGEN_API int getH264AdaptativeEncodeInfo(
    unsigned int bitrate, unsigned int* outBitrate, unsigned int minBitrate,
    unsigned int targetFrameRate, unsigned int* outFrameRate, unsigned int resolutionChange,
    unsigned int ladderMode, unsigned int curHeight, unsigned int curWidth, unsigned int* outHeight,
    unsigned int* outWidth);
// HEVC: frame rate from the offered bitrate (scaled and raised as above; minBitrate
// VTPARAMGEN_NOT_AVAILABLE is not singled out). Returns VTPARAMGEN_ADAPT_OK.
VTPARAMGEN_API int getHEVCAdaptativeEncodeInfo(unsigned int bitrate, unsigned int* outBitrate,
                                               unsigned int minBitrate,
                                               unsigned int targetFrameRate,
                                               unsigned int* outFrameRate);
VTPARAMGEN_API int getH264ResolutionChangeCapabiltiy();   // 1
VTPARAMGEN_API int getHEVCResolutionChangeCapabiltiy();   // 0
VTPARAMGEN_API int getH264AdaptiveDropFrameCapabiltiy();  // 1
VTPARAMGEN_API int getHEVCAdaptiveDropFrameCapabiltiy();  // 0

// ---------------------------------------------------------------------------------------------
// Platform hooks
// ---------------------------------------------------------------------------------------------

// Reads a system property into `value` (at least 92 bytes); an absent or empty property gives
// `default_value` (its first 91 characters), or the empty string when that is null. Returns the
// length of the text left in `value`.
VTPARAMGEN_API int property_get(char const* name, char* value, char const* default_value);
// Low-power mode: when `mode` is 0 and "vendor.vcodecap.config.lowpower" is on, writes
// "vilte-vid <callId>" to the driver's event file. Returns 0, or -1 when the switch is off.
VTPARAMGEN_API int SetcEncodeconfig(int mode, int callId);

#endif  // VTPARAMGEN_H_
