# arm64, as phones run the media process: Debian's g++-aarch64-linux-gnu; tests under
# qemu-aarch64.
set(VTPARAMGEN_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VTPARAMGEN_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
