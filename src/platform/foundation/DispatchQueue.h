#pragma once
// Dispatch queues: serial and concurrent queues of work items on the shared WorkerPool, the
// main queue (the main run loop), run-after-delay on the current Clock, and groups.
//
// A DispatchQueue is a cheap, copyable handle; copies name the same queue. A serial queue
// runs one item at a time in submission order; a concurrent queue starts items in order and
// runs up to the pool's width at once; `barrierAsync` on a concurrent queue waits for the
// items before it and holds back the ones after it.
//
// Threads: every method may be called from any thread. `sync` blocks the caller until the
// item ran; calling it for a serial queue from that queue's own item deadlocks, as it would
// with any serial queue (it is checked and aborts instead).

#include "platform/foundation/Clock.h"
#include "platform/foundation/WorkerPool.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

class DispatchGroup;

namespace detail {
struct QueueImpl;
struct GroupImpl;
}  // namespace detail

class DispatchQueue {
public:
    using Work = std::function<void()>;

    static DispatchQueue serial(std::string label, QualityOfService qos = QualityOfService::Default);
    static DispatchQueue concurrent(std::string label,
                                    QualityOfService qos = QualityOfService::Default);
    // The main run loop as a queue.
    static DispatchQueue main();
    // The process-wide concurrent queue of a priority level.
    static DispatchQueue global(QualityOfService qos = QualityOfService::Default);
    // Label of the queue whose item runs on this thread: "main" on the main thread outside
    // any queue item, "" on other threads.
    static std::string currentLabel();

    void async(Work work) const;
    void async(const DispatchGroup& group, Work work) const;
    void sync(const Work& work) const;
    // Runs `work` on this queue once `delay` has passed on the current clock.
    void after(Clock::Duration delay, Work work) const;
    void barrierAsync(Work work) const;

    const std::string& label() const;
    bool isSerial() const;
    bool isMain() const;
    // True while one of this queue's items runs on the calling thread.
    bool isCurrent() const;

    bool operator==(const DispatchQueue& other) const { return impl_ == other.impl_; }
    bool operator!=(const DispatchQueue& other) const { return impl_ != other.impl_; }

private:
    explicit DispatchQueue(std::shared_ptr<detail::QueueImpl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<detail::QueueImpl> impl_;
};

// Tracks a set of work items; `notify` runs once the set becomes empty.
class DispatchGroup {
public:
    DispatchGroup();

    void enter() const;
    void leave() const;
    // Runs `work` on `queue` when no item is in the group: now if it is empty already,
    // otherwise once the last item leaves. Each notification runs once.
    void notify(const DispatchQueue& queue, DispatchQueue::Work work) const;
    // Waits until the group is empty or `timeout` of real time passed; true when empty.
    bool wait(Clock::Duration timeout = Clock::Duration::max()) const;

private:
    friend class DispatchQueue;
    std::shared_ptr<detail::GroupImpl> impl_;
};

}  // namespace platform
