#pragma once
// Pauses of the machine's CPUs themselves, for benchmarks whose figure is a wait on a busy or
// virtual machine: one thread per CPU the process may use, pinned there (real-time priority
// where allowed, so no thread of ours delays it), sleeps a millisecond at a time and notes
// each wake-up that came late. A late wake-up of such a thread means nothing ran on that
// CPU meanwhile: on a virtual machine, the host did not run that virtual CPU. A stall of the
// main loop that falls within a pause of the CPU its thread was on is the machine's, not the
// program's.

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace benchsupport {

class CpuPauseMeter {
public:
    using Clock = std::chrono::steady_clock;
    struct Pause {
        int cpu = -1;
        Clock::time_point start, end;
    };
    // A wake-up later than this counts as a pause of its CPU.
    static constexpr auto kNoted = std::chrono::milliseconds(2);
    static constexpr auto kTick = std::chrono::milliseconds(1);

    CpuPauseMeter() {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        pauses_.reserve(1 << 14);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) threads_.emplace_back([this, cpu] { watch(cpu); });
    }
    ~CpuPauseMeter() { finish(); }
    CpuPauseMeter(const CpuPauseMeter&) = delete;
    CpuPauseMeter& operator=(const CpuPauseMeter&) = delete;

    void finish() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

    // How much of [from, to] the CPU was paused (its pauses follow one another, never overlap).
    Clock::duration pausedWithin(int cpu, Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(m_);
        Clock::duration total{};
        for (const auto& p : pauses_) {
            if (p.cpu != cpu) continue;
            const auto overlap = std::min(to, p.end) - std::max(from, p.start);
            if (overlap > Clock::duration::zero()) total += overlap;
        }
        return total;
    }
    Clock::duration longestPause() const {
        std::lock_guard lock(m_);
        Clock::duration most{};
        for (const auto& p : pauses_) most = std::max(most, p.end - p.start);
        return most;
    }

private:
    void watch(int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) != 0) return;
        sched_param param{};
        param.sched_priority = 1;
        ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);  // best effort: needs the right
        while (!stop_.load()) {
            const auto asleep = Clock::now();
            std::this_thread::sleep_for(kTick);
            const auto woke = Clock::now();
            if (woke - asleep - kTick > kNoted) {
                std::lock_guard lock(m_);
                pauses_.push_back({cpu, asleep + kTick, woke});
            }
        }
    }

    std::atomic<bool> stop_{false};
    mutable std::mutex m_;
    std::vector<Pause> pauses_;
    std::vector<std::thread> threads_;
};

}  // namespace benchsupport
