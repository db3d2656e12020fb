/* The Lempel-Ziv complexity scan, in plain C++ with no host headers.

   Contract of every routine here:
   - `s` points at `length` units followed by one more unit (the host's
     terminating 0, though its value never changes a count).  Positions 0 to
     `length` may be read, and nothing beyond: position `length` only when a
     component begins there, and the empty sequence reads nothing.
   - `Count` is the width of every counter.  With 32-bit counters a `length`
     of at most 2^32 - 3 keeps every sum below 2^32 (`w` <= length + 1,
     `w` + `v` <= length + 2, the count <= length + 1); longer sequences are
     measured with 64-bit counters.
   - Nothing is allocated and nothing is called; the units are only read. */
#ifndef TARVEK_SCAN_H
#define TARVEK_SCAN_H

#include <stddef.h>
#include <stdint.h>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

typedef uint32_t DTYPE_t;

namespace tarvek {

/* The measure itself, step by step.  The sequence is cut into components;
   for the component that begins at `w`, every earlier start `u` is tried in
   turn, comparing unit `u + v - 1` with unit `w + v - 1` until they differ.
   `v_max` keeps the longest reach of any try; when all are done the
   component covers `v_max` units (the longest match and the unit that broke
   it).  A try that matches up to the next-to-last unit ends the scan: the
   last component runs to the end.  A component that begins at `length`
   (when the last unit was new) still counts, so 01 gives 3. */
template <typename Count, typename Unit>
Count straight_complexity(const Unit *s, Count length)
{
    if (length == 0)
        return 2;
    Count u = 0, v = 1, w = 1, v_max = 1, complexity = 1;
    for (;;) {
        if (s[u + v - 1] == s[w + v - 1]) {
            v += 1;
            if (w + v >= length) {
                complexity += 1;
                break;
            }
        }
        else {
            if (v_max < v)
                v_max = v;
            u += 1;
            v = 1;
            if (u == w) {
                w += v_max;
                complexity += 1;
                if (w > length)
                    break;
                u = 0;
                v_max = 1;
            }
        }
    }
    return complexity;
}

/* The fast scan.

   The count depends only on best(w), for each component start w: the
   longest match of the sequence from w with a stretch starting at an
   earlier u, counted up to cap(w) = max(1, length - w - 1) units.  Step 4
   ends the scan in the first try that matches cap(w) units, so a start
   that reaches the cap makes the component the last one; otherwise the
   component covers best(w) + 1 units (the straight scan's v_max).  Which
   start gives the match, and in which order starts are tried, changes
   nothing.  The fast scan finds best(w) with these tricks:

   1. A start can only raise the best match found so far, `best`, if it
      also matches at offset `best` (the unit where the best try failed),
      so that unit is tested first and most starts die on one comparison.
   2. Starts are tested many at once.  The unit filter compares the units
      at up to three offsets for 32 consecutive starts in vector registers.
   3. While the units seen take at most four values, the bit filter tests
      256 consecutive starts with one shift and one logic operation per
      offset and bit plane.  Each unit maps to a code of one or two bits, a
      fixed function of its value, so equal units have equal codes and a
      differing code drops a start on a necessary condition whatever the
      alphabet; up to four values the codes tell the units apart, and at a
      fifth the unit filter takes the next components.  The codes are made
      for a window of the sequence as the sweep needs them (1.6 KB of
      stack in all), never for the whole string.  With one plane, the
      codes made stay for the next components, as every sweep passes
      there: all of them while the first 8448 units hold every pass, and
      those of the first 5632 once a pass needs a window.
   4. The bit filter tests the offsets after the must-match one in an order
      that kills near-repeats early: first where the component holds the
      rarer value, then the others, spread over the stretch.  The 256
      starts nearest w go first, so the long sweep over the others runs
      with a fair best, and so with sharp tests, from its first block on.
      That sweep runs up from 0 and down to 0 by turns, so that it begins
      on the units the last one read last, which the caches still hold.
   5. A start that survives a filter is measured exactly on the units, so
      the filters change the time, never the count.  When it raises best,
      the starts still live only need the offsets the new best adds.

   Reads: the filters read the units at u + j with u < w and j <= best <
   cap(w), the exact checks the same stretches, all below length unless a
   component begins at length, when only that unit and earlier ones are
   read.  Codes are made only from positions below length.  Positions are
   held in size_t, so no sum can wrap, whatever the length. */

namespace detail {

typedef uint64_t lanes_t __attribute__((vector_size(32)));  // one bit per start

const size_t kLanes = 256;           // starts per bit-filter block
const size_t kBlocks = 8;            // blocks per pass of the bit filter
const size_t kTargetWords = 8;       // codes of the component at hand, per plane: 512
const size_t kTargetBits = kTargetWords * 64;
const size_t kWindowWords = 44;      // codes of the sequence at hand, per plane: 2816
const size_t kKeptWords = 88;        // with one plane, the codes of [0, 5632) kept beside a window
const size_t kMaxTests = 24;         // filter offsets per block before exact checks
const size_t kBlindTests = 10;       // tests run on every block of a pass: each drops half
const size_t kBlindRare = 6;         // the same where each drops more: rare offsets, two planes
const size_t kFewStarts = 128;       // below this many starts, no filter pays its set-up
const size_t kGuess[2] = {6, 3};     // by planes: a match of this + 1 some nearest start nearly always has

// A pass reads the codes of its starts and of the offsets tested, plus one
// word that a window load reads past them.
static_assert((kBlocks * kLanes + kTargetBits + 63) / 64 + 1 <= kWindowWords, "a pass must fit the window");
static_assert(kWindowWords * 2 <= kWindowWords + kKeptWords, "two planes need two windows");

/* A unit as the signed packs leave it, from 32 bits to 16 to 8. */
inline int saturate8(uint32_t x)
{
    int v = int32_t(x);
    v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
    return v < -128 ? -128 : v > 127 ? 127 : v;
}

/* The primitives of one instruction set.  Portable runs on any x86-64: it
   uses SSE2, which they all have, and plain C++ beside it where SSE2 is
   absent; Avx2 and Avx2Halves must only run where the processor has
   AVX2. */
struct Portable {
    static const bool vectors = false;  // search32 below is plain C++
#if defined(__SSE2__)
    static const bool compares8 = true;  // equal8 beats a plain loop
    static unsigned equal8(const uint32_t *p, const uint32_t *q)
    {
        const __m128i none = _mm_setzero_si128();
        return pack16(_mm_cmpeq_epi32(load4(p), load4(q)), _mm_cmpeq_epi32(load4(p + 4), load4(q + 4)), none, none);
    }
#else
    static const bool compares8 = false;
    static unsigned equal8(const uint32_t *p, const uint32_t *q)
    {
        unsigned mask = 0;
        for (unsigned i = 0; i < 8; i++)
            mask |= unsigned(p[i] == q[i]) << i;
        return mask;
    }
#endif
    typedef uint32_t Key;
    static void key(uint32_t x, Key &k) { k = x; }
#if defined(__SSE2__)
    /* Sixteen 32-bit lanes to sixteen bits, each lane's from its sign bit
       (compare results are 0 or all ones): the signed packs keep signs. */
    static unsigned pack16(__m128i a, __m128i b, __m128i c, __m128i d)
    {
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d))));
    }
    template <bool Two>
    static __m128i match4(const uint32_t *p, __m128i x, __m128i y)
    {
        __m128i v = _mm_loadu_si128((const __m128i *)p), e = _mm_cmpeq_epi32(v, x);
        return Two ? _mm_or_si128(e, _mm_cmpeq_epi32(v, y)) : e;
    }
    static __m128i bit4(const uint32_t *p, __m128i up) { return _mm_sll_epi32(_mm_loadu_si128((const __m128i *)p), up); }
    static __m128i load4(const uint32_t *p) { return _mm_loadu_si128((const __m128i *)p); }
    // Sixteen units saturated to signed bytes, in order.
    static __m128i bytes16(const uint32_t *p)
    {
        return _mm_packs_epi16(_mm_packs_epi32(load4(p), load4(p + 4)), _mm_packs_epi32(load4(p + 8), load4(p + 12)));
    }
    // A bit of sixteen bytes, moved to their signs by `up`.
    static unsigned byte_bits16(__m128i bytes, __m128i up) { return unsigned(_mm_movemask_epi8(_mm_sll_epi16(bytes, up))); }
