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
    std::lock_guard lock(mutex_);
    running_.erase(task);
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
