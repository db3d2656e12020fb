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

#include <stdint.h>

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

/* The scan the module runs. */
template <typename Count>
Count complexity(const uint32_t *s, Count length)
{
    return straight_complexity(s, length);
}

}  // namespace tarvek

#endif
