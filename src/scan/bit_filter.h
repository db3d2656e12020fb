/* The bit filter: best(w) while the units seen take at most four values,
   one block of P::kLanes starts per test.

   Each unit maps to a code of one or two bits, a fixed function of its
   value, one bit plane per code bit, so equal units have equal codes and a
   start whose code differs from the component's at some offset cannot
   match there.  A test of one offset over a block is then one window load,
   one xor and one and per plane.  The codes are made for a window of the
   sequence as the sweep needs them, never for the whole string; the codes
   of the first units stay for the next components.

   A component's search (bit_search) runs in up to three phases, unless
   the gram table (gram_table.h) settles it first, over two values while
   w is small:
   - the offsets in turn (near_search), where the starts fill a few blocks
     and the last component was short: every start tested at the offsets
     0, 1, 2, ..., which settles most components there with nothing
     measured, and otherwise gives the guess a match to aim past.
   - the guess: the starts nearest w, tested for a match of kGuess + 1
     units, which a few of them nearly always have; their survivors are
     measured up to kGuessCut units, until one matches past the guess; and
     the start where the last component began, measured up to kGuessCut.
     That gives the sweep a fair best cheaply, so that its tests are sharp
     from its first block on.  These short measures cost at most
     kGuess + 1 units per start, and kGuessCut twice.  Where the last
     component was far longer than the best so found, the first pass of
     starts is tested for a match of a quarter of its length as well, and
     its survivors measured up to kGuessCut, once each.
   - the sweep: every start, from 0 up, in passes of kBlocks blocks.  Each
     test runs over every block of the pass that still has a live start,
     so its set-up is paid once for all of them.  The survivors are measured
     exactly, in increasing order; when one raises best, only the offsets
     the new best adds are tested over the starts still live.  A start that
     reaches the cap ends the scan, so no start after it is measured. */
#ifndef TARVEK_SCAN_BIT_FILTER_H
#define TARVEK_SCAN_BIT_FILTER_H

#include <stddef.h>
#include <stdint.h>

#include "gram_table.h"
#include "measure.h"

namespace tarvek {
namespace detail {

const size_t kBlocks = 8;            // blocks per pass of the bit filter
const size_t kTargetWords = 8;       // codes of the component at hand, per plane: 512
const size_t kTargetBits = kTargetWords * 64;
const size_t kMaxTests = 24;         // filter offsets per block before exact checks
const size_t kBlindTests = 13;       // tests run on every block of a pass: each drops half
const size_t kBlindThree = 9;        // the same over three values, where each drops two in three
const size_t kBlindRare = 6;         // the same where each drops more: rare offsets, four values
const size_t kFewTests = 2;          // up to this many tests left run test by test over the blocks
const size_t kRepeatAim = 32;        // a match this long, over two planes, ends a block's tests at one that drops none
const size_t kGuess[2] = {6, 3};     // by planes: a match of this + 1 some nearest start nearly always has
const size_t kGuessCut = 512;        // the guess's measures stop here
const size_t kNearTests = 160;       // block tests of the offsets in turn, at most

// The words of the codes kept, for both planes: 16 KB.  A build for the
// tests may keep fewer, so that short sequences reach past them.
#ifndef TARVEK_CODE_WORDS
#define TARVEK_CODE_WORDS 2048
#endif

/* The bit filter's state, kept from one component to the next.  Plane 0
   says whether a unit is the second or fourth value met, plane 1 whether
   it is the third or fourth; but where two bit positions of the units tell
   three or four values apart, the planes are those bits of the units,
   which cost fewer instructions.  Where every value met is below 127, the
   codes are made from the units narrowed to signed bytes, more to a
   compare: the same codes for those values, and still a fixed function of
   any other.  Bytes are their own narrowing. */
template <class P>
struct BitState {
    static const size_t kPassStarts = kBlocks * P::kLanes;
    static const size_t kWindowWords = kPassStarts / 64 + kTargetWords + 4;  // codes of the sequence at hand, per plane
    static const size_t kCodeWords = TARVEK_CODE_WORDS;
    static const size_t kPlaneWords = kCodeWords / 2;  // a plane's part, with two
    static_assert(kPlaneWords >= kWindowWords, "a plane's part holds a window");
    // The gram table, where it fits, takes the top kGramWords words while
    // w is below kGramStarts.  Up to there a pass's codes end by the word
    // of w + kLanes + kTargetBits, and the offsets in turn's by that of
    // kNearBlocks * kLanes + kNearTests, below the table.
    static const bool kGrams = kCodeWords >= 2 * kGramWords;
    static const size_t kGramStarts = kGrams ? 64 * (kCodeWords - kGramWords - 2) - P::kLanes - kTargetBits : 0;
    static_assert(!kGrams || (P::kNearBlocks * P::kLanes + kNearTests) / 64 + 2 <= kCodeWords - kGramWords,
                  "the codes of the offsets in turn keep out of the gram table");

