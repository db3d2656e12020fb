/* The x86 intrinsics, for the AVX2 and AVX-512 primitives.  GCC 12 warns
   that the undefined vectors some of its own AVX-512 intrinsics start from
   are or may be used uninitialised; they never are. */
#ifndef TARVEK_SCAN_ISA_INTRINSICS_H
#define TARVEK_SCAN_ISA_INTRINSICS_H

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
