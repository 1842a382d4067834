/*
 * Carries an operation from pending through executing to finished under one mutex per operation,
 * and tells its queue whenever something that decides its start may have changed. Both start and
 * the queue's startFromQueue lead to runStart, which claims the operation and runs main; finish
 * then informs the queue, the dependents, the waiters and the completion block, in that order. A
 * queue takes operation locks while holding its own, so no method here calls a queue with the
 * operation's lock held.
 */
#include "platform/foundation/Operation.h"

#include "platform/foundation/OperationQueueState.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace platform {

// Dependencies are held strongly and dependents weakly, so two linked operations do not keep each
// other alive. inQueue is not reset on finishing, so an operation enters a queue at most once.
struct Operation::State {
    enum class Phase { Pending, Executing, Finished };

    mutable std::mutex m;
    std::condition_variable cv;
    std::string name;
    QualityOfService qos = QualityOfService::Default;
    OperationQueuePriority priority = OperationQueuePriority::Normal;
    Phase phase = Phase::Pending;
    bool cancelled = false;
    bool inQueue = false;
    std::weak_ptr<detail::OperationQueueState> queue;
    std::vector<std::shared_ptr<Operation>> dependencies;
    std::vector<std::weak_ptr<Operation>> dependents;
    Block completion;
    bool completionStarted = false;
    bool released = false;  // finished and let go of by its queue
};

Operation::Operation() : s_(std::make_unique<State>()) {}

Operation::Operation(std::string name) : Operation() { s_->name = std::move(name); }

Operation::~Operation() = default;

std::string Operation::name() const {
    std::lock_guard lock(s_->m);
    return s_->name;
}

void Operation::setName(std::string name) {
    std::lock_guard lock(s_->m);
    s_->name = std::move(name);
}

QualityOfService Operation::qualityOfService() const {
    std::lock_guard lock(s_->m);
    return s_->qos;
}

void Operation::setQualityOfService(QualityOfService qos) {
    std::lock_guard lock(s_->m);
    s_->qos = qos;
}

OperationQueuePriority Operation::queuePriority() const {
    std::lock_guard lock(s_->m);
    return s_->priority;
}

void Operation::setQueuePriority(OperationQueuePriority priority) {
    {
        std::lock_guard lock(s_->m);
        s_->priority = priority;
    }
    // Called with the lock released: the queue takes its own lock and then reads the priority back
    // through queuePriority, which would deadlock if s_->m were still held.
    readinessChanged();
}

void Operation::addDependency(const std::shared_ptr<Operation>& operation) {
    if (!operation || operation.get() == this) return;
    {
        std::lock_guard lock(s_->m);
        auto& deps = s_->dependencies;
        if (std::find(deps.begin(), deps.end(), operation) != deps.end()) return;
        deps.push_back(operation);
    }
    operation->addDependent(weak_from_this());
    // Either way the queue looks again: a ready operation may have to wait now, and a
    // dependency that finished meanwhile will not call back.
    readinessChanged();
}

void Operation::removeDependency(const std::shared_ptr<Operation>& operation) {
    {
        std::lock_guard lock(s_->m);
        auto& deps = s_->dependencies;
        deps.erase(std::remove(deps.begin(), deps.end(), operation), deps.end());
    }
    readinessChanged();
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(s_->m);
    return s_->dependencies;
}

