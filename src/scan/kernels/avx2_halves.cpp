/* The AVX2 kernel for processors that split 256-bit operations in two. */
#define TARVEK_KERNEL avx2_halves
#define TARVEK_FAMILY Avx2Halves
#define TARVEK_TARGET "avx2,popcnt"
#include "begin.h"
#include "../isa/avx2.h"
#include "end.h"
