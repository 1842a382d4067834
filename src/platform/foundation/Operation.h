#pragma once
// A unit of work with a life cycle: pending -> executing -> finished, plus a cancelled flag.
//
// An operation becomes ready when all its dependencies have finished (succeeded, failed or
// cancelled), or at once when it is cancelled. A plain Operation does nothing when it runs:
// it serves as a signal that finishes when it is started (or added to a queue). Subclasses
// override `main`; an asynchronous operation (`isAsynchronous`) keeps executing after `main`
// returns until it calls `finish`. An operation cancelled before it starts finishes without
// running `main`. The completion block runs once, after the operation has finished, on the
// thread that finished it.
//
// Threads: every method may be called from any thread. `main` runs on the thread that
// starts the operation (a pool thread when it is in a queue). `waitUntilFinished` blocks.

#include "platform/foundation/WorkerPool.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

namespace detail {
struct OperationQueueState;
}

enum class OperationQueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

class Operation : public std::enable_shared_from_this<Operation> {
public:
    using Block = std::function<void()>;

    Operation();
    explicit Operation(std::string name);
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    std::string name() const;
    void setName(std::string name);
    QualityOfService qualityOfService() const;
    void setQualityOfService(QualityOfService qos);
    OperationQueuePriority queuePriority() const;
    void setQueuePriority(OperationQueuePriority priority);

    // Dependencies may be added until the operation starts.
    void addDependency(const std::shared_ptr<Operation>& operation);
    void removeDependency(const std::shared_ptr<Operation>& operation);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    bool isReady() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isCancelled() const;
    virtual bool isAsynchronous() const { return false; }

    // Sets the cancelled flag. The work itself checks `isCancelled` and stops early;
    // subclasses that run outside work (a request) override this to stop it too.
    virtual void cancel();

    // Runs the operation on the calling thread (queues do this on a pool thread). Starting an
    // operation twice, or one that is in a queue, does nothing.
    void start();
    void waitUntilFinished();

    // The completion block as the platform knows it: set it before the operation finishes.
    Block completionBlock() const;
    void setCompletionBlock(Block block);
    // Chains `block` after the completion block. If the completion has already started, the
    // block runs now on the calling thread instead, so that every chained block runs exactly
    // once whatever the timing; the decision is taken under the same lock that starts the
    // completion. Blocks chained before the start run in the order they were chained.
    void chainCompletion(Block block);

protected:
    // The work. A synchronous operation finishes when it returns.
    virtual void main() {}
    // Ends an asynchronous operation (also allowed from inside `main`); idempotent.
    void finish();

private:
    friend struct detail::OperationQueueState;
    void startFromQueue();
    void runStart();
    bool attachToQueue(const std::shared_ptr<detail::OperationQueueState>& queue);
    bool addDependent(const std::weak_ptr<Operation>& dependent);
    void readinessChanged();

    struct State;
    std::unique_ptr<State> s_;
};

// Runs its blocks in the order they were added.
class BlockOperation : public Operation {
public:
    static std::shared_ptr<BlockOperation> create(Block block = nullptr);
    void addExecutionBlock(Block block);

protected:
    void main() override;

private:
    std::vector<Block> blocks_;  // added before the operation starts
};

}  // namespace platform