bool Operation::isReady() const {
    std::vector<std::shared_ptr<Operation>> deps;
    {
        std::lock_guard lock(s_->m);
        if (s_->phase != State::Phase::Pending) return false;
        if (s_->cancelled) return true;  // a cancelled operation no longer waits for anything
        // Most operations wait for nothing: answer without copying the list.
        if (s_->dependencies.empty()) return true;
        deps = s_->dependencies;
    }
    // Asked on the copy, so each dependency's lock is taken after this operation's is released.
    // With A finished and B executing the answer is false; B's finish brings the next look.
    return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

bool Operation::isExecuting() const {
    std::lock_guard lock(s_->m);
    return s_->phase == State::Phase::Executing;
}

bool Operation::isFinished() const {
    std::lock_guard lock(s_->m);
    return s_->phase == State::Phase::Finished;
}

bool Operation::isCancelled() const {
    std::lock_guard lock(s_->m);
    return s_->cancelled;
}

// A pending operation becomes ready despite unfinished dependencies, so its queue still dispatches
// it and runStart finishes it without main. For an executing one only the flag changes; its work
// has to look.
void Operation::cancel() {
    {
        std::lock_guard lock(s_->m);
        if (s_->phase == State::Phase::Finished || s_->cancelled) return;
        s_->cancelled = true;
    }
    readinessChanged();
}

void Operation::start() {
    {
        std::lock_guard lock(s_->m);
        if (s_->inQueue) return;
    }
    runStart();
}

void Operation::startFromQueue() { runStart(); }

void Operation::runStart() {
    {
        std::lock_guard lock(s_->m);
        // Test and change share one lock, so of two threads starting the same operation only one
        // gets past here.
        if (s_->phase != State::Phase::Pending) return;
        s_->phase = State::Phase::Executing;
    }
    if (isCancelled()) {
        finish();
        return;
    }
    main();
    if (!isAsynchronous()) finish();
}

void Operation::finish() {
    auto keepAlive = weak_from_this().lock();  // the queue drops its reference below
    std::vector<std::weak_ptr<Operation>> dependents;
    std::shared_ptr<detail::OperationQueueState> queue;
    {
        std::lock_guard lock(s_->m);
        if (s_->phase == State::Phase::Finished) return;
        // Set before anyone is told: a dependent's isReady asks isFinished, and its one notice
        // from this operation comes below.
        s_->phase = State::Phase::Finished;
        dependents.swap(s_->dependents);
        queue = s_->queue.lock();
    }
    if (queue) queue->operationFinished(this);
    for (auto& weak : dependents) {
        if (auto dependent = weak.lock()) dependent->readinessChanged();
    }
    Block completion;
    {
        std::lock_guard lock(s_->m);
        // Waiters return only now, when the queue has let go of the operation.
        s_->released = true;
        s_->cv.notify_all();
        s_->completionStarted = true;
        // Taken under the lock that sets completionStarted, so a block chained at this moment is
        // either part of the one taken here or sees the flag and runs in chainCompletion.
        completion = std::move(s_->completion);
        s_->completion = nullptr;
    }
    if (completion) completion();
}

// Waits for released, not for the Finished phase, so isFinished can be true a little before this
// returns. The completion block starts after the waiters are notified, so a waiter may return
// while it is still running.
void Operation::waitUntilFinished() {
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(s_->m);
    s_->cv.wait(lock, [&] { return s_->released; });
}

Operation::Block Operation::completionBlock() const {
    std::lock_guard lock(s_->m);
    return s_->completion;
}

void Operation::setCompletionBlock(Block block) {
    Block old;  // released outside the lock
    std::lock_guard lock(s_->m);
    // The lock is declared after old and so ends first; destroying captured objects under it could
    // call back into this operation and deadlock.
    old = std::exchange(s_->completion, std::move(block));
}

void Operation::chainCompletion(Block block) {
    if (!block) return;
    {
        std::lock_guard lock(s_->m);
        if (!s_->completionStarted) {
            if (!s_->completion) {
                s_->completion = std::move(block);
            } else {
                // Nesting keeps the order: chaining A, B and C builds ((A, B), C), which runs A,
                // then B, then C.
                s_->completion = [previous = std::move(s_->completion), next = std::move(block)] {
                    previous();
                    next();
                };
            }
            return;
        }
    }
    block();  // the completion has run or is running: this one runs here, once
}

bool Operation::attachToQueue(const std::shared_ptr<detail::OperationQueueState>& queue) {
    std::lock_guard lock(s_->m);
    if (s_->inQueue || s_->phase != State::Phase::Pending) return false;
    s_->inQueue = true;
    s_->queue = queue;
    return true;
}

bool Operation::addDependent(const std::weak_ptr<Operation>& dependent) {
    std::lock_guard lock(s_->m);
    if (s_->phase == State::Phase::Finished) return false;
    s_->dependents.push_back(dependent);
    return true;
}

void Operation::readinessChanged() {
    std::shared_ptr<detail::OperationQueueState> queue;
    {
        std::lock_guard lock(s_->m);
        queue = s_->queue.lock();
    }
    if (queue) queue->readinessChanged(this);
}

std::shared_ptr<BlockOperation> BlockOperation::create(Block block) {
    auto op = std::make_shared<BlockOperation>();
    if (block) op->addExecutionBlock(std::move(block));
    return op;
}

void BlockOperation::addExecutionBlock(Block block) { blocks_.push_back(std::move(block)); }

void BlockOperation::main() {
    for (auto& block : blocks_) {
        // Calling an empty std::function would throw, so empty blocks are skipped.
        if (block) block();
    }
}

}  // namespace platform
