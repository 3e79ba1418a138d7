# Cross builds with Debian's cross compilers (g++-<triplet>), their tests run under qemu-user.
# Included by the toolchain files beside it, which set VTPARAMGEN_CROSS_TRIPLET (the GNU
# triplet), CMAKE_SYSTEM_PROCESSOR and VTPARAMGEN_CROSS_QEMU (the qemu-user program).
#
# The target's root is /usr/<triplet>, where Debian keeps the cross compiler's C and C++
# runtimes: CMake looks up libraries, headers and packages there only, never among the build
# machine's own. pkg-config reads the target's modules only: those of the root and those that
# Debian multiarch packages (libfoo-dev:<arch>) put in /usr/lib/<triplet>/pkgconfig. Programs
# (ffmpeg, nm, qemu) are the build machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VTPARAMGEN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VTPARAMGEN_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VTPARAMGEN_CROSS_TRIPLET})

set(CMAKE_FIND_ROOT_PATH /usr/${VTPARAMGEN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# (PKG_CONFIG_LIBDIR replaces pkg-config's default search path, which is the build machine's.)
set(ENV{PKG_CONFIG_LIBDIR}
  "/usr/lib/${VTPARAMGEN_CROSS_TRIPLET}/pkgconfig:/usr/${VTPARAMGEN_CROSS_TRIPLET}/lib/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs built for the target run under qemu-user, with the target's dynamic loader and
# libraries from its root: CTest's tests, GoogleTest's test discovery, and the programs that
# tests start themselves.
find_program(VTPARAMGEN_CROSS_QEMU_PROGRAM ${VTPARAMGEN_CROSS_QEMU})
if(VTPARAMGEN_CROSS_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VTPARAMGEN_CROSS_QEMU_PROGRAM} -L /usr/${VTPARAMGEN_CROSS_TRIPLET})
endif()
