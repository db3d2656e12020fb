/* The unit filter: best(w) over any alphabet, 32 starts at a time. */
#ifndef TARVEK_SCAN_UNIT_FILTER_H
#define TARVEK_SCAN_UNIT_FILTER_H

#include "measure.h"

namespace tarvek {
namespace detail {

/* Of the unit filter's recent blocks of 32 starts, those where some start
   passed the must-match test; kept from one component to the next. */
struct UnitStats {
    size_t blocks, passed;
};

/* For 32 starts at a time, in increasing order, the must-match offset
   first; where some start passes it, offsets 0 and best / 2 as well for all
   32 at once (one branch, not one per 8 starts, since skewed alphabets pass
   the first test often), on the compares already made at the first; then
   exact checks, in increasing order.  A start that raises best changes the
   units to match, and a start found for the old best is probed at the new
   must-match unit before it is measured.

   Over a skewed alphabet the must-match test passes in about half the
   blocks, a branch no predictor learns; there (not Early) all three tests
   run on every block, with one branch, on what passes all three.  Those
   count their passes of the must-match test only in the first block after
   each change of best, enough for the stats to go on telling which case
   the sequence is in. */
template <class P, bool Early>
inline size_t unit_sweep(const typename P::Unit *s, size_t w, size_t cap, UnitStats &stats)
{
    size_t best = 0, u = 0, blocks = 0, passed = 0, unseen = 0;
    for (; u + 32 <= w; u += 32) {
        // The units to match stay in registers until best changes.
        const size_t half = best / 2;
        typename P::Key must, first, middle;
        P::key(s[w + best], must);
        P::key(s[w], first);
        P::key(s[w + half], middle);
        const size_t from = u;
        uint32_t live = P::template search32<Early>(s + u, best, must, 0, first, half, middle, passed);
        while (!live && u + 64 <= w) {
            u += 32;
            live = P::template search32<Early>(s + u, best, must, 0, first, half, middle, Early ? passed : unseen);
        }
        blocks += Early ? (u - from) / 32 + 1 : 1;
        TARVEK_WORK(searched, u + 32 - from);
        for (; live; live &= live - 1)
            if (try_start<P>(s, u + size_t(__builtin_ctz(live)), w, cap, best)) {
                best = cap;
                break;
            }
        if (best >= cap)
            break;
    }
    stats.blocks += blocks;
    stats.passed += passed;
    if (stats.blocks > 8192) {
        stats.blocks /= 2;
        stats.passed /= 2;
    }
    if (best >= cap)
        return cap;
    return try_starts<P>(s, u, w, cap, best) ? cap : best;
}

/* A mispredicted branch costs about as much as the two further tests, so
   these pay on every block once the must-match test passes in more than a
   quarter of them. */
template <class P>
inline size_t unit_search(const typename P::Unit *s, size_t w, size_t cap, UnitStats &stats)
{
    if (P::kSearchAll && 4 * stats.passed > stats.blocks)
        return unit_sweep<P, false>(s, w, cap, stats);
    return unit_sweep<P, true>(s, w, cap, stats);
}

}  // namespace detail
}  // namespace tarvek

#endif
