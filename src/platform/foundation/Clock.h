#pragma once
// The one source of time for timers, delays and time stamps.
//
// `Clock::current()` is the process-wide clock: a RealClock unless a test installed a
// VirtualClock (ScopedVirtualClock). Nothing in the runtime reads std::chrono clocks directly
// for scheduling, so a test can drive "after 15 s" by advancing the virtual clock.
//
// Threads: every method may be called from any thread. `schedule` hands its callback to the
// clock; the callback runs on the clock's timer thread (RealClock) or inside `advance()`
// (VirtualClock), must be quick and must not block: it only hands work on to a run loop or
// a dispatch queue.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;
    using WallTime = std::chrono::system_clock::time_point;
    using EntryId = std::uint64_t;

    virtual ~Clock() = default;

    // Monotonic time for intervals and deadlines.
    virtual TimePoint now() const = 0;
    // Calendar time for time stamps; moves with `now()` on a virtual clock.
    virtual WallTime wallNow() const = 0;

    // Calls `fire` once `due` has come. A callback whose time has already come is called at
    // once on the calling thread, so that it keeps its order relative to work posted right
    // after it. Entries due at the same time fire in the order they were scheduled.
    virtual EntryId schedule(TimePoint due, std::function<void()> fire) = 0;
    // Returns false when the entry has already fired or was cancelled.
    virtual bool cancel(EntryId id) = 0;

    virtual bool isVirtual() const { return false; }

    static std::shared_ptr<Clock> current();
    // Installs a clock for the whole process and returns the previous one.
    static std::shared_ptr<Clock> setCurrent(std::shared_ptr<Clock> clock);
    // Shorthands for current()->now() and current()->wallNow().
    static TimePoint monotonicNow();
    static WallTime wallClockNow();
};

// Seconds as a double, for code that speaks in NSTimeInterval-like seconds.
inline Clock::Duration seconds(double s) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(s));
}

class RealClock final : public Clock {
public:
    RealClock();
    ~RealClock() override;
    TimePoint now() const override;
    WallTime wallNow() const override;
    EntryId schedule(TimePoint due, std::function<void()> fire) override;
    bool cancel(EntryId id) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A clock that moves only when told. `advance` runs every entry that becomes due, one at a
// time in due order (ties in scheduling order); after each one it lets the system settle:
// the main run loop is run until idle and the dispatch queues until quiet, so that the work
// a due entry started (and any zero-delay work that work posted) is done before the next
// entry fires. Call `advance` on the main thread (the test's thread).
class VirtualClock final : public Clock {
public:
    // The calendar time the clock starts at: 2026-01-01 12:00:00 UTC.
    static WallTime defaultWallStart();

    explicit VirtualClock(WallTime wallStart = defaultWallStart());
    ~VirtualClock() override;

    TimePoint now() const override;
    WallTime wallNow() const override;
    EntryId schedule(TimePoint due, std::function<void()> fire) override;
    bool cancel(EntryId id) override;
    bool isVirtual() const override { return true; }

    void advance(Duration d);
    void advanceMs(long long ms) { advance(std::chrono::milliseconds(ms)); }
    // Advances to the next due entry (if any) and runs it; returns false when none is pending.
    bool advanceToNext();
    std::size_t pendingCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Installs a fresh VirtualClock for the lifetime of the object (tests).
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(Clock::WallTime wallStart = VirtualClock::defaultWallStart());
    ~ScopedVirtualClock();
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;

    VirtualClock& clock() { return *clock_; }
    VirtualClock* operator->() { return clock_.get(); }
    void advance(Clock::Duration d) { clock_->advance(d); }

private:
    std::shared_ptr<VirtualClock> clock_;
    std::shared_ptr<Clock> previous_;
};

}  // namespace platform
