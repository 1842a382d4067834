/*
 * Tracks running tasks by number and holds callbacks until the tasks they wait for have ended. A
 * waiter takes a snapshot of the running identifiers, and each task that ends is struck from the
 * snapshots. One mutex guards both lists, and callbacks run after it is released.
 */
#include "platform/foundation/BackgroundTask.h"

namespace platform {

BackgroundTasks& BackgroundTasks::shared() {
    static BackgroundTasks* tasks = new BackgroundTasks();
    return *tasks;
}

BackgroundTasks::Identifier BackgroundTasks::begin(std::string name) {
    std::lock_guard lock(mutex_);
    const Identifier id = next_++;
    running_.emplace(id, std::move(name));
    return id;
}

void BackgroundTasks::end(Identifier task) {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        // A repeated or unknown end stops here, before the waiters are touched.
        if (running_.erase(task) == 0) return;
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            std::erase(it->tasks, task);
            if (it->tasks.empty()) {
                // Collected under the lock but called after it, so a callback may begin or end
                // tasks itself.
                ready.push_back(std::move(it->done));
                it = waiters_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& done : ready) done();
}

void BackgroundTasks::whenRunningTasksEnd(std::function<void()> done) {
    {
        std::lock_guard lock(mutex_);
        if (!running_.empty()) {
            Waiter waiter{{}, std::move(done)};
            // Tasks begun later are not in the list: with 1 and 2 running, a later 3 does not
            // delay this callback.
            for (const auto& [id, name] : running_) waiter.tasks.push_back(id);
            waiters_.push_back(std::move(waiter));
            return;
        }
    }
    done();
}

std::size_t BackgroundTasks::runningCount() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

std::vector<std::string> BackgroundTasks::runningNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [id, name] : running_) names.push_back(name);
    return names;
}

}  // namespace platform
