/* The unit filter: best(w) over any alphabet, 32 starts at a time. */
#ifndef TARVEK_SCAN_UNIT_FILTER_H
#define TARVEK_SCAN_UNIT_FILTER_H

#include "measure.h"

namespace tarvek {
namespace detail {

/* For 32 starts at a time, in increasing order, the must-match offset
   first; where some start passes it, offsets 0 and best / 2 as well for all
   32 at once (one branch, not one per 8 starts, since skewed alphabets pass
   the first test often), on the compares already made at the first; then
   exact checks, in increasing order.  A start that raises best changes the
   units to match, and a start found for the old best is probed at the new
   must-match unit before it is measured. */
template <class P>
inline size_t unit_search(const typename P::Unit *s, size_t w, size_t cap)
{
    size_t best = 0, u = 0;
    for (; u + 32 <= w; u += 32) {
        // The units to match stay in registers until best changes.
        const size_t half = best / 2;
        typename P::Key must, first, middle;
        P::key(s[w + best], must);
        P::key(s[w], first);
        P::key(s[w + half], middle);
        uint32_t live;
        const size_t from = u;
        while ((live = P::search32(s + u, best, must, 0, first, half, middle)) == 0 && u + 64 <= w)
            u += 32;
        TARVEK_WORK(searched, u + 32 - from);
        for (; live; live &= live - 1)
            if (try_start<P>(s, u + size_t(__builtin_ctz(live)), w, cap, best))
                return cap;
    }
    return try_starts<P>(s, u, w, cap, best) ? cap : best;
}

}  // namespace detail
}  // namespace tarvek

#endif
