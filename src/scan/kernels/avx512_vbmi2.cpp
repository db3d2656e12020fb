/* The AVX-512 kernel with VBMI2, or its emulation for the tests. */
#define TARVEK_KERNEL avx512_vbmi2
#define TARVEK_FAMILY Avx512Vbmi2
#if !defined(TARVEK_EMULATE_AVX512)
#define TARVEK_TARGET "avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt"
#endif
#include "begin.h"
#include "../isa/avx512.h"
#include "end.h"
