#pragma once
// Internal: one registered callback shared by the notification centre and observation.
// `invoke` and `cancel` exclude each other, except on the thread that is inside the callback,
// so that once `cancel` returns the callback neither runs nor will run.

#include <functional>
#include <mutex>
#include <utility>

namespace platform::detail {

template <class... Args>
class Subscriber {
public:
    explicit Subscriber(std::function<void(Args...)> fn) : fn_(std::move(fn)) {}

    void invoke(Args... args) {
        std::lock_guard lock(m_);
        if (cancelled_) return;
        fn_(args...);
    }
    void cancel() {
        std::lock_guard lock(m_);
        cancelled_ = true;
    }
    bool isCancelled() {
        std::lock_guard lock(m_);
        return cancelled_;
    }

private:
    std::recursive_mutex m_;
    bool cancelled_ = false;
    std::function<void(Args...)> fn_;
};

}  // namespace platform::detail