    uint32_t values[4];         // in the order met; slots not yet met repeat one that was
    unsigned met;               // values met in [0, checked), up to 5
    int bit[2];                 // the unit bit of each plane, or -1 for the compares
    bool bytes;                 // codes from the units saturated to bytes
    size_t checked;
    size_t base;                // the windows hold the codes of [base, base + 64 * filled)
    size_t filled;
    size_t kept;                // each plane's part of codes holds those of [0, 64 * kept),
                                // of at most kept_words; a new value empties it
    size_t kept_words;          // all of a plane's part until a pass needs a window, then
                                // the part less a window
    uint64_t codes[kCodeWords];  // a plane's part (all for one plane, half each for two): the
                                 // codes kept from 0, and a window at its top once needed
    uint64_t target[2][kTargetWords + 1];  // codes of the component at hand
    typename P::Lanes live[kBlocks];       // one bit per start still in the running
    struct Test {
        uint16_t word;          // offset / 64
        uint8_t shift;          // offset % 64
        uint8_t bits;           // the component's code at the offset
    } tests[kMaxTests];
    size_t clean;               // [0, clean) holds only the values met; clean >= checked
    GramTable grams;            // in the top of codes while on
    uint64_t swept;             // starts taken by passes, for the caller's poll (poll.h)

