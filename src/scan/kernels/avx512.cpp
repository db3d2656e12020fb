/* The AVX-512 kernel (F, BW and VL), or its emulation for the tests. */
#define TARVEK_KERNEL avx512
#define TARVEK_FAMILY Avx512
#if !defined(TARVEK_EMULATE_AVX512)
#define TARVEK_TARGET "avx512f,avx512bw,avx512vl,popcnt"
#endif
#include "begin.h"
#include "../isa/avx512.h"
#include "end.h"
