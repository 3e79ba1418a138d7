// The shared object's ABI: exactly the library's functions are exported, with the driver
// interface's argument types, and they can be reached through dlopen/dlsym by mangled name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::vector<std::string> exported_symbols(const char* flags) {
  // The nm of the library's target (a cross build's own, which reads its objects).
  const std::string cmd = std::string("'") + VTPARAMGEN_NM + "' -D --defined-only " + flags + " '" +
                          VTPARAMGEN_LIBRARY_PATH + "'";
  const vtptest::CommandRun run = vtptest::run_command(cmd);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> names;
  std::istringstream lines(run.out);
  std::string s;
  while (std::getline(lines, s)) {
    // "<address> <type> <name>"
    const size_t first = s.find(' ');
    const size_t second = s.find(' ', first + 1);
    names.push_back(s.substr(second + 1));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Abi, ExportsExactlyTheLibraryFunctions) {
  std::vector<std::string> expected = {
      "enc_putbits(unsigned char*, int*, int, int)",
      "enc_unsigned_exp_golomb(int, int*, int*)",
      "enc_log2ceil(int)",
      "H264_GetProfile(unsigned int)",
      "H264_GetLevel(unsigned int, unsigned int)",
      "H264_GetVencDpbSize(unsigned int, unsigned int, unsigned int)",
      "H264_EncodeSPS_SW(__VENC_DRV_H264_VIDEO_PROFILE_T, __VENC_DRV_VIDEO_LEVEL_T, unsigned int, "
      "unsigned int, unsigned int, __VENC_DRV_PARAM_BS_BUF_T*, int*)",
      "H264_EncodeSPS_SW_Crop(unsigned int, unsigned int, unsigned int, unsigned char*, int*)",
      "H264_EncodeSPS_SW_VUI(unsigned int, unsigned int, unsigned int, unsigned char*, int*)",
      "H264_EncodePPS_SW(__VENC_DRV_H264_VIDEO_PROFILE_T, __VENC_DRV_PARAM_BS_BUF_T*, int*)",
      "HEVC_GetGeneralLevel_idc(unsigned int)",
      "HEVC_EncodeVPS_SW(__VENC_DRV_VIDEO_LEVEL_T, __VENC_DRV_PARAM_BS_BUF_T*, int*)",
      "HEVC_EncodeSPS_SW(__VENC_DRV_VIDEO_LEVEL_T, unsigned int, unsigned int, unsigned int, "
      "__VENC_DRV_PARAM_BS_BUF_T*, int*)",
      "HEVC_EncodePPS_SW(__VENC_DRV_PARAM_BS_BUF_T*, int*)",
      "getAdaptativeEncodeInfo(unsigned int, unsigned int, unsigned int, unsigned int*)",
      "getH264AdaptativeEncodeInfo(unsigned int, unsigned int*, unsigned int, unsigned int, "
      "unsigned int*, unsigned int, unsigned int, unsigned int, unsigned int, unsigned int*, "
      "unsigned int*)",
      "getHEVCAdaptativeEncodeInfo(unsigned int, unsigned int*, unsigned int, unsigned int, "
      "unsigned int*)",
      "getH264ResolutionChangeCapabiltiy()",
      "getHEVCResolutionChangeCapabiltiy()",
      "getH264AdaptiveDropFrameCapabiltiy()",
      "getHEVCAdaptiveDropFrameCapabiltiy()",
      "property_get(char const*, char*, char const*)",
      "SetcEncodeconfig(int, int)",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(exported_symbols("-C"), expected);
}

TEST(Abi, GlueCanCallAWriterThroughDlsym) {
  void* lib = dlopen(VTPARAMGEN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using SpsFn = int (*)(__VENC_DRV_H264_VIDEO_PROFILE_T, __VENC_DRV_VIDEO_LEVEL_T, unsigned,
                        unsigned, unsigned, __VENC_DRV_PARAM_BS_BUF_T*, int*);
  auto sps = reinterpret_cast<SpsFn>(
      dlsym(lib,
            "_Z17H264_EncodeSPS_SW31__VENC_DRV_H264_VIDEO_PROFILE_T24__VENC_DRV_VIDEO_LEVEL_"
            "TjjjP25__VENC_DRV_PARAM_BS_BUF_TPi"));
  ASSERT_NE(sps, nullptr) << dlerror();
  vtptest::LogCapture log;
  vtptest::OutBuffer out;
  int size = 0;
  EXPECT_EQ(sps(VENC_DRV_H264_VIDEO_PROFILE_BASELINE, VENC_DRV_VIDEO_LEVEL_3_1, 640, 480, 0,
                &out.bs, &size),
            1);
  EXPECT_EQ(vtptest::to_hex(out.head(size)),
            "00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c");
  dlclose(lib);
}

}  // namespace
