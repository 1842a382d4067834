#pragma once
// The registration of an observer (notification or key-path observation). The registration
// ends when the token is destroyed or reset; once that returns, the callback is not running
// on another thread and will not be called again. Dropping the token from inside its own
// callback is allowed.
//
// Threads: a token may be reset or destroyed on any thread.

#include <functional>
#include <utility>
#include <vector>

namespace platform {

class [[nodiscard]] ObserverToken {
public:
    ObserverToken() = default;
    explicit ObserverToken(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~ObserverToken() { reset(); }

    ObserverToken(ObserverToken&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    ObserverToken& operator=(ObserverToken&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void reset() {
        if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
    }
    bool isActive() const { return static_cast<bool>(cancel_); }
    explicit operator bool() const { return isActive(); }

private:
    std::function<void()> cancel_;
};

// Many tokens with one lifetime, e.g. everything an object observes.
class ObserverTokenBag {
public:
    void add(ObserverToken token) { tokens_.push_back(std::move(token)); }
    ObserverTokenBag& operator+=(ObserverToken token) {
        add(std::move(token));
        return *this;
    }
    void clear() { tokens_.clear(); }
    std::size_t size() const { return tokens_.size(); }

private:
    std::vector<ObserverToken> tokens_;
};

}  // namespace platform
