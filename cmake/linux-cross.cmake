# What the toolchain files of Debian's Linux cross compilers share. Each sets
# KELVORIN_CROSS_PROCESSOR, KELVORIN_CROSS_TRIPLET and KELVORIN_CROSS_QEMU
# (the qemu-user program of the target), then includes this file.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${KELVORIN_CROSS_PROCESSOR})

set(CMAKE_C_COMPILER ${KELVORIN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KELVORIN_CROSS_TRIPLET}-g++)

# Headers, libraries and packages come from the target's tree only; build
# tools are the host's own.
set(CMAKE_FIND_ROOT_PATH /usr/${KELVORIN_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVORIN_CROSS_QEMU} -L /usr/${KELVORIN_CROSS_TRIPLET} CACHE STRING
    "Runs the target's programs on this machine")
