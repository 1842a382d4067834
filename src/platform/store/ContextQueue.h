#pragma once
// The queue a context runs its work on: a private serial queue, or the main run loop.
//
// Threads: every method may be called from any thread.

#include <functional>
#include <memory>
#include <string>

namespace platform {

class ContextQueue {
public:
    using Work = std::function<void()>;
    virtual ~ContextQueue() = default;

    // Runs `work` later on the queue, in submission order.
    virtual void async(Work work) = 0;
    // True while the calling thread runs an item of this queue (or, for the main queue, is
    // the main thread).
    virtual bool isCurrent() const = 0;
    // Runs `work` on the queue and waits for it; runs it at once when already on the queue.
    void sync(const Work& work);

    // A new private serial queue.
    static std::shared_ptr<ContextQueue> makePrivate(std::string label);
    // The main run loop.
    static std::shared_ptr<ContextQueue> main();

protected:
    virtual void syncFromOtherThread(const Work& work) = 0;
};

}  // namespace platform
