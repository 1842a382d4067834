#pragma once
// A run loop: a queue of work items that one thread runs in order.
//
// `RunLoop::main()` is the main run loop. It carries the user interface, observed state,
// timers and the main store context. Its thread is the one that runs it (`run`, `runUntil`,
// `runUntilIdle`); before anything has run it, the process's initial thread.
//
// Threads: `post`, `sync`, `stop`, `wake`, `isCurrent` and `pendingCount` may be called from
// any thread. `run`, `runUntil` and `runUntilIdle` are called on the thread that owns the
// loop; nested calls from inside a work item are allowed. `sync` from another thread blocks
// until the item has run, so it must not be called while the loop's thread waits for the
// caller. The caller, and the loop after answering it, spin for a moment before they sleep,
// so that requests handed over one after another do not wake a thread each time.
// `watchFileDescriptor` may be called from any thread; its callbacks run on the loop's thread,
// during `run`, `runUntil` or `runUntilIdle` like any posted item.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/foundation/ObserverToken.h"

namespace platform {

namespace detail {
class FdWatcher;
}

class RunLoop {
public:
    using Work = std::function<void()>;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    static RunLoop& main();
    // True on the main run loop's thread.
    static bool isMainThread();

    // Queues `work` to run on the loop's next turn, after everything posted before it.
    void post(Work work);
    // Runs `work` on the loop's thread and returns after it ran: inline when already there.
    void sync(const Work& work);
    template <class F>
    auto syncResult(F&& f) -> std::invoke_result_t<F&>;

    bool isCurrent() const;
    std::size_t pendingCount() const;

    // Runs work items until `stop` is called.
    void run();
    // Makes the innermost `run` return after the current item.
    void stop();
    // Runs work items until `done()` holds, checking it before each item, after each wake
    // and every millisecond while idle (for conditions other threads change).
    // Returns false when `timeout` of real time passed first (a safety net against hangs;
    // virtual time does not move here).
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Runs until this loop has nothing left to do and the dispatch queues are quiet.
    bool runUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Runs the items that are queued now and returns; items posted meanwhile wait.
    std::size_t runPending();
    // Wakes a waiting `runUntil` so that it checks its condition again.
    void wake();

    // What a watched file descriptor reports (a bit set).
    enum FdEvent : unsigned { kFdReadable = 1, kFdHangUp = 2, kFdError = 4, kFdNotOpen = 8, kFdWritable = 16 };
    using FdCallback = std::function<void(unsigned events)>;
    // Calls `callback` on the loop's thread whenever `fd` has data to read, was hung up on or
    // failed. It is level-triggered: the call comes again on a later turn while data stays
    // unread, but never before the previous call returned. A descriptor that is not open
    // (closed under the watch) is reported once with kFdNotOpen, and the watch ends.
    // The watch ends when the token is reset; the descriptor stays the caller's to close.
    // A watch does not count as pending work for `runUntilIdle`. `interest` kFdWritable (alone
    // or with kFdReadable) also calls while the descriptor can take more data.
    ObserverToken watchFileDescriptor(int fd, FdCallback callback, unsigned interest = kFdReadable);

private:
    void becomeOwner();
    std::shared_ptr<detail::FdWatcher> fdWatcher();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

template <class F>
auto RunLoop::syncResult(F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        sync([&f] { f(); });
    } else {
        std::optional<R> result;
        sync([&f, &result] { result.emplace(f()); });
        return std::move(*result);
    }
}

namespace detail {
// Called by VirtualClock::advance between due entries: lets the work a fired entry started
// run to its end (the main loop when called on its thread, and the dispatch queues).
void settleForClock();
}  // namespace detail

}  // namespace platform
