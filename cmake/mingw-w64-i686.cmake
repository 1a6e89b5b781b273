# Cross-building for 32-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-i686-posix):
#
#   cmake -S . -B build-windows32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#
# tests/windows/run i686 runs the tests under 32-bit Wine (package
# wine32:i386); cpack -G ZIP gives the download, kelvorin-VERSION-win32.zip.

set(KELVORIN_MINGW_PROCESSOR i686)
set(KELVORIN_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
