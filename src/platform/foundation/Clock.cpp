/*
 * Keeps callbacks in a table ordered by due time and runs them from a timer thread or from calls
 * to advance. The table has no lock of its own: each clock guards its table with a mutex and
 * releases it before calling a callback. A callback already due when scheduled runs at once on the
 * caller's thread and yields identifier 0, which the table does not hand out. The process-wide
 * clock sits in one slot behind a separate mutex, and readers take a shared reference, so
 * replacing it leaves a clock in use alive.
 */
#include "platform/foundation/Clock.h"

#include "platform/foundation/FutexCondition.h"
#include "platform/foundation/RunLoop.h"

#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

// Entries ordered by (due, sequence): same-time entries keep their scheduling order.
using EntryKey = std::pair<Clock::TimePoint, Clock::EntryId>;

// Two views of the same entries: byTime gives the firing order, dueOf finds an entry's key from
// its identifier. Both must change together, since remove uses the node in byTime without checking
// that it exists. Entries (5 s, id 1), (5 s, id 2) and (3 s, id 3) fire in the order 3, 1, 2.
struct EntryTable {
    std::map<EntryKey, std::function<void()>> byTime;
    std::unordered_map<Clock::EntryId, Clock::TimePoint> dueOf;
    Clock::EntryId nextId = 1;

    Clock::EntryId add(Clock::TimePoint due, std::function<void()> fire) {
        Clock::EntryId id = nextId++;
        byTime.emplace(EntryKey{due, id}, std::move(fire));
        dueOf.emplace(id, due);
        return id;
    }
    bool remove(Clock::EntryId id, std::function<void()>* removed = nullptr) {
        auto it = dueOf.find(id);
        if (it == dueOf.end()) return false;
        auto node = byTime.find(EntryKey{it->second, id});
        if (removed) *removed = std::move(node->second);
        byTime.erase(node);
        dueOf.erase(it);
        return true;
    }
    // Removes and returns the earliest entry if it is due at or before `limit`.
    bool popDue(Clock::TimePoint limit, Clock::TimePoint* due, std::function<void()>* fire) {
        if (byTime.empty() || byTime.begin()->first.first > limit) return false;
        auto node = byTime.begin();
        *due = node->first.first;
        *fire = std::move(node->second);
        dueOf.erase(node->first.second);
        byTime.erase(node);
        return true;
    }
};

std::mutex& currentMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Clock>& currentSlot() {
    // Never destroyed: timers may still read the clock while the process exits.
    static auto* slot = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
    return *slot;
}

}  // namespace

std::shared_ptr<Clock> Clock::current() {
    std::lock_guard lock(currentMutex());
    return currentSlot();
}

std::shared_ptr<Clock> Clock::setCurrent(std::shared_ptr<Clock> clock) {
    // Null installs a fresh RealClock, so the slot is never empty and callers of current() need no
    // check.
    if (!clock) clock = std::make_shared<RealClock>();
    std::lock_guard lock(currentMutex());
    std::swap(currentSlot(), clock);
    return clock;
}

Clock::TimePoint Clock::monotonicNow() { return current()->now(); }
Clock::WallTime Clock::wallClockNow() { return current()->wallNow(); }

// ---- RealClock: one timer thread, started on first use ----

struct RealClock::Impl {
    std::mutex m;
    FutexCondition cv;  // notified by whoever arms a timer, often the main thread
    EntryTable table;
    bool stopping = false;
    std::thread thread;

    static TimePoint steadyNow() {
        return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
    }

    void loop() {
        std::unique_lock lock(m);
        while (!stopping) {
            TimePoint due;
            std::function<void()> fire;
            // Takes one due entry per round and reads the time again before the next; the thread
            // waits only when nothing is due. Any wake-up leads back here, so an earliest entry
            // that was cancelled costs just one idle wake-up.
            if (table.popDue(steadyNow(), &due, &fire)) {
                // Released for the call, since the callback may schedule or cancel on this clock,
                // which takes the same mutex.
                lock.unlock();
                fire();
                lock.lock();
                continue;
            }
            if (table.byTime.empty()) {
                cv.wait(lock);
            } else {
                // A copy: the wait reads the time again after waking, and the entry it
                // came from may be cancelled by another thread meanwhile.
                const TimePoint next = table.byTime.begin()->first.first;
                cv.wait_until(lock, next);
            }
        }
    }
};

RealClock::RealClock() : impl_(std::make_shared<Impl>()) {}

RealClock::~RealClock() {
    {
        std::lock_guard lock(impl_->m);
        // Set under the mutex, so the timer thread cannot read the old flag and then miss the
        // notification before it sleeps. Entries still pending are dropped without firing.
        impl_->stopping = true;
    }
    impl_->cv.notify_all();
    if (impl_->thread.joinable()) {
        if (impl_->thread.get_id() == std::this_thread::get_id()) {
            impl_->thread.detach();  // the last reference went away inside a fired callback
        } else {
            impl_->thread.join();
        }
    }
}

