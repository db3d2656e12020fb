/* The suffix array of a sequence over an integer alphabet, by induced
   sorting (SA-IS: Nong, Zhang and Chan, "Linear Suffix Array Construction
   by Almost Pure Induced-Sorting", 2009), for the units of more than 256
   values that libdivsufsort's byte sort cannot take as they are.

   A suffix is S when it sorts before the suffix that follows it and L
   when after; the empty suffix past the end is S and sorts before all.  A
   leftmost S suffix (LMS) is an S suffix after an L one.  Once the LMS
   suffixes are in order, one pass up the array puts every L suffix in
   place from the suffix after it, and one pass down every S suffix; and
   the same two passes from the LMS positions in any order sort the LMS
   substrings (from one LMS position to the next), whose names make a
   string of at most half the length whose suffixes sort as the LMS
   suffixes do.  That string is sorted the same way, or at once where its
   names are all distinct.

   The end is not stored: the empty suffix is taken as its own bucket
   before the first, so the array holds the n suffixes of the sequence and
   nothing else.  The reduced string and its array share the caller's
   array (the string at its top, the array at its bottom); the types, a
   bit a suffix, and the buckets are allocated at each level. */
#ifndef TARVEK_INDEX_SAIS_H
#define TARVEK_INDEX_SAIS_H

#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "../scan/poll.h"
#include "index.h"
#include "memory.h"

