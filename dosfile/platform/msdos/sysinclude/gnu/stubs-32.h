/* The freestanding 16-bit build uses no C library, but the C++ library's
   configuration headers still look for this glibc header of 32-bit x86.
   It lists functions the C library lacks; this build calls none of them.
   The build searches this folder only after the system's own, so a real
   32-bit glibc installation is used whenever one is present. */
