/* The count the Python 3 module makes: the fast scan first, within a
   budget of time in proportion to the length, then the index from the
   component where the scan stood.  Plain C++ with no host headers; the
   caller's poll (which asks for signals) is asked throughout.

   The scan's time grows with the square of the length over units that
   look random, the index's in proportion to it.  Words of few components
   (runs, periodic and Fibonacci words) and short sequences end within the
   budget and never pay for an index; the others switch once the scan has
   spent a small share of what the index would take.

   Why time and not the scan's work: the scan spends its units of work
   (poll.h) at 0.02 to 1.7 a ns depending on the family (0.02 over all
   distinct values, where the unit filter's starts are charged a
   sixteenth each; 0.2 to 0.6 over two to four values), so a budget of
   work small enough for the one is most of the index's time for the
   other.  The clock is read once every kBudgetWork units of work.

   The bound.  The index takes at least kIndexNs a unit on the families
   whose scan does not end within the budget (bench/index_benchmark.cpp).
   The scan is stopped within one question's work (at most 1024 units,
   50 us at the slowest rate) past kBudgetNs = 0.12 kIndexNs a unit.  So
   the module takes the scan's own time where the scan ends within its
   budget, and otherwise at most the index's time plus 0.12 of it (and
   one question's work): the better of the two plus 0.12 of the index.
   Where the scan alone would have taken between the budget and the
   index's time, the module can be slower than the scan alone, by up to
   the index's time; below kIndexFrom, where that is most common, the scan
   is never stopped. */
#ifndef TARVEK_INDEX_CHOICE_H
#define TARVEK_INDEX_CHOICE_H

#include <stdint.h>
#include <time.h>

#include "../scan/scan.h"
#include "index.h"

namespace tarvek {
namespace index {

/* The index's least time a unit over the families that look random, at
   10^4 to 10^7 units: 29 ns (two values, 10^4 and 10^5; 36 to 44 at
   10^6 and more, 44 to 140 over many values), taken as 30. */
const double kIndexNs = 30;

/* The scan's budget, a unit: 0.12 of that, so that a switch costs at most
   0.12 of the index's time. */
const double kBudgetNs = 0.12 * kIndexNs;

/* The work between two looks at the clock: at the scan's fastest rate,
   1.7 units a ns, 600 ns, so the clock's 20 ns cost 3% of the scan's
   time while it runs on budget; at its slowest, 0.02, 50 us. */
const uint64_t kBudgetWork = 1024;

/* Below this length the scan is never stopped: it is as fast as the index
   over random binary units up to about 20000 (at 10^4, 9.5 ns a unit
   against 36), which would switch at about half that length otherwise. */
const uint64_t kIndexFrom = 16384;

enum class Path {
    scan,        // the scan counted it all
    index,       // the scan ran out of budget and the index finished
    scan_again,  // the index's memory could not be had: the scan again
};

struct Choice {
    uint64_t complexity;  // 0 where the caller's poll stopped the count
    Path path;
};

namespace detail {

inline int64_t now_ns()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

/* The caller's poll, and the time the scan may take before it stops. */
struct Budget {
    Poll poll;  // first, so that the scan's Poll * is this
    Poll *outer;
    int64_t until;  // on the monotonic clock, in ns
    bool spent;
};

inline bool spend_budget(Poll *poll)
{
    Budget *b = reinterpret_cast<Budget *>(poll);
    if (b->outer != nullptr && b->outer->stop(b->outer))
        return true;
    b->spent = now_ns() >= b->until;
    return b->spent;
}

}  // namespace detail

/* The count of the `length` units at `s`, with counters of Count's width
   for the scan. */
template <typename Count, typename Unit>
Choice count(const Unit *s, uint64_t length, Poll *poll)
{
    if (length < kIndexFrom)
        return Choice{uint64_t(complexity<Count>(s, Count(length), poll)), Path::scan};
    const int64_t until = detail::now_ns() + int64_t(kBudgetNs * double(length));
    detail::Budget b = {{detail::spend_budget, kBudgetWork, 0, 0, 0}, poll, until, false};
    const uint64_t scanned = uint64_t(complexity<Count>(s, Count(length), &b.poll));
    if (scanned != 0 || !b.spent)
        return Choice{scanned, Path::scan};
    const index::Count finished = finish(s, length, b.poll.next, b.poll.counted, poll);
    switch (finished.status) {
    case Status::counted:
        return Choice{finished.complexity, Path::index};
    case Status::stopped:
        return Choice{0, Path::index};
    case Status::no_memory:
        break;
    }
    return Choice{uint64_t(complexity<Count>(s, Count(length), poll)), Path::scan_again};
}

}  // namespace index
}  // namespace tarvek

#endif
