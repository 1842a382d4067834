#include "platform/foundation/Allocator.h"

#include <malloc.h>

#include <cstdlib>

namespace platform {

void configureProcessAllocator() {
    // Only heaps made from now on are limited: hence before any thread allocates.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MXFAST, 0);
    // Blocks of 4 MiB and more (a large reply's text, an array of a folder's songs) are
    // mapped on their own and unmapped when freed, and freed space at the heap's end goes
    // back to the system past 8 MiB. Left to itself the C library raises both thresholds
    // after the first large block is freed (to 16 and 32 MiB after a 10 MB reply), so the
    // next large blocks come from the heap and their pages stay with the process after.
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
}

void mergeFreedSmallBlocks() {
    // A request above the allocator's small sizes and its per-thread cache (1 KiB) merges the
    // fast bins of the thread's heap before it is served.
    void* large = std::malloc(4096);
    // Kept from being optimised away with the call: its side effect is the point.
    asm volatile("" : : "r"(large) : "memory");
    std::free(large);
}

}  // namespace platform
