/*
 * Holds queued operations and hands the ready ones to the worker pool, highest priority first. An
 * operation passes from stage to linkLocked, waits in ready until schedule dispatches it, and
 * leaves through operationFinished, which frees its place and schedules again. OperationQueue is a
 * thin handle; the state behind it keeps itself alive while it has entries. The queue lock is
 * taken before any operation lock, and operations are handed to the pool and let go of outside it,
 * since both can lead back into the queue.
 */
#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/OperationQueueState.h"
#include "platform/foundation/TurnTrace.h"

#include <climits>
#include <vector>

namespace platform {

namespace detail {

// Attaches the operation, then uses throwaway containers to make nodes with placeholder values;
// linkLocked writes the real sequence into them, because numbers are given out only under the
// lock. A null or refused operation leaves entry empty, which the callers test. A second copy in
// the same batch is refused too, being attached already.
OperationQueueState::Staged OperationQueueState::stage(const std::shared_ptr<Operation>& op) {
    Staged staged;
    if (!op || !op->attachToQueue(shared_from_this())) return staged;
    decltype(entries) entryStaging;
    entryStaging.emplace(0, Entry{op});
    staged.entry = entryStaging.extract(entryStaging.begin());
    decltype(sequenceOf) sequenceStaging;
    sequenceStaging.emplace(op.get(), 0);
    staged.sequence = sequenceStaging.extract(sequenceStaging.begin());
    decltype(ready) readyStaging;
    readyStaging.insert(ReadyKey{});
    staged.ready = readyStaging.extract(readyStaging.begin());
    return staged;
}

void OperationQueueState::linkLocked(Staged& staged) {
    const std::uint64_t sequence = nextSequence++;
    staged.entry.key() = sequence;
    staged.sequence.mapped() = sequence;
    auto& entry = entries.insert(std::move(staged.entry)).position->second;
    sequenceOf.insert(std::move(staged.sequence));
    // Looked at under the lock after it is listed, so a cancel or a finishing dependency
    // racing with the addition is seen either here or by its own notice.
    refreshLocked(sequence, entry, &staged.ready);
    // A deliberate reference to itself, dropped by operationFinished when the last entry goes.
    if (!keepAlive) keepAlive = shared_from_this();
}

bool OperationQueueState::add(const std::shared_ptr<Operation>& op) {
    // The entry's nodes are made before the lock: under it they are only linked in, so that
    // threads adding, finishing and starting operations never wait for an allocation.
    Staged staged = stage(op);
    if (staged.entry.empty()) return false;
    {
        turntrace::Guard<std::mutex> lock(m, "operation queue");
        linkLocked(staged);
    }
    schedule();
    return true;
}

void OperationQueueState::addAll(const std::vector<std::shared_ptr<Operation>>& ops) {
    std::vector<Staged> staged;
    staged.reserve(ops.size());
    for (const auto& op : ops) {
        Staged one = stage(op);
        if (!one.entry.empty()) staged.push_back(std::move(one));
    }
    if (staged.empty()) return;
    {
        // One lock for the whole batch, in order.
        turntrace::Guard<std::mutex> lock(m, "operation queue");
        for (auto& one : staged) linkLocked(one);
    }
    // Nothing of the batch starts before all of it is linked: in a new queue with a limit of 1, a
    // Normal and then a High operation get the keys (0, 0) and (-4, 1), and the High one starts
    // first.
    schedule();
}

void OperationQueueState::unlistLocked(std::uint64_t sequence, Entry& entry) {
    if (!entry.listed) return;
    // Uses the priority stored at listing: the operation's own may have changed since, and a key
    // made from it would not be found.
    ready.erase(ReadyKey{-entry.priority, sequence});
    entry.listed = false;
}

void OperationQueueState::refreshLocked(std::uint64_t sequence, Entry& entry, ReadyNode* node) {
    // Taken out first, so that a changed priority gets a new key and an operation that must wait
    // again stays out.
    unlistLocked(sequence, entry);
    if (entry.dispatched || !entry.op->isReady()) return;
    entry.priority = static_cast<int>(entry.op->queuePriority());
    const ReadyKey key{-entry.priority, sequence};
    if (node && !node->empty()) {
        node->value() = key;
        ready.insert(std::move(*node));
    } else {
        ready.insert(key);
    }
    entry.listed = true;
}

void OperationQueueState::readinessChanged(const Operation* op) {
    decltype(ready) readyStaging;
    readyStaging.insert(ReadyKey{});
    auto readyNode = readyStaging.extract(readyStaging.begin());
    {
        turntrace::Guard<std::mutex> lock(m, "operation queue");
        auto found = sequenceOf.find(op);
        if (found == sequenceOf.end()) return;  // not yet listed, or already gone
        refreshLocked(found->second, entries.at(found->second), &readyNode);
    }
    schedule();
}

void OperationQueueState::schedule() {
    std::vector<std::shared_ptr<Operation>> toStart;
    toStart.reserve(4);  // not under the lock: most turns start no more than this
    {
        turntrace::Guard<std::mutex> lock(m, "operation queue");
        if (suspended) return;
        // A limit of 0 starts nothing. With a limit of 2 and one running, the loop takes one
        // operation and stops.
        const int limit = maxCount < 0 ? INT_MAX : maxCount;
        while (running < limit && !ready.empty()) {
            const std::uint64_t sequence = ready.begin()->second;
            auto& entry = entries.at(sequence);
            unlistLocked(sequence, entry);
            // Cheap, and keeps a stale listing from starting an operation too early.
            if (!entry.op->isReady()) continue;
            // Marked and counted before the lock is released, so a schedule on another thread can
            // neither take it again nor exceed the limit.
            entry.dispatched = true;
            ++running;
            toStart.push_back(entry.op);
        }
    }
    auto& pool = WorkerPool::shared();
    for (auto& op : toStart) {
        pool.beginWork();
        // The task holds both the state and the operation, so neither goes away during
        // startFromQueue when operationFinished drops the queue's references.
        pool.submit(op->qualityOfService(), [self = shared_from_this(), op] {
            op->startFromQueue();
            WorkerPool::shared().endWork();
        });
    }
}

void OperationQueueState::operationFinished(const Operation* op) {
    // Declared before the lock and so destroyed after it; being first, it goes last, once schedule
    // below is done with this state.
    std::shared_ptr<OperationQueueState> released;
    // Let go of outside the lock: the operation and the entry's nodes.
    std::shared_ptr<Operation> last;
    decltype(entries)::node_type entryNode;
    decltype(sequenceOf)::node_type sequenceNode;
    {
        turntrace::Guard<std::mutex> lock(m, "operation queue");
        auto found = sequenceOf.find(op);
        if (found != sequenceOf.end()) {
            auto it = entries.find(found->second);
            if (it->second.dispatched) --running;
            unlistLocked(it->first, it->second);
            last = std::move(it->second.op);
            entryNode = entries.extract(it);
            sequenceNode = sequenceOf.extract(found);
        }
        if (entries.empty()) {
            released = std::move(keepAlive);
            // Wakes waitUntilAllOperationsAreFinished. The last operation's completion block
            // starts only after this, so a waiter may return before it has run.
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
    state_->addAll(operations);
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
    // Works on a copy, because cancel comes back through readinessChanged and takes the state's
    // lock. Cancelled operations that have not started still pass through schedule, so a suspended
    // queue keeps them until it is resumed.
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
    for (const auto& [sequence, entry] : state_->entries) out.push_back(entry.op);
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
    // On resuming, starts what became ready in the meantime; after suspending, it returns at once.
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
