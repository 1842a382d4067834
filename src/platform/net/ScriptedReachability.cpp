/*
 * Keeps a table of host states set by hand and reports to a host's watchers when its state
 * changes. One recursive mutex guards the states and the watches and stays held while reports run,
 * so a report can ask status() on the same thread. Each watch remembers the state it last heard,
 * and both setters compare with that before reporting.
 */
#include "platform/net/ScriptedReachability.h"

namespace platform::net {

std::uint64_t ScriptedReachability::watch(const std::string& host, Report report) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::uint64_t id = nextId_++;
    NetworkStatus now = status(host);
    // Stored before the first report runs, so watchCount already counts it then.
    watches_[id] = Watch{host, report, now};
    report(now);  // the first report, as the system gives one soon after watching starts
    return id;
}

void ScriptedReachability::unwatch(std::uint64_t id) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    watches_.erase(id);
}

NetworkStatus ScriptedReachability::status(const std::string& host) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = statuses_.find(host);
    if (it != statuses_.end()) return it->second;
    return all_.value_or(NetworkStatus::NotReachable);
}

void ScriptedReachability::setStatus(const std::string& host, NetworkStatus status) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    statuses_[host] = status;
    notify(host);
}

void ScriptedReachability::setAllStatuses(NetworkStatus status) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Single states are dropped, or status() would find them before the common one; a later
    // setStatus overrides it again for its host.
    statuses_.clear();
    all_ = status;
    for (auto& [id, w] : watches_) {
        if (w.last == status) continue;
        w.last = status;
        w.report(status);
    }
}

std::size_t ScriptedReachability::watchCount(const std::string& host) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::size_t n = 0;
    for (auto& [id, w] : watches_) n += w.host == host;
    return n;
}

void ScriptedReachability::notify(const std::string& host) {
    NetworkStatus now = status(host);
    for (auto& [id, w] : watches_) {
        if (w.host != host || w.last == now) continue;
        w.last = now;
        w.report(now);
    }
}

}  // namespace platform::net
