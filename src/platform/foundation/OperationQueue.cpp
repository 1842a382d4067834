#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/OperationQueueState.h"

#include <climits>

namespace platform {

namespace detail {

bool OperationQueueState::add(const std::shared_ptr<Operation>& op) {
    if (!op || !op->attachToQueue(shared_from_this())) return false;
    {
        std::lock_guard lock(m);
        entries.push_back(Entry{op, false});
        if (!keepAlive) keepAlive = shared_from_this();
    }
    schedule();
    return true;
}

void OperationQueueState::schedule() {
    std::vector<std::shared_ptr<Operation>> toStart;
    {
        std::lock_guard lock(m);
        if (suspended) return;
        const int limit = maxCount < 0 ? INT_MAX : maxCount;
        while (running < limit) {
            Entry* best = nullptr;
            int bestPriority = INT_MIN;
            for (auto& e : entries) {
                if (e.dispatched || !e.op->isReady()) continue;
                int priority = static_cast<int>(e.op->queuePriority());
                if (!best || priority > bestPriority) {  // ties keep the order of addition
                    best = &e;
                    bestPriority = priority;
                }
            }
            if (!best) break;
            best->dispatched = true;
            ++running;
            toStart.push_back(best->op);
        }
    }
    auto& pool = WorkerPool::shared();
    for (auto& op : toStart) {
        pool.beginWork();
        pool.submit(op->qualityOfService(), [self = shared_from_this(), op] {
            op->startFromQueue();
            WorkerPool::shared().endWork();
        });
    }
}

void OperationQueueState::operationFinished(const Operation* op) {
    std::shared_ptr<OperationQueueState> released;
    {
        std::lock_guard lock(m);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->op.get() == op) {
                if (it->dispatched) --running;
                entries.erase(it);
                break;
            }
        }
        if (entries.empty()) {
            released = std::move(keepAlive);
            cv.notify_all();
        }
    }
    schedule();
}

}  // namespace detail

OperationQueue::OperationQueue(std::string name) : state_(std::make_shared<detail::OperationQueueState>()) {
    state_->name = std::move(name);
}

OperationQueue::~OperationQueue() = default;

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) { state_->add(operation); }

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>>& operations,
                                   bool waitUntilFinished) {
    for (const auto& op : operations) addOperation(op);
    if (!waitUntilFinished) return;
    for (const auto& op : operations) {
        if (op) op->waitUntilFinished();
    }
}

std::shared_ptr<Operation> OperationQueue::addOperationWithBlock(Operation::Block block) {
    auto op = BlockOperation::create(std::move(block));
    addOperation(op);
    return op;
}

void OperationQueue::cancelAllOperations() {
    for (auto& op : operations()) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    WorkerPool::BlockingScope blocking;
    std::unique_lock lock(state_->m);
    state_->cv.wait(lock, [&] { return state_->entries.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::vector<std::shared_ptr<Operation>> out;
    std::lock_guard lock(state_->m);
    out.reserve(state_->entries.size());
    for (const auto& e : state_->entries) out.push_back(e.op);
    return out;
}

std::size_t OperationQueue::operationCount() const {
    std::lock_guard lock(state_->m);
    return state_->entries.size();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(state_->m);
    return state_->maxCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        std::lock_guard lock(state_->m);
        state_->maxCount = count < 0 ? -1 : count;
    }
    state_->schedule();
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(state_->m);
    return state_->suspended;
}

void OperationQueue::setSuspended(bool suspended) {
    {
        std::lock_guard lock(state_->m);
        state_->suspended = suspended;
    }
    state_->schedule();
}

std::string OperationQueue::name() const {
    std::lock_guard lock(state_->m);
    return state_->name;
}

void OperationQueue::setName(std::string name) {
    std::lock_guard lock(state_->m);
    state_->name = std::move(name);
}

}  // namespace platform
