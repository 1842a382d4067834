#pragma once
// A condition variable, used with a std::mutex like std::condition_variable, whose notify
// never waits for another thread. The C library's condition variable can make a signalling
// thread wait until threads woken by an earlier signal have run again; on a busy machine the
// main thread, handing work to the pool or arming a timer, then sleeps for as long as those
// threads wait for a CPU (seen: 120 ms). Here a notify bumps a counter and wakes sleepers
// with one futex call; waiters sleep on the counter's value.
//
// As with any condition variable, wake-ups can be spurious: wait with a predicate.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class FutexCondition {
public:
    FutexCondition() = default;
    FutexCondition(const FutexCondition&) = delete;
    FutexCondition& operator=(const FutexCondition&) = delete;

    void notify_one() noexcept { notify(1); }
    void notify_all() noexcept { notify(kAll); }

    void wait(std::unique_lock<std::mutex>& lock) { sleep(lock, -1); }
    template <class Predicate>
    void wait(std::unique_lock<std::mutex>& lock, Predicate done) {
        while (!done()) wait(lock);
    }

    template <class Clock, class Duration>
    std::cv_status wait_until(std::unique_lock<std::mutex>& lock, const std::chrono::time_point<Clock, Duration>& until) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count();
        if (left <= 0) return std::cv_status::timeout;
        sleep(lock, left);
        return Clock::now() >= until ? std::cv_status::timeout : std::cv_status::no_timeout;
    }
    template <class Clock, class Duration, class Predicate>
    bool wait_until(std::unique_lock<std::mutex>& lock, const std::chrono::time_point<Clock, Duration>& until,
                    Predicate done) {
        while (!done())
            if (wait_until(lock, until) == std::cv_status::timeout) return done();
        return true;
    }
    template <class Rep, class Period, class Predicate>
    bool wait_for(std::unique_lock<std::mutex>& lock, const std::chrono::duration<Rep, Period>& time, Predicate done) {
        return wait_until(lock, std::chrono::steady_clock::now() + time, std::move(done));
    }

private:
    static constexpr int kAll = 0x7fffffff;
    void notify(int count) noexcept;
    // Leaves `lock` while asleep; `nanoseconds` < 0: no time limit.
    void sleep(std::unique_lock<std::mutex>& lock, long long nanoseconds);

    std::atomic<std::uint32_t> sequence_{0};
    std::atomic<int> sleepers_{0};
};

}  // namespace platform
