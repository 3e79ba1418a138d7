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
elseif(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true")
  message(FATAL_ERROR "The HEVC far-end suite needs the Debian packages ${_far_end_hevc_packages}")
else()
  message(WARNING "HEVC far-end suite skipped: install ${_far_end_hevc_packages}")
  add_test(NAME far_end.hevc.skipped COMMAND ${CMAKE_COMMAND} -E echo
    "HEVC far-end suite skipped: install the Debian packages ${_far_end_hevc_packages}")
  set_tests_properties(far_end.hevc.skipped PROPERTIES LABELS far_end
    SKIP_REGULAR_EXPRESSION "skipped")
endif()
