/*
 * Checks an operation queue that tells a delegate when an operation is added and how it ended, and
 * the helpers that chain completion blocks and dependencies to operations. Operations and delegate
 * calls write lines to a shared Log, and the cases compare those lines. Where end reports matter,
 * the main run loop is run until idle before the log is read. A suspended queue, a dependency or
 * an operation started by hand fixes the order; where the order stays open, the lines are sorted,
 * filtered or searched.
 */
#include "Categories/KWXOperationQueue.h"
#include "Categories/OperationChaining.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace tonaric;
using platform::BlockOperation;
using platform::Operation;
using platform::RunLoop;

namespace {

// Thread-safe list of what happened, in order.
struct Log {
    std::mutex m;
    std::vector<std::string> lines;
    void add(std::string s) {
        std::lock_guard lock(m);
        lines.push_back(std::move(s));
    }
    std::vector<std::string> get() {
        // Hands out a copy made under the lock, so a case can sort or erase lines while operations
        // may still be adding some.
        std::lock_guard lock(m);
        return lines;
    }
};

// Keeps a reference to the log, so the Log has to outlive each report; the cases declare it before
// the delegate and the queue.
struct RecordingDelegate : KWXOperationQueueDelegate {
    Log& log;
    explicit RecordingDelegate(Log& l) : log(l) {}
    // The count shows what is already in the queue: 0 for the first operation, 1 when another is
    // still waiting in a suspended queue.
    void operationQueueWillAddOperation(KWXOperationQueue& queue, const std::shared_ptr<Operation>& op) override {
        // Called before the operation enters the queue.
        log.add("willAdd " + op->name() + " queued=" + std::to_string(queue.operationCount()));
    }
    void operationQueueOperationDidFinish(KWXOperationQueue&, const std::shared_ptr<Operation>& op,
                                          const std::vector<platform::Error>& errors) override {
        log.add("didFinish " + op->name() + " errors=" + std::to_string(errors.size()));
    }
    // An operation ends in one report or the other: a cancelled one appears here and not as
    // "didFinish".
    void operationQueueOperationDidCancel(KWXOperationQueue&, const std::shared_ptr<Operation>& op,
                                          const std::vector<platform::Error>& errors) override {
        log.add("didCancel " + op->name() + " errors=" + std::to_string(errors.size()));
    }
};

// Without a log the block does nothing. The block keeps the pointer but its own copy of the name,
// so the Log must live until the operation has run.
std::shared_ptr<BlockOperation> named(const std::string& name, Log* log = nullptr) {
    auto op = BlockOperation::create([log, name] {
        if (log) log->add("run " + name);
    });
    op->setName(name);
    return op;
}

}  // namespace

TEST(OperationChaining, CallbacksRunOnceInTheOrderAddedAfterAnyExistingCompletion) {
    Log log;
    auto bare = std::make_shared<Operation>("bare");
    kwx_addCompletionBlock(bare, [&] { log.add("only"); });
    bare->start();

    auto withBlock = std::make_shared<Operation>("withBlock");
    // This block is set before anything is chained. Chaining has to keep it and run it first
    // instead of replacing it.
    withBlock->setCompletionBlock([&] { log.add("platform"); });
    for (const char* name : {"one", "two", "three"}) {
        // `name` is captured by value because the loop variable is gone by the time the operation
        // starts.
        kwx_addCompletionBlock(withBlock, [&log, name] { log.add(name); });
    }
    withBlock->start();
    withBlock->start();  // a second start changes nothing
    EXPECT_EQ(log.get(), (std::vector<std::string>{"only", "platform", "one", "two", "three"}));
}

TEST(OperationChaining, CallbacksChainedAfterFinishRunAtOnceOnTheChainingThread) {
    auto op = std::make_shared<Operation>();
    std::vector<std::string> order;
    kwx_addCompletionBlock(op, [&] { order.push_back("before"); });
    std::thread finisher([&] { op->start(); });
    // After the join the operation has finished on the other thread and "before" is in the list,
    // so `order` needs no lock.
    finisher.join();
    // A default thread id belongs to no thread. It can equal this thread's id only if the block
    // ran here, before the checks below.
    std::thread::id ranOn;
    kwx_addCompletionBlock(op, [&] {
        ranOn = std::this_thread::get_id();
        order.push_back("after-1");
    });
    kwx_addCompletionBlock(op, [&] { order.push_back("after-2"); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<std::string>{"before", "after-1", "after-2"}));
}

TEST(OperationChaining, MissingDependenciesChangeNothingAndListsKeepTheirOrder) {
    auto op = std::make_shared<Operation>();
    auto a = std::make_shared<Operation>("a");
    auto b = std::make_shared<Operation>("b");
    // A null dependency and an empty list are both accepted, and the operation stays ready.
    kwx_addDependency(op, nullptr);
    kwx_addDependencies(op, {});
    EXPECT_TRUE(op->dependencies().empty());
    EXPECT_TRUE(op->isReady());
    // Given as b, then a, so that the kept order differs from the alphabetical one and from the
    // order of creation. Adding a once more leaves two entries.
    kwx_addDependencies(op, {b, a});
    kwx_addDependency(op, a);  // already there
    auto deps = op->dependencies();
    ASSERT_EQ(deps.size(), 2u);
    EXPECT_EQ(deps[0], b);
    EXPECT_EQ(deps[1], a);
    EXPECT_FALSE(op->isReady());
}

