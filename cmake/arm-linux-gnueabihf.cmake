# Cross-building for 32-bit ARM Linux (armhf) with Debian's cross compilers
# (package g++-arm-linux-gnueabihf):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#         -DKELVORIN_GTEST_SOURCE=/usr/src/googletest
#
# The tests run under qemu-user (qemu-arm, package qemu-user), with the
# target's libraries from the cross compiler's tree; cpack -G DEB gives a
# package for armhf.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(KELVORIN_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${KELVORIN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KELVORIN_CROSS_TRIPLET}-g++)

# Headers, libraries and packages come from the target's tree only; build
# tools are the host's own.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVORIN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${KELVORIN_CROSS_TRIPLET} CACHE STRING
    "Runs the target's programs on this machine")
