#include "platform/foundation/Allocator.h"

#include <malloc.h>

#include <cstdlib>

namespace platform {

void configureProcessAllocator() {
    // Only heaps made from now on are limited: hence before any thread allocates.
    ::mallopt(M_ARENA_MAX, 1);
    ::mallopt(M_MXFAST, 0);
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
