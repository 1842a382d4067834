#pragma once
// Whether a piece of work stays within a memory bound, measured the way the sanitizer builds
// allow: through the sanitizer allocator's hooks, the most heap the process held at once while
// the work ran, beyond what it held before (every thread counts, so the work should be the
// only thing running). Without a sanitizer the work runs in a child process under an
// address-space limit of the bound instead: there, going past it fails an allocation.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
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
#endif

namespace tonaric::test {

class PeakHeap {
public:
    struct Result {
        bool ok = false;             // the work answered true and stayed within the bound
        long long peakBytes = -1;    // the most held at once (-1 when not measured)
    };

    // Whether the heap is measured here (a sanitizer build) rather than bounded in a child.
    static constexpr bool measured() {
#ifdef TONARIC_TEST_SANITIZER_HEAP
        return true;
#else
        return false;
#endif
    }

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
        return {answered && peak <= bound, peak};
#else
        const pid_t child = fork();
        if (child == 0) {
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = static_cast<rlim_t>(currentAddressSpace() + bound);
            setrlimit(RLIMIT_AS, &limit);
            _exit(work() ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) return {};
        return {WIFEXITED(status) && WEXITSTATUS(status) == 0, -1};
#endif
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
#else
    static long long currentAddressSpace() {
        long long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        return pages * sysconf(_SC_PAGESIZE);
    }
#endif
};

}  // namespace tonaric::test
