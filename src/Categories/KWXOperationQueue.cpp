/*
 * Hooks into the completion of each operation so that a delegate hears when it is added and how it
 * ended. Both ways of adding run prepare before the base queue takes over, so the delegate hears
 * of an operation before this queue can start it. The delegate is looked up afresh at each event,
 * so replacing it also redirects the end reports of operations already queued.
 */
#include "Categories/KWXOperationQueue.h"

#include "Categories/OperationChaining.h"

namespace tonaric {

void KWXOperationQueue::addOperation(const std::shared_ptr<platform::Operation>& operation) {
    if (!operation) return;
    prepare(operation);
    platform::OperationQueue::addOperation(operation);
}

void KWXOperationQueue::prepare(const std::shared_ptr<platform::Operation>& operation) {
    std::weak_ptr<KWXOperationQueue> weakQueue =
        std::static_pointer_cast<KWXOperationQueue>(weak_from_this().lock());
    // The block is stored in the operation itself, so a strong capture here would form a cycle
    // that keeps the operation alive until it completes.
    std::weak_ptr<platform::Operation> weakOperation = operation;
    kwx_addCompletionBlock(operation, [weakQueue, weakOperation] {
        auto op = weakOperation.lock();
        if (!op) return;
        auto queue = weakQueue.lock();
        if (!queue) return;
        auto delegate = queue->delegate();
        if (!delegate) return;
        const std::vector<platform::Error> noErrors;
        if (op->isCancelled()) {
            delegate->operationQueueOperationDidCancel(*queue, op, noErrors);
        } else {
            delegate->operationQueueOperationDidFinish(*queue, op, noErrors);
        }
    });
    if (auto delegate = this->delegate()) delegate->operationQueueWillAddOperation(*this, operation);
}

void KWXOperationQueue::addOperations(const std::vector<std::shared_ptr<platform::Operation>>& operations,
                                      bool waitUntilFinished) {
    for (const auto& op : operations)
        if (op) prepare(op);
    // Handed over to the queue together, under one lock of it.
    platform::OperationQueue::addOperations(operations, waitUntilFinished);
}

std::shared_ptr<KWXOperationQueueDelegate> KWXOperationQueue::delegate() const {
    std::lock_guard lock(delegateMutex_);
    // The strong reference is taken under the lock and used after its release, so a delegate may
    // call setDelegate from within a callback without deadlocking.
    return delegate_.lock();
}

void KWXOperationQueue::setDelegate(const std::shared_ptr<KWXOperationQueueDelegate>& delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = delegate;
}

}  // namespace tonaric