namespace tarvek {
namespace index {
namespace detail {

template <typename Index> struct SuffixTypes {
    const uint64_t *bits;  // bit i set where suffix i is S

    bool s(Index i) const { return (bits[i >> 6] >> (i & 63)) & 1; }
    bool lms(Index i) const { return i > 0 && s(i) && !s(i - 1); }
};

/* The first slot of each bucket (heads) or the one past its last (ends),
   from the counts where they are kept, else counted again from the text. */
template <typename Char, typename Index>
void bucket_bounds(const Char *t, Index n, Index k, const Index *counts, Index *bounds, bool ends)
{
    if (counts != nullptr) {
        memcpy(bounds, counts, size_t(k) * sizeof(Index));
    }
    else {
        memset(bounds, 0, size_t(k) * sizeof(Index));
        for (Index i = 0; i < n; i++)
            bounds[t[i]] += 1;
    }
    Index sum = 0;
    for (Index c = 0; c < k; c++) {
        const Index count = bounds[c];
        sum += count;
        bounds[c] = ends ? sum : sum - count;
    }
}

/* From the LMS suffixes in the array, each at the end of its bucket, the
   L suffixes up the array, then the S suffixes down it. */
template <typename Char, typename Index>
void induce(const Char *t, Index *sa, Index n, Index k, SuffixTypes<Index> types, const Index *counts,
            Index *bounds)
{
    const Index empty = Index(-1);
    bucket_bounds(t, n, k, counts, bounds, false);
    // The suffix before the empty one is L, and first of its bucket.
    sa[bounds[t[n - 1]]++] = n - 1;
    for (Index i = 0; i < n; i++) {
        const Index j = sa[i];
        if (j != empty && j > 0 && !types.s(j - 1))
            sa[bounds[t[j - 1]]++] = j - 1;
    }
    bucket_bounds(t, n, k, counts, bounds, true);
    for (Index i = n; i-- > 0;) {
        const Index j = sa[i];
        if (j != empty && j > 0 && types.s(j - 1))
            sa[--bounds[t[j - 1]]] = j - 1;
    }
}

/* Whether the LMS substrings at a and b are equal: the same units and
   types up to and with the next LMS position.  The one that runs into
   the end holds the end, which no other does. */
template <typename Char, typename Index>
bool same_lms_substring(const Char *t, Index n, SuffixTypes<Index> types, Index a, Index b)
{
    for (Index d = 0;; d++) {
        if (a + d == n || b + d == n)
            return false;
        if (t[a + d] != t[b + d] || types.s(a + d) != types.s(b + d))
            return false;
        // Equal types here and one back: both are LMS or neither.
        if (d > 0 && types.lms(a + d))
            return true;
    }
}

/* Each suffix's type, a bit each in bits; false where they cannot be had. */
template <typename Char, typename Index>
bool classify(const Char *t, Index n, Block<uint64_t> &bits)
{
    if (!bits.allocate(uint64_t(n) / 64 + 1))
        return false;
    uint64_t *b = bits.get();
    memset(b, 0, (size_t(n) / 64 + 1) * sizeof(uint64_t));
    bool next_s = false;  // suffix n - 1 is L
    for (Index i = n - 1; i-- > 0;) {
        const bool is_s = t[i] < t[i + 1] || (t[i] == t[i + 1] && next_s);
        if (is_s)
            b[i >> 6] |= uint64_t(1) << (i & 63);
        next_s = is_s;
    }
    return true;
}

/* A level's buckets.  The counts are kept where they take at most a byte
   a unit; over more values they are counted again each time. */
template <typename Index> struct Buckets {
    Block<Index> counts, bounds;

    template <typename Char> bool take(const Char *t, Index n, Index k)
    {
        if (!bounds.allocate(k))
            return false;
        if (uint64_t(k) * sizeof(Index) > uint64_t(n))
            return true;
        if (!counts.allocate(k))
            return false;
        memset(counts.get(), 0, size_t(k) * sizeof(Index));
        for (Index i = 0; i < n; i++)
            counts[t[i]] += 1;
        return true;
    }
    void give_back()
    {
        bounds.release();
        counts.release();
    }
};

/* The LMS substrings in order: their positions at the ends of their
   buckets, in any order, then induced. */
template <typename Char, typename Index>
void sort_lms_substrings(const Char *t, Index *sa, Index n, Index k, SuffixTypes<Index> types, Buckets<Index> &b)
{
    std::fill(sa, sa + n, Index(-1));
    bucket_bounds(t, n, k, b.counts.get(), b.bounds.get(), true);
    for (Index i = 1; i < n; i++)
        if (types.lms(i))
            sa[--b.bounds[t[i]]] = i;
    induce(t, sa, n, k, types, b.counts.get(), b.bounds.get());
}

/* The sorted LMS positions to the bottom of the array, n1 of them, and
   their names in text order to its top, the reduced string; returns the
   number of names.  Positions are at least two apart, so pos / 2 gives
   each a slot of its own above the first n1. */
template <typename Char, typename Index>
Index name_lms_substrings(const Char *t, Index *sa, Index n, SuffixTypes<Index> types, Index &n1)
{
    const Index empty = Index(-1);
    n1 = 0;
    for (Index i = 0; i < n; i++)
        if (types.lms(sa[i]))
            sa[n1++] = sa[i];
    std::fill(sa + n1, sa + n, empty);
    Index names = 0, previous = empty;
    for (Index i = 0; i < n1; i++) {
        const Index pos = sa[i];
        if (previous == empty || !same_lms_substring(t, n, types, previous, pos)) {
            names += 1;
            previous = pos;
        }
        sa[n1 + pos / 2] = names - 1;
    }
    Index top = n;
    for (Index i = n; i-- > n1;)
        if (sa[i] != empty)
            sa[--top] = sa[i];
    return names;
}

/* From the reduced string's suffix array at the bottom of sa, the LMS
   suffixes in order, each to the end of its bucket, then all induced. */
template <typename Char, typename Index>
void place_lms_suffixes(const Char *t, Index *sa, Index n, Index k, Index n1, SuffixTypes<Index> types,
                        Buckets<Index> &b)
{
    const Index empty = Index(-1);
    Index *const reduced = sa + n - n1;
    Index top = n1;
    for (Index i = n; i-- > 1;)
        if (types.lms(i))
            reduced[--top] = i;
    for (Index i = 0; i < n1; i++)
        sa[i] = reduced[sa[i]];
    std::fill(sa + n1, sa + n, empty);
    bucket_bounds(t, n, k, b.counts.get(), b.bounds.get(), true);
    for (Index i = n1; i-- > 0;) {
        const Index pos = sa[i];
        sa[i] = empty;
        sa[--b.bounds[t[pos]]] = pos;
    }
    induce(t, sa, n, k, types, b.counts.get(), b.bounds.get());
}

/* Sorts the suffixes of t[0, n), every unit below k, into sa[0, n).
   Index is unsigned, with room for n and for all ones as the empty slot.
   Counted when sorted; otherwise nothing in sa is of use. */
template <typename Char, typename Index>
Status sais(const Char *t, Index *sa, Index n, Index k, PollClock &clock)
{
    if (n <= 1) {
        if (n == 1)
            sa[0] = 0;
        return Status::counted;
    }
    Block<uint64_t> bits;
    Buckets<Index> buckets;
    if (!classify(t, n, bits) || !buckets.take(t, n, k))
        return Status::no_memory;
    const SuffixTypes<Index> types = {bits.get()};
    if (clock.spend(n))
        return Status::stopped;

    sort_lms_substrings(t, sa, n, k, types, buckets);
    Index n1;
    const Index names = name_lms_substrings(t, sa, n, types, n1);
    if (clock.spend(3 * uint64_t(n)))
        return Status::stopped;

    // The reduced string's suffixes, in its own array at the bottom, or at
    // once where its names are all distinct; the buckets are given back
    // meanwhile and taken again after.
    Index *const reduced = sa + n - n1;
    buckets.give_back();
    if (names < n1) {
        const Status status = sais<Index, Index>(reduced, sa, n1, names, clock);
        if (status != Status::counted)
            return status;
    }
    else {
        for (Index i = 0; i < n1; i++)
            sa[reduced[i]] = i;
    }
    if (!buckets.take(t, n, k))
        return Status::no_memory;
    place_lms_suffixes(t, sa, n, k, n1, types, buckets);
    if (clock.spend(2 * uint64_t(n)))
        return Status::stopped;
    return Status::counted;
}

}  // namespace detail
}  // namespace index
}  // namespace tarvek

#endif
