/* The index's memory: malloc and free, never the host's allocator, as the
   index runs without the interpreter lock.  A Block frees itself, so every
   path out of a function gives back what it took.

   The passes of the index go all over arrays of tens or hundreds of
   megabytes, where with pages of 4 KB nearly every access also misses the
   address translation: large blocks ask for huge pages where the system
   gives them on request, which halves to thirds the time of a random
   write over 80 MB to 800 MB. */
#ifndef TARVEK_INDEX_MEMORY_H
#define TARVEK_INDEX_MEMORY_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "index.h"

namespace tarvek {
namespace index {
namespace detail {

#if defined(TARVEK_INDEX_TESTING)
/* True when the test hook makes this allocation, or this sort, fail. */
inline bool fail_now()
{
    hooks::attempts += 1;
    if (hooks::fail_after < 0)
        return false;
    if (hooks::fail_after == 0)
        return true;
    hooks::fail_after -= 1;
    return false;
}
#endif

/* Huge pages for the whole 2 MB pages inside a large block. */
inline void ask_huge_pages(void *p, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const uintptr_t huge = uintptr_t(2) << 20;
    if (p == nullptr || bytes < 2 * huge)
        return;
    const uintptr_t first = (uintptr_t(p) + huge - 1) & ~(huge - 1);
    const uintptr_t last = (uintptr_t(p) + bytes) & ~(huge - 1);
    if (first < last)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

inline void *allocate(size_t bytes)
{
#if defined(TARVEK_INDEX_TESTING)
    if (fail_now())
        return nullptr;
    void *p = malloc(bytes);
    if (p != nullptr) {
        hooks::live += 1;
        hooks::bytes += bytes;
        if (hooks::peak_bytes < hooks::bytes)
            hooks::peak_bytes = hooks::bytes;
    }
#else
    void *p = malloc(bytes);
#endif
    ask_huge_pages(p, bytes);
    return p;
}

inline void release(void *p, size_t bytes)
{
#if defined(TARVEK_INDEX_TESTING)
    if (p != nullptr) {
        hooks::live -= 1;
        hooks::bytes -= bytes;
    }
#else
    (void)bytes;
#endif
    free(p);
}

/* An array of `count` items of T, uninitialised, owned until release() or
   the end of its scope. */
template <typename T> class Block {
public:
    Block() = default;
    ~Block() { release(); }
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    /* False where memory runs out, or the size does not fit a size_t. */
    bool allocate(uint64_t count)
    {
        release();
        if (count > uint64_t(SIZE_MAX) / sizeof(T))
            return false;
        const size_t bytes = size_t(count) * sizeof(T);
        data_ = static_cast<T *>(detail::allocate(bytes > 0 ? bytes : 1));
        bytes_ = data_ != nullptr ? bytes : 0;
        return data_ != nullptr;
    }

    void release()
    {
        detail::release(data_, bytes_);
        data_ = nullptr;
        bytes_ = 0;
    }

    T *get() const { return data_; }
    T &operator[](size_t i) const { return data_[i]; }

private:
    T *data_ = nullptr;
    size_t bytes_ = 0;
};

}  // namespace detail
}  // namespace index
}  // namespace tarvek

#endif