TEST(KWXOperationQueue, TellsTheDelegateAboutEachOperationAndHowItEnded) {
    Log log;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    auto queue = std::make_shared<KWXOperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    queue->setDelegate(delegate);
    // Suspended, so the operation cannot run before both blocks are chained.
    queue->setSuspended(true);

    auto plain = named("plain", &log);
    kwx_addCompletionBlock(plain, [&] { log.add("chained before adding"); });
    queue->addOperation(plain);
    kwx_addCompletionBlock(plain, [&] { log.add("chained after adding"); });

    queue->setSuspended(false);
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    // The queue's own report stands between the two chained blocks: it joins the operation's
    // completion as the operation is added, after blocks that were there and before later ones.
    EXPECT_EQ(log.get(), (std::vector<std::string>{"willAdd plain queued=0", "run plain", "chained before adding",
                                                   "didFinish plain errors=0", "chained after adding"}));

    queue->setSuspended(true);
    auto other = named("other", &log);
    queue->addOperation(other);
    auto cancelled = named("cancelled", &log);
    queue->addOperation(cancelled);
    cancelled->cancel();  // before it started: it ends without running
    queue->setSuspended(false);
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    auto lines = log.get();
    // Drops the five lines of the first part, which are already checked.
    lines.erase(lines.begin(), lines.begin() + 5);
    // The two "willAdd" lines keep their places and only the last three are sorted, which puts
    // didCancel before didFinish before run. There is no "run cancelled" line, as that operation
    // never started.
    std::sort(lines.begin() + 2, lines.end());  // the two operations end in either order
    EXPECT_EQ(lines, (std::vector<std::string>{"willAdd other queued=0", "willAdd cancelled queued=1",
                                               "didCancel cancelled errors=0", "didFinish other errors=0",
                                               "run other"}));
}

TEST(KWXOperationQueue, WorksAsAPlainQueueWithoutDelegateMembersOrWithoutDelegate) {
    auto silent = std::make_shared<KWXOperationQueueDelegate>();  // implements nothing
    for (bool withDelegate : {true, false}) {
        SCOPED_TRACE(withDelegate);
        auto queue = std::make_shared<KWXOperationQueue>();
        if (withDelegate) queue->setDelegate(silent);
        Log log;
        std::vector<std::shared_ptr<Operation>> ops{named("a", &log), named("b", &log)};
        // No concurrency limit is set, so only this dependency guarantees that a runs before b.
        ops[1]->addDependency(ops[0]);
        // `true` waits for the operations to end, so the log can be read without running the main
        // loop.
        queue->addOperations(ops, true);
        EXPECT_EQ(log.get(), (std::vector<std::string>{"run a", "run b"}));
    }
}

TEST(KWXOperationQueue, AddOperationsGoesThroughAddOperationInOrderAndCanWait) {
    Log log;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    auto queue = std::make_shared<KWXOperationQueue>();
    queue->setDelegate(delegate);
    std::vector<std::shared_ptr<Operation>> ops{named("x"), named("y"), named("z")};
    queue->addOperations(ops, true);
    for (auto& op : ops) EXPECT_TRUE(op->isFinished());
    // an operation that is already done may report its end between two adds
    std::vector<std::string> adds;
    // "willAdd x" has nine characters, so the cut removes the queued count, which depends on how
    // quickly earlier operations end.
    for (const auto& l : log.get())
        if (l.rfind("willAdd ", 0) == 0) adds.push_back(l.substr(0, 9));
    EXPECT_EQ(adds, (std::vector<std::string>{"willAdd x", "willAdd y", "willAdd z"}));
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    // Three adds and three ends make six lines.
    EXPECT_EQ(log.get().size(), 6u);  // and one end report each
}

TEST(KWXOperationQueue, NoReportOnceTheQueueOrTheDelegateIsGone) {
    Log log;
    auto delegate = std::make_shared<RecordingDelegate>(log);
    auto gate = std::make_shared<Operation>("gate");  // holds the work back until we say so
    auto first = named("first");
    auto second = named("second");
    first->addDependency(gate);
    second->addDependency(gate);
    {
        auto queue = std::make_shared<KWXOperationQueue>();
        // The queue lives only in this block and goes while `first` still waits for the gate. The
        // second queue stays alive and loses its delegate instead.
        queue->setDelegate(delegate);
        queue->addOperation(first);
    }  // the queue object is gone; its operation still runs
    auto other = std::make_shared<KWXOperationQueue>();
    other->setDelegate(delegate);
    other->addOperation(second);
    delegate.reset();  // the queue holds its delegate weakly
    // The gate is in no queue and is started by hand, which frees both operations only after the
    // queue and the delegate are gone. Both must still finish, but the log keeps nothing beyond
    // the two adds.
    gate->start();
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(log.get(), (std::vector<std::string>{"willAdd first queued=0", "willAdd second queued=0"}));
}

TEST(KWXOperationQueue, AnEmptySignalOperationFinishesOnlyWhenItsProducerAddsIt) {
    Log log;
    auto queue = std::make_shared<KWXOperationQueue>();
    // An operation without work serves as a signal. Nothing starts it while it is outside the
    // queue, so whatever depends on it waits even when the main loop is idle.
    auto signal = std::make_shared<Operation>("groupOperationCompletion: album 42");
    kwx_addCompletionBlock(signal, [&] { log.add("continuation"); });
    auto dependent = named("dependent", &log);
    kwx_addDependency(dependent, signal);
    queue->addOperation(dependent);
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_FALSE(signal->isFinished());
    EXPECT_TRUE(log.get().empty());

    // Adding it lets it run and finish at once, which fires its chained block and makes the
    // dependent operation ready.
    queue->addOperation(signal);  // the work it stands for is done
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_TRUE(signal->isFinished());
    auto lines = log.get();
    // The continuation and the dependent operation may come in either order, so each line is
    // searched for instead of comparing the whole list.
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "continuation"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "run dependent"), lines.end());
}
