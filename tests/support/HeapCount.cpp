// The heap measure of PeakHeap.h in a build without a sanitizer: the program's allocation
// functions are replaced by ones that pass every request on to the C library's allocator
// and, while a measure runs, count the bytes each block takes (the C library calls the
// replacements too, as do the libraries the program loads). A sanitizer build measures
// through the sanitizer's allocator instead, and this file is empty there.

#include "support/PeakHeap.h"

#ifndef TONARIC_TEST_SANITIZER_HEAP

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

// Constant-initialised: the first allocations come before any constructor runs.
std::atomic<bool> g_counting{false};
std::atomic<long long> g_current{0}, g_peak{0};

void counted(void* p) {
    if (!p || !g_counting.load(std::memory_order_relaxed)) return;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = g_current.fetch_add(size, std::memory_order_relaxed) + size;
    long long seen = g_peak.load(std::memory_order_relaxed);
    while (now > seen && !g_peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void uncounted(void* p) {
    if (!p || !g_counting.load(std::memory_order_relaxed)) return;
    g_current.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}

void* countedBlock(void* p) {
    counted(p);
    return p;
}

}  // namespace

namespace tonaric::test::heapcount {

void begin() {
    g_current.store(0);
    g_peak.store(0);
    g_counting.store(true);
}

long long end() {
    g_counting.store(false);
    return g_peak.load();
}

}  // namespace tonaric::test::heapcount

extern "C" {

void* malloc(std::size_t size) { return countedBlock(__libc_malloc(size)); }

void free(void* p) {
    uncounted(p);
    __libc_free(p);
}

void* calloc(std::size_t count, std::size_t size) { return countedBlock(__libc_calloc(count, size)); }

void* realloc(void* p, std::size_t size) {
    const long long before = p && g_counting.load(std::memory_order_relaxed) ? static_cast<long long>(malloc_usable_size(p)) : 0;
    void* moved = __libc_realloc(p, size);
    // a failed realloc leaves the block as it was; one to no size frees it
    if (moved || size == 0) {
        if (before) g_current.fetch_sub(before, std::memory_order_relaxed);
        counted(moved);
    }
    return moved;
}

void* memalign(std::size_t alignment, std::size_t size) { return countedBlock(__libc_memalign(alignment, size)); }

void* aligned_alloc(std::size_t alignment, std::size_t size) { return countedBlock(__libc_memalign(alignment, size)); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p && size != 0) return ENOMEM;
    *out = countedBlock(p);
    return 0;
}

void* valloc(std::size_t size) { return countedBlock(__libc_valloc(size)); }

void* pvalloc(std::size_t size) { return countedBlock(__libc_pvalloc(size)); }

}  // extern "C"

#endif  // TONARIC_TEST_SANITIZER_HEAP
