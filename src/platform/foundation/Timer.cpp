#include "platform/foundation/Timer.h"

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <mutex>

namespace platform {

struct Timer::Private {
    mutable std::mutex m;
    bool valid = true;
    std::weak_ptr<Clock> clock;
    Clock::EntryId entry = 0;
    Clock::TimePoint due{};
    std::shared_ptr<Callback> callback;
    // A firing is posted to the loop and has not started yet.
    bool firingQueued = false;
};

namespace {
// A repeating timer faster than this would keep the clock busy for nothing.
constexpr Clock::Duration kMinRepeatInterval = std::chrono::microseconds(100);
}  // namespace

std::shared_ptr<Timer> Timer::scheduled(Clock::Duration interval, bool repeats, Callback callback) {
    return scheduled(RunLoop::main(), interval, repeats, std::move(callback));
}

std::shared_ptr<Timer> Timer::scheduled(RunLoop& loop, Clock::Duration interval, bool repeats,
                                        Callback callback) {
    if (interval < Clock::Duration::zero()) interval = Clock::Duration::zero();
    if (repeats) interval = std::max(interval, kMinRepeatInterval);
    std::shared_ptr<Timer> timer(new Timer(loop, interval, repeats, std::move(callback)));
    auto clock = Clock::current();
    timer->p_->clock = clock;
    timer->arm(clock->now() + interval);
    return timer;
}

Timer::Timer(RunLoop& loop, Clock::Duration interval, bool repeats, Callback callback)
    : loop_(loop), interval_(interval), repeats_(repeats), p_(std::make_unique<Private>()) {
    p_->callback = std::make_shared<Callback>(std::move(callback));
}

Timer::~Timer() = default;

void Timer::arm(Clock::TimePoint due) {
    auto clock = p_->clock.lock();
    if (!clock) return;
    {
        std::lock_guard lock(p_->m);
        if (!p_->valid) return;
        p_->due = due;
    }
    // The clock may call back at once (due now), so no lock is held here.
    Clock::EntryId id =
        clock->schedule(due, [self = shared_from_this(), due] { self->onDue(due); });
    std::unique_lock lock(p_->m);
    if (!p_->valid) {
        lock.unlock();
        clock->cancel(id);
        return;
    }
    if (id != 0) p_->entry = id;
}

void Timer::onDue(Clock::TimePoint due) {
    bool post;
    {
        std::lock_guard lock(p_->m);
        if (!p_->valid) return;
        p_->entry = 0;
        // A loop slower than the timer gets one firing at a time, not a growing queue of them
        // that everything posted later waits behind.
        post = !p_->firingQueued;
        p_->firingQueued = true;
    }
    if (post) loop_.post([self = shared_from_this()] { self->runCallback(); });
    if (!repeats_) return;
    auto clock = p_->clock.lock();
    if (!clock) return;
    Clock::TimePoint next = due + interval_;
    Clock::TimePoint now = clock->now();
    if (next <= now) next += ((now - next) / interval_ + 1) * interval_;
    arm(next);
}

void Timer::runCallback() {
    std::shared_ptr<Callback> callback;
    {
        std::lock_guard lock(p_->m);
        p_->firingQueued = false;
        if (!p_->valid) return;
        callback = p_->callback;
        if (!repeats_) {
            p_->valid = false;
            p_->callback.reset();
        }
    }
    if (callback && *callback) (*callback)(*this);
}

void Timer::invalidate() {
    auto keepAlive = weak_from_this().lock();  // the clock entry may hold the last reference
    Clock::EntryId id;
    std::shared_ptr<Callback> released;
    {
        std::lock_guard lock(p_->m);
        if (!p_->valid) return;
        p_->valid = false;
        id = p_->entry;
        p_->entry = 0;
        released = std::move(p_->callback);
    }
    if (id != 0) {
        if (auto clock = p_->clock.lock()) clock->cancel(id);
    }
}

bool Timer::isValid() const {
    std::lock_guard lock(p_->m);
    return p_->valid;
}

Clock::TimePoint Timer::fireDate() const {
    std::lock_guard lock(p_->m);
    return p_->due;
}

void Timer::fire() {
    std::shared_ptr<Callback> callback;
    {
        std::lock_guard lock(p_->m);
        if (!p_->valid) return;
        callback = p_->callback;
    }
    if (!repeats_) invalidate();
    if (callback && *callback) (*callback)(*this);
}

}  // namespace platform
