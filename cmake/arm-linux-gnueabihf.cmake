# Cross-building for 32-bit ARM Linux (armhf) with Debian's cross compilers
# (package g++-arm-linux-gnueabihf):
#
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#         -DKELVORIN_GTEST_SOURCE=/usr/src/googletest
#
# The tests run under qemu-user (qemu-arm, package qemu-user), with the
# target's libraries from the cross compiler's tree; cpack -G DEB gives a
# package for armhf.

set(KELVORIN_CROSS_PROCESSOR arm)
set(KELVORIN_CROSS_TRIPLET arm-linux-gnueabihf)
set(KELVORIN_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