#endif
    // The codes of 64 units; SSE2 is in every x86-64, and a plain loop
    // elsewhere (the compiler leaves these loops scalar).
    template <bool Two>
    static uint64_t match64(const uint32_t *p, uint32_t x, uint32_t y)
    {
        uint64_t bits = 0;
#if defined(__SSE2__)
        const __m128i vx = _mm_set1_epi32(int(x)), vy = _mm_set1_epi32(int(y));
        for (unsigned i = 0; i < 64; i += 16)
            bits |= uint64_t(pack16(match4<Two>(p + i, vx, vy), match4<Two>(p + i + 4, vx, vy),
                                    match4<Two>(p + i + 8, vx, vy), match4<Two>(p + i + 12, vx, vy)))
                    << i;
#else
        for (unsigned i = 0; i < 64; i++)
            bits |= uint64_t(p[i] == x || (Two && p[i] == y)) << i;
#endif
        return bits;
    }
    // The same from the units saturated to signed bytes, for x and y below 127.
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
            bits |= uint64_t(byte_bits16(bytes16(p + i), up)) << i;
#else
        for (unsigned i = 0; i < 64; i++)
            bits |= uint64_t(unsigned(saturate8(p[i])) >> bit & 1) << i;
#endif
        return bits;
    }
    // Two planes at once, from one pack of the units.
    static void bit_bytes64(const uint32_t *p, unsigned bit0, unsigned bit1, uint64_t &bits0, uint64_t &bits1)
    {
#if defined(__SSE2__)
        const __m128i up0 = _mm_cvtsi32_si128(int(7 - bit0)), up1 = _mm_cvtsi32_si128(int(7 - bit1));
        bits0 = bits1 = 0;
        for (unsigned i = 0; i < 64; i += 16) {
            __m128i b = bytes16(p + i);
            bits0 |= uint64_t(byte_bits16(b, up0)) << i;
            bits1 |= uint64_t(byte_bits16(b, up1)) << i;
        }
#else
        bits0 = bit_bytes64(p, bit0);
        bits1 = bit_bytes64(p, bit1);
#endif
    }
    static uint32_t search32(const uint32_t *p, size_t a, Key x, size_t b, Key y, size_t c, Key z)
    {
        uint32_t mask = 0;
        for (unsigned i = 0; i < 32; i++)
            mask |= uint32_t(p[i + a] == x && p[i + b] == y && p[i + c] == z) << i;
        return mask;
    }
    static uint64_t bit64(const uint32_t *p, unsigned bit)
    {
        uint64_t bits = 0;
#if defined(__SSE2__)
        const __m128i up = _mm_cvtsi32_si128(int(31 - bit));  // the unit bit to the sign
        for (unsigned i = 0; i < 64; i += 16)
            bits |= uint64_t(pack16(bit4(p + i, up), bit4(p + i + 4, up), bit4(p + i + 8, up), bit4(p + i + 12, up)))
                    << i;
#else
        for (unsigned i = 0; i < 64; i++)
            bits |= uint64_t(p[i] >> bit & 1) << i;
#endif
        return bits;
    }
    static bool any(const lanes_t &v) { return (v[0] | v[1] | v[2] | v[3]) != 0; }
    /* The 256 bits of a window from bit 64 * word + shift on.  (Vectors
       are passed by reference: their by-value ABI depends on the
       instruction set.)  Shifting by 64 is undefined here, hence the two
       steps. */
    static void window(const uint64_t *words, unsigned shift, lanes_t &bits)
    {
        lanes_t lo, hi;
        __builtin_memcpy(&lo, words, sizeof lo);
        __builtin_memcpy(&hi, words + 1, sizeof hi);
        bits = (lo >> shift) | ((hi << 1) << (63 - shift));
    }
};

