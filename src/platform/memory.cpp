#include "platform/memory.h"

#include <cstdint>
#include <sys/mman.h>

void advise_huge_pages(void *data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t HUGE_PAGE = (uintptr_t)2 << 20;
    if (bytes < 2 * HUGE_PAGE) return;
    // Only whole huge pages inside the block: the advice applies to the pages it covers.
    const uintptr_t start = ((uintptr_t)data + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = ((uintptr_t)data + bytes) & ~(HUGE_PAGE - 1);
    if (end > start) madvise((void *)start, end - start, MADV_HUGEPAGE); // advice: refused, nothing changes
#else
    (void)data, (void)bytes;
#endif
}
