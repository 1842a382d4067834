#include "Categories/KWXOperationQueue.h"

#include "Categories/OperationChaining.h"

namespace tonaric {

void KWXOperationQueue::addOperation(const std::shared_ptr<platform::Operation>& operation) {
    if (!operation) return;
    std::weak_ptr<KWXOperationQueue> weakQueue =
        std::static_pointer_cast<KWXOperationQueue>(weak_from_this().lock());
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
    platform::OperationQueue::addOperation(operation);
}

void KWXOperationQueue::addOperations(const std::vector<std::shared_ptr<platform::Operation>>& operations,
                                      bool waitUntilFinished) {
    for (const auto& op : operations) addOperation(op);
    if (!waitUntilFinished) return;
    for (const auto& op : operations) {
        if (op) op->waitUntilFinished();
    }
}

std::shared_ptr<KWXOperationQueueDelegate> KWXOperationQueue::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void KWXOperationQueue::setDelegate(const std::shared_ptr<KWXOperationQueueDelegate>& delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = delegate;
}

}  // namespace tonaric
