/* The primitives of the portable kernel: what the filters and the measures
   ask of an instruction set, built from SSE2, which every x86-64 has, and
   from plain C++ where there is no SSE2.  Portable<Unit> reads units of 8,
   16 or 32 bits; each routine reads exactly the units its comment names
   and nothing beyond. */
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

/* A unit as the signed packs leave it, narrowed to a byte: the codes made
   from bytes are a fixed function of any unit, and tell every value below
   127 apart (every value, for bytes). */
inline uint32_t narrow(uint8_t x) { return x; }
inline uint32_t narrow(uint16_t x)
{
    const int v = int16_t(x);
    return uint32_t(v < -128 ? -128 : v > 127 ? 127 : v);
}
inline uint32_t narrow(uint32_t x)
{
    int v = int32_t(x);
    v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
    return uint32_t(v < -128 ? -128 : v > 127 ? 127 : v);
}
/* A unit folded to a byte, its four bytes xored: the unit filter's codes,
   a fixed function of the unit, exact for bytes. */
inline uint8_t fold(uint8_t x) { return x; }
inline uint8_t fold(uint16_t x) { return uint8_t(x ^ x >> 8); }
inline uint8_t fold(uint32_t x) { return uint8_t(x ^ x >> 8 ^ x >> 16 ^ x >> 24); }

template <typename Unit>
inline bool narrow_exact(uint32_t x)
{
    return sizeof(Unit) == 1 || x < 127;
}

/* What every family shares: the blocks of the bit filter. */
struct Blocks256 {
    typedef lanes256_t Lanes;
    static const size_t kLanes = 256;
    /* Whether any start of a block is still live. */
    static bool any(const Lanes &v) { return (v[0] | v[1] | v[2] | v[3]) != 0; }
    /* x in every word.  Lane by lane: the broadcast of a scalar is built
       through memory without AVX, a store the next load cannot take. */
    static void splat(uint64_t x, Lanes &v) { v = Lanes{x, x, x, x}; }
    /* Keeps the starts of live whose bit equals expected's. */
    static void keep_equal(Lanes &live, const Lanes &bits, const Lanes &expected) { live &= ~(bits ^ expected); }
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

#if defined(__SSE2__)
/* Sixteen units at a time, in SSE2, by width: a unit in every lane
   (broadcast), the mask of the sixteen equal to it or to sixteen others,
   the sixteen narrowed to signed bytes in order, and a bit of each. */
struct Sse2 {
    static __m128i load(const void *p) { return _mm_loadu_si128((const __m128i *)p); }
    /* Sixteen 32-bit lanes to sixteen bits, each from its lane's sign
       (compare results are 0 or all ones): the signed packs keep signs. */
    static unsigned pack16(__m128i a, __m128i b, __m128i c, __m128i d)
    {
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d))));
    }

    static __m128i broadcast(uint8_t x) { return _mm_set1_epi8(char(x)); }
    static __m128i broadcast(uint16_t x) { return _mm_set1_epi16(short(x)); }
    static __m128i broadcast(uint32_t x) { return _mm_set1_epi32(int(x)); }

    static unsigned equal16(const uint8_t *p, __m128i x) { return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(load(p), x))); }
    static unsigned equal16(const uint16_t *p, __m128i x)
    {
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(load(p), x), _mm_cmpeq_epi16(load(p + 8), x))));
    }
    static unsigned equal16(const uint32_t *p, __m128i x)
    {
        return pack16(_mm_cmpeq_epi32(load(p), x), _mm_cmpeq_epi32(load(p + 4), x), _mm_cmpeq_epi32(load(p + 8), x),
                      _mm_cmpeq_epi32(load(p + 12), x));
    }

    static unsigned equal16(const uint8_t *p, const uint8_t *q)
    {
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(load(p), load(q))));
    }
    static unsigned equal16(const uint16_t *p, const uint16_t *q)
    {
        return unsigned(_mm_movemask_epi8(
            _mm_packs_epi16(_mm_cmpeq_epi16(load(p), load(q)), _mm_cmpeq_epi16(load(p + 8), load(q + 8)))));
    }
    /* Eight 32-bit units, which two loads hold: the half that the measures
       compare at a time. */
    static unsigned equal8(const uint32_t *p, const uint32_t *q)
    {
        const __m128i none = _mm_setzero_si128();
        return pack16(_mm_cmpeq_epi32(load(p), load(q)), _mm_cmpeq_epi32(load(p + 4), load(q + 4)), none, none);
    }

    static __m128i bytes16(const uint8_t *p) { return load(p); }
    static __m128i bytes16(const uint16_t *p) { return _mm_packs_epi16(load(p), load(p + 8)); }
    static __m128i bytes16(const uint32_t *p)
    {
        return _mm_packs_epi16(_mm_packs_epi32(load(p), load(p + 4)), _mm_packs_epi32(load(p + 8), load(p + 12)));
    }

    /* Bit `bit` of sixteen bytes: moved to their signs by a 16-bit shift,
       which keeps each byte's own sign bit from its neighbour's. */
    static unsigned byte_bits16(__m128i bytes, unsigned bit)
    {
        return unsigned(_mm_movemask_epi8(_mm_sll_epi16(bytes, _mm_cvtsi32_si128(int(7 - bit)))));
    }
    static unsigned bits16(const uint8_t *p, unsigned bit) { return byte_bits16(load(p), bit); }
    static unsigned bits16(const uint16_t *p, unsigned bit)
    {
        const __m128i up = _mm_cvtsi32_si128(int(15 - bit));  // the unit bit to the sign
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_sll_epi16(load(p), up), _mm_sll_epi16(load(p + 8), up))));
    }
    static unsigned bits16(const uint32_t *p, unsigned bit)
    {
        const __m128i up = _mm_cvtsi32_si128(int(31 - bit));
        return pack16(_mm_sll_epi32(load(p), up), _mm_sll_epi32(load(p + 4), up), _mm_sll_epi32(load(p + 8), up),
                      _mm_sll_epi32(load(p + 12), up));
    }
};
#endif

