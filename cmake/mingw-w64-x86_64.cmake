# Cross-building for 64-bit Windows with Debian's mingw-w64 (the compilers
# with POSIX threads, package g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The C and C++ runtimes are linked statically, so kelvorin.exe needs no
# DLL beyond the ones every Windows system has.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELVORIN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVORIN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVORIN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVORIN_MINGW_TRIPLET}-windres)

# Headers, libraries and packages come from the target's tree only; build
# tools are the host's own.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVORIN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
