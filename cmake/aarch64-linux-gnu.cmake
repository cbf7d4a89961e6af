# Cross build of the 64-bit ARM set with Debian's aarch64 cross compiler and
# the arm64 packages of our libraries (Debian multiarch: their headers in
# /usr/include, their libraries and CMake and pkg-config files in
# /usr/lib/aarch64-linux-gnu). Test programs run under qemu-user, so ctest
# works as on the build machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(SUITE_ARM_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${SUITE_ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SUITE_ARM_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${SUITE_ARM_TRIPLET})

# Only the arm64 libraries' pkg-config files (and the architecture-free ones).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${SUITE_ARM_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Libraries and packages of the target only; programs (lv2_validate,
# python3) are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${SUITE_ARM_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The C library and loader of the cross toolchain's tree; the multiarch
# libraries are found through the loader's own search of
# /usr/lib/aarch64-linux-gnu.
find_program(SUITE_QEMU qemu-aarch64)
if(SUITE_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_QEMU} -L /usr/${SUITE_ARM_TRIPLET})
endif()
