# armv7 (32-bit, hard-float), as a 32-bit media process runs: Debian's g++-arm-linux-gnueabihf;
# tests under qemu-arm.
set(VTPARAMGEN_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VTPARAMGEN_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
