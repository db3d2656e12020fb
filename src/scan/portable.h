/* The primitives of the portable kernel: what the filters and the measures
   ask of an instruction set, built from SSE2, which every x86-64 has, and
   from plain C++ where there is no SSE2.  Each reads exactly the units its
   comment names and nothing beyond. */
#ifndef TARVEK_SCAN_PORTABLE_H
#define TARVEK_SCAN_PORTABLE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvek {
namespace detail {

/* One bit per start, for the 256 starts of a bit-filter block. */
typedef uint64_t lanes256_t __attribute__((vector_size(32)));

/* A unit as the signed packs leave it, from 32 bits to 16 to 8: the codes
   made from bytes are a fixed function of any unit, and tell every value
   below 127 apart. */
inline int saturate8(uint32_t x)
{
    int v = int32_t(x);
    v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
    return v < -128 ? -128 : v > 127 ? 127 : v;
}

struct Portable {
    typedef uint32_t Unit;
    typedef lanes256_t Lanes;
    static const size_t kLanes = 256;

#if defined(__SSE2__)
    static __m128i load4(const uint32_t *p) { return _mm_loadu_si128((const __m128i *)p); }
    /* Sixteen 32-bit lanes to sixteen bits, each from its lane's sign
       (compare results are 0 or all ones): the signed packs keep signs. */
    static unsigned pack16(__m128i a, __m128i b, __m128i c, __m128i d)
    {
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d))));
    }
    static unsigned equal16(const uint32_t *p, __m128i x)
    {
        return pack16(_mm_cmpeq_epi32(load4(p), x), _mm_cmpeq_epi32(load4(p + 4), x),
                      _mm_cmpeq_epi32(load4(p + 8), x), _mm_cmpeq_epi32(load4(p + 12), x));
    }
    /* Sixteen units saturated to signed bytes, in order. */
    static __m128i bytes16(const uint32_t *p)
    {
        return _mm_packs_epi16(_mm_packs_epi32(load4(p), load4(p + 4)), _mm_packs_epi32(load4(p + 8), load4(p + 12)));
    }
#endif

    /* Bit i set where p[i] == q[i], for the kCompare units from each. */
    static const size_t kCompare = 8;
    static unsigned equal_mask(const uint32_t *p, const uint32_t *q)
    {
#if defined(__SSE2__)
        const __m128i none = _mm_setzero_si128();
        return pack16(_mm_cmpeq_epi32(load4(p), load4(q)), _mm_cmpeq_epi32(load4(p + 4), load4(q + 4)), none, none);
#else
        unsigned mask = 0;
        for (unsigned i = 0; i < 8; i++)
            mask |= unsigned(p[i] == q[i]) << i;
        return mask;
#endif
    }

    /* The first of p[u], ..., p[end - 1] equal to x, or end. */
    static size_t find_unit(const uint32_t *p, size_t u, size_t end, uint32_t x)
    {
#if defined(__SSE2__)
        const __m128i vx = _mm_set1_epi32(int(x));
        for (; end - u >= 16; u += 16)
            if (unsigned mask = equal16(p + u, vx))
                return u + size_t(__builtin_ctz(mask));
#endif
        while (u < end && p[u] != x)
            u++;
        return u;
    }

    /* The first of p[i], ..., p[end - 1] that is none of v[0] to v[3], or
       end. */
    static size_t find_new(const uint32_t *p, size_t i, size_t end, const uint32_t *v)
    {
#if defined(__SSE2__)
        const __m128i a = _mm_set1_epi32(int(v[0])), b = _mm_set1_epi32(int(v[1]));
        const __m128i c = _mm_set1_epi32(int(v[2])), d = _mm_set1_epi32(int(v[3]));
        for (; end - i >= 16; i += 16) {
            __m128i known[4];
            for (unsigned k = 0; k < 4; k++) {
                const __m128i x = load4(p + i + 4 * k);
                known[k] = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(x, a), _mm_cmpeq_epi32(x, b)),
                                        _mm_or_si128(_mm_cmpeq_epi32(x, c), _mm_cmpeq_epi32(x, d)));
            }
            if (unsigned unknown = ~pack16(known[0], known[1], known[2], known[3]) & 0xFFFF)
                return i + size_t(__builtin_ctz(unknown));
        }
