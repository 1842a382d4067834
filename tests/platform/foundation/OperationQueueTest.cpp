/*
 * Exercises the start order, width, cancellation and lifetime rules of OperationQueue, and the
 * completion rules of a bare Operation. Most tests hold work back with a suspended queue, an
 * unstarted signal operation or a closed gate, then let go and compare what ran with what was
 * expected. Blocks may run on other threads and capture the test's locals by reference, so a test
 * has to wait for its work before those locals go out of scope. Completion blocks may still run
 * after a queue reports itself empty, so tests that count them wait separately.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/PassGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <string>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// A block operation that records what happened to it.
struct Probe {
    // Atomic because the blocks may run on a worker while the test thread reads the counts.
    std::atomic<int> ran{0};
    std::atomic<int> completions{0};
    std::shared_ptr<BlockOperation> op;

    // Both blocks capture `this`, so a Probe has to outlive its operation and stay at its address.
    // The atomic members already rule out copying it.
    explicit Probe(std::function<void()> work = nullptr) {
        op = BlockOperation::create([this, work] {
            ++ran;
            // Calling an empty std::function throws, so a Probe made without work only counts.
            if (work) work();
        });
        op->setCompletionBlock([this] { ++completions; });
    }
};

using Gate = foundationtest::PassGate;

// Finishes 15 s (virtual) after it starts, from the main run loop.
class DelayedFinish : public Operation {
public:
    // Makes the return of main() not count as the end: the operation stays executing, and keeps
    // its slot, until finish() is called.
    bool isAsynchronous() const override { return true; }
    std::atomic<bool> started{false};

protected:
    void main() override {
        started = true;
        // The timer block holds a strong reference, so the operation is still alive when the 15 s
        // are up. shared_from_this() needs an owning shared_ptr, so create this class with
        // make_shared.
        auto self = std::static_pointer_cast<DelayedFinish>(shared_from_this());
        DispatchQueue::main().after(15s, [self] { self->finish(); });
    }
};

}  // namespace

// Runs 200 operations with random dependencies through a queue of width 4 while some are
// cancelled, and records from inside each block how many overlap and whether its dependencies had
// finished.
TEST(OperationQueue, StressNeverRunsMoreThanTheWidthAndHonoursDependencies) {
    auto queue = std::make_shared<OperationQueue>("test.stress");
    queue->setMaxConcurrentOperationCount(4);
    std::atomic<int> now{0}, peak{0};
    constexpr int kCount = 200;
    std::vector<std::shared_ptr<BlockOperation>> ops(kCount);
    // Sized once and never grown: atomics can be neither copied nor moved, and the blocks keep
    // references to the elements.
    std::vector<std::atomic<int>> runs(kCount), completions(kCount);
    std::vector<std::atomic<bool>> depsDoneAtStart(kCount);
    // The fixed seed gives the same dependency graph in each run, so only the thread timing
    // varies.
    std::mt19937 rng(7);
    DispatchGroup completed;  // completions may still run after the queue is empty
    for (int i = 0; i < kCount; ++i) {
        completed.enter();
        depsDoneAtStart[i] = true;
        ops[i] = BlockOperation::create();
        // A raw pointer, because a shared_ptr captured in the operation's own block would make the
        // operation keep itself alive.
        auto* op = ops[i].get();
        ops[i]->addExecutionBlock([&, i, op] {
            int n = ++now;
            // Raises the peak without losing a larger value from another thread. A failed exchange
            // reloads p: with n = 3 and peak 2, if another thread stores 4 first, p becomes 4 and
            // the loop ends.
            for (int p = peak.load(); n > p && !peak.compare_exchange_weak(p, n);) {
            }
            for (auto& d : op->dependencies()) {
                if (!d->isFinished()) depsDoneAtStart[i] = false;
            }
            ++runs[i];
            // Gives other workers a chance to enter while this one is still counted in `now`, so
            // that running too many at once would show in the peak.
            std::this_thread::yield();
            --now;
        });
        ops[i]->setCompletionBlock([&, i] {
            ++completions[i];
            completed.leave();
        });
        // An operation depends only on lower indices, so no cycle can form and the queue can
        // drain. Both lines may pick the same one, which also covers a dependency added twice.
        if (i > 0 && rng() % 3 == 0) ops[i]->addDependency(ops[rng() % i]);
        if (i > 1 && rng() % 4 == 0) ops[i]->addDependency(ops[rng() % i]);
    }
    // Even indices go in first, so some of them wait for odd ones that are not queued yet. The
    // cancels then hit both kinds: 34 is already queued and may have run, while 17 is cancelled
    // before it is added.
    for (int i = 0; i < kCount; i += 2) queue->addOperation(ops[i]);
    for (int i = 0; i < kCount; i += 17) ops[i]->cancel();
    for (int i = 1; i < kCount; i += 2) queue->addOperation(ops[i]);
    queue->waitUntilAllOperationsAreFinished();
    // The completion blocks write to `completions` and `completed`, so all 200 must have left the
    // group before the counts are read and the locals destroyed.
    ASSERT_TRUE(completed.wait(60s));

    EXPECT_LE(peak.load(), 4);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ops[i]->isFinished());
        EXPECT_EQ(completions[i].load(), 1);
        EXPECT_TRUE(depsDoneAtStart[i].load());
        // Only the early cancels are sure to have been caught before they started.
        if (i % 17 == 0 && i % 2 == 1) {
            EXPECT_EQ(runs[i].load(), 0);
        }
        // Zero is allowed too, since the cancel of an even index such as 34 races with its start.
        EXPECT_LE(runs[i].load(), 1);
    }
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueue, RunsUpToTheWidthAtOnce) {
    auto queue = std::make_shared<OperationQueue>();
    queue->setMaxConcurrentOperationCount(4);
    Gate gate;
    std::atomic<int> started{0};
    for (int i = 0; i < 6; ++i) {
        queue->addOperationWithBlock([&] {
            // Counted before the gate, so once four are waiting there, `started` is already at
            // least 4.
            ++started;
            gate.pass();
        });
    }
    // This wait has no time limit: if fewer than four could run at once, the test would hang here
    // rather than fail.
    gate.waitForWaiters(4);  // four at once are possible...
    EXPECT_EQ(started.load(), 4);  // ...and the other two wait for a free slot
    EXPECT_EQ(queue->operationCount(), 6u);
    // The gate stays open from here on, so the last two operations pass it without stopping.
    gate.release();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(started.load(), 6);
}

TEST(OperationQueue, DependenciesAcrossQueuesAndCancelledDependencies) {
    auto first = std::make_shared<OperationQueue>();
    auto second = std::make_shared<OperationQueue>();
    std::mutex m;
    std::vector<std::string> order;
    // Two queues with no width set may run blocks at the same time, so the log needs the lock.
    auto log = [&](std::string s) {
        std::lock_guard lock(m);
        order.push_back(std::move(s));
    };
    auto a = BlockOperation::create([&] { log("a"); });
    auto b = BlockOperation::create([&] { log("b"); });
    auto c = BlockOperation::create([&] { log("c"); });
    c->addDependency(a);
    c->addDependency(b);
    b->addDependency(a);
    EXPECT_FALSE(c->isReady());
    a->cancel();  // a cancelled dependency counts as finished
    // Added in the reverse of the order they can run in, and to different queues, so only the
    // dependencies can produce b before c.
    second->addOperation(c);
    second->addOperation(b);
    first->addOperation(a);
    second->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(a->isFinished() && a->isCancelled());
}

TEST(OperationQueue, AnOperationCancelledBeforeItStartsFinishesWithoutRunning) {
    auto queue = std::make_shared<OperationQueue>();
    // Suspended, so neither operation can start before the cancels below reach it.
    queue->setSuspended(true);
    Probe one, two;
    // Nothing starts the blocker, so cancellation is the only way `two` can finish.
    auto blocker = std::make_shared<Operation>();  // never finishes by itself
    two.op->addDependency(blocker);
    queue->addOperation(one.op);
    queue->addOperation(two.op);
    EXPECT_EQ(queue->operationCount(), 2u);
    one.op->cancel();
    queue->cancelAllOperations();  // also frees `two` from its unfinished dependency
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(RunLoop::main().runUntilIdle());  // completions run after the queue let go
    for (Probe* p : {&one, &two}) {
        EXPECT_EQ(p->ran.load(), 0);
        EXPECT_TRUE(p->op->isFinished());
        EXPECT_TRUE(p->op->isCancelled());
        // A cancelled operation still gets its completion block, exactly once, though its work
        // never ran.
        EXPECT_EQ(p->completions.load(), 1);
    }
    EXPECT_FALSE(blocker->isFinished());
}

TEST(OperationQueue, HigherQueuePriorityStartsFirst) {
    auto queue = std::make_shared<OperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    // All five must be queued before the first choice is made; otherwise "low" could start as soon
    // as it was added.
    queue->setSuspended(true);
    std::vector<std::string> order;  // one at a time: no lock needed
    auto add = [&](const char* name, OperationQueuePriority p) {
        auto op = BlockOperation::create([&, name] { order.push_back(name); });
        // Set before the operation is added, so the queue sees the priority on arrival. The next
        // test covers changes made while it is queued.
        op->setQueuePriority(p);
        queue->addOperation(op);
    };
    add("low", OperationQueuePriority::Low);
    add("normal-1", OperationQueuePriority::Normal);
    add("very-high", OperationQueuePriority::VeryHigh);
    add("normal-2", OperationQueuePriority::Normal);
    add("high", OperationQueuePriority::High);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    // The two normal ones tie on priority, so the one added first goes first.
    EXPECT_EQ(order, (std::vector<std::string>{"very-high", "high", "normal-1", "normal-2", "low"}));
}

// What decides the start order of a one-wide queue once it resumes: the operations' state
// when they are added or changed while the queue holds them.
TEST(OperationQueue, StartOrderFollowsPriorityThenAdditionWhenReadinessOrPriorityChangesLate) {
    // One way of changing queued operations. `add` queues an operation at once and returns it, so
    // what setUp does to the result happens while the queue holds it.
    struct Case {
        const char* what;
        std::function<void(std::function<std::shared_ptr<Operation>(const char*)> add,
                           const std::shared_ptr<Operation>& signal)>
            setUp;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"made ready by a dependency keeps its place of addition",
         [](auto add, const auto& signal) {
             // The operation is already queued when it gets its dependency, and the signal starts
             // before "c" is added. It is ready again by the time the queue resumes and still
             // holds the first place.
             add("waits")->addDependency(signal);
             add("b");
             signal->start();
             add("c");
         },
         {"waits", "b", "c"}},
        {"a priority raised while queued moves it ahead",
         [](auto add, const auto&) {
             add("a");
             auto b = add("b");
             add("c");
             b->setQueuePriority(OperationQueuePriority::High);
         },
         {"b", "a", "c"}},
        {"a priority lowered while queued moves it back",
         [](auto add, const auto&) {
             auto a = add("a");
             add("b");
             a->setQueuePriority(OperationQueuePriority::Low);
         },
         {"b", "a"}},
        {"a dependency added while queued makes it wait",
         [](auto add, const auto& signal) {
             // The signal is not started until the order has been checked, so "a" is missing from
             // the expected list.
             add("a")->addDependency(signal);
             add("b");
         },
         {"b"}},
        {"a dependency removed while queued lets it run in its place",
         [](auto add, const auto& signal) {
             auto a = add("a");
             a->addDependency(signal);
             add("b");
             a->removeDependency(signal);
         },
         {"a", "b"}},
        {"cancelling an operation that waits lets it finish in its place without running",
         [](auto add, const auto& signal) {
             add("a");
             auto waits = add("cancelled");
             waits->addDependency(signal);
             add("c");
             // It finishes without running its block, so its name never reaches the order, and "c"
             // behind it is not held up.
             waits->cancel();
         },
         {"a", "c"}},
        {"a high priority that waits for a dependency does not hold back the others",
         [](auto add, const auto& signal) {
             auto high = add("high");
             high->setQueuePriority(OperationQueuePriority::VeryHigh);
             high->addDependency(signal);
             add("normal");
         },
         {"normal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto queue = std::make_shared<OperationQueue>();
        queue->setMaxConcurrentOperationCount(1);
        // Stays suspended through setUp, so the first start sees the final state of all the
        // operations.
        queue->setSuspended(true);
        std::vector<std::string> order;  // one at a time: no lock needed
        std::vector<std::shared_ptr<Operation>> added;
        auto add = [&](const char* name) -> std::shared_ptr<Operation> {
            // Keeping only the pointer is enough, because the names are string literals and last
            // for the whole program.
            auto op = BlockOperation::create([&order, name] { order.push_back(name); });
            queue->addOperation(op);
            added.push_back(op);
            return op;
        };
        auto signal = std::make_shared<Operation>();  // finishes only when started
        c.setUp(add, signal);
        queue->setSuspended(false);
        // The ones left waiting on the signal stay queued; wait for all the others.
        for (auto& op : added) {
            // An operation in none of these states still waits for the signal, and waiting for it
            // here would never end. The states are asked in the order an operation goes through
            // them, so one that moves on between two checks is caught by the next.
            if (op->isReady() || op->isExecuting() || op->isFinished()) op->waitUntilFinished();
        }
        EXPECT_EQ(order, c.expected);
        // Frees the operations still waiting, so the queue can drain before `order` is destroyed.
        // Where setUp has started the signal already, a second start changes nothing.
        signal->start();
        queue->waitUntilAllOperationsAreFinished();
        for (auto& op : added) EXPECT_TRUE(op->isFinished());
    }
}

// Ten thousand queued operations, each finishing the one before it can start: the backlog
// drains completely, in order, with the width respected (the walk this replaced made every
// finish look at the whole backlog).
TEST(OperationQueue, ALongBacklogDrainsInOrderOfAddition) {
    auto queue = std::make_shared<OperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    queue->setSuspended(true);
    constexpr int kCount = 10000;
    std::vector<int> order;
    order.reserve(kCount);
    auto blocker = std::make_shared<Operation>();
    for (int i = 0; i < kCount; ++i) {
        auto op = BlockOperation::create([&order, i] { order.push_back(i); });
        // Picks 0, 100, 200 and so on, 100 operations in all, each queued while it is not ready.
        if (i % 100 == 0) op->addDependency(blocker);  // become ready later, keep their place
        queue->addOperation(op);
    }
    // Must come before the queue resumes: with the blocker still unfinished, operation 1 would
    // start ahead of operation 0.
    blocker->start();
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    // Asserted first, because the loop below indexes `order` up to kCount - 1.
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
    EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueue, ABatchKeepsItsOrderAndItsDependenciesAndSkipsWhatCannotBeAdded) {
    auto queue = std::make_shared<OperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    auto elsewhere = std::make_shared<OperationQueue>();
    // Keeps `taken` queued and unfinished there while the other queue is offered it.
    elsewhere->setSuspended(true);
    std::vector<int> order;
    std::vector<std::shared_ptr<Operation>> batch;
    auto signal = BlockOperation::create([&order] { order.push_back(-1); });
    for (int i = 0; i < 5; ++i) {
        auto page = BlockOperation::create([&order, i] { order.push_back(i); });
        // The signal stands first in the batch but needs all five pages, so its -1 has to come
        // last.
        signal->addDependency(page);
        batch.push_back(page);
    }
    auto taken = BlockOperation::create([&order] { order.push_back(99); });
    elsewhere->addOperation(taken);
    // The signal first: it waits for the pages behind it. Then what may not be added: no
    // operation, one listed twice, one that is in another queue.
    batch.insert(batch.begin(), signal);
    batch.push_back(nullptr);
    // With the signal inserted at the front, batch[1] is page 0, now listed a second time. Running
    // it twice would put a second 0 in the order.
    batch.push_back(batch[1]);
    batch.push_back(taken);
    queue->addOperations(batch, false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, -1}));
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_FALSE(taken->isFinished());
    EXPECT_EQ(elsewhere->operationCount(), 1u);
    // Cancelled before resuming, so `taken` leaves its queue without pushing 99.
    elsewhere->cancelAllOperations();
    elsewhere->setSuspended(false);
    elsewhere->waitUntilAllOperationsAreFinished();
}

TEST(OperationQueue, AsynchronousOperationHoldsItsSlotUntilItSaysItIsDone) {
    // Time moves only through advance(), so the 15 s pass without a real wait.
    ScopedVirtualClock clock;
    auto queue = std::make_shared<OperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    auto slow = std::make_shared<DelayedFinish>();
    int completions = 0;
    slow->setCompletionBlock([&] { ++completions; });
    Probe next;
    queue->addOperation(slow);
    queue->addOperation(next.op);
    // Runs what is due now without moving the time, which gets `slow` started and its timer set.
    clock.advance(0s);
    EXPECT_TRUE(slow->started.load());
    EXPECT_TRUE(slow->isExecuting());
    // One millisecond short of the 15 s: main() returned long ago, yet `next` must still be
    // waiting for the only slot.
    clock.advance(14999ms);
    EXPECT_EQ(next.ran.load(), 0);
    EXPECT_FALSE(slow->isFinished());
    clock.advance(1ms);  // finishes on the main loop; `next` runs before advance returns
    EXPECT_TRUE(slow->isFinished());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(next.ran.load(), 1);
    EXPECT_EQ(next.completions.load(), 1);
}

TEST(OperationQueue, AddOperationsCanWaitAndTheQueueOutlivesItsOwner) {
    std::vector<std::shared_ptr<Operation>> ops;
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) ops.push_back(BlockOperation::create([&] { ++ran; }));
    {
        auto queue = std::make_shared<OperationQueue>();
        // Passing true makes the call return only once the whole batch has finished, so `ran` can
        // be checked right away.
        queue->addOperations(ops, true);
        EXPECT_EQ(ran.load(), 10);
        for (auto& op : ops) EXPECT_TRUE(op->isFinished());
        // Re-adding a finished operation does nothing.
        queue->addOperation(ops.front());
        EXPECT_EQ(queue->operationCount(), 0u);
    }
    Gate gate;
    auto late = BlockOperation::create([&] { gate.pass(); });
    {
        auto queue = std::make_shared<OperationQueue>();
        queue->addOperation(late);
    }  // the owner is gone; the operation still runs and finishes
    // The gate holds `late` unfinished until the owner's pointer is gone, so its end surely comes
    // after that.
    gate.waitForWaiters(1);
    gate.release();
    // No queue pointer is left to wait on, so the test waits on the operation itself. `gate` must
    // live until then.
    late->waitUntilFinished();
    EXPECT_TRUE(late->isFinished());
}

TEST(OperationQueue, WaitingInsideAnOperationDoesNotStarveThePool) {
    auto outer = std::make_shared<OperationQueue>();
    auto inner = std::make_shared<OperationQueue>();
    // Twice as many blocking operations as the pool has workers: with a width of 4 there are 8. If
    // each waiting block kept its worker to itself, none would be left for the inner operations
    // and the test would hang.
    const int n = static_cast<int>(WorkerPool::shared().width()) * 2;
    std::atomic<int> done{0};
    for (int i = 0; i < n; ++i) {
        outer->addOperationWithBlock([&] {
            auto op = BlockOperation::create([&] { ++done; });
            inner->addOperations({op}, true);
        });
    }
    outer->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), n);
}

// No queue is involved: start() and the late chains run their blocks on this thread, so `order`
// needs no lock. The second start() must not run anything again.
TEST(Operation, CompletionRunsOnceAfterFinishAndLateChainsRunOnTheCaller) {
    auto op = std::make_shared<Operation>("signal");
    std::vector<std::string> order;
    op->chainCompletion([&] { order.push_back("first"); });
    op->chainCompletion([&] { order.push_back("second"); });
    op->start();  // an empty operation finishes as soon as it starts
    EXPECT_TRUE(op->isFinished());
    op->chainCompletion([&] { order.push_back("late-1"); });
    op->chainCompletion([&] { order.push_back("late-2"); });
    op->setCompletionBlock([&] { order.push_back("set after finish: never runs"); });
    op->start();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "late-1", "late-2"}));
}

TEST(Operation, AnEmptyOperationThatIsNeverStartedNeverFinishes) {
    auto signal = std::make_shared<Operation>("groupOperationCompletion: album");
    std::atomic<int> calls{0};
    signal->chainCompletion([&] { ++calls; });
    auto queue = std::make_shared<OperationQueue>();
    auto waiter = BlockOperation::create([&] { ++calls; });
    waiter->addDependency(signal);
    queue->addOperation(waiter);
    // Gives a completion or dependent that was wrongly released the chance to run before the
    // checks below.
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(signal->isFinished());
    EXPECT_FALSE(waiter->isFinished());
    EXPECT_EQ(calls.load(), 0);
    queue->addOperation(signal);  // the producer is done: the signal and its dependents run
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    // One call from the block chained to the signal and one from the waiter's own work.
    EXPECT_EQ(calls.load(), 2);
}

// Races four threads chaining blocks against one that finishes the operation, so blocks arrive
// before, during and after the finish. None may be lost or run twice.
TEST(Operation, EveryChainedBlockRunsExactlyOnceWhateverTheTiming) {
    for (int round = 0; round < 20; ++round) {
        auto op = std::make_shared<Operation>();
        constexpr int kThreads = 4, kPerThread = 200;
        std::vector<std::atomic<int>> calls(kThreads * kPerThread);
        std::atomic<bool> go{false};
        std::vector<std::thread> chainers;
        for (int t = 0; t < kThreads; ++t) {
            chainers.emplace_back([&, t] {
                // All the threads spin until `go` is set, so they start nearly together and the
                // race is likely.
                while (!go) {
                }
                // Gives each block its own counter: thread 3 with i = 199 uses 799, the last of
                // the 800.
                for (int i = 0; i < kPerThread; ++i) op->chainCompletion([&, t, i] { ++calls[t * kPerThread + i]; });
            });
        }
        std::thread finisher([&] {
            while (!go) {
            }
            op->start();
        });
        go = true;
        for (auto& t : chainers) t.join();
        finisher.join();
        // No wait beyond the joins: a block runs either within start() or on the thread that
        // chained it, so all have run by now.
        for (auto& c : calls) ASSERT_EQ(c.load(), 1);
    }
}
