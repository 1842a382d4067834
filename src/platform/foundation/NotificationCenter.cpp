/*
 * Delivers each posted notification to the registrations whose filters match it. One mutex-guarded
 * vector holds the registrations; posting copies the matching subscribers out under the lock and
 * calls them after releasing it, so a callback may itself register, post or drop a token. Tokens
 * refer to the shared state weakly and remove their entry by id.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/Subscriber.h"

#include <mutex>
#include <vector>

namespace platform {

namespace {
using NotificationSubscriber = detail::Subscriber<const Notification&>;

struct Registration {
    std::uint64_t id;
    std::string name;
    const void* object;
    std::shared_ptr<NotificationSubscriber> subscriber;
};
}  // namespace

struct NotificationCenter::Impl {
    mutable std::mutex m;
    std::vector<Registration> registrations;
    std::uint64_t nextId = 1;

    // Takes the entry out under the lock but cancels after releasing it: cancel can wait for a
    // callback that itself needs `m`, so holding the lock here could deadlock.
    void remove(std::uint64_t id) {
        std::shared_ptr<NotificationSubscriber> subscriber;
        {
            std::lock_guard lock(m);
            for (auto it = registrations.begin(); it != registrations.end(); ++it) {
                if (it->id == id) {
                    subscriber = std::move(it->subscriber);
                    registrations.erase(it);
                    break;
                }
            }
        }
        // Waits for a delivery running on another thread; the callback is released here or
        // by the delivery that still holds it.
        if (subscriber) subscriber->cancel();
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: tokens held by other process-lifetime objects may outlive statics.
    static auto* center = new NotificationCenter();
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_shared<Impl>()) {}

NotificationCenter::~NotificationCenter() = default;

ObserverToken NotificationCenter::addObserver(std::string name, const void* object, Callback callback) {
    auto subscriber = std::make_shared<NotificationSubscriber>(std::move(callback));
    std::uint64_t id;
    {
        std::lock_guard lock(impl_->m);
        // Ids are not reused, so a token can only remove its own entry.
        id = impl_->nextId++;
        impl_->registrations.push_back(Registration{id, std::move(name), object, std::move(subscriber)});
    }
    // A token that outlives the centre finds the pointer expired and does nothing.
    return ObserverToken([weak = std::weak_ptr<Impl>(impl_), id] {
        if (auto impl = weak.lock()) impl->remove(id);
    });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<NotificationSubscriber>> targets;
    {
        std::lock_guard lock(impl_->m);
        for (const auto& r : impl_->registrations) {
            // Both filters must pass: {"x", null} takes "x" from every sender, {"", obj} takes
            // every name sent by obj.
            if (!r.name.empty() && r.name != notification.name) continue;
            if (r.object != nullptr && r.object != notification.object) continue;
            targets.push_back(r.subscriber);
        }
    }
    for (auto& s : targets) s->invoke(notification);
}

void NotificationCenter::post(std::string name, const void* object, std::shared_ptr<const Value> userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(impl_->m);
    return impl_->registrations.size();
}

}  // namespace platform
