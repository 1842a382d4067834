#pragma once
// Process-wide basics every other core file uses: the per-thread state with its error code,
// the handle counter, the library clock, the wake-up event and an owner-aware recursive lock.
// Any thread may call these.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tonal {

struct Device;

struct ThreadState {
    int32_t error = 0;
    Device* device = nullptr;
    uint32_t activity = 0;  // 0 none, 1 update thread or worker, 2 synchronous fill, 3 render
    uint32_t cachedSlot = 0;
    uint32_t playlistDepth = 0;
    uint32_t netTimeoutMs = 0;
    uint32_t netReadTimeoutMs = 0;
};

ThreadState& threadState();
inline void setError(int32_t code) { threadState().error = code; }

// Sets the error and returns the given result, so that failures read as one statement.
template <typename T>
inline T fail(int32_t code, T result) {
    setError(code);
    return result;
}
template <typename T>
inline T ok(T result) {
    setError(0);
    return result;
}

// Channel, sync, DSP and effect handles carry the top bit; plug-in handles do not.
uint32_t nextCounterValue();
inline uint32_t nextMarkedHandle() { return nextCounterValue() | 0x80000000u; }
void setCounterForTesting(uint32_t value);

// Library time in seconds: the monotonic clock, or a virtual clock that tests advance.
double now();
inline uint64_t nowMs() { return static_cast<uint64_t>(now() * 1000.0); }
void setManualClock(bool on);
bool manualClock();
void advanceManualClock(double seconds);

// The library's blocking waits that tests need to see: a thread sleeping until a time of the
// library's clock, and a stream creation waiting for its prebuffer. While a wait of a kind is in
// progress its count is above zero (TONALX_WaitsInProgress), so a test can tell that the library
// is parked on its virtual clock instead of sleeping real time to find out.
enum class WaitKind : uint32_t { LibraryTime = 0, Prebuffer = 1 };
class CountedWait {
public:
    explicit CountedWait(WaitKind kind);
    ~CountedWait();
    CountedWait(const CountedWait&) = delete;
    CountedWait& operator=(const CountedWait&) = delete;

private:
    WaitKind kind_;
};
uint32_t waitsInProgress(WaitKind kind);

// The library's wake-up object. Auto-reset wakes one waiter and clears itself; manual reset
// wakes all and stays signalled.
class Event {
public:
    explicit Event(bool manualReset) : manual_(manualReset) {}
    ~Event() { destroy(); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void signal();
    void reset();
    // 0 signalled, 1 timed out, -1 destroyed. ms < 0 waits without limit. Always real time.
    int wait(int64_t ms);
    void destroy();
    bool alive() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    int waiters_ = 0;
    bool alive_ = true;
    bool signalled_ = false;
    bool manual_;
};

// A recursive mutex that knows whether the calling thread holds it, so that a call nested
// inside a channel's own callbacks can tell where it stands.
class RecursiveLock {
public:
    void lock() {
        if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            ++depth_;
            return;
        }
        m_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        depth_ = 1;
    }
    bool try_lock() {
        if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
            ++depth_;
            return true;
        }
        if (!m_.try_lock()) return false;
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }
    void unlock() {
        if (--depth_ == 0) {
            owner_.store(std::thread::id(), std::memory_order_relaxed);
            m_.unlock();
        }
    }
    bool heldByMe() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    std::mutex m_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};

// Sleeps for ms of real time unless the library shuts down first; false when it did.
bool abortableSleepMs(int64_t ms);

}  // namespace tonal

namespace tonal {
// The process-wide shutdown event: created by the first TONAL_Init, destroyed by the last
// TONAL_Free, ending every abortable sleep.
void createShutdownEvent();
void destroyShutdownEvent();
bool shutdownEventExists();
}  // namespace tonal
