#pragma once
// A notification centre with string names. Observers register for a name (or every name)
// and optionally for one sending object, and stay registered while their token lives.
//
// Threads: any thread may register, post or drop a token. A notification is delivered
// synchronously on the posting thread, to the observers registered when it was posted, in
// registration order. Receivers that touch main-thread state move there themselves.

#include "platform/foundation/ObserverToken.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Value;

struct Notification {
    std::string name;
    // The sending object, compared by identity only.
    const void* object = nullptr;
    // A dictionary Value with the details, or null.
    std::shared_ptr<const Value> userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // An empty name observes every notification; a null object observes every sender.
    ObserverToken addObserver(std::string name, const void* object, Callback callback);
    ObserverToken addObserver(std::string name, Callback callback) {
        return addObserver(std::move(name), nullptr, std::move(callback));
    }

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr,
              std::shared_ptr<const Value> userInfo = nullptr);

    std::size_t observerCount() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform
