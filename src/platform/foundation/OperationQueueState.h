#pragma once
// Internal: the shared state of an OperationQueue, which its operations report to.
//
// Readiness is tracked per operation: an operation tells its queue when something that decides
// its readiness changed (a dependency finished, it was cancelled, its priority or dependencies
// changed), and only that operation is looked at again. The ones found ready wait in `ready`,
// ordered by priority and then by order of addition, so starting the next one never walks the
// whole backlog. The lock is held only to link and unlink: nodes are made before it.

#include "platform/foundation/Operation.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::detail {

struct OperationQueueState : std::enable_shared_from_this<OperationQueueState> {
    struct Entry {
        std::shared_ptr<Operation> op;
        int priority = 0;         // its key in `ready` while listed there
        bool listed = false;      // in `ready`
        bool dispatched = false;  // handed to the pool; counts as running until it finishes
    };
    // (-priority, sequence of addition): the first is the next to start.
    using ReadyKey = std::pair<int, std::uint64_t>;

    mutable std::mutex m;
    std::condition_variable cv;
    std::map<std::uint64_t, Entry> entries;  // by sequence of addition
    std::unordered_map<const Operation*, std::uint64_t> sequenceOf;
    std::set<ReadyKey> ready;
    std::uint64_t nextSequence = 0;
    int running = 0;
    int maxCount = -1;
    bool suspended = false;
    std::string name;
    // Set while operations are held, so that the queue runs them even if its owner is gone.
    std::shared_ptr<OperationQueueState> keepAlive;

    bool add(const std::shared_ptr<Operation>& op);
    // Adds the operations in order under one lock (those that may not be added are skipped).
    void addAll(const std::vector<std::shared_ptr<Operation>>& ops);
    void schedule();
    // Something that decides whether `op` may start changed: look at it again, then start
    // whatever may start.
    void readinessChanged(const Operation* op);
    void operationFinished(const Operation* op);

private:
    using ReadyNode = std::set<ReadyKey>::node_type;
    // An operation attached to this queue with the nodes of its entry, made before the lock.
    struct Staged {
        std::map<std::uint64_t, Entry>::node_type entry;  // empty: the operation is not added
        std::unordered_map<const Operation*, std::uint64_t>::node_type sequence;
        ReadyNode ready;
    };
    Staged stage(const std::shared_ptr<Operation>& op);
    void linkLocked(Staged& staged);
    // `node`, when given and not empty, is linked in instead of a new one being made.
    void refreshLocked(std::uint64_t sequence, Entry& entry, ReadyNode* node = nullptr);
    void unlistLocked(std::uint64_t sequence, Entry& entry);
};

}  // namespace platform::detail
