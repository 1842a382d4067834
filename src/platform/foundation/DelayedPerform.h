#pragma once
// Delayed calls remembered per target, so that a later call can take back the pending ones:
// the run-loop form of "perform after a delay" and "cancel previous perform requests".
//
// A target is any object identity; a selector is a name that lets one target keep several
// kinds of pending calls apart. The shared_ptr form keeps the target alive until the call
// has run or was cancelled; the raw form leaves lifetime to the caller (capture a weak_ptr).
//
// Threads: schedule and cancel from any thread; the call runs on the given run loop (the
// main one by default). After a cancel returns, none of the cancelled calls starts.

#include "platform/foundation/Clock.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class RunLoop;

void performAfterDelay(const void* target, std::string selector, Clock::Duration delay,
                       std::function<void()> work);
void performAfterDelay(RunLoop& loop, const void* target, std::string selector,
                       Clock::Duration delay, std::function<void()> work);

template <class T>
void performAfterDelay(const std::shared_ptr<T>& target, std::string selector, Clock::Duration delay,
                       std::function<void(T&)> work) {
    performAfterDelay(target.get(), std::move(selector), delay,
                      [target, work = std::move(work)] { work(*target); });
}

// Cancels every pending call of the target, or only those with the selector.
void cancelPreviousPerformRequests(const void* target);
void cancelPreviousPerformRequests(const void* target, std::string_view selector);
// Pending calls of the target (for tests and diagnostics).
std::size_t pendingPerformRequests(const void* target);

}  // namespace platform
