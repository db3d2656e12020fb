/* How a caller stops a long count: the count asks the caller's `stop`
   every so much work, and gives up when it answers true, returning 0,
   which no count is.  The count itself calls nothing else; what `stop`
   does (look at a clock, take a lock, ask for signals) is the caller's.
   A null poll is never asked.

   Before each question the fast scan's component loop writes where it
   stands, so that a caller that stops it can finish the count from there
   by other means (the Python 3 module's index): `next`, the start of the
   next component, and `counted`, the components counted before it; and
   every count's clock writes `spent`, its work so far.  A caller that only
   stops sets `stop` and leaves the rest 0. */
#ifndef TARVEK_SCAN_POLL_H
#define TARVEK_SCAN_POLL_H

#include <stdint.h>

namespace tarvek {

struct Poll {
    bool (*stop)(Poll *self);
    uint64_t every;    // the work between two questions; 0 for kPollWork
    uint64_t spent;    // the work spent before this question, by the clock
    uint64_t next;     // written by the fast scan before it asks
    uint64_t counted;  // likewise
};

/* The work between two questions, in units of about a unit compared or a
   start looked at: 2^20 is about a millisecond on today's processors at
   the slowest rate the scan spends it, and at the fastest a question per
   2^20 units costs nothing measurable. */
const uint64_t kPollWork = uint64_t(1) << 20;

/* A countdown of work: `spend` says when the caller's poll is due, and
   asks it.  True when the count must stop. */
struct PollClock {
    Poll *poll;
    uint64_t left;
    uint64_t spent;

    explicit PollClock(Poll *p) : poll(p), left(period(p)), spent(0) {}
    static uint64_t period(const Poll *p) { return p != nullptr && p->every != 0 ? p->every : kPollWork; }
    bool spend(uint64_t work)
    {
        spent += work;
        if (work < left) {
            left -= work;
            return false;
        }
        left = period(poll);
        if (poll == nullptr)
            return false;
        poll->spent = spent;
        return poll->stop(poll);
    }
    // The same for the fast scan's component loop, which tells the poll,
    // only when it asks, where the scan stands: the next component start
    // and the count so far.
    bool spend(uint64_t work, uint64_t next, uint64_t counted)
    {
        if (work < left) {
            spent += work;
            left -= work;
            return false;
        }
        if (poll != nullptr) {
            poll->next = next;
            poll->counted = counted;
        }
        return spend(work);
    }
};

}  // namespace tarvek

#endif