#endif
        while (i < end && (p[i] == v[0] || p[i] == v[1] || p[i] == v[2] || p[i] == v[3]))
            i++;
        return i;
    }

    /* The unit filter's test: of the 32 starts p, ..., p + 31, those whose
       units at offsets a, b and c are x, y and z; 0 at once where none has
       x at a, the usual case. */
    typedef uint32_t Key;
    static void key(uint32_t x, Key &k) { k = x; }
    static uint32_t search32(const uint32_t *p, size_t a, Key x, size_t b, Key y, size_t c, Key z)
    {
#if defined(__SSE2__)
        const __m128i vx = _mm_set1_epi32(int(x));
        const unsigned lo = equal16(p + a, vx), hi = equal16(p + a + 16, vx);
        if ((lo | hi) == 0)
            return 0;
        const __m128i vy = _mm_set1_epi32(int(y)), vz = _mm_set1_epi32(int(z));
        const uint32_t first = lo | hi << 16;
        const uint32_t second = equal16(p + b, vy) | uint32_t(equal16(p + b + 16, vy)) << 16;
        const uint32_t third = equal16(p + c, vz) | uint32_t(equal16(p + c + 16, vz)) << 16;
        return first & second & third;
#else
        uint32_t mask = 0;
        for (unsigned i = 0; i < 32; i++)
            mask |= uint32_t(p[i + a] == x && p[i + b] == y && p[i + c] == z) << i;
        return mask;
#endif
    }

    /* The codes of 64 units p[0], ..., p[63], bit i for p[i]: whether the
       unit is x or y (match64), its bit `bit` (bit64), and the same of the
       units saturated to signed bytes (match_bytes64 for x and y below 127,
       bit_bytes64), which take fewer instructions. */
    template <bool Two>
    static uint64_t match64(const uint32_t *p, uint32_t x, uint32_t y)
    {
        uint64_t bits = 0;
#if defined(__SSE2__)
        const __m128i vx = _mm_set1_epi32(int(x)), vy = _mm_set1_epi32(int(y));
        for (unsigned i = 0; i < 64; i += 16) {
            __m128i e[4];
            for (unsigned k = 0; k < 4; k++) {
                const __m128i v = load4(p + i + 4 * k);
                e[k] = Two ? _mm_or_si128(_mm_cmpeq_epi32(v, vx), _mm_cmpeq_epi32(v, vy)) : _mm_cmpeq_epi32(v, vx);
            }
            bits |= uint64_t(pack16(e[0], e[1], e[2], e[3])) << i;
        }
#else
        for (unsigned i = 0; i < 64; i++)
            bits |= uint64_t(p[i] == x || (Two && p[i] == y)) << i;
#endif
        return bits;
    }
    static uint64_t bit64(const uint32_t *p, unsigned bit)
    {
        uint64_t bits = 0;
#if defined(__SSE2__)
        const __m128i up = _mm_cvtsi32_si128(int(31 - bit));  // the unit bit to the sign
        for (unsigned i = 0; i < 64; i += 16)
            bits |= uint64_t(pack16(_mm_sll_epi32(load4(p + i), up), _mm_sll_epi32(load4(p + i + 4), up),
                                    _mm_sll_epi32(load4(p + i + 8), up), _mm_sll_epi32(load4(p + i + 12), up)))
                    << i;
#else
        for (unsigned i = 0; i < 64; i++)
            bits |= uint64_t(p[i] >> bit & 1) << i;
#endif
        return bits;
    }
    template <bool Two>
    static uint64_t match_bytes64(const uint32_t *p, uint32_t x, uint32_t y)
    {
#if defined(__SSE2__)
        uint64_t bits = 0;
        const __m128i vx = _mm_set1_epi8(char(x)), vy = _mm_set1_epi8(char(y));
        for (unsigned i = 0; i < 64; i += 16) {
            __m128i b = bytes16(p + i), e = _mm_cmpeq_epi8(b, vx);
            if (Two)
                e = _mm_or_si128(e, _mm_cmpeq_epi8(b, vy));
            bits |= uint64_t(unsigned(_mm_movemask_epi8(e))) << i;
        }
        return bits;
#else
        return match64<Two>(p, x, y);
#endif
    }
    static uint64_t bit_bytes64(const uint32_t *p, unsigned bit)
    {
        uint64_t bits = 0;
#if defined(__SSE2__)
        const __m128i up = _mm_cvtsi32_si128(int(7 - bit));
        for (unsigned i = 0; i < 64; i += 16)
            bits |= uint64_t(unsigned(_mm_movemask_epi8(_mm_sll_epi16(bytes16(p + i), up)))) << i;
#else
        for (unsigned i = 0; i < 64; i++)
            bits |= uint64_t(unsigned(saturate8(p[i])) >> bit & 1) << i;
#endif
        return bits;
    }
    /* Two planes at once, from one pack of the units. */
    static void bit_bytes64(const uint32_t *p, unsigned bit0, unsigned bit1, uint64_t &bits0, uint64_t &bits1)
    {
#if defined(__SSE2__)
        const __m128i up0 = _mm_cvtsi32_si128(int(7 - bit0)), up1 = _mm_cvtsi32_si128(int(7 - bit1));
        bits0 = bits1 = 0;
        for (unsigned i = 0; i < 64; i += 16) {
            const __m128i b = bytes16(p + i);
            bits0 |= uint64_t(unsigned(_mm_movemask_epi8(_mm_sll_epi16(b, up0)))) << i;
            bits1 |= uint64_t(unsigned(_mm_movemask_epi8(_mm_sll_epi16(b, up1)))) << i;
        }
#else
        bits0 = bit_bytes64(p, bit0);
        bits1 = bit_bytes64(p, bit1);
#endif
    }

    /* Whether any start of a block is still live. */
    static bool any(const Lanes &v) { return (v[0] | v[1] | v[2] | v[3]) != 0; }
    /* The kLanes bits of the codes from bit 64 * word + shift on, which
       reads words[0] to words[kLanes / 64].  (Vectors are passed by
       reference: their by-value ABI depends on the instruction set.)
       Shifting by 64 is undefined here, hence the two steps. */
    static void window(const uint64_t *words, unsigned shift, Lanes &bits)
    {
        Lanes lo, hi;
        __builtin_memcpy(&lo, words, sizeof lo);
        __builtin_memcpy(&hi, words + 1, sizeof hi);
        bits = (lo >> shift) | ((hi << 1) << (63 - shift));
    }
};

}  // namespace detail
}  // namespace tarvek

#endif
