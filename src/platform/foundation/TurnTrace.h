#pragma once
// A record of what the main run loop spends its turns on, for finding the cause of a stall:
// while tracing is on, every item the main loop runs is timed and kept (the last few
// thousand) with the type of the work it ran and the time the main thread spent waiting for
// locks during it (and the lock it waited for longest). Off, it costs one relaxed load a turn
// and nothing at the locks that were free.
//
// Threads: `setEnabled`, `enabled` and `noteLockWait` from any thread (waits of threads other
// than the main loop's are not kept); `itemsSince` and `totalsByType` on the main loop's thread
// only.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace platform::turntrace {

using Clock = std::chrono::steady_clock;

void setEnabled(bool on);
bool enabled();

// True on the thread that runs the main loop.
bool onMainLoopThread();

// Time spent blocked on a lock by the calling thread (kept when it runs the main loop).
void noteLockWait(const char* lock, Clock::duration waited);

// A hold of a traced lock ended on the calling thread: long ones of threads other than the
// main loop's are kept with the stack that let go of the lock.
void noteHold(const char* lock, Clock::duration held);
// The longest holds kept so far, on stderr (addresses resolve with addr2line).
void printLongHolds();

// Takes `m` and, when it was held by another thread and tracing is on, notes the wait.
template <class Mutex>
void lock(Mutex& m, const char* name) {
    if (m.try_lock()) return;
    if (!enabled()) {
        m.lock();
        return;
    }
    const auto t0 = Clock::now();
    m.lock();
    noteLockWait(name, Clock::now() - t0);
}

// A lock guard over `turntrace::lock`.
template <class Mutex>
class Guard {
public:
    Guard(Mutex& m, const char* name) : m_(m) { turntrace::lock(m_, name); }
    ~Guard() { m_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    Mutex& m_;
};

struct Item {
    Clock::time_point start, end;
    std::string what;           // the type of the work item, readable
    double cpuMs = 0;           // the main thread's CPU time in the item
    double lockWaitMs = 0;      // all lock waits of the main thread during the item
    std::string longestLock;    // the lock it waited for longest in all
    double longestLockWaitMs = 0;  // its waits in all
};

// The items that ended after `since`, oldest first.
std::vector<Item> itemsSince(Clock::time_point since);

// The main loop's items since tracing was last turned on, by type of work: how many ran, their
// time and CPU time in all and the longest of them. Most CPU time first.
struct ItemTotal {
    std::string what;
    std::size_t count = 0;
    double ms = 0, cpuMs = 0, longestMs = 0, longestCpuMs = 0;
};
std::vector<ItemTotal> totalsByType();

// Used by the run loop around each item it runs (only on the main loop).
namespace detail {
struct ItemScope {
    explicit ItemScope(bool on);
    ~ItemScope();
    void setWhat(const std::type_info& type) { type_ = &type; }
    bool on_;
    const std::type_info* type_ = nullptr;
    Clock::time_point start_;
    double cpuStartMs_ = 0;
};
}  // namespace detail

}  // namespace platform::turntrace

namespace platform {

// A mutex whose waits show up in the turn trace under its name (set before it is shared).
// While tracing is on, the longest holds by threads other than the main loop's are kept with
// the holder's stack (see turntrace::printLongHolds).
//
// With `mainThreadFirst`, the main loop's thread does not queue behind other threads: while it
// waits for the lock, another thread that does not hold it already waits until the main thread
// has had it. Without that, workers that take the lock briefly but thousands of times in a
// row (an import reading through a context) take it again before the woken main thread runs,
// and the main loop waits for all of them.
template <class Mutex>
class TracedMutex {
public:
    void lock() {
        if (mainThreadFirst) {
            if (turntrace::onMainLoopThread()) {
                lockAsMainThread();
                return;
            }
            // A thread that holds the lock already goes on: the main thread waits for it.
            if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) letMainThreadGoFirst();
        }
        turntrace::lock(m_, name);
        held();
    }
    bool try_lock() {
        if (!m_.try_lock()) return false;
        held();
        return true;
    }
    void unlock() {
        if (--depth_ == 0) {
            owner_.store(std::thread::id(), std::memory_order_relaxed);
            if (traced_) {
                traced_ = false;
                turntrace::noteHold(name, turntrace::Clock::now() - since_);
            }
        }
        m_.unlock();
    }
    const char* name = "lock";
    bool traceHolds = false;  // keep long holds by other threads (a lock the main thread takes)
    bool mainThreadFirst = false;  // set before the mutex is shared
    // True while the main thread waits for the lock (with `mainThreadFirst`).
    bool mainThreadWaiting() const { return mainWaiting_.load() != 0; }

private:
    void lockAsMainThread() {
        if (m_.try_lock()) {
            held();
            return;
        }
        mainWaiting_.store(1);
        turntrace::lock(m_, name);
        mainWaiting_.store(0);
        mainWaiting_.notify_all();
        held();
    }
    void letMainThreadGoFirst() {
        while (mainWaiting_.load() != 0) mainWaiting_.wait(1);
    }
    void held() {
        if (depth_++ == 0) {
            owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
            if (traceHolds && turntrace::enabled()) {
                traced_ = true;
                since_ = turntrace::Clock::now();
            }
        }
    }
    Mutex m_;
    std::atomic<int> mainWaiting_{0};
    // Written under m_ by its holder; another thread only compares it with its own id.
    std::atomic<std::thread::id> owner_{};
    // Guarded by m_.
    int depth_ = 0;
    bool traced_ = false;
    turntrace::Clock::time_point since_;
};

}  // namespace platform
