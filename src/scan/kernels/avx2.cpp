/* The AVX2 kernel. */
#define TARVEK_KERNEL avx2
#define TARVEK_FAMILY Avx2
#define TARVEK_TARGET "avx2,popcnt"
#include "begin.h"
#include "../isa/avx2.h"
#include "end.h"
