# s390x, a big-endian 64-bit machine: no phone, but the bitstream bytes must not depend on the
# byte order of the machine that writes them. Debian's g++-s390x-linux-gnu; tests under
# qemu-s390x.
set(VTPARAMGEN_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VTPARAMGEN_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
