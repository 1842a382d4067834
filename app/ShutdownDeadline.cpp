/*
 * Runs a watch thread that ends the process unless `disarm` comes before the deadline; one mutex
 * guards the deadline and the done flag.
 */
#include "ShutdownDeadline.h"

#include <cstdlib>

namespace tonaric::program {

ShutdownDeadline::ShutdownDeadline(Clock::duration limit, std::function<void(Clock::duration)> lastWords)
    : limit_(limit), lastWords_(std::move(lastWords)) {}

ShutdownDeadline::~ShutdownDeadline() {
    disarm();
    if (thread_.joinable()) thread_.join();
}

void ShutdownDeadline::arm() {
    std::lock_guard lock(mutex_);
    if (armed_.load(std::memory_order_relaxed) || done_) return;
    deadline_ = Clock::now() + limit_;
    armed_.store(true, std::memory_order_release);
    thread_ = std::thread([this] { watch(); });
}

ShutdownDeadline::Clock::time_point ShutdownDeadline::finishBy() {
    // `arm` locks the same mutex, so it must return before the lock below is taken.
    arm();
    std::lock_guard lock(mutex_);
    return deadline_ - kExitReserve;
}

void ShutdownDeadline::disarm() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
}

void ShutdownDeadline::watch() {
    std::unique_lock lock(mutex_);
    // The predicate also catches a `disarm` that came before this wait began.
    if (wake_.wait_until(lock, deadline_, [this] { return done_; })) return;
    // Counted from arming: with a limit of 1900 ms this is at least 1900 ms.
    const auto overrun = Clock::now() - (deadline_ - limit_);
    lock.unlock();
    if (lastWords_) lastWords_(overrun);
    // Not exit(): the destructors and handlers it runs would wait for the very threads that
    // are late.
    std::_Exit(0);
}

}  // namespace tonaric::program