    void reset()
    {
        grams.bits = kGrams ? codes + kCodeWords - kGramWords : nullptr;
        grams.entered = 0;
        grams.credit = kGramCredit;
        met = 0;
        bit[0] = bit[1] = -1;
        bytes = false;
        checked = clean = base = filled = kept = 0;
        kept_words = kCodeWords;
        swept = 0;
    }
};

/* Picks unit bits that give the values met distinct codes, if any do. */
template <class P>
inline void choose_planes(BitState<P> &st)
{
    st.bit[0] = st.bit[1] = -1;
    st.bytes = P::kNarrow;
    for (unsigned k = 0; k < 4; k++)
        st.bytes = st.bytes && narrow_exact<typename P::Unit>(st.values[k]);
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
template <class P>
inline void check_values(const typename P::Unit *s, size_t end, BitState<P> &st)
{
    while (st.met <= 4 && st.checked < end) {
        size_t i = st.checked;
        if (st.met) {
            // Slots not yet met repeat a value that was, so a look at all
            // four tells a known value.  Units below clean were looked at.
            const size_t from = st.clean > i ? (st.clean < end ? st.clean : end) : i;
            i = P::find_new(s, from, end, st.values);
            TARVEK_WORK(checked, i - from);
            st.checked = i;
            st.clean = st.clean > i ? st.clean : i;
            if (i == end)
                return;
        }
        TARVEK_WORK(checked, 1);
        const uint32_t x = s[i];
        st.checked = st.clean = i + 1;
        if (st.met == 0)
            st.values[0] = st.values[1] = st.values[2] = st.values[3] = x;
        else if (st.met < 4)
            for (unsigned k = st.met; k < 4; k++)
                st.values[k] = k == st.met ? x : st.values[1];
        st.met++;
        if (st.met <= 4)
            choose_planes(st);
        st.filled = st.kept = 0;  // the codes have changed
        st.kept_words = st.met <= 2 ? BitState<P>::kCodeWords : BitState<P>::kPlaneWords;
    }
}

/* Moves clean past up to 64 more units that hold only the values met, and
   returns it. */
template <class P>
inline size_t extend_clean(const typename P::Unit *s, size_t length, BitState<P> &st)
{
    const size_t end = st.clean + 64 < length ? st.clean + 64 : length;
    const size_t i = P::find_new(s, st.clean, end, st.values);
    TARVEK_WORK(checked, i - st.clean);
    return st.clean = i;
}

/* Bits [begin, end) of a plane (at most 64, all below length), bit i
   for unit begin + i; the rest of the word is 0. */
template <class P>
inline uint64_t plane_bits(const typename P::Unit *s, size_t begin, size_t end, const BitState<P> &st, unsigned plane)
{
    const int bit = st.bit[plane];
    uint32_t x = st.values[plane + 1], y = st.values[3];
    TARVEK_WORK(coded, end - begin);
    if (end - begin >= 64 && st.bytes)
        return bit >= 0 ? P::bit_bytes64(s + begin, unsigned(bit)) : P::template match_bytes64<true>(s + begin, x, y);
    if (end - begin >= 64)
        return bit >= 0 ? P::bit64(s + begin, unsigned(bit)) : P::template match64<true>(s + begin, x, y);
    uint64_t bits = 0;
    for (size_t i = begin; i < end; i++) {
        const uint32_t unit = st.bytes ? narrow(s[i]) : uint32_t(s[i]);
        bits |= uint64_t(bit >= 0 ? unit >> bit & 1 : unit == x || unit == y) << (i - begin);
    }
    return bits;
}

/* Makes windows, which hold the words [0, filled) of the codes from base
   on, hold the words [0, words). */
template <class P, unsigned Planes>
inline void fill_window(const typename P::Unit *s, size_t length, uint64_t *const *windows, size_t base,
                        size_t &filled, size_t words, const BitState<P> &st)
{
    if (words <= filled)
        return;  // the usual case, once the sweep has passed
    const size_t whole = length > base ? (length - base) / 64 : 0;  // words wholly below length
    const size_t stop = words < whole ? words : whole;
    const typename P::Unit *units = s + base;
    size_t from = filled;  // where the plane-by-plane loops start
    TARVEK_WORK(coded, Planes * 64 * (stop > from ? stop - from : 0));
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

/* Points windows at codes that hold those of the units [u0, u0 + starts
   + reach) and the word that P::window reads past them, making what is
   missing; returns the word that holds the codes of u0.  The passes of a
   sweep go up, so the words a window already holds past u0 move down. */
template <class P, unsigned Planes>
inline size_t code_window(const typename P::Unit *s, size_t length, size_t u0, size_t starts, size_t reach,
                          BitState<P> &st, uint64_t **windows)
{
    typedef BitState<P> State;
    const size_t words_end = (u0 + starts + reach + 63) / 64 + 1;
    const size_t part = Planes == 1 ? State::kCodeWords : State::kPlaneWords;
    if (words_end <= st.kept_words) {
        for (unsigned plane = 0; plane < Planes; plane++)
            windows[plane] = st.codes + plane * part;
        fill_window<P, Planes>(s, length, windows, 0, st.kept, words_end, st);
        return u0 / 64;
    }
    if (st.kept_words == part) {
        // From now on the window takes the top of each part.
        st.kept_words = part - State::kWindowWords;
        st.kept = st.kept < st.kept_words ? st.kept : st.kept_words;
        st.filled = 0;
    }
    for (unsigned plane = 0; plane < Planes; plane++)
        windows[plane] = st.codes + plane * part + st.kept_words;
    const size_t first = u0 / 64, held = st.base / 64;
    if (first >= held && first < held + st.filled) {
        const size_t shift = first - held;
        if (shift)
            for (unsigned plane = 0; plane < Planes; plane++)
                __builtin_memmove(windows[plane], windows[plane] + shift, (st.filled - shift) * sizeof(uint64_t));
        st.filled -= shift;
    }
    else {
        st.filled = 0;
    }
    st.base = u0;
    fill_window<P, Planes>(s, length, windows, u0, st.filled, words_end - first, st);
    return 0;
}

template <class P, unsigned Planes>
inline typename BitState<P>::Test test_at(const BitState<P> &st, size_t j)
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
template <class P, unsigned Planes>
inline size_t make_tests(size_t best, size_t testable, BitState<P> &st, size_t &blind)
{
    blind = Planes == 1 ? kBlindTests : st.met == 3 ? kBlindThree : kBlindRare;
    size_t n = 0;
    if (best < testable)
        st.tests[n++] = test_at<P, Planes>(st, best);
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
                st.tests[n++] = test_at<P, Planes>(st, 64 * k + size_t(__builtin_ctzll(word)));
        }
    }
    // Steps of about 0.618 of the stretch; where they close a cycle before
    // every offset is met, the next cycle starts one further on.  Behind
    // the rare offsets of a lopsided stretch a few more do: the common
    // value drops hardly any start, and such tests only cost (measured on
    // p = 0.05 binary: twice as fast with four than with all).
    const size_t step = below > 2 ? below * 5 / 8 | 1 : 1;
    const size_t limit = lopsided && n + 4 < kMaxTests ? n + 4 : kMaxTests;
    for (size_t k = 0, j = 0, cycle = 0; k < below && n < limit; k++) {
        if (!lopsided || (st.target[0][j >> 6] >> (j & 63) & 1) != rare)
            st.tests[n++] = test_at<P, Planes>(st, j);
        j += step;
        if (j >= below)
            j -= below;
        if (j == cycle)
            j = ++cycle;
    }
    return n;
}

/* The offsets that a start still live after the tests for best `from`
   must also match to beat `to`: the new must-match offset, then those
   between; the earlier tests stay necessary conditions for the new best,
   so their work is kept. */
template <class P, unsigned Planes>
inline size_t make_raise_tests(size_t from, size_t to, size_t testable, BitState<P> &st)
{
    size_t n = 0;
    if (to < testable)
        st.tests[n++] = test_at<P, Planes>(st, to);
    for (size_t j = from + 1; j < to && j < testable && n < kMaxTests; j++)
        st.tests[n++] = test_at<P, Planes>(st, j);
    return n;
}

/* Drops the starts of one block whose code at the test's offset differs
   from the component's. */
template <class P, unsigned Planes>
inline void apply_test(const uint64_t *const *windows, const typename BitState<P>::Test &test, size_t word,
                       typename P::Lanes &live)
{
    TARVEK_WORK(tested, Planes);
    for (unsigned plane = 0; plane < Planes; plane++) {
        typename P::Lanes expected, bits;
        P::splat(0 - uint64_t(test.bits >> plane & 1), expected);
        P::window(windows[plane] + word + test.word, test.shift, bits);
        P::keep_equal(live, bits, expected);
    }
}

/* The live words of the block of starts from `first`: those below
   `starts`. */
template <class P>
inline void live_below(uint64_t (&words)[P::kLanes / 64], size_t first, size_t starts)
{
    for (size_t k = 0; k < P::kLanes / 64; k++, first += 64)
        words[k] = first + 64 <= starts ? ~uint64_t(0) : first < starts ? (uint64_t(1) << (starts - first)) - 1 : 0;
}

/* Every start of the first `starts` of a pass live. */
template <class P>
inline void set_live(BitState<P> &st, size_t starts)
{
    // All blocks: a fixed size is stored inline, where a variable one
    // calls the library.
    __builtin_memset(st.live, 0xFF, sizeof st.live);
    if (starts % P::kLanes) {
        const size_t block = starts / P::kLanes;
        uint64_t last[P::kLanes / 64];
        live_below<P>(last, P::kLanes * block, starts);
        __builtin_memcpy(&st.live[block], last, sizeof last);
    }
}

/* The first offsets of best(w) where the starts [0, w) fill at most
   P::kNearBlocks blocks: every start is tested at the offsets 0, 1, 2, ...
   in turn, until none is left, for up to kNearTests block tests.  Below clean
   the codes tell the values apart, so a start live after the test of
   offset j matches j + 1 units: best is the first offset where none is
   left, found with nothing measured and no list of tests or guess made.  A
   unit of the component beyond clean whose value is new ends every match
   there.  True when best is settled; otherwise some start matches the best
   returned, and the sweep goes on from it.  Blocks is a power of two at
   least the blocks of starts, so that the loop over them unrolls and
   their live starts stay in registers. */
template <class P, unsigned Planes, unsigned Blocks>
inline bool near_offsets(const typename P::Unit *s, size_t length, size_t w, size_t cap, BitState<P> &st,
                         size_t &best)
{
    const size_t kLanes = P::kLanes;
    const size_t testable = cap < kTargetBits ? cap : kTargetBits;
    const size_t most = kNearTests / ((w + kLanes - 1) / kLanes);
    const size_t offsets = testable < most ? testable : most;
    typename P::Lanes live[Blocks];
    for (unsigned b = 0; b < Blocks; b++) {
        const typename P::Lanes none = {};
        live[b] = kLanes * (b + 1) <= w ? ~none : none;
        if (kLanes * b < w && w < kLanes * (b + 1)) {
            uint64_t words[kLanes / 64];
            live_below<P>(words, kLanes * b, w);
            __builtin_memcpy(&live[b], words, sizeof words);
        }
    }
    uint64_t *windows[Planes];
    const size_t block0 = code_window<P, Planes>(s, length, 0, Blocks * kLanes, offsets, st, windows);
    size_t j = 0;
    for (; j < offsets; j++) {
        if ((j & 63) == 0) {
            const size_t begin = w + j, end = begin + 64 < w + testable ? begin + 64 : w + testable;
            for (unsigned plane = 0; plane < Planes; plane++)
                st.target[plane][j >> 6] = plane_bits<P>(s, begin, end, st, plane);
        }
        if (w + j >= st.clean && w + j >= extend_clean<P>(s, length, st))
            break;
        const typename BitState<P>::Test test = test_at<P, Planes>(st, j);
        typename P::Lanes left = live[0] & 0;
#pragma GCC unroll 8
        for (unsigned b = 0; b < Blocks; b++) {
            apply_test<P, Planes>(windows, test, block0 + kLanes / 64 * b, live[b]);
            left |= live[b];
        }
        if (!P::any(left))
            break;
    }
    best = j;
    return j < offsets || j == cap;
}

/* near_offsets where the last component, which began at hint, was short
   enough to be likely settled so; false with best 0 where it was not: in
   words that repeat, starts outlast the offsets in turn, and the guess
   does better alone. */
template <class P, unsigned Planes>
inline bool near_search(const typename P::Unit *s, size_t length, size_t w, size_t cap, size_t hint,
                        BitState<P> &st, size_t &best)
{
    const size_t blocks = (w + P::kLanes - 1) / P::kLanes;
    const size_t most = kNearTests / blocks, last = w - hint;
    best = 0;
    // A last component of more than an eighth of the units before w
    // marks a word that repeats on a growing scale, where the next is
    // often twice as long: past half the offsets' reach, it would likely
    // outrun them.
    if (last > most || (2 * last > most && 8 * last > w))
        return false;
    if (blocks <= 1)
        return near_offsets<P, Planes, 1>(s, length, w, cap, st, best);
    if (blocks <= 2)
        return near_offsets<P, Planes, 2>(s, length, w, cap, st, best);
    if (blocks <= 4 || P::kNearBlocks <= 4)
        return near_offsets<P, Planes, 4>(s, length, w, cap, st, best);
    return near_offsets<P, Planes, 8>(s, length, w, cap, st, best);
}

/* best(w) by the bit filter over Planes planes (see the head of this
   file); cap when a start reaches the cap.  hint is the start of the last
   component. */
template <class P, unsigned Planes>
inline size_t bit_search(const typename P::Unit *s, size_t length, size_t w, size_t cap, size_t hint, BitState<P> &st)
{
    typedef BitState<P> State;
    const size_t kLanes = P::kLanes;
    const size_t testable = cap < kTargetBits ? cap : kTargetBits;
    const size_t stale = ~size_t(0);
    size_t best = 0, target_words = 0, reach = 0, tests = 0, tests_for = stale, blind_tests = 0;
    // The component's codes for the offsets [0, aim], which the tests for
    // aim read.
    auto retarget = [&](size_t aim) __attribute__((always_inline)) {
        reach = aim + 1 < testable ? aim + 1 : testable;
        for (; 64 * target_words < reach; target_words++) {
            size_t begin = w + 64 * target_words;
            size_t end = begin + 64 < w + testable ? begin + 64 : w + testable;
            for (unsigned plane = 0; plane < Planes; plane++)
                st.target[plane][target_words] = plane_bits<P>(s, begin, end, st, plane);
        }
    };
    // One pass over the starts [u0, end), u0 a multiple of 64 and at most
    // kBlocks blocks; true when a start ends the scan.  Under a guess,
    // survivors are measured up to kGuessCut until one matches past it.
    auto pass = [&](size_t u0, size_t end, size_t aim, bool guessing) __attribute__((always_inline)) -> bool {
        const size_t starts = end - u0;
        const unsigned blocks = unsigned((starts + kLanes - 1) / kLanes);
        st.swept += starts;
        set_live(st, starts);
        if (tests_for != aim) {
            retarget(aim);
            tests = make_tests<P, Planes>(aim, testable, st, blind_tests);
            tests_for = aim;
        }
        for (size_t blind = blind_tests;;) {
            uint64_t *windows[Planes];
            const size_t block0 = code_window<P, Planes>(s, length, u0, blocks * kLanes, reach, st, windows);

            // The first tests of a fresh list leave some start live in
            // nearly every block, so they run over all blocks without
            // looking; the later ones only over the blocks that still have
            // a live start.
            size_t k = 0;
            if (blocks == kBlocks && blind) {
                // A full pass keeps its starts in registers meanwhile.
                typename P::Lanes live[kBlocks];
                __builtin_memcpy(live, st.live, sizeof live);
                for (; k < tests && k < blind; k++) {
                    const typename State::Test test = st.tests[k];
#pragma GCC unroll 8
                    for (unsigned b = 0; b < kBlocks; b++)
                        apply_test<P, Planes>(windows, test, block0 + kLanes / 64 * b, live[b]);
                }
                __builtin_memcpy(st.live, live, sizeof live);
            }
            for (; k < tests && k < blind; k++) {
                const typename State::Test test = st.tests[k];
                for (unsigned b = 0; b < blocks; b++)
                    apply_test<P, Planes>(windows, test, block0 + kLanes / 64 * b, st.live[b]);
            }
            // The tests left, over the blocks that still have a live start.
            // A short list (a raise's, mostly) runs test by test over the
            // blocks, with no branch on a block.  A longer one runs block
            // by block, its starts in a register until none is left: each
            // test then waits on the last one's logic operation, not on a
            // store and load of the block.  Either way a block meets the
            // tests in order until it has no live start.  Over three or
            // four values, where a test of a long match drops no start of
            // a block, its starts mostly repeat the component's stretch,
            // as in square-free words, and measuring them costs less than
            // the tests left (0.6 to 0.9 of the time there); over two
            // values, runs make such starts dear to measure, and random
            // runs took 1.2 times as long.
            uint8_t alive[kBlocks];
            unsigned n_alive = 0;
            if (tests - k <= kFewTests) {
                for (unsigned b = 0; b < blocks; b++) {
                    alive[n_alive] = uint8_t(b);
                    n_alive += P::any(st.live[b]);
                }
                for (; k < tests && n_alive; k++) {
                    const typename State::Test test = st.tests[k];
                    unsigned kept = 0;
                    for (unsigned i = 0; i < n_alive; i++) {
                        const unsigned b = alive[i];
                        apply_test<P, Planes>(windows, test, block0 + kLanes / 64 * b, st.live[b]);
                        alive[kept] = uint8_t(b);
                        kept += P::any(st.live[b]);
                    }
                    n_alive = kept;
                }
            }
            else {
                for (unsigned b = 0; b < blocks; b++) {
                    typename P::Lanes live = st.live[b];
                    for (size_t t = k; t < tests && P::any(live); t++) {
                        const typename P::Lanes before = live;
                        apply_test<P, Planes>(windows, st.tests[t], block0 + kLanes / 64 * b, live);
                        if (Planes == 2 && aim >= kRepeatAim && !P::any(before ^ live))
                            break;
                    }
                    st.live[b] = live;
                    alive[n_alive] = uint8_t(b);
                    n_alive += P::any(live);
                }
            }

            // The survivors, in increasing order.  Under a guess each is
            // measured up to the cut; otherwise exactly, until one raises
            // best.
            const size_t before = best;
            const size_t cut = cap < kGuessCut ? cap : kGuessCut;
            for (unsigned i = 0; i < n_alive; i++) {
                const unsigned b = alive[i];
                for (unsigned word = 0; word < kLanes / 64; word++) {
                    while (uint64_t m = st.live[b][word]) {
                        st.live[b][word] = m & (m - 1);
                        const size_t u = u0 + kLanes * b + 64 * word + size_t(__builtin_ctzll(m));
                        if (guessing) {
                            const size_t matched = match_length<P>(s, u, w, cut);
                            TARVEK_WORK(guessed, matched + (matched < cut));
                            best = matched > best ? matched : best;
                            if (best >= cap)
                                return true;
                            if (best > aim)
                                return false;
                        }
                        else if (try_start<P>(s, u, w, cap, best)) {
                            return true;
                        }
                        else if (best != before) {
                            goto raised;
                        }
                    }
                }
            }
            return false;

        raised:
            // The starts still live need only the offsets the new best
            // adds; the next pass takes a fresh list.
            retarget(best);
            tests = make_raise_tests<P, Planes>(before, best, testable, st);
            tests_for = stale;
            blind = 0;
        }
    };

    // Over two values, while w is small, the gram table settles most
    // components; it is asked only where the last component was short
    // enough that this one likely is.  Past kGramStarts the codes may need
    // its memory.
    if (Planes == 1 && w >= State::kGramStarts)
        st.grams.bits = nullptr;
    if (Planes == 1 && st.grams.bits && st.met == 2 && w + kGramUnits < length && w - hint <= 2 * kGramUnits) {
        if (st.clean < w + kGramUnits)
            extend_clean<P>(s, length, st);
        if (st.clean >= w + kGramUnits && gram_best<P>(s, w, typename P::Unit(st.values[1]), st.grams, best))
            return best;
    }
    // Where the offsets in turn leave starts live, the guess aims past
    // the match they found.
    if (w <= P::kNearBlocks * kLanes && near_search<P, Planes>(s, length, w, cap, hint, st, best))
        return best;
    const size_t guess = best ? best : kGuess[Planes - 1];
    if (guess < testable) {
        const size_t tail = w > kLanes ? (w - kLanes) & ~size_t(63) : 0;
        if (pass(tail, w, guess, true))
            return cap;
        // The start where the last component began, past the nearest
        // ones: in runs that grow or repeat, a component often matches
        // from there.
        if (hint < tail) {
            const size_t cut = cap < kGuessCut ? cap : kGuessCut;
            const size_t matched = match_length<P>(s, hint, w, cut);
            TARVEK_WORK(guessed, matched + (matched < cut));
            best = matched > best ? matched : best;
            if (best >= cap)
                return cap;
        }
    }
    // A last component far longer than the best found marks a word that
    // repeats on a growing scale, where the starts of the first pass
    // match more and more as they go, and the sweep would climb to the
    // match raise by raise, each raise testing the blocks again.  The
    // first pass aims past a quarter of the last instead.  The factor 16
    // keeps the near-periodic words out, where it would mostly fail.
    const size_t last = w - hint - 1;
    if (w > 2 * kLanes && last > 16 * best + 16) {
        size_t aim = last / 4;
        aim = aim < kGuessCut - 1 ? aim : kGuessCut - 1;
        aim = aim < testable - 1 ? aim : testable - 1;
        if (aim > best && pass(0, w < State::kPassStarts ? w : State::kPassStarts, aim, true))
            return cap;
    }
    for (size_t u0 = 0; u0 < w;) {
        size_t end = w - u0 > State::kPassStarts ? u0 + State::kPassStarts : w;
        // A pass that would outrun the kept codes stops where they end, so
        // that the passes before it need no window.
        const size_t fit = 64 * (st.kept_words - 1);
        const size_t reach_now = best + 1 < testable ? best + 1 : testable;
        const size_t blocks = (end - u0 + kLanes - 1) / kLanes;
        if (u0 + blocks * kLanes + reach_now > fit && fit > u0 + kLanes + reach_now)
            end = u0 + (fit - u0 - reach_now) / kLanes * kLanes;
        if (pass(u0, end, best, false))
            return cap;
        u0 = end;
    }
    return best;
}

}  // namespace detail
}  // namespace tarvek

#endif
