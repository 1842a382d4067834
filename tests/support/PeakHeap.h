#pragma once
// Whether a piece of work stays within a memory bound: the most heap the process held at once
// while the work ran, beyond what it held before (every thread counts, so the work should be
// the only thing running). Measured through the sanitizer allocator's hooks in the sanitizer
// builds, and through the allocation functions of HeapCount.cpp (linked with the test main)
// in the others; the work runs in this process either way, so what it leaves is there after.

#include <atomic>
#include <cstddef>
#include <functional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TONARIC_TEST_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TONARIC_TEST_SANITIZER_HEAP 1
#endif
#endif

#ifdef TONARIC_TEST_SANITIZER_HEAP
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* p);
#else
namespace tonaric::test::heapcount {
// Starts counting from zero; ends and gives the most counted at once (HeapCount.cpp).
void begin();
long long end();
}  // namespace tonaric::test::heapcount
#endif

namespace tonaric::test {

class PeakHeap {
public:
    struct Result {
        bool ok = false;             // the work answered true and stayed within the bound
        long long peakBytes = 0;     // the most held at once
    };

    // Runs `work` (true: it did what it should) and says whether it stayed within `bound` bytes.
    static Result within(long long bound, const std::function<bool()>& work) {
#ifdef TONARIC_TEST_SANITIZER_HEAP
        state().install();
        state().current.store(0);
        state().peak.store(0);
        state().counting.store(true);
        const bool answered = work();
        state().counting.store(false);
        const long long peak = state().peak.load();
#else
        heapcount::begin();
        const bool answered = work();
        const long long peak = heapcount::end();
#endif
        return {answered && peak <= bound, peak};
    }

private:
#ifdef TONARIC_TEST_SANITIZER_HEAP
    struct State {
        std::atomic<bool> counting{false};
        std::atomic<long long> current{0}, peak{0};
        std::atomic<bool> installed{false};
        void install() {
            if (!installed.exchange(true)) __sanitizer_install_malloc_and_free_hooks(&allocated, &freed);
        }
    };
    static State& state() {
        static State s;
        return s;
    }
    static void allocated(const volatile void*, std::size_t size) {
        State& s = state();
        if (!s.counting.load(std::memory_order_relaxed)) return;
        const long long now = s.current.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
        long long seen = s.peak.load();
        while (now > seen && !s.peak.compare_exchange_weak(seen, now)) {
        }
    }
    static void freed(const volatile void* p) {
        State& s = state();
        if (!s.counting.load(std::memory_order_relaxed) || !p) return;
        s.current.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(p)));
    }
#endif
};

}  // namespace tonaric::test
