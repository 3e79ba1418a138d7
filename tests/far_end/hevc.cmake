# HEVC far-end decode: the stand-in HEVC encoder's streams after the library's VPS, SPS and PPS,
# decoded in-process by FFmpeg's HEVC decoder (libavcodec) and by libde265.
find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(FAR_END_HEVC_LIBAV IMPORTED_TARGET libavcodec libavutil)
  pkg_check_modules(FAR_END_HEVC_LIBDE265 IMPORTED_TARGET libde265)
endif()

set(_far_end_hevc_packages "libavcodec-dev libde265-dev pkg-config")
if(FAR_END_HEVC_LIBAV_FOUND AND FAR_END_HEVC_LIBDE265_FOUND)
  vtparamgen_add_suite(vtparamgen_far_end_hevc LABEL far_end TIMEOUT 120
    SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/hevc_decoders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hevc_far_end_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hevc_stream.cpp
    LIBRARIES vtparamgen vtparamgen_host PkgConfig::FAR_END_HEVC_LIBAV
    PkgConfig::FAR_END_HEVC_LIBDE265)
else()
  vtparamgen_suite_missing(far_end.hevc.skipped far_end "HEVC far-end suite" "HEVC far-end suite"
    "${_far_end_hevc_packages}")
endif()
