#pragma once
// Runs operations on the WorkerPool: ready operations start in order of queue priority and
// then of addition, at most `maxConcurrentOperationCount` at once (an asynchronous operation
// counts until it finishes). A queue keeps running the operations it holds after its last
// owner dropped it, as the platform's queues do.
//
// Create queues with std::make_shared (subclasses rely on weak_from_this).
//
// Threads: every method may be called from any thread; the wait methods block the caller.

#include "platform/foundation/Operation.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    // No limit of its own: the pool's width bounds it.
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    explicit OperationQueue(std::string name = {});
    virtual ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // An operation that already is in a queue, is executing or has finished is not added.
    virtual void addOperation(const std::shared_ptr<Operation>& operation);
    // Adds them in order under one lock of the queue (not through `addOperation`: a subclass
    // that overrides it overrides this too); then, when asked, waits for each in turn.
    virtual void addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                               bool waitUntilFinished);
    std::shared_ptr<Operation> addOperationWithBlock(Operation::Block block);

    void cancelAllOperations();
    void waitUntilAllOperationsAreFinished();

    // The operations not finished yet, in order of addition.
    std::vector<std::shared_ptr<Operation>> operations() const;
    std::size_t operationCount() const;

    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);
    bool isSuspended() const;
    // A suspended queue starts nothing new; running operations go on.
    void setSuspended(bool suspended);
    std::string name() const;
    void setName(std::string name);

private:
    std::shared_ptr<detail::OperationQueueState> state_;
};

}  // namespace platform
