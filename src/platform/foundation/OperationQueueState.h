#pragma once
// Internal: the shared state of an OperationQueue, which its operations report to.

#include "platform/foundation/Operation.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::detail {

struct OperationQueueState : std::enable_shared_from_this<OperationQueueState> {
    struct Entry {
        std::shared_ptr<Operation> op;
        bool dispatched = false;  // handed to the pool; counts as running until it finishes
    };

    mutable std::mutex m;
    std::condition_variable cv;
    std::vector<Entry> entries;  // in order of addition
    int running = 0;
    int maxCount = -1;
    bool suspended = false;
    std::string name;
    // Set while operations are held, so that the queue runs them even if its owner is gone.
    std::shared_ptr<OperationQueueState> keepAlive;

    bool add(const std::shared_ptr<Operation>& op);
    void schedule();
    void operationFinished(const Operation* op);
};

}  // namespace platform::detail