template <typename U>
struct Portable : Blocks256 {
    typedef U Unit;
    typedef Portable<uint8_t> Bytes;    // the same primitives over the unit filter's codes
    typedef Portable<uint16_t> Halves;
    static const bool kNarrow = true;  // codes from bytes take fewer instructions
    static const size_t kNearBlocks = 2;  // its windows are four shifts a block: few blocks pay
    static const bool kSearchAll = false;  // the unit filter's three tests on every block cost more than they save

    /* Bit i set where p[i] == q[i], for the kCompare units from each. */
#if defined(__SSE2__)
    static const size_t kCompare = sizeof(U) == 4 ? 8 : 16;
    static uint64_t equal_mask(const uint8_t *p, const uint8_t *q) { return Sse2::equal16(p, q); }
    static uint64_t equal_mask(const uint16_t *p, const uint16_t *q) { return Sse2::equal16(p, q); }
    static uint64_t equal_mask(const uint32_t *p, const uint32_t *q) { return Sse2::equal8(p, q); }
#else
    static const size_t kCompare = 8;
    static uint64_t equal_mask(const U *p, const U *q)
    {
        uint64_t mask = 0;
        for (unsigned i = 0; i < 8; i++)
            mask |= uint64_t(p[i] == q[i]) << i;
        return mask;
    }
#endif

    /* The first of p[u], ..., p[end - 1] equal to x, or end. */
    static size_t find_unit(const U *p, size_t u, size_t end, U x)
    {
#if defined(__SSE2__)
        const __m128i vx = Sse2::broadcast(x);
        for (; end - u >= 16; u += 16)
            if (unsigned mask = Sse2::equal16(p + u, vx))
                return u + size_t(__builtin_ctz(mask));
#endif
        while (u < end && p[u] != x)
            u++;
        return u;
    }

    /* The first of p[i], ..., p[end - 1] that is none of v[0] to v[3], or
       end. */
    static size_t find_new(const U *p, size_t i, size_t end, const uint32_t *v)
    {
#if defined(__SSE2__)
        const __m128i a = Sse2::broadcast(U(v[0])), b = Sse2::broadcast(U(v[1]));
        const __m128i c = Sse2::broadcast(U(v[2])), d = Sse2::broadcast(U(v[3]));
        for (; end - i >= 16; i += 16) {
            const unsigned known = Sse2::equal16(p + i, a) | Sse2::equal16(p + i, b) | Sse2::equal16(p + i, c) |
                                   Sse2::equal16(p + i, d);
            if (known != 0xFFFF)
                return i + size_t(__builtin_ctz(~known));
        }
#endif
        while (i < end && (p[i] == v[0] || p[i] == v[1] || p[i] == v[2] || p[i] == v[3]))
            i++;
        return i;
    }

