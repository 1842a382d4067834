#pragma once
// Timers on a run loop, timed by the current Clock.
//
// A scheduled timer is kept alive by its clock entry until it is invalidated or, for a
// one-shot timer, has fired; holding the returned pointer is only needed to invalidate it.
// A repeating timer fires at start + n * interval; on a real clock that fell behind, missed
// firings are skipped rather than run in a burst, and while one firing waits for its loop the
// next ones are dropped: a loop busier than the timer's rate runs it once per turn it gets, and
// work posted meanwhile does not queue behind a pile of firings. Invalidating releases the
// callback.
//
// Threads: create, invalidate and query from any thread. The callback runs on the run loop's
// thread; after `invalidate` returns, no callback starts (one already running finishes).

#include "platform/foundation/Clock.h"

#include <functional>
#include <memory>

namespace platform {

class RunLoop;

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Schedules on the main run loop; the first firing is `interval` from now.
    static std::shared_ptr<Timer> scheduled(Clock::Duration interval, bool repeats, Callback callback);
    static std::shared_ptr<Timer> scheduled(RunLoop& loop, Clock::Duration interval, bool repeats,
                                            Callback callback);

    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void invalidate();
    bool isValid() const;
    bool repeats() const { return repeats_; }
    Clock::Duration interval() const { return interval_; }
    // When the next firing is due (meaningless once invalid).
    Clock::TimePoint fireDate() const;
    // Runs the callback now on the calling thread without changing the schedule; a one-shot
    // timer is invalidated by it.
    void fire();

    struct Private;

private:
    Timer(RunLoop& loop, Clock::Duration interval, bool repeats, Callback callback);
    void arm(Clock::TimePoint due);
    void onDue(Clock::TimePoint due);
    void runCallback();

    RunLoop& loop_;
    const Clock::Duration interval_;
    const bool repeats_;
    std::unique_ptr<Private> p_;
};

}  // namespace platform
