# Cross-building for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# tests/windows/run runs the tests under Wine (package wine64); cpack -G ZIP
# gives the download, kelvorin-VERSION-win64.zip.

set(KELVORIN_MINGW_PROCESSOR x86_64)
set(KELVORIN_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
