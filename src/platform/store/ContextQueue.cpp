#include "platform/store/ContextQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform {

void ContextQueue::sync(const Work& work) {
    if (isCurrent()) {
        work();
        return;
    }
    syncFromOtherThread(work);
}

namespace {

// A serial queue on a thread of its own; replaced by the runtime's dispatch queues.
class ThreadQueue final : public ContextQueue {
public:
    ThreadQueue() : thread_([this] { loop(); }) {}
    ~ThreadQueue() override {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
        else thread_.join();
    }
    void async(Work work) override {
        {
            std::lock_guard<std::mutex> l(m_);
            q_.push_back(std::move(work));
        }
        cv_.notify_all();
    }
    bool isCurrent() const override { return std::this_thread::get_id() == thread_.get_id(); }

protected:
    void syncFromOtherThread(const Work& work) override {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        async([&] {
            work();
            std::lock_guard<std::mutex> l(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return done; });
    }

private:
    void loop() {
        for (;;) {
            Work w;
            {
                std::unique_lock<std::mutex> l(m_);
                cv_.wait(l, [&] { return stop_ || !q_.empty(); });
                if (q_.empty()) return;
                w = std::move(q_.front());
                q_.pop_front();
            }
            w();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Work> q_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

std::shared_ptr<ContextQueue> ContextQueue::makePrivate(std::string) { return std::make_shared<ThreadQueue>(); }

std::shared_ptr<ContextQueue> ContextQueue::main() { return nullptr; }

}  // namespace platform
