/*
 * Keeps the registrations of hosts and listeners and turns backend reports into listener calls on
 * the main run loop. startListening gives the backend a closure that carries the registration's
 * token; the closure posts to the main loop, where deliver looks the token up and calls the
 * listener. The registrations have no lock, so starting, stopping and delivering must stay on the
 * main thread.
 */
#include "platform/net/Reachability.h"

#include "platform/foundation/RunLoop.h"
#include "platform/net/NetlinkReachability.h"

namespace platform::net {

const char* networkStatusWord(NetworkStatus status) {
    switch (status) {
        case NetworkStatus::NotReachable: return "nothing";
        case NetworkStatus::ReachableViaWiFi: return "WiFi";
        case NetworkStatus::ReachableViaWWAN: return "WWAN";
    }
    return "unknown";
}

Reachability::Reachability(std::shared_ptr<ReachabilityBackend> backend) : backend_(std::move(backend)) {}

// The flag falls before the watches end, so a report already posted to the main loop finds it
// false and never touches the dead hub.
Reachability::~Reachability() {
    *alive_ = false;
    for (auto& [token, r] : registrations_) backend_->unwatch(r.watchId);
}

std::shared_ptr<Reachability> Reachability::shared() {
    static std::shared_ptr<Reachability> hub = std::make_shared<Reachability>(std::make_shared<NetlinkReachability>());
    return hub;
}

void Reachability::startListening(const std::string& host, const std::weak_ptr<ReachabilityListener>& listener) {
    const ReachabilityListener* key = listener.lock().get();
    if (!key) return;
    for (auto& [token, r] : registrations_)
        if (r.key == key && r.host == host) return;
    std::uint64_t token = nextToken_++;
    // Entered before the watch starts, so that a report finds its token; watchId stays 0 until
    // watch returns.
    registrations_[token] = Registration{host, key, listener, 0};
    std::weak_ptr<bool> alive = alive_;
    Reachability* self = this;
    std::uint64_t id = backend_->watch(host, [alive, self, token](NetworkStatus status) {
        RunLoop::main().post([alive, self, token, status] {
            auto a = alive.lock();
            if (a && *a) self->deliver(token, status);
        });
    });
    auto it = registrations_.find(token);
    if (it != registrations_.end()) it->second.watchId = id;
}

void Reachability::stopListening(const std::string& host, const ReachabilityListener* listener) {
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
        if (it->second.key == listener && it->second.host == host) {
            std::uint64_t id = it->second.watchId;
            registrations_.erase(it);
            backend_->unwatch(id);
            return;
        }
    }
}

std::size_t Reachability::listeningCount(const ReachabilityListener* listener) const {
    std::size_t n = 0;
    for (auto& [token, r] : registrations_) n += r.key == listener;
    return n;
}

// Tokens are not reused, so a late report of a stopped registration finds nothing, even when the
// same listener has started on the same host again.
void Reachability::deliver(std::uint64_t token, NetworkStatus status) {
    auto it = registrations_.find(token);
    if (it == registrations_.end()) return;  // stopped meanwhile
    auto listener = it->second.listener.lock();
    if (!listener) return;
    listener->reachabilityChanged(ReachabilityRecord{it->second.host, status});
}

}  // namespace platform::net
