#pragma once
// A gate that test work items pass through only once the test opens it; the test can wait
// until a number of items are waiting at it.

#include <condition_variable>
#include <mutex>

namespace foundationtest {

struct PassGate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    void pass() {
        std::unique_lock lock(m);
        ++waiting;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
    }
    void waitForWaiters(int n) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return waiting >= n; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

}  // namespace foundationtest
