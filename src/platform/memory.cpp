#include "platform/memory.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr uintptr_t HUGE_PAGE = (uintptr_t)2 << 20;

// Only whole huge pages inside the range: the advice applies to the pages it covers.
void advise_range(uintptr_t first, uintptr_t last) {
#ifdef MADV_HUGEPAGE
    const uintptr_t start = (first + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = last & ~(HUGE_PAGE - 1);
    if (end > start) madvise((void *)start, end - start, MADV_HUGEPAGE); // advice: refused, nothing changes
#else
    (void)first, (void)last;
#endif
}

} // namespace

void advise_huge_pages(void *data, size_t bytes) {
    if (bytes < 2 * HUGE_PAGE) return;
    advise_range((uintptr_t)data, (uintptr_t)data + bytes);
}

void reserve_heap_in_huge_pages() {
    // Blocks up to 32 MB (the most the allocator takes) come from the heap, which then keeps what is
    // freed: a freed block's pages serve the next one instead of being unmapped and faulted in again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    mallopt(M_TOP_PAD, 256 << 20);
    // One block kept for good takes the heap's small pages up to a huge-page boundary; asking for it
    // makes the heap grow by the reserve, and the advice then covers the new free top from that
    // boundary on. The block is a page short of the boundary and more than the free top a young heap
    // has, so that the allocator writes nothing beyond the boundary before the advice: a huge page
    // range written to first in small pages stays in small pages.
    static void *small_pages_kept;
    const uintptr_t before = (uintptr_t)sbrk(0);
    const uintptr_t boundary = (before + (1 << 20) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    small_pages_kept = malloc(boundary - before - 4096);
    const uintptr_t after = (uintptr_t)sbrk(0);
    if (small_pages_kept && after > boundary) advise_range(boundary, after);
}
