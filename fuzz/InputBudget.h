#pragma once
// What one input may cost a reader: the heap it holds at once (every thread counted, see
// support/PeakHeap.h) and the CPU time of the reading thread, each a base
// plus so much a byte of input. A reader that lets a few bytes take a gigabyte, or seconds, is
// a fault that the fuzzer's own limits (gigabytes of memory, many seconds an input) do not see:
// an input past its budget stops the run as a crash does, saying which budget it broke.
#include <time.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "support/PeakHeap.h"

namespace tonaric::fuzz {

struct InputBudget {
    long long heapBytes = 0;         // base
    long long heapBytesPerByte = 0;
    double cpuSeconds = 0;           // base; 0: no limit
    double cpuSecondsPerMegabyte = 0;
};

inline double inputBudgetThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Runs `read` over an input of `inputBytes`; `what` names the reading in the report.
inline void withinInputBudget(const char* what, std::size_t inputBytes, const InputBudget& budget,
                              const std::function<void()>& read) {
    const long long heapBound = budget.heapBytes + budget.heapBytesPerByte * static_cast<long long>(inputBytes);
    const double cpu0 = inputBudgetThreadCpuSeconds();
    const auto run = test::PeakHeap::within(heapBound, [&] {
        read();
        return true;
    });
    const double cpu = inputBudgetThreadCpuSeconds() - cpu0;
    const double cpuBound = budget.cpuSeconds + budget.cpuSecondsPerMegabyte * static_cast<double>(inputBytes) / (1 << 20);
    if (!run.ok) {
        std::fprintf(stderr, "%s of %zu bytes held %lld bytes of heap at once, more than its budget of %lld\n", what,
                     inputBytes, run.peakBytes, heapBound);
        std::abort();
    }
    if (budget.cpuSeconds > 0 && cpu > cpuBound) {
        std::fprintf(stderr, "%s of %zu bytes took %.2f s of CPU, more than its budget of %.2f s\n", what, inputBytes,
                     cpu, cpuBound);
        std::abort();
    }
}

}  // namespace tonaric::fuzz
