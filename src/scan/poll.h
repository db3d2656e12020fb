/* How a caller stops a long count: the count asks the caller's `stop`
   every so much work, and gives up when it answers true, returning 0,
   which no count is.  The count itself calls nothing else; what `stop`
   does (look at a clock, take a lock, ask for signals) is the caller's.
   A null poll is never asked. */
#ifndef TARVEK_SCAN_POLL_H
#define TARVEK_SCAN_POLL_H

#include <stdint.h>

namespace tarvek {

struct Poll {
    bool (*stop)(Poll *self);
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

    explicit PollClock(Poll *p) : poll(p), left(kPollWork) {}
    bool spend(uint64_t work)
    {
        if (work < left) {
            left -= work;
            return false;
        }
        left = kPollWork;
        return poll != nullptr && poll->stop(poll);
    }
};

}  // namespace tarvek

#endif
