#pragma once
// The bound on the player's shutdown: armed when the user asks the player to end (the quit
// command, SIGINT, SIGTERM), it gives the shutdown until the deadline, and a shutdown still
// running then is ended where it stands, as a kill would end it: the database and the saved
// play queue stay whole, and the next start resumes from them. The steps of a shutdown that
// goes well ask `finishBy()` how long they may take, so that they leave the end to themselves.
//
// Threads: `arm` and `armed` from any thread (the signal thread, a control client's thread,
// the main thread); the rest on the main thread. The watch runs on a thread of its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tonaric::program {

class ShutdownDeadline {
public:
    using Clock = std::chrono::steady_clock;
    // `limit`: from arming to the end of the process; `lastWords` runs on the watch thread just
    // before it ends the process (it removes what a clean end removes, and says why).
    ShutdownDeadline(Clock::duration limit, std::function<void(Clock::duration overrun)> lastWords);
    ~ShutdownDeadline();
    ShutdownDeadline(const ShutdownDeadline&) = delete;
    ShutdownDeadline& operator=(const ShutdownDeadline&) = delete;

    // The first call starts the clock; later ones change nothing.
    void arm();
    bool armed() const { return armed_.load(std::memory_order_acquire); }
    // When the steps of the shutdown should be done: the deadline less what the end of the
    // process itself takes. Arms it when nothing did.
    Clock::time_point finishBy();
    // The watch ends without ending the process (the object goes).
    void disarm();

    // What the end of the process after the last step is given (destructors, the log's close).
    static constexpr auto kExitReserve = std::chrono::milliseconds(300);

private:
    void watch();

    const Clock::duration limit_;
    std::function<void(Clock::duration)> lastWords_;
    std::atomic<bool> armed_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    Clock::time_point deadline_{};
    bool done_ = false;
    std::thread thread_;
};

}  // namespace tonaric::program