    /* The unit filter's test: of the 32 starts p, ..., p + 31, those whose
       units at offsets a, b and c are x, y and z.  Early gives 0 at once
       where none has x at a, without the other two compares; passed counts
       the tests where some start has it. */
#if defined(__SSE2__)
    typedef __m128i Key;
    static void key(U x, Key &k) { k = Sse2::broadcast(x); }
    template <bool Early>
    static uint32_t search32(const U *p, size_t a, const Key &x, size_t b, const Key &y, size_t c, const Key &z,
                             size_t &passed)
    {
        const unsigned lo = Sse2::equal16(p + a, x), hi = Sse2::equal16(p + a + 16, x);
        if (Early && (lo | hi) == 0)
            return 0;
        passed += (lo | hi) != 0;
        const uint32_t first = lo | uint32_t(hi) << 16;
        const uint32_t second = Sse2::equal16(p + b, y) | uint32_t(Sse2::equal16(p + b + 16, y)) << 16;
        const uint32_t third = Sse2::equal16(p + c, z) | uint32_t(Sse2::equal16(p + c + 16, z)) << 16;
        return first & second & third;
    }
#else
    typedef U Key;
    static void key(U x, Key &k) { k = x; }
    template <bool Early>
    static uint32_t search32(const U *p, size_t a, Key x, size_t b, Key y, size_t c, Key z, size_t &passed)
    {
        uint32_t first = 0, mask = 0;
        for (unsigned i = 0; i < 32; i++)
            first |= uint32_t(p[i + a] == x) << i;
        if (Early && !first)
            return 0;
        passed += first != 0;
        for (unsigned i = 0; i < 32; i++)
            mask |= uint32_t(p[i + b] == y && p[i + c] == z) << i;
        return first & mask;
    }
#endif

    /* A block of 32 units from u on (u + 32 <= end), where the unit filter
       goes on with search32: one no later than the first block p[v], ...,
       p[v + 31] that holds x, nor than the last that ends by end (v + 64 >
       end).  A kernel that tests several blocks to a branch skips here
       those without x; this one skips none, as search32 tests one block
       as fast. */
    static size_t find_block(const U *, size_t u, size_t, const Key &) { return u; }

    /* The codes of 64 units p[0], ..., p[63], bit i for p[i]: whether the
       unit is x or y (match64), its bit `bit` (bit64), and the same of the
       units narrowed to signed bytes (match_bytes64, for x and y that
       narrow_exact keeps; bit_bytes64), which take fewer instructions. */
    template <bool Two>
    static uint64_t match64(const U *p, uint32_t x, uint32_t y)
    {
        uint64_t bits = 0;
#if defined(__SSE2__)
        const __m128i vx = Sse2::broadcast(U(x)), vy = Sse2::broadcast(U(y));
        for (unsigned i = 0; i < 64; i += 16)
            bits |= uint64_t(Sse2::equal16(p + i, vx) | (Two ? Sse2::equal16(p + i, vy) : 0)) << i;
#else
        for (unsigned i = 0; i < 64; i++)
            bits |= uint64_t(p[i] == x || (Two && p[i] == y)) << i;
#endif
        return bits;
    }
    static uint64_t bit64(const U *p, unsigned bit)
    {
        uint64_t bits = 0;
#if defined(__SSE2__)
        for (unsigned i = 0; i < 64; i += 16)
            bits |= uint64_t(Sse2::bits16(p + i, bit)) << i;
#else
        for (unsigned i = 0; i < 64; i++)
            bits |= uint64_t(p[i] >> bit & 1) << i;
#endif
        return bits;
    }
    template <bool Two>
    static uint64_t match_bytes64(const U *p, uint32_t x, uint32_t y)
    {
#if defined(__SSE2__)
        uint64_t bits = 0;
        const __m128i vx = _mm_set1_epi8(char(x)), vy = _mm_set1_epi8(char(y));
        for (unsigned i = 0; i < 64; i += 16) {
            __m128i b = Sse2::bytes16(p + i), e = _mm_cmpeq_epi8(b, vx);
            if (Two)
                e = _mm_or_si128(e, _mm_cmpeq_epi8(b, vy));
            bits |= uint64_t(unsigned(_mm_movemask_epi8(e))) << i;
        }
        return bits;
#else
        return match64<Two>(p, x, y);
#endif
    }
    static uint64_t bit_bytes64(const U *p, unsigned bit)
    {
        uint64_t bits = 0;
#if defined(__SSE2__)
        for (unsigned i = 0; i < 64; i += 16)
            bits |= uint64_t(Sse2::byte_bits16(Sse2::bytes16(p + i), bit)) << i;
#else
        for (unsigned i = 0; i < 64; i++)
            bits |= uint64_t(narrow(p[i]) >> bit & 1) << i;
#endif
        return bits;
    }
    /* Two planes at once, from one narrowing of the units. */
    static void bit_bytes64(const U *p, unsigned bit0, unsigned bit1, uint64_t &bits0, uint64_t &bits1)
    {
#if defined(__SSE2__)
        bits0 = bits1 = 0;
        for (unsigned i = 0; i < 64; i += 16) {
            const __m128i b = Sse2::bytes16(p + i);
            bits0 |= uint64_t(Sse2::byte_bits16(b, bit0)) << i;
            bits1 |= uint64_t(Sse2::byte_bits16(b, bit1)) << i;
        }
#else
        bits0 = bit_bytes64(p, bit0);
        bits1 = bit_bytes64(p, bit1);
#endif
    }
};

}  // namespace detail
}  // namespace tarvek

#endif
