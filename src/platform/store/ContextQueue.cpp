/*
 * Runs work inline when the caller is already on the queue, and otherwise passes it to a wrapped
 * dispatch queue, private serial or main.
 */
#include "platform/store/ContextQueue.h"

#include "platform/foundation/DispatchQueue.h"

namespace platform {

void ContextQueue::sync(const Work& work) {
    // Queuing and waiting from the queue's own thread would deadlock: the running item would wait
    // for one queued behind it.
    if (isCurrent()) {
        work();
        return;
    }
    syncFromOtherThread(work);
}

namespace {

// A context queue over a dispatch queue: a private serial queue or the main run loop.
class DispatchContextQueue final : public ContextQueue {
public:
    explicit DispatchContextQueue(DispatchQueue q) : q_(std::move(q)) {}
    void async(Work work) override { q_.async(std::move(work)); }
    bool isCurrent() const override { return q_.isCurrent(); }

protected:
    void syncFromOtherThread(const Work& work) override { q_.sync(work); }

private:
    DispatchQueue q_;
};

}  // namespace

std::shared_ptr<ContextQueue> ContextQueue::makePrivate(std::string label) {
    return std::make_shared<DispatchContextQueue>(DispatchQueue::serial(std::move(label), QualityOfService::Default));
}

std::shared_ptr<ContextQueue> ContextQueue::main() {
    // Built once, even if threads race to the first call; later calls share the same object.
    static const auto q = std::make_shared<DispatchContextQueue>(DispatchQueue::main());
    return q;
}

}  // namespace platform