#if defined(__x86_64__)
#define TARVEK_AVX2 __attribute__((target("avx2")))

struct Avx2 {
    static const bool vectors = true;
    static const bool compares8 = true;
    TARVEK_AVX2 static __m256i load(const uint32_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
    TARVEK_AVX2 static unsigned equal8(const uint32_t *p, const uint32_t *q)
    {
        return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(load(p), load(q)))));
    }
    typedef __m256i Key;  // a unit in every lane
    TARVEK_AVX2 static void key(uint32_t x, Key &k) { k = _mm256_set1_epi32(int(x)); }
    /* Units [4k, 4k + 4) and [16 + 4k, 20 + 4k) from p.  The packs to
       bytes work within 128-bit halves, so the four quarters of 32 units
       pack in order. */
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
    /* The starts among 32 whose units at offsets a, b and c are x, y and z;
       0 at once where none has x at a, the usual case. */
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
    template <bool Two>
    TARVEK_AVX2 static uint64_t match64(const uint32_t *p, uint32_t x, uint32_t y)
    {
        __m256i vx = _mm256_set1_epi32(int(x)), vy = _mm256_set1_epi32(int(y));
        return uint64_t(match32<Two>(p, vx, vy)) | uint64_t(match32<Two>(p + 32, vx, vy)) << 32;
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
    TARVEK_AVX2 static bool any(const lanes_t &v) { return !_mm256_testz_si256(__m256i(v), __m256i(v)); }
    /* As Portable::window; the instruction shifts by 64 to 0. */
    TARVEK_AVX2 static void window(const uint64_t *words, unsigned shift, lanes_t &bits)
    {
        __m256i lo = _mm256_loadu_si256((const __m256i *)words), hi = _mm256_loadu_si256((const __m256i *)(words + 1));
        bits = lanes_t(_mm256_or_si256(_mm256_srl_epi64(lo, _mm_cvtsi32_si128(int(shift))),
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
#endif

/* The number of units from s + u on that match those from s + w on, at
   most cap; u < w, so the last unit read is below w + cap. */
template <class P>
inline size_t match_length(const uint32_t *s, size_t u, size_t w, size_t cap)
{
    size_t j = 0;
    // Where few starts are dropped before the try, as over a skewed
    // alphabet, most tries end on the first unit, which one compare
    // settles sooner than eight.
    if (cap == 0 || s[u] != s[w])
        return 0;
    // Eight compares gathered in a mask without vectors cost more than
    // the plain loop below.
    for (; P::compares8 && j + 8 <= cap; j += 8) {
        unsigned equal = P::equal8(s + u + j, s + w + j);
        if (equal != 0xFF)
            return j + size_t(__builtin_ctz(~equal));
    }
    while (j < cap && s[u + j] == s[w + j])
        j++;
    return j;
}

/* Measures the start u exactly and raises best with it; true when the
   match reaches the cap and so ends the scan. */
template <class P>
inline bool measure_start(const uint32_t *s, size_t u, size_t w, size_t cap, size_t &best)
{
    size_t matched = match_length<P>(s, u, w, cap);
    if (matched > best)
        best = matched;
    return best >= cap;
}

/* The same for a start not yet known to match at offset best. */
template <class P>
inline bool try_start(const uint32_t *s, size_t u, size_t w, size_t cap, size_t &best)
{
    return s[u + best] == s[w + best] && measure_start<P>(s, u, w, cap, best);
}

/* The first of the units p[u], ..., p[end - 1] equal to x, or end; none
   past p[end - 1] is read.  SSE2, which every x86-64 has, tests sixteen
   under one branch. */
inline size_t find_unit(const uint32_t *p, size_t u, size_t end, uint32_t x)
{
#if defined(__SSE2__)
    const __m128i vx = _mm_set1_epi32(int(x));
    for (; end - u >= 16; u += 16) {
        const uint32_t *q = p + u;
        unsigned mask = Portable::pack16(Portable::match4<false>(q, vx, vx), Portable::match4<false>(q + 4, vx, vx),
                                         Portable::match4<false>(q + 8, vx, vx), Portable::match4<false>(q + 12, vx, vx));
        if (mask)
            return u + size_t(__builtin_ctz(mask));
    }
#endif
    while (u < end && p[u] != x)
        u++;
    return u;
}

/* Tries the starts [u, w) one by one; true when one ends the scan.  Most
   starts fail at the must-match unit, so the search only looks for that
   unit. */
template <class P>
inline bool try_starts(const uint32_t *s, size_t u, size_t w, size_t cap, size_t &best)
{
    for (; (u = find_unit(s + best, u, w, s[w + best])) < w; u++)
        if (measure_start<P>(s, u, w, cap, best))
            return true;
    return false;
}

/* best(w) by the unit filter.  For 32 starts at a time, the must-match
   offset first; where some start passes it, offsets 0 and best / 2 as well
   for all 32 at once (one branch, not one per 8 starts, since skewed
   alphabets pass the first test often), on the compares already made at
   the first, then exact checks.  Another start found to raise best only
   needs the new must-match unit, which try_start checks first. */
template <class P>
inline size_t unit_search(const uint32_t *s, size_t w, size_t cap)
{
    size_t best = 0, u = 0;
    if (!P::vectors)  // without vectors, 32 starts at a time only add work
        return try_starts<P>(s, 0, w, cap, best) ? cap : best;
    for (; u + 32 <= w; u += 32) {
        // The units to match stay in registers until best changes.
        const size_t half = best / 2;
        typename P::Key must, first, middle;
        P::key(s[w + best], must);
        P::key(s[w], first);
        P::key(s[w + half], middle);
        uint32_t live;
        while ((live = P::search32(s + u, best, must, 0, first, half, middle)) == 0 && u + 64 <= w)
            u += 32;
        for (; live; live &= live - 1)
            if (try_start<P>(s, u + size_t(__builtin_ctz(live)), w, cap, best))
                return cap;
    }
    return try_starts<P>(s, u, w, cap, best) ? cap : best;
}

/* The bit filter's state, kept from one component to the next.  Each unit
   maps to a code of one or two bits, a fixed function of its value, one
   bit plane per code bit.  Plane 0 says whether a unit is the second or
   fourth value met, plane 1 whether it is the third or fourth; but where
   two bit positions of the units tell three or four values apart, the
   planes are those bits of the units, which cost fewer instructions.
   Where every value met is below 127, the codes are made from the units
   saturated to signed bytes, 32 to a compare instead of 8: the same codes
   for those values, and still a fixed function of any other. */
struct BitState {
    uint32_t values[4];         // in the order met; slots not yet met repeat one that was
    unsigned met;               // values met in [0, checked), up to 5
    int bit[2];                 // the unit bit of each plane, or -1 for the compares
    bool bytes;                 // codes from the units saturated to bytes
    size_t checked;
    size_t base;                // the windows hold the codes of [base, base + 64 * filled)
    size_t filled;
    bool downward;              // the direction of the next sweep
    size_t kept;                // with one plane, codes holds those of [0, 64 * kept),
                                // of at most kept_words; a third value, which brings the
                                // second plane, empties it
    size_t kept_words;          // all of codes until a pass needs a window, then kKeptWords
    uint64_t codes[kWindowWords + kKeptWords];  // a window per plane, or the kept codes and a window
    uint64_t target[2][kTargetWords + 1];  // codes of the component at hand
    lanes_t live[kBlocks];                 // one bit per start still in the running
    struct Test {
        uint16_t word;          // offset / 64
        uint8_t shift;          // offset % 64
        uint8_t bits;           // the component's code at the offset
    } tests[kMaxTests];
};

/* Picks unit bits that give the values met distinct codes, if any do. */
inline void choose_planes(BitState &st)
{
    st.bit[0] = st.bit[1] = -1;
    st.bytes = true;
    for (unsigned k = 0; k < 4; k++)
        st.bytes = st.bytes && st.values[k] < 127;
    if (st.met <= 2)
        return;  // one compare per unit is cheaper than a shift and a load
    uint32_t differ = 0;  // only bits where some values differ can tell them apart
    for (unsigned k = 1; k < st.met; k++)
        differ |= st.values[0] ^ st.values[k];
    for (int p = 0; p < 32; p++)
        for (int q = p + 1; q < 32 && (differ >> p & 1); q++) {
            if (!(differ >> q & 1))
                continue;
            unsigned seen = 0;
            for (unsigned k = 0; k < st.met; k++)
                seen |= 1u << ((st.values[k] >> p & 1) | (st.values[k] >> q & 1) << 1);
            if (unsigned(__builtin_popcount(seen)) == st.met) {
                st.bit[0] = p;
                st.bit[1] = q;
                return;
            }
        }
}

/* Notes the values of the units up to end, once each, until a fifth. */
inline void check_values(const uint32_t *s, size_t end, BitState &st)
{
    while (st.met <= 4 && st.checked < end) {
        size_t i = st.checked;
        if (st.met) {
            // Slots not yet met repeat a value that was, so a look at all
            // four tells a known value with one well-predicted branch.
            const uint32_t a = st.values[0], b = st.values[1], c = st.values[2], d = st.values[3];
            while (i < end && ((s[i] == a) | (s[i] == b) | (s[i] == c) | (s[i] == d)))
                i++;
            st.checked = i;
            if (i == end)
                return;
        }
        const uint32_t x = s[i];
        st.checked = i + 1;
        if (st.met == 0)
            st.values[0] = st.values[1] = st.values[2] = st.values[3] = x;
        else if (st.met < 4)
            for (unsigned k = st.met; k < 4; k++)
                st.values[k] = k == st.met ? x : st.values[1];
        st.met++;
        if (st.met <= 4)
            choose_planes(st);
        st.filled = st.kept = 0;  // the codes have changed
    }
}

/* Bits [begin, end) of a plane (at most 64, all below length), bit i
   for unit begin + i; the rest of the word is 0. */
template <class P>
inline uint64_t plane_bits(const uint32_t *s, size_t begin, size_t end, const BitState &st, unsigned plane)
{
    const int bit = st.bit[plane];
    uint32_t x = st.values[plane + 1], y = st.values[3];
    if (end - begin >= 64 && st.bytes)
        return bit >= 0 ? P::bit_bytes64(s + begin, unsigned(bit)) : P::template match_bytes64<true>(s + begin, x, y);
    if (end - begin >= 64)
        return bit >= 0 ? P::bit64(s + begin, unsigned(bit)) : P::template match64<true>(s + begin, x, y);
    uint64_t bits = 0;
    for (size_t i = begin; i < end; i++) {
        const uint32_t unit = st.bytes ? uint32_t(saturate8(s[i])) : s[i];
        bits |= uint64_t(bit >= 0 ? unit >> bit & 1 : unit == x || unit == y) << (i - begin);
    }
    return bits;
}

/* Makes windows, which hold the words [0, filled) of the codes from base
   on, hold the words [0, words). */
template <class P, unsigned Planes>
inline void fill_window(const uint32_t *s, size_t length, uint64_t *const *windows, size_t base, size_t &filled,
                        size_t words, const BitState &st)
{
    if (words <= filled)
        return;  // the usual case, once the sweep has passed
    const size_t whole = length > base ? (length - base) / 64 : 0;  // words wholly below length
    const size_t stop = words < whole ? words : whole;
    const uint32_t *units = s + base;
    size_t from = filled;  // where the plane-by-plane loops start
    if (Planes == 2 && st.bytes && st.bit[0] >= 0 && st.bit[1] >= 0) {
        for (size_t k = from; k < stop; k++)
            P::bit_bytes64(units + 64 * k, unsigned(st.bit[0]), unsigned(st.bit[1]), windows[0][k], windows[1][k]);
        from = stop > from ? stop : from;
    }
    for (unsigned plane = 0; plane < Planes; plane++) {
        uint32_t x = st.values[plane + 1], y = st.values[3];
        uint64_t *window = windows[plane];
        if (st.bytes && st.bit[plane] >= 0)
            for (size_t k = from; k < stop; k++)
                window[k] = P::bit_bytes64(units + 64 * k, unsigned(st.bit[plane]));
        else if (st.bytes && x == y)
            for (size_t k = from; k < stop; k++)
                window[k] = P::template match_bytes64<false>(units + 64 * k, x, y);
        else if (st.bytes)
            for (size_t k = from; k < stop; k++)
                window[k] = P::template match_bytes64<true>(units + 64 * k, x, y);
        else if (st.bit[plane] >= 0)
            for (size_t k = from; k < stop; k++)
                window[k] = P::bit64(units + 64 * k, unsigned(st.bit[plane]));
        else if (x == y)
            for (size_t k = from; k < stop; k++)
                window[k] = P::template match64<false>(units + 64 * k, x, y);
        else
            for (size_t k = from; k < stop; k++)
                window[k] = P::template match64<true>(units + 64 * k, x, y);
        for (size_t k = stop > from ? stop : from; k < words; k++) {
            size_t begin = base + 64 * k;
            window[k] = begin < length ? plane_bits<P>(s, begin, length, st, plane) : 0;
        }
    }
    filled = words;
}

template <unsigned Planes>
inline BitState::Test test_at(const BitState &st, size_t j)
{
    unsigned code = unsigned(st.target[0][j >> 6] >> (j & 63) & 1);
    if (Planes == 2)
        code |= unsigned(st.target[1][j >> 6] >> (j & 63) & 1) << 1;
    return {uint16_t(j >> 6), uint8_t(j & 63), uint8_t(code)};
}

/* Lists the offsets to test for this best and returns how many.  First the
   must-match offset.  Then, where the component's first plane is lopsided,
   the offsets below best where it holds the rarer bit: a start survives
   those least often.  Then offsets below best spread over the stretch, so
   that a near-repeat which matches most of it is found out by its first
   mismatch soon. */
template <unsigned Planes>
inline size_t make_tests(size_t best, size_t testable, BitState &st, size_t &blind)
{
    blind = Planes == 1 ? kBlindTests : kBlindRare;  // two planes drop three starts in four
    size_t n = 0;
    if (best < testable)
        st.tests[n++] = test_at<Planes>(st, best);
    const size_t below = best < testable ? best : testable;
    if (below == 0)
        return n;
    size_t ones = 0;
    for (size_t k = 0; 64 * k < below; k++) {
        uint64_t word = st.target[0][k];
        if (64 * (k + 1) > below)
            word &= (uint64_t(1) << (below & 63)) - 1;
        ones += size_t(__builtin_popcountll(word));
    }
    const bool lopsided = 4 * ones < below || 4 * ones > 3 * below;
    if (lopsided)
        blind = kBlindRare;
    const uint64_t rare = 2 * ones <= below ? 1 : 0;
    if (lopsided) {
        for (size_t k = 0; 64 * k < below && n < kMaxTests; k++) {
            uint64_t word = rare ? st.target[0][k] : ~st.target[0][k];
            if (64 * (k + 1) > below)
                word &= (uint64_t(1) << (below & 63)) - 1;
            for (; word && n < kMaxTests; word &= word - 1)
                st.tests[n++] = test_at<Planes>(st, 64 * k + size_t(__builtin_ctzll(word)));
        }
    }
    // Steps of about 0.618 of the stretch; where they close a cycle before
    // every offset is met, the next cycle starts one further on.  Behind
    // the rare offsets of a lopsided stretch a few more do: the common
    // value drops hardly any start, and such tests only cost (measured on
    // long runs of one value: twice as fast with four than with all).
    const size_t step = below > 2 ? below * 5 / 8 | 1 : 1;
    const size_t limit = lopsided && n + 4 < kMaxTests ? n + 4 : kMaxTests;
    for (size_t k = 0, j = 0, cycle = 0; k < below && n < limit; k++) {
        if (!lopsided || (st.target[0][j >> 6] >> (j & 63) & 1) != rare)
            st.tests[n++] = test_at<Planes>(st, j);
        j += step;
        if (j >= below)
            j -= below;
        if (j == cycle)
            j = ++cycle;
    }
    return n;
}

/* Drops the starts of one block whose code at the test's offset differs
   from the component's. */
template <class P, unsigned Planes>
inline void apply_test(const uint64_t *const *windows, const BitState::Test &test, size_t word, lanes_t &live)
{
    for (unsigned plane = 0; plane < Planes; plane++) {
        uint64_t e = 0 - uint64_t(test.bits >> plane & 1);
        lanes_t expected = {e, e, e, e}, bits;
        P::window(windows[plane] + word + test.word, test.shift, bits);
        live &= ~(bits ^ expected);
    }
}

/* The offsets that a start still live after the tests for best `from`
   must also match to beat `to`: the new must-match offset, then those
   between; the earlier tests stay necessary conditions for the new best,
   so their work is kept. */
template <unsigned Planes>
inline size_t make_raise_tests(size_t from, size_t to, size_t testable, BitState &st)
{
    size_t n = 0;
    if (to < testable)
        st.tests[n++] = test_at<Planes>(st, to);
    for (size_t j = from + 1; j < to && j < testable && n < kMaxTests; j++)
        st.tests[n++] = test_at<Planes>(st, j);
    return n;
}

/* best(w) by the bit filter over Planes planes.  Starts are taken 2048 at
   a time (eight blocks of 256): each test runs over every block that still
   has a live start, so its set-up is paid once for the eight.  Survivors
   are measured in order; when one raises best, only the offsets the new
   best adds are tested over the starts still live, and the next pass
   takes a fresh list.  The 256 starts nearest w go first, on their own:
   they give a fair best cheaply, so that the long sweep over the others
   runs with sharp tests from its first block on.  They are tested for a
   guess, a match of kGuess + 1 units, which a few of them nearly always
   have: their survivors are tried until one reaches it, and then every
   start dropped is known to fall short of best.  Where none does, the
   pass runs again for the best found. */
template <class P, unsigned Planes>
inline size_t bit_search(const uint32_t *s, size_t length, size_t w, size_t cap, BitState &st)
{
    const size_t testable = cap < kTargetBits ? cap : kTargetBits;
    const size_t stale = ~size_t(0);
    size_t best = 0, aim = 0, target_words = 0, tests = 0, reach = 0, tests_best = stale, blind_tests = 0;
    auto retarget = [&]() {
        size_t need = aim + 1 < testable ? aim + 1 : testable;
        for (; 64 * target_words < need; target_words++) {
            size_t begin = w + 64 * target_words;
            size_t end = begin + 64 < w + testable ? begin + 64 : w + testable;
            for (unsigned plane = 0; plane < Planes; plane++)
                st.target[plane][target_words] = plane_bits<P>(s, begin, end, st, plane);
        }
        reach = (aim < testable ? aim : testable - 1) + 1;
    };
    const size_t guess = kGuess[Planes - 1] < testable ? kGuess[Planes - 1] : 0;
    const size_t tail = w > kLanes ? (w - kLanes) & ~size_t(63) : 0;
    for (size_t u0 = tail, end = w; u0 < end;) {
        // Starts [u0, end) in this pass; u0 is a multiple of 64.
        const size_t starts = end - u0;
        const unsigned blocks = unsigned((starts + kLanes - 1) / kLanes);
        auto all_live = [&]() {
            // All eight blocks: a fixed size is stored inline, where a
            // variable one calls the library.
            __builtin_memset(st.live, 0xFF, sizeof st.live);
            if (starts % kLanes) {
                uint64_t *last = &st.live[blocks - 1][0];
                for (size_t k = 0, first = kLanes * (blocks - 1); k < 4; k++, first += 64)
                    last[k] = first + 64 <= starts ? ~uint64_t(0) : first < starts ? (uint64_t(1) << (starts - first)) - 1 : 0;
            }
        };
        all_live();
        aim = end == w && guess > best ? guess : best;
        if (tests_best != aim) {
            retarget();
            tests = make_tests<Planes>(aim, testable, st, blind_tests);
            tests_best = aim;
        }
        for (size_t blind = blind_tests;;) {
            // The windows must hold the codes up to u0 + starts + reach,
            // and the word that P::window reads past them.
            // Every sweep reaches 0, so with one plane the codes from 0
            // on stay for later components.
            size_t words = (u0 + blocks * kLanes + reach + 63) / 64 + 1;
            uint64_t *windows[Planes];
            size_t block0;
            if (Planes == 1 && words <= st.kept_words) {
                windows[0] = st.codes;
                fill_window<P, Planes>(s, length, windows, 0, st.kept, words, st);
                block0 = u0 / 64;
            }
            else {
                if (Planes == 1 && st.kept_words > kKeptWords) {
                    // From now on the window takes the top of the codes.
                    st.kept_words = kKeptWords;
                    st.kept = st.kept < kKeptWords ? st.kept : kKeptWords;
                }
                for (unsigned plane = 0; plane < Planes; plane++)
                    windows[plane] = st.codes + (Planes == 1 ? kKeptWords : plane * kWindowWords);
                const size_t up = u0 < st.base ? (st.base - u0) / 64 : kWindowWords;
                if (up < kWindowWords && st.filled) {
                    // Going down, the codes held are those just above the
                    // pass: they move up, and the window fills below them.
                    const size_t keep = st.filled < kWindowWords - up ? st.filled : kWindowWords - up;
                    for (unsigned plane = 0; plane < Planes; plane++)
                        __builtin_memmove(windows[plane] + up, windows[plane], keep * sizeof(uint64_t));
                    size_t below = 0;
                    fill_window<P, Planes>(s, length, windows, u0, below, up, st);
                    st.base = u0;
                    st.filled = up + keep;
                }
                else if (words - st.base / 64 > kWindowWords || u0 < st.base) {
                    st.base = u0;
                    st.filled = 0;
                }
                fill_window<P, Planes>(s, length, windows, st.base, st.filled, words - st.base / 64, st);
                block0 = (u0 - st.base) / 64;
            }

            // The first tests of a fresh list leave some start live in
            // nearly every block, so they run over all blocks without
            // looking; the later ones only over the blocks that still have
            // a live start.
            size_t k = 0;
            if (blocks == kBlocks && blind) {
                // A full pass keeps its starts in registers meanwhile.
                lanes_t live[kBlocks];
                __builtin_memcpy(live, st.live, sizeof live);
                for (; k < tests && k < blind; k++) {
                    const BitState::Test test = st.tests[k];
#pragma GCC unroll 8
                    for (unsigned b = 0; b < kBlocks; b++)
                        apply_test<P, Planes>(windows, test, block0 + 4 * b, live[b]);
                }
                __builtin_memcpy(st.live, live, sizeof live);
            }
            for (; k < tests && k < blind; k++) {
                const BitState::Test test = st.tests[k];
                for (unsigned b = 0; b < blocks; b++)
                    apply_test<P, Planes>(windows, test, block0 + 4 * b, st.live[b]);
            }
            uint8_t alive[kBlocks];
            unsigned n_alive = 0;
            for (unsigned b = 0; b < blocks; b++) {
                alive[n_alive] = uint8_t(b);
                n_alive += P::any(st.live[b]);
            }
            for (; k < tests && n_alive; k++) {
                const BitState::Test test = st.tests[k];
                unsigned kept = 0;
                for (unsigned i = 0; i < n_alive; i++) {
                    const unsigned b = alive[i];
                    apply_test<P, Planes>(windows, test, block0 + 4 * b, st.live[b]);
                    alive[kept] = uint8_t(b);
                    kept += P::any(st.live[b]);
                }
                n_alive = kept;
            }
            const size_t before = best;
            // Survivors are tried until one raises best; under a guess,
            // until one reaches it.
            auto trying = [&]() { return best == before || best < aim; };
            for (unsigned i = 0; i < n_alive && trying(); i++) {
                const unsigned b = alive[i];
                for (unsigned k = 0; k < 4 && trying(); k++) {
                    while (st.live[b][k] && trying()) {
                        uint64_t m = st.live[b][k];
                        st.live[b][k] = m & (m - 1);
                        size_t u = u0 + kLanes * b + 64 * k + size_t(__builtin_ctzll(m));
                        if (try_start<P>(s, u, w, cap, best))
                            return cap;
                    }
                }
            }
            if (aim > best) {
                // No start reached the guess: the pass again, for best.
                all_live();
                aim = best;
                retarget();
                tests = make_tests<Planes>(aim, testable, st, blind_tests);
                tests_best = aim;
                blind = blind_tests;
                continue;
            }
            if (best == before)
                break;
            const size_t from = aim > before ? aim : before;
            aim = best;
            retarget();
            tests = make_raise_tests<Planes>(from, best, testable, st);
            tests_best = stale;  // the next pass needs a fresh list
            blind = 0;
        }
        // The sweeps run up from 0 and down to 0 by turns: each begins on
        // the units the last one read last, which the caches still hold
        // where the string outgrows them (with an LRU cache of 256 KB and
        // a string of 400 KB, a fifth of the misses).  With one plane, a
        // pass that meets the end of the kept codes stops there, so that
        // the passes below it need no window.
        const size_t kept_end = 64 * (st.kept_words - 1) - 63 - reach;
        if (st.downward) {
            end = end == w ? tail : u0;
            u0 = end > kBlocks * kLanes ? end - kBlocks * kLanes : 0;
            if (Planes == 1 && u0 < kept_end && end > kept_end)
                u0 = kept_end & ~size_t(63);
        }
        else {
            u0 = end == w ? 0 : end;
            end = tail - u0 < kBlocks * kLanes ? tail : u0 + kBlocks * kLanes;
            if (Planes == 1 && u0 < kept_end && end > kept_end && kept_end - u0 >= kLanes)
                end = u0 + (kept_end - u0) / kLanes * kLanes;
        }
    }
    st.downward = !st.downward;
    return best;
}

/* The component loop, the same for every kernel; only best(w) is found in
   different ways. */
template <class P, typename Count>
inline __attribute__((always_inline)) Count fast_complexity(const uint32_t *s, Count length)
{
    if (length == 0)
        return 2;
    BitState st;
    st.met = 0;
    st.bit[0] = st.bit[1] = -1;
    st.bytes = false;
    st.checked = 0;
    st.base = 0;
    st.filled = 0;
    st.kept = 0;
    st.kept_words = kWindowWords + kKeptWords;
    st.downward = false;
    const size_t n = size_t(length);
    size_t w = 1;
    Count complexity = 1;
    for (;;) {
        size_t cap = w + 1 < n ? n - w - 1 : 1;
        check_values(s, w + 1 < n ? w + 1 : n, st);
        size_t best = 0;
        if (w < kFewStarts)
            best = try_starts<P>(s, 0, w, cap, best) ? cap : best;
        else if (st.met <= 2)
            best = bit_search<P, 1>(s, n, w, cap, st);
        else if (st.met <= 4)
            best = bit_search<P, 2>(s, n, w, cap, st);
        else
            best = unit_search<P>(s, w, cap);
        complexity += 1;
        if (best >= cap)
            break;
        w += best + 1;
        if (w > n)
            break;
    }
    return complexity;
}

template <typename Count>
__attribute__((flatten)) Count portable_complexity(const uint32_t *s, Count length)
{
    return fast_complexity<Portable>(s, length);
}

#if defined(__x86_64__)
template <typename Count>
TARVEK_AVX2 __attribute__((flatten)) Count avx2_complexity(const uint32_t *s, Count length)
{
    return fast_complexity<Avx2>(s, length);
}

template <typename Count>
TARVEK_AVX2 __attribute__((flatten)) Count avx2_halves_complexity(const uint32_t *s, Count length)
{
    return fast_complexity<Avx2Halves>(s, length);
}
#endif

}  // namespace detail

/* The kernels; the straight scan is the definition of the measure. */
enum class Kernel { straight, portable, avx2, avx2_halves };

inline bool kernel_supported(Kernel kernel)
{
#if defined(__x86_64__)
    if (kernel == Kernel::avx2 || kernel == Kernel::avx2_halves) {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }
    return true;
#else
    return kernel == Kernel::straight || kernel == Kernel::portable;
#endif
}

/* Whether the processor splits 256-bit operations in two. */
inline bool splits_wide_vectors()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_is("znver1");
#else
    return false;
#endif
}

/* The fastest kernel this processor runs, decided once. */
inline Kernel best_kernel()
{
    static const Kernel kernel = !kernel_supported(Kernel::avx2) ? Kernel::portable
                                 : splits_wide_vectors()         ? Kernel::avx2_halves
                                                                 : Kernel::avx2;
    return kernel;
}

template <typename Count>
Count complexity_with(Kernel kernel, const uint32_t *s, Count length)
{
    switch (kernel) {
#if defined(__x86_64__)
    case Kernel::avx2:
        return detail::avx2_complexity(s, length);
    case Kernel::avx2_halves:
        return detail::avx2_halves_complexity(s, length);
#endif
    case Kernel::portable:
        return detail::portable_complexity(s, length);
    default:
        return straight_complexity(s, length);
    }
}

/* Below this length the straight scan is as fast as any filter: measured
   here over 2, 4 and 64 symbols, the fast kernels catch up near 250 units. */
const size_t kShortSequence = 256;

/* The scan the module runs. */
template <typename Count>
Count complexity(const uint32_t *s, Count length)
{
    if (length < kShortSequence)
        return straight_complexity(s, length);
    return complexity_with(best_kernel(), s, length);
}

}  // namespace tarvek

#endif
