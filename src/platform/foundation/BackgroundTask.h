#pragma once
// The app's background tasks: work that must be allowed to finish when the app leaves the
// foreground or is about to end, such as an asynchronous database save or the hand-over of
// downloads to background transfers. A phone grants such work extra time; here the program
// waits, before it exits, until the tasks that are running have ended.
//
// Threads: every method may be called from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

class BackgroundTasks {
public:
    using Identifier = std::uint64_t;
    static constexpr Identifier kInvalid = 0;

    static BackgroundTasks& shared();

    // Starts a task named for the log; its identifier ends it.
    Identifier begin(std::string name);
    // Ends the task; an unknown or already ended identifier is ignored.
    void end(Identifier task);

    std::size_t runningCount() const;
    std::vector<std::string> runningNames() const;
    // Calls `done` once every task running now has ended: at once, on this thread, when none
    // runs, else on the thread that ends the last of them (outside the tasks' lock).
    void whenRunningTasksEnd(std::function<void()> done);

private:
    struct Waiter {
        std::vector<Identifier> tasks;
        std::function<void()> done;
    };
    mutable std::mutex mutex_;
    Identifier next_ = 1;
    std::unordered_map<Identifier, std::string> running_;
    std::vector<Waiter> waiters_;
};

}  // namespace platform
