/*
 * Implements the process-wide state: thread-local errors, the handle counter, a real or manual
 * clock, wait counts and events. Shutdown rests on one shared Event that sleepers wait on and
 * nobody signals; destroying it ends their sleep early. Sleepers copy the shared_ptr under the
 * mutex and wait without it, so shutdown can take the event away while they are still parked.
 */
#include "AudioLibrary/core/Runtime.h"

#include <chrono>
#include <memory>

namespace tonal {

ThreadState& threadState() {
    thread_local ThreadState state;
    return state;
}

namespace {
std::atomic<uint32_t> g_counter{0};
std::atomic<bool> g_manualClock{false};
std::atomic<int64_t> g_manualNs{0};
std::atomic<uint32_t> g_waits[2]{};

// Never destroyed: the exit-time terminator still uses them.
std::mutex& g_shutdownMutex = *new std::mutex();
std::shared_ptr<Event>& g_shutdown = *new std::shared_ptr<Event>();
}  // namespace

uint32_t nextCounterValue() { return g_counter.fetch_add(1) + 1; }
void setCounterForTesting(uint32_t value) { g_counter.store(value); }

double now() {
    if (g_manualClock.load(std::memory_order_acquire)) return static_cast<double>(g_manualNs.load()) * 1e-9;
    // The same timebase as the output units' host time stamps.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void setManualClock(bool on) {
    // Stored before the release below, so a thread that sees the manual clock on also sees this
    // start time.
    if (on) g_manualNs.store(static_cast<int64_t>(1e9));  // start at 1 s so that stamps are never 0
    g_manualClock.store(on, std::memory_order_release);
}
bool manualClock() { return g_manualClock.load(); }
// Adding 0.5 rounds to the nearest nanosecond instead of cutting off.
void advanceManualClock(double seconds) { g_manualNs.fetch_add(static_cast<int64_t>(seconds * 1e9 + 0.5)); }

CountedWait::CountedWait(WaitKind kind) : kind_(kind) { g_waits[static_cast<uint32_t>(kind)].fetch_add(1); }
CountedWait::~CountedWait() { g_waits[static_cast<uint32_t>(kind_)].fetch_sub(1); }
uint32_t waitsInProgress(WaitKind kind) { return g_waits[static_cast<uint32_t>(kind)].load(); }

void Event::signal() {
    std::lock_guard lk(m_);
    if (!alive_) return;
    signalled_ = true;
    if (manual_) cv_.notify_all();
    else cv_.notify_one();
}

void Event::reset() {
    std::lock_guard lk(m_);
    signalled_ = false;
}

int Event::wait(int64_t ms) {
    std::unique_lock lk(m_);
    if (!alive_) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    ++waiters_;
    int result = 0;
    // Loops because a condition variable can wake without cause; the deadline is fixed beforehand,
    // so such wakes do not lengthen the wait.
    while (alive_ && !signalled_) {
        if (ms < 0) {
            cv_.wait(lk);
        } else if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && !signalled_ && alive_) {
            result = 1;
            break;
        }
    }
    if (!alive_) result = -1;
    else if (result == 0 && !manual_) signalled_ = false;
    --waiters_;
    // Lets destroy() recheck the waiter count it is blocked on.
    if (!alive_) cv_.notify_all();
    return result;
}

void Event::destroy() {
    std::unique_lock lk(m_);
    alive_ = false;
    signalled_ = false;
    cv_.notify_all();
    // Holds destruction back until the last waiter has left, since waiters still use the mutex and
    // condition.
    cv_.wait(lk, [this] { return waiters_ == 0; });
}

bool Event::alive() const {
    std::lock_guard lk(m_);
    return alive_;
}

void createShutdownEvent() {
    std::lock_guard lk(g_shutdownMutex);
    g_shutdown = std::make_shared<Event>(true);
}

void destroyShutdownEvent() {
    std::shared_ptr<Event> e;
    {
        std::lock_guard lk(g_shutdownMutex);
        e = std::move(g_shutdown);
    }
    // Called outside the mutex, because it blocks until sleepers have gone.
    if (e) e->destroy();
}

bool shutdownEventExists() {
    std::lock_guard lk(g_shutdownMutex);
    return g_shutdown != nullptr;
}

bool abortableSleepMs(int64_t ms) {
    std::shared_ptr<Event> e;
    {
        std::lock_guard lk(g_shutdownMutex);
        e = g_shutdown;
    }
    if (!e) return false;
    // A full sleep is a timeout (1); a destroyed event gives -1 and so false.
    return e->wait(ms) == 1;
}

}  // namespace tonal

#include "AudioLibrary/tonal.h"

extern "C" int32_t TONAL_ErrorGetCode(void) { return tonal::threadState().error; }
extern "C" uint32_t TONAL_GetVersion(void) { return tonal::ok(TONAL_VERSION_WORD); }
