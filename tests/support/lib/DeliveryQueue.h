#pragma once
// Collects work that other threads hand to "the main thread" and runs it on the test's own
// thread when the test pumps it: a stand-in main loop for code that delivers results through
// a function.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace testsupport {

class DeliveryQueue {
public:
    // The delivery function to hand to the code under test.
    std::function<void(std::function<void()>)> deliverer() {
        return [this](std::function<void()> work) {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(work));
            ready_.notify_all();
        };
    }

    // Runs delivered work until `done` holds or `limit` passes (a safety net against hangs,
    // not a timer the test relies on). Returns whether `done` holds.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> work;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!ready_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return done();
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
        return true;
    }

    // Runs what has been delivered so far.
    void drain() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty()) return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace testsupport
