# Cross-building for 64-bit ARM Linux (arm64) with Debian's cross compilers
# (package g++-aarch64-linux-gnu):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DKELVORIN_GTEST_SOURCE=/usr/src/googletest
#
# The tests run under qemu-user (qemu-aarch64, package qemu-user), with the
# target's libraries from the cross compiler's tree; cpack -G DEB gives a
# package for arm64.

set(KELVORIN_CROSS_PROCESSOR aarch64)
set(KELVORIN_CROSS_TRIPLET aarch64-linux-gnu)
set(KELVORIN_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
