#pragma once
// An operation queue that tells a delegate about every operation it takes in and about how
// each one ended (finished, or ended with its cancelled flag set).
//
// Create it with std::make_shared: the end-of-operation report holds the queue weakly and
// reports nothing once the queue is gone.
//
// Threads: add operations and set the delegate from any thread. `operationQueueWillAddOperation`
// is called on the adding thread before the operation enters the queue; the end reports run
// on the thread that runs the operation's completion (a pool thread, usually).

#include "platform/foundation/Error.h"
#include "platform/foundation/OperationQueue.h"

#include <memory>
#include <mutex>
#include <vector>

namespace tonaric {

class KWXOperationQueue;

// Every member is optional: the defaults do nothing.
class KWXOperationQueueDelegate {
public:
    virtual ~KWXOperationQueueDelegate() = default;

    virtual void operationQueueWillAddOperation(KWXOperationQueue& queue,
                                                const std::shared_ptr<platform::Operation>& operation) {}
    // The operation ended without being cancelled. `errors` is empty.
    virtual void operationQueueOperationDidFinish(KWXOperationQueue& queue,
                                                  const std::shared_ptr<platform::Operation>& operation,
                                                  const std::vector<platform::Error>& errors) {}
    // The operation ended with its cancelled flag set. `errors` is empty.
    virtual void operationQueueOperationDidCancel(KWXOperationQueue& queue,
                                                  const std::shared_ptr<platform::Operation>& operation,
                                                  const std::vector<platform::Error>& errors) {}
};

class KWXOperationQueue : public platform::OperationQueue {
public:
    using platform::OperationQueue::OperationQueue;

    // Chains the end-of-operation report, tells the delegate, then queues the operation; the
    // report therefore runs after the completions chained before this call and before those
    // chained after it.
    void addOperation(const std::shared_ptr<platform::Operation>& operation) override;
    // Prepares each as addOperation does, in order, then queues them all at once; then, when
    // asked, waits for each in turn.
    void addOperations(const std::vector<std::shared_ptr<platform::Operation>>& operations,
                       bool waitUntilFinished) override;

    std::shared_ptr<KWXOperationQueueDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<KWXOperationQueueDelegate>& delegate);

private:
    // Chains the end-of-operation report and tells the delegate.
    void prepare(const std::shared_ptr<platform::Operation>& operation);
    mutable std::mutex delegateMutex_;
    std::weak_ptr<KWXOperationQueueDelegate> delegate_;
};

}  // namespace tonaric
