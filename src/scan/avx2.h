/* The primitives of the AVX2 kernels, with the meaning the portable ones
   give them (portable.h).  Every routine is compiled for AVX2 alone, so
   the rest of the module stays baseline x86-64; only a processor with AVX2
   may run them (dispatch.h). */
#ifndef TARVEK_SCAN_AVX2_H
#define TARVEK_SCAN_AVX2_H

#include "portable.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define TARVEK_AVX2 __attribute__((target("avx2")))

namespace tarvek {
namespace detail {

struct Avx2 {
    typedef uint32_t Unit;
    typedef lanes256_t Lanes;
    static const size_t kLanes = 256;

    TARVEK_AVX2 static __m256i load(const uint32_t *p) { return _mm256_loadu_si256((const __m256i *)p); }

    static const size_t kCompare = 8;
    TARVEK_AVX2 static unsigned equal_mask(const uint32_t *p, const uint32_t *q)
    {
        return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(load(p), load(q)))));
    }

    // Sixteen units to a branch is as fast as 32 here: these loops wait on
    // their loads.
    static size_t find_unit(const uint32_t *p, size_t u, size_t end, uint32_t x)
    {
        return Portable::find_unit(p, u, end, x);
    }
    static size_t find_new(const uint32_t *p, size_t i, size_t end, const uint32_t *v)
    {
        return Portable::find_new(p, i, end, v);
    }

    typedef __m256i Key;  // a unit in every lane
    TARVEK_AVX2 static void key(uint32_t x, Key &k) { k = _mm256_set1_epi32(int(x)); }
    /* The 32-bit lanes of four vectors, packed to one bit each; the two
       packs interleave the 128-bit halves, which the permute puts back. */
    TARVEK_AVX2 static uint32_t pack32(__m256i a, __m256i b, __m256i c, __m256i d)
    {
        __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d)),
                                                    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        return uint32_t(_mm256_movemask_epi8(bytes));
    }
    TARVEK_AVX2 static __m256i both(const uint32_t *p, __m256i e, size_t b, const Key &y, size_t c, const Key &z)
    {
        return _mm256_and_si256(e, _mm256_and_si256(_mm256_cmpeq_epi32(load(p + b), y), _mm256_cmpeq_epi32(load(p + c), z)));
    }
    TARVEK_AVX2 static uint32_t search32(const uint32_t *p, size_t a, const Key &x, size_t b, const Key &y, size_t c,
                                         const Key &z)
    {
        __m256i e0 = _mm256_cmpeq_epi32(load(p + a), x), e1 = _mm256_cmpeq_epi32(load(p + a + 8), x);
        __m256i e2 = _mm256_cmpeq_epi32(load(p + a + 16), x), e3 = _mm256_cmpeq_epi32(load(p + a + 24), x);
        __m256i any = _mm256_or_si256(_mm256_or_si256(e0, e1), _mm256_or_si256(e2, e3));
        if (_mm256_testz_si256(any, any))
            return 0;
        return pack32(both(p, e0, b, y, c, z), both(p + 8, e1, b, y, c, z), both(p + 16, e2, b, y, c, z),
                      both(p + 24, e3, b, y, c, z));
    }

    /* Units [4k, 4k + 4) and [16 + 4k, 20 + 4k) from p.  The packs to
       bytes work within 128-bit halves, so the four quarters of 32 units
       pack in order, with no permute. */
    TARVEK_AVX2 static __m256i quarter(const uint32_t *p, unsigned k)
    {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(p + 4 * k))),
                                       _mm_loadu_si128((const __m128i *)(p + 16 + 4 * k)), 1);
    }
    TARVEK_AVX2 static __m256i pack_quarters(__m256i a, __m256i b, __m256i c, __m256i d)
    {
        return _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    }
    template <bool Two>
    TARVEK_AVX2 static __m256i match_quarter(const uint32_t *p, unsigned k, __m256i x, __m256i y)
    {
        __m256i v = quarter(p, k), e = _mm256_cmpeq_epi32(v, x);
        return Two ? _mm256_or_si256(e, _mm256_cmpeq_epi32(v, y)) : e;
    }
    template <bool Two>
    TARVEK_AVX2 static uint32_t match32(const uint32_t *p, __m256i x, __m256i y)
    {
        return uint32_t(_mm256_movemask_epi8(pack_quarters(match_quarter<Two>(p, 0, x, y), match_quarter<Two>(p, 1, x, y),
                                                           match_quarter<Two>(p, 2, x, y), match_quarter<Two>(p, 3, x, y))));
    }
    template <bool Two>
    TARVEK_AVX2 static uint64_t match64(const uint32_t *p, uint32_t x, uint32_t y)
    {
        __m256i vx = _mm256_set1_epi32(int(x)), vy = _mm256_set1_epi32(int(y));
        return uint64_t(match32<Two>(p, vx, vy)) | uint64_t(match32<Two>(p + 32, vx, vy)) << 32;
    }
    /* The unit bit moved to the sign survives the signed packs. */
    TARVEK_AVX2 static uint32_t bit32(const uint32_t *p, __m128i up)
    {
        return uint32_t(_mm256_movemask_epi8(pack_quarters(_mm256_sll_epi32(quarter(p, 0), up), _mm256_sll_epi32(quarter(p, 1), up),
                                                           _mm256_sll_epi32(quarter(p, 2), up), _mm256_sll_epi32(quarter(p, 3), up))));
    }
    TARVEK_AVX2 static uint64_t bit64(const uint32_t *p, unsigned bit)
    {
        __m128i up = _mm_cvtsi32_si128(int(31 - bit));
        return uint64_t(bit32(p, up)) | uint64_t(bit32(p + 32, up)) << 32;
    }
    /* 32 units saturated to signed bytes, in order. */
    TARVEK_AVX2 static __m256i bytes32(const uint32_t *p)
    {
        return pack_quarters(quarter(p, 0), quarter(p, 1), quarter(p, 2), quarter(p, 3));
    }
    template <bool Two>
    TARVEK_AVX2 static uint32_t match_bytes32(const uint32_t *p, __m256i x, __m256i y)
    {
        __m256i b = bytes32(p), e = _mm256_cmpeq_epi8(b, x);
        return uint32_t(_mm256_movemask_epi8(Two ? _mm256_or_si256(e, _mm256_cmpeq_epi8(b, y)) : e));
    }
    template <bool Two>
    TARVEK_AVX2 static uint64_t match_bytes64(const uint32_t *p, uint32_t x, uint32_t y)
    {
        __m256i vx = _mm256_set1_epi8(char(x)), vy = _mm256_set1_epi8(char(y));
        return uint64_t(match_bytes32<Two>(p, vx, vy)) | uint64_t(match_bytes32<Two>(p + 32, vx, vy)) << 32;
    }
    /* Bit `bit` of 64 bytes, moved to their signs. */
    TARVEK_AVX2 static uint64_t byte_bits64(__m256i lo, __m256i hi, unsigned bit)
    {
        __m128i up = _mm_cvtsi32_si128(int(7 - bit));
        return uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_sll_epi16(lo, up)))) |
               uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_sll_epi16(hi, up)))) << 32;
    }
    TARVEK_AVX2 static uint64_t bit_bytes64(const uint32_t *p, unsigned bit)
    {
        return byte_bits64(bytes32(p), bytes32(p + 32), bit);
    }
    TARVEK_AVX2 static void bit_bytes64(const uint32_t *p, unsigned bit0, unsigned bit1, uint64_t &bits0, uint64_t &bits1)
    {
        __m256i lo = bytes32(p), hi = bytes32(p + 32);
        bits0 = byte_bits64(lo, hi, bit0);
        bits1 = byte_bits64(lo, hi, bit1);
    }

    TARVEK_AVX2 static bool any(const Lanes &v) { return !_mm256_testz_si256(__m256i(v), __m256i(v)); }
    /* As Portable::window; the instruction shifts by 64 to 0. */
    TARVEK_AVX2 static void window(const uint64_t *words, unsigned shift, Lanes &bits)
    {
        __m256i lo = _mm256_loadu_si256((const __m256i *)words), hi = _mm256_loadu_si256((const __m256i *)(words + 1));
        bits = Lanes(_mm256_or_si256(_mm256_srl_epi64(lo, _mm_cvtsi32_si128(int(shift))),
                                     _mm256_sll_epi64(hi, _mm_cvtsi32_si128(int(64 - shift)))));
    }
};

/* Avx2 with the one-plane codes made 128 bits at a time, for processors
   that split every 256-bit operation in two (AMD's first Zen cores).  On
   those, Portable's packs make the codes in three quarters of the time of
   Avx2's, and a million random binary units take a tenth less time; where
   256-bit operations are whole, the wide packs need half the shuffles.
   The two-plane codes keep Avx2's single pack for both planes. */
struct Avx2Halves : Avx2 {
    template <bool Two>
    static uint64_t match64(const uint32_t *p, uint32_t x, uint32_t y)
    {
        return Portable::match64<Two>(p, x, y);
    }
    template <bool Two>
    static uint64_t match_bytes64(const uint32_t *p, uint32_t x, uint32_t y)
    {
        return Portable::match_bytes64<Two>(p, x, y);
    }
};

}  // namespace detail
}  // namespace tarvek

#endif
#endif
