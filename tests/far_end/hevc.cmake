# HEVC far-end decode: the stand-in HEVC encoder's streams after the library's VPS, SPS and PPS,
# decoded in-process by FFmpeg's HEVC decoder (libavcodec) and by libde265.
find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(FAR_END_HEVC_LIBAV IMPORTED_TARGET libavcodec libavutil)
  pkg_check_modules(FAR_END_HEVC_LIBDE265 IMPORTED_TARGET libde265)
endif()

set(_far_end_hevc_packages "libavcodec-dev libde265-dev pkg-config")
if(FAR_END_HEVC_LIBAV_FOUND AND FAR_END_HEVC_LIBDE265_FOUND)
  add_executable(vtparamgen_far_end_hevc
    ${CMAKE_CURRENT_LIST_DIR}/hevc_decoders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hevc_far_end_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hevc_stream.cpp)
  target_include_directories(vtparamgen_far_end_hevc PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..
    ${PROJECT_SOURCE_DIR})
  target_link_libraries(vtparamgen_far_end_hevc PRIVATE vtparamgen vtparamgen_host
    PkgConfig::FAR_END_HEVC_LIBAV PkgConfig::FAR_END_HEVC_LIBDE265 GTest::gtest_main)
  gtest_discover_tests(vtparamgen_far_end_hevc DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS far_end TIMEOUT 120 ENVIRONMENT "${VTPARAMGEN_TEST_ENV}"
    FIXTURES_REQUIRED vtparamgen_tmp)
else()
  vtparamgen_suite_missing(far_end.hevc.skipped far_end "HEVC far-end suite" "HEVC far-end suite"
    "${_far_end_hevc_packages}")
endif()
