/* The plain kernel: the algorithm over plain C++, which any processor runs;
   on x86-64 the tests run it, and the module never picks it. */
#define TARVEK_KERNEL plain
#define TARVEK_FAMILY Plain
#include "begin.h"
#include "../isa/plain.h"
#include "end.h"
