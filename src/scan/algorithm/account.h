/* The account that keeps the fast scan within the straight scan's time
   (trick 10).  Its unit is a unit compared by the straight scan.

   `earned` is what the straight scan has spent, at the least, on the
   components done: a component at w whose best match is best tries w
   starts, each compare at least one unit, one of them best + 1, so at
   least w + best.  `spent` is what the fast scan has spent beyond the
   exact measures on work that the straight scan does not do: a filter's
   set-up, its tables, its tests of starts, weighted by what each costs
   against a unit compared (tuning.h).  Work is done only while the
   account affords it, within kSlack of what was earned and kAllowance a
   call; where a filter does not pay, the component takes the straight
   loop (measure.h), which costs what the straight scan's own does, and
   earns back the slack until the filter may try again. */
#ifndef TARVEK_SCAN_ALGORITHM_ACCOUNT_H
#define TARVEK_SCAN_ALGORITHM_ACCOUNT_H

#include <stdint.h>

#include "../kernels.h"
#include "../tuning.h"

namespace tarvek {
namespace TARVEK_KERNEL {

struct Account {
    uint64_t earned, spent;

    // Whether `cost` more leaves the spending within its limit.
    bool affords(uint64_t cost) const
    {
        return spent + cost <= earned + earned / tuning::kSlack + tuning::kAllowance;
    }
    // Pays for work where the account affords it.
    bool pay(uint64_t cost)
    {
        if (!affords(cost))
            return false;
        spent += cost;
        return true;
    }
};

}  // namespace TARVEK_KERNEL
}  // namespace tarvek

#endif
