# What the toolchain files of Debian's mingw-w64 cross compilers share. Each
# sets KELVORIN_MINGW_PROCESSOR and KELVORIN_MINGW_TRIPLET, then includes
# this file. The compilers are the ones with POSIX threads (packages
# g++-mingw-w64-*-posix).
#
# The C and C++ runtimes are linked statically, so kelvorin.exe needs no
# DLL beyond the ones every Windows system has.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${KELVORIN_MINGW_PROCESSOR})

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
