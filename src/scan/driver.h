/* The component loop of the fast scan, the same for every kernel: only
   best(w) is found in different ways. */
#ifndef TARVEK_SCAN_DRIVER_H
#define TARVEK_SCAN_DRIVER_H

#include "bit_filter.h"
#include "measure.h"
#include "poll.h"
#include "unit_filter.h"

namespace tarvek {
namespace detail {

const size_t kFewStarts = 128;  // below this many starts, no filter pays its set-up

/* The work a component costs, for the poll, in units of about a unit
   compared (poll.h): a fixed part, which the cheapest components take,
   the match, and the starts its passes and searches took, which cost a
   sixteenth of that or less. */
const uint64_t kComponentWork = 16;
const unsigned kStartsPerWork = 16;

/* Positions and the count are held in 64 bits here whatever the caller's
   counters, so one build of each kernel serves every length.  0 when the
   poll stops the count. */
template <class P>
inline __attribute__((always_inline)) uint64_t fast_complexity(const typename P::Unit *s, uint64_t length,
                                                               Poll *poll)
{
    if (length <= 1)
        return 2;
    BitState<P> st;
    st.reset();
    UnitState ut = {0, 0, 0, reinterpret_cast<uint8_t *>(st.codes), sizeof st.codes, 0, 0, {0, 0, false, 0}};
    PollClock clock(poll);
    uint64_t swept = 0;
    const size_t n = size_t(length);
    size_t w = 1, w_prev = 0;
    uint64_t complexity = 1;
    for (;;) {
        // Here w < n: a component that would begin at n is counted below
        // without a look (straight.h).
        const size_t cap = w + 1 < n ? n - w - 1 : 1;
        check_values<P>(s, w + 1, st);
        size_t best = 0;
        if (w < kFewStarts && st.met <= 4)
            best = try_each_start<P>(s, w, cap, best) ? cap : best;
        else if (w < kFewStarts)
            best = try_starts<P>(s, 0, w, cap, best) ? cap : best;
        else if (st.met <= 2)
            best = bit_search<P, 1>(s, n, w, cap, w_prev, st);
        else if (st.met <= 4)
            best = bit_search<P, 2>(s, n, w, cap, w_prev, st);
        else
            best = unit_search<P>(s, n, w, cap, ut);
        complexity += 1;
        if (best >= cap)
            return complexity;
        if (poll) {
            const uint64_t now = st.swept + ut.swept;
            if (clock.spend(kComponentWork + best + (now - swept) / kStartsPerWork))
                return 0;
            swept = now;
        }
        w_prev = w;
        w += best + 1;
        if (w >= n)
            return complexity + (w == n);
    }
}

}  // namespace detail
}  // namespace tarvek

#endif
