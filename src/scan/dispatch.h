/* The kernels, and the one the module runs: the processor is asked once,
   and the scan the module runs calls through the choice. */
#ifndef TARVEK_SCAN_DISPATCH_H
#define TARVEK_SCAN_DISPATCH_H

#if !defined(TARVEK_EMULATE_AVX512)
#include "avx2.h"
#endif
#include "avx512.h"
#include "driver.h"
#include "portable.h"
#include "straight.h"

namespace tarvek {

namespace detail {

template <typename Unit>
__attribute__((flatten)) uint64_t portable_complexity(const Unit *s, uint64_t length, Poll *poll)
{
    return fast_complexity<Portable<Unit>>(s, length, poll);
}

#if defined(__x86_64__) && !defined(TARVEK_EMULATE_AVX512)
template <typename Unit>
TARVEK_AVX2 __attribute__((flatten)) uint64_t avx2_complexity(const Unit *s, uint64_t length, Poll *poll)
{
    return fast_complexity<Avx2<Unit>>(s, length, poll);
}

template <typename Unit>
TARVEK_AVX2 __attribute__((flatten)) uint64_t avx2_halves_complexity(const Unit *s, uint64_t length, Poll *poll)
{
    return fast_complexity<Avx2Halves<Unit>>(s, length, poll);
}
#endif

#if defined(__x86_64__) || defined(TARVEK_EMULATE_AVX512)
template <typename Unit>
TARVEK_AVX512 __attribute__((flatten)) uint64_t avx512_complexity(const Unit *s, uint64_t length, Poll *poll)
{
    return fast_complexity<Avx512<Unit>>(s, length, poll);
}

template <typename Unit>
TARVEK_AVX512_VBMI2 __attribute__((flatten)) uint64_t avx512_vbmi2_complexity(const Unit *s, uint64_t length, Poll *poll)
{
    return fast_complexity<Avx512Vbmi2<Unit>>(s, length, poll);
}
#endif

}  // namespace detail

/* The kernels; the straight scan is the definition of the measure. */
enum class Kernel { straight, portable, avx2, avx2_halves, avx512, avx512_vbmi2 };

const Kernel kKernels[] = {Kernel::straight, Kernel::portable, Kernel::avx2, Kernel::avx2_halves, Kernel::avx512,
                           Kernel::avx512_vbmi2};

inline const char *kernel_name(Kernel kernel)
{
    switch (kernel) {
    case Kernel::straight:
        return "straight";
    case Kernel::portable:
        return "portable";
    case Kernel::avx2:
        return "avx2";
    case Kernel::avx2_halves:
        return "avx2_halves";
    case Kernel::avx512:
        return "avx512";
    case Kernel::avx512_vbmi2:
        return "avx512_vbmi2";
    }
    return "?";
}

/* Whether this build and this processor run the kernel.  (The emulated
   build, for tests only, has the AVX-512 kernels on any processor, and no
   AVX2 ones.)  The processor's own report of AVX2 and AVX-512 includes
   the operating system's keeping of their registers. */
inline bool kernel_supported(Kernel kernel)
{
#if defined(TARVEK_EMULATE_AVX512)
    return kernel != Kernel::avx2 && kernel != Kernel::avx2_halves;
#elif defined(__x86_64__)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("popcnt");
    switch (kernel) {
    case Kernel::avx2:
    case Kernel::avx2_halves:
        return avx2;
    case Kernel::avx512:
        return avx512;
    case Kernel::avx512_vbmi2:
        return avx512 && __builtin_cpu_supports("avx512vbmi2");
    default:
        return true;
    }
#else
    return kernel == Kernel::straight || kernel == Kernel::portable;
#endif
}

/* Whether the processor splits 256-bit operations in two. */
inline bool splits_wide_vectors()
{
#if defined(__x86_64__) && !defined(TARVEK_EMULATE_AVX512)
    __builtin_cpu_init();
    return __builtin_cpu_is("znver1");
#else
    return false;
#endif
}

/* The fastest kernel this processor runs, decided once. */
inline Kernel best_kernel()
{
    static const Kernel kernel = kernel_supported(Kernel::avx512_vbmi2) ? Kernel::avx512_vbmi2
                                 : kernel_supported(Kernel::avx512)     ? Kernel::avx512
                                 : !kernel_supported(Kernel::avx2)      ? Kernel::portable
                                 : splits_wide_vectors()                ? Kernel::avx2_halves
                                                                        : Kernel::avx2;
    return kernel;
}

/* The count by one kernel, over units of 8, 16 or 32 bits; 0 where the
   poll stops it (poll.h), which the straight scan never asks. */
template <typename Count, typename Unit>
Count complexity_with(Kernel kernel, const Unit *s, Count length, Poll *poll = nullptr)
{
    switch (kernel) {
#if defined(__x86_64__) && !defined(TARVEK_EMULATE_AVX512)
    case Kernel::avx2:
        return Count(detail::avx2_complexity(s, length, poll));
    case Kernel::avx2_halves:
        return Count(detail::avx2_halves_complexity(s, length, poll));
#endif
#if defined(__x86_64__) || defined(TARVEK_EMULATE_AVX512)
    case Kernel::avx512:
        return Count(detail::avx512_complexity(s, length, poll));
    case Kernel::avx512_vbmi2:
        return Count(detail::avx512_vbmi2_complexity(s, length, poll));
#endif
    case Kernel::portable:
        return Count(detail::portable_complexity(s, length, poll));
    default:
        return straight_complexity(s, length);
    }
}

/* Below this length the straight scan is as fast as any filter: measured
   over 2, 4 and 64 symbols on strings each new to the processor, the fast
   kernels catch up between 130 and 160 units. */
const size_t kShortSequence = 160;

/* The scan the module runs.  A short one is never polled. */
template <typename Count, typename Unit>
Count complexity(const Unit *s, Count length, Poll *poll = nullptr)
{
    if (length < kShortSequence)
        return straight_complexity(s, length);
    return complexity_with(best_kernel(), s, length, poll);
}

}  // namespace tarvek

#endif
