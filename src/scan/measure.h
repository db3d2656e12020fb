/* The exact measures, shared by every filter and kernel: a filter only
   drops starts, and each start it keeps is measured here on the units, so
   the count never depends on a filter.  P is a kernel's primitives. */
#ifndef TARVEK_SCAN_MEASURE_H
#define TARVEK_SCAN_MEASURE_H

#include <stddef.h>
#include <stdint.h>

#include "work.h"

namespace tarvek {
namespace detail {

/* The number of units from s + u on that match those from s + w on, at
   most cap; u < w, and the last unit read is below w + cap. */
template <class P>
inline size_t match_length(const typename P::Unit *s, size_t u, size_t w, size_t cap)
{
    // Where few starts are dropped before the try, as over a skewed
    // alphabet, most tries end on the first unit, which one compare
    // settles sooner than a vector.
    if (cap == 0 || s[u] != s[w])
        return 0;
    const size_t step = P::kCompare;
    const uint64_t all = ~uint64_t(0) >> (64 - step);
    size_t j = 0;
    // Most matches end within a few vectors, which go one to a branch; a
    // long one goes four to a branch, at twice the pace.
    for (; j + step <= cap && j < 4 * step; j += step) {
        const uint64_t equal = P::equal_mask(s + u + j, s + w + j);
        if (equal != all)
            return j + size_t(__builtin_ctzll(~equal));
    }
    for (; j + 4 * step <= cap; j += 4 * step) {
        const uint64_t e0 = P::equal_mask(s + u + j, s + w + j);
        const uint64_t e1 = P::equal_mask(s + u + j + step, s + w + j + step);
        const uint64_t e2 = P::equal_mask(s + u + j + 2 * step, s + w + j + 2 * step);
        const uint64_t e3 = P::equal_mask(s + u + j + 3 * step, s + w + j + 3 * step);
        if ((e0 & e1 & e2 & e3) != all) {
            const uint64_t first = e0 != all ? e0 : e1 != all ? e1 : e2 != all ? e2 : e3;
            const size_t at = e0 != all ? 0 : e1 != all ? step : e2 != all ? 2 * step : 3 * step;
            return j + at + size_t(__builtin_ctzll(~first));
        }
    }
    for (; j + step <= cap; j += step) {
        const uint64_t equal = P::equal_mask(s + u + j, s + w + j);
        if (equal != all)
            return j + size_t(__builtin_ctzll(~equal));
    }
    while (j < cap && s[u + j] == s[w + j])
        j++;
    return j;
}

/* Measures the start u exactly and raises best with it; true when the
   match reaches the cap and so ends the scan.  It compares the units the
   straight scan's try of u compares: the match and the unit that broke
   it, or the cap. */
template <class P>
inline bool measure_start(const typename P::Unit *s, size_t u, size_t w, size_t cap, size_t &best)
{
    const size_t matched = match_length<P>(s, u, w, cap);
    TARVEK_WORK(measured, matched + (matched < cap));
    if (matched > best)
        best = matched;
    return best >= cap;
}

/* The same for a start not yet known to match at offset best, where it
   must match to raise best: that one unit first. */
template <class P>
inline bool try_start(const typename P::Unit *s, size_t u, size_t w, size_t cap, size_t &best)
{
    TARVEK_WORK(probed, 1);
    return s[u + best] == s[w + best] && measure_start<P>(s, u, w, cap, best);
}

/* Tries the starts [u, w) in increasing order; true when one ends the
   scan.  Most starts fail at the must-match unit, so the search only looks
   for that unit, and measures where it is found. */
template <class P>
inline bool try_starts(const typename P::Unit *s, size_t u, size_t w, size_t cap, size_t &best)
{
    for (;; u++) {
        const size_t found = P::find_unit(s + best, u, w, s[w + best]);
        TARVEK_WORK(searched, found - u + (found < w));
        if ((u = found) == w)
            return false;
        if (measure_start<P>(s, u, w, cap, best))
            return true;
    }
}

/* try_starts one start at a time, for the few values of the bit filter's
   sequences: there the must-match unit is met every few starts, and a
   vector search set up again for each costs more than it skips.  On
   strings of 128 units over two to four values this takes 0.34 to 0.54
   of the search's time. */
template <class P>
inline bool try_each_start(const typename P::Unit *s, size_t w, size_t cap, size_t &best)
{
    for (size_t u = 0; u < w; u++)
        if (try_start<P>(s, u, w, cap, best))
            return true;
    return false;
}

}  // namespace detail
}  // namespace tarvek

#endif