Clock::TimePoint RealClock::now() const { return Impl::steadyNow(); }

Clock::WallTime RealClock::wallNow() const { return std::chrono::system_clock::now(); }

Clock::EntryId RealClock::schedule(TimePoint due, std::function<void()> fire) {
    if (due <= now()) {
        fire();
        return 0;
    }
    std::unique_lock lock(impl_->m);
    // The timer thread sleeps until the earliest entry: only a new earliest one must wake it.
    const bool earliest = impl_->table.byTime.empty() || due < impl_->table.byTime.begin()->first.first;
    EntryId id = impl_->table.add(due, std::move(fire));
    if (!impl_->thread.joinable()) {
        // The thread holds its own reference to Impl, so after a detach it can still lock the
        // mutex and read the flag when the RealClock is gone.
        impl_->thread = std::thread([impl = impl_] { impl->loop(); });
    }
    lock.unlock();
    // With the thread waiting for 10 s, an entry for 12 s sends no notification, while one for 4 s
    // does.
    if (earliest) impl_->cv.notify_all();
    return id;
}

bool RealClock::cancel(EntryId id) {
    std::function<void()> removed;  // destroyed outside the lock: it may own timers
    std::lock_guard lock(impl_->m);
    // False also when the timer thread has already taken the entry, whose callback may then still
    // be running.
    return impl_->table.remove(id, &removed);
}

// ---- VirtualClock ----

struct VirtualClock::Impl {
    mutable std::mutex m;
    EntryTable table;
    TimePoint now{std::chrono::hours(24)};
    TimePoint start{std::chrono::hours(24)};
    WallTime wallStart;
};

Clock::WallTime VirtualClock::defaultWallStart() {
    // 2026-01-01 12:00:00 UTC
    return WallTime(std::chrono::seconds(1767268800));
}

VirtualClock::VirtualClock(WallTime wallStart) : impl_(std::make_unique<Impl>()) {
    impl_->wallStart = wallStart;
}

VirtualClock::~VirtualClock() = default;

Clock::TimePoint VirtualClock::now() const {
    std::lock_guard lock(impl_->m);
    return impl_->now;
}

Clock::WallTime VirtualClock::wallNow() const {
    std::lock_guard lock(impl_->m);
    // Only the distance advanced counts: 90 s after a start at 12:00:00 this reads 12:01:30.
    return impl_->wallStart +
           std::chrono::duration_cast<WallTime::duration>(impl_->now - impl_->start);
}

Clock::EntryId VirtualClock::schedule(TimePoint due, std::function<void()> fire) {
    std::unique_lock lock(impl_->m);
    if (due <= impl_->now) {
        lock.unlock();
        fire();
        return 0;
    }
    return impl_->table.add(due, std::move(fire));
}

bool VirtualClock::cancel(EntryId id) {
    std::function<void()> removed;
    std::lock_guard lock(impl_->m);
    return impl_->table.remove(id, &removed);
}

std::size_t VirtualClock::pendingCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->table.byTime.size();
}

// Jumps from due time to due time, so a callback that reads now() sees its own due time. Advancing
// 10 s over an entry at 3 s that schedules another 4 s later fires them at 3 s and 7 s, then stops
// at 10 s. A negative distance counts as zero.
void VirtualClock::advance(Duration d) {
    if (d < Duration::zero()) d = Duration::zero();
    TimePoint target;
    {
        std::lock_guard lock(impl_->m);
        target = impl_->now + d;
    }
    // Work already queued runs at the old time, so timers it schedules count from there and can
    // still fire within this advance.
    detail::settleForClock();
    for (;;) {
        TimePoint due;
        std::function<void()> fire;
        {
            std::lock_guard lock(impl_->m);
            if (!impl_->table.popDue(target, &due, &fire)) {
                impl_->now = target;
                break;
            }
            impl_->now = due;
        }
        fire();
        // Drops what the callback captured before settling, so work posted by that destruction is
        // done in the same step.
        fire = nullptr;
        detail::settleForClock();
    }
    detail::settleForClock();
}

bool VirtualClock::advanceToNext() {
    TimePoint due;
    {
        std::lock_guard lock(impl_->m);
        if (impl_->table.byTime.empty()) return false;
        due = impl_->table.byTime.begin()->first.first;
    }
    // Other entries due by that time fire too, not just the first. The mutex is free again here,
    // as now() and advance both lock it.
    advance(due - now());
    return true;
}

ScopedVirtualClock::ScopedVirtualClock(Clock::WallTime wallStart)
    : clock_(std::make_shared<VirtualClock>(wallStart)), previous_(Clock::setCurrent(clock_)) {}

// Puts back the clock found at construction, so nested scopes must end in reverse order.
ScopedVirtualClock::~ScopedVirtualClock() { Clock::setCurrent(previous_); }

}  // namespace platform
