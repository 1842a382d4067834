#pragma once
// Holds a fake server's answer (FakeReply::hold) until the test lets it go on. Share it with
// the reply through a shared_ptr: the server's connection thread may still be inside `wait`
// when the test ends.

#include <condition_variable>
#include <memory>
#include <mutex>

namespace testsupport {

class Gate {
public:
    void wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return open_; });
    }
    void release() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Opens the gate when it goes out of scope, so an answer held by it goes on however the test
// ends (the server cannot stop while a connection thread waits in `wait`).
struct ReleaseGateAtEnd {
    std::shared_ptr<Gate> gate;
    ~ReleaseGateAtEnd() { gate->release(); }
};

}  // namespace testsupport
