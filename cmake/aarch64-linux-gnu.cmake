# Cross-building for 64-bit ARM Linux (arm64) with Debian's cross compilers
# (package g++-aarch64-linux-gnu):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DKELVORIN_GTEST_SOURCE=/usr/src/googletest
#
# The tests run under qemu-user (qemu-aarch64, package qemu-user), with the
# target's libraries from the cross compiler's tree; cpack -G DEB gives a
# package for arm64.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KELVORIN_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KELVORIN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KELVORIN_CROSS_TRIPLET}-g++)

# Headers, libraries and packages come from the target's tree only; build
# tools are the host's own.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVORIN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${KELVORIN_CROSS_TRIPLET} CACHE STRING
    "Runs the target's programs on this machine")
