/*
 * Exercises the queues, groups and run-once helper with real threads. Gates hold items in place so
 * that overlap and priority are forced rather than left to timing, and atomics or a mutex carry
 * results back from the pool threads. Work aimed at the main queue runs only while the test's own
 * thread drives the main run loop, so such tests call runUntil or runUntilIdle before they read
 * their results.
 */
#include "platform/foundation/DispatchOnce.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include "platform/foundation/PassGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {
// Counts how many tracked items run at the same time.
struct Overlap {
    std::atomic<int> now{0};
    std::atomic<int> peak{0};
    // Raises the peak without a lock. A failed exchange reloads p with the current peak, so the
    // loop ends either when this thread has stored n or when another has already stored something
    // at least as high.
    void enter() {
        int n = ++now;
        int p = peak.load();
        while (n > p && !peak.compare_exchange_weak(p, n)) {
        }
    }
    void leave() { --now; }
};

using Gate = foundationtest::PassGate;

}  // namespace

TEST(DispatchQueue, SerialQueueRunsOneItemAtATimeInSubmissionOrder) {
    auto queue = DispatchQueue::serial("test.serial");
    Overlap overlap;
    std::vector<int> order;  // touched only by the queue's items
    for (int i = 0; i < 500; ++i) {
        // The index is captured by value because the loop moves on before the item runs; the other
        // locals are captured by reference and must outlive the queue's work.
        queue.async([&, i] {
            overlap.enter();
            EXPECT_TRUE(queue.isCurrent());
            order.push_back(i);
            overlap.leave();
        });
    }
    // An empty item as a fence: on a serial queue it runs after the 500 before it, so the plain
    // vector can be read once this returns.
    queue.sync([] {});
    EXPECT_EQ(overlap.peak.load(), 1);
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchQueue, ConcurrentQueueRunsItemsSideBySideAndBarriersAlone) {
    auto queue = DispatchQueue::concurrent("test.concurrent");
    Gate gate;
    Overlap overlap;
    std::atomic<int> beforeBarrier{0};
    // Starts at -1 so that a barrier that never ran differs from one that ran too early and saw 0.
    std::atomic<int> seenByBarrier{-1};
    std::atomic<bool> barrierDone{false};
    std::atomic<int> afterSawBarrier{0};
    for (int i = 0; i < 3; ++i) {
        queue.async([&] {
            overlap.enter();
            gate.pass();  // all three must be in here at once to get past
            overlap.leave();
            // Counted after leaving the gate, so the barrier reads 3 only if it waited for the
            // items to get past it, not merely to start.
            ++beforeBarrier;
        });
    }
    queue.barrierAsync([&] {
        overlap.enter();
        seenByBarrier = beforeBarrier.load();
        overlap.leave();
        barrierDone = true;
    });
    for (int i = 0; i < 3; ++i) {
        queue.async([&] {
            if (barrierDone) ++afterSawBarrier;
        });
    }
    // Releasing only after all three have arrived makes the overlap certain. A barrier that ran
    // beside them would push the peak to 4.
    gate.waitForWaiters(3);
    gate.release();
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_EQ(overlap.peak.load(), 3);
    EXPECT_EQ(seenByBarrier.load(), 3);
    EXPECT_EQ(afterSawBarrier.load(), 3);
}

TEST(DispatchQueue, HigherPriorityWorkIsTakenFirst) {
    auto& pool = WorkerPool::shared();
    const int width = static_cast<int>(pool.width());
    Gate rest, one;
    auto busy = DispatchQueue::concurrent("test.busy", QualityOfService::UserInteractive);
    // All but one of the pool's threads park on one gate and the last on another, so that exactly
    // one thread can be freed later.
    for (int i = 0; i < width - 1; ++i) busy.async([&] { rest.pass(); });
    busy.async([&] { one.pass(); });
    rest.waitForWaiters(width - 1);
    one.waitForWaiters(1);  // every pool thread is taken now

    std::mutex m;
    std::vector<std::string> order;
    auto record = [&](const char* name) {
        return [&, name] {
            std::lock_guard lock(m);
            order.push_back(name);
        };
    };
    auto low = DispatchQueue::serial("test.low", QualityOfService::Background);
    auto high = DispatchQueue::serial("test.high", QualityOfService::UserInitiated);
    // Submitted lowest first, so plain submission order would give low, utility, high and fail the
    // comparison at the end.
    low.async(record("low"));
    DispatchQueue::global(QualityOfService::Utility).async(record("utility"));
    high.async(record("high"));
    one.release();  // one thread comes free and takes the waiting work one by one
    EXPECT_TRUE(RunLoop::main().runUntil([&] {
        std::lock_guard lock(m);
        return order.size() == 3;
    }));
    // The other threads stay parked until all three names are recorded. Freed earlier, they could
    // take work side by side and the recorded order would prove nothing.
    rest.release();
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_EQ(order, (std::vector<std::string>{"high", "utility", "low"}));
}

TEST(DispatchQueue, SyncWaitsForTheItemAndNestedWaitsDoNotStarveThePool) {
    auto inner = DispatchQueue::serial("test.inner");
    auto outer = DispatchQueue::concurrent("test.outer");
    // Three blocking items for each pool thread: if a blocked thread were simply lost to the pool,
    // the inner queue would have none left to run on.
    const int n = static_cast<int>(WorkerPool::shared().width()) * 3;
    std::atomic<int> done{0};
    DispatchGroup group;
    for (int i = 0; i < n; ++i) {
        // Each outer item blocks its pool thread on the serial queue.
        outer.async(group, [&] {
            int value = 0;
            inner.sync([&] { value = 7; });
            EXPECT_EQ(value, 7);
            ++done;
        });
    }
    EXPECT_TRUE(group.wait(30s));
    EXPECT_EQ(done.load(), n);
}

TEST(DispatchQueue, SyncToMainFromAQueueRunsOnMain) {
    auto queue = DispatchQueue::serial("test.tomain");
    std::atomic<bool> finished{false};
    bool onMain = false;
    queue.async([&] {
        DispatchQueue::main().sync([&] { onMain = RunLoop::isMainThread(); });
        finished = true;
    });
    // The main thread has to keep running its loop here, since the worker's sync cannot return
    // until the main thread has run the block.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return finished.load(); }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(DispatchQueue::currentLabel(), "main");
}

TEST(DispatchGroup, NotifyFiresOnceAfterNestedAdds) {
    DispatchGroup group;
    auto queue = DispatchQueue::concurrent("test.group");
    std::atomic<int> ran{0};
    // Plain integers are enough here because the notify blocks go to the main queue, which this
    // same thread runs.
    int notified = 0;
    int ranWhenNotified = -1;
    queue.async(group, [&] {
        ++ran;
        for (int i = 0; i < 3; ++i) {
            // Added from inside the group before the outer item leaves it.
            queue.async(group, [&] {
                ++ran;
                queue.async(group, [&] { ++ran; });
            });
        }
    });
    group.notify(DispatchQueue::main(), [&] {
        ++notified;
        ranWhenNotified = ran.load();
    });
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_EQ(notified, 1);
    // One outer item, three added by it and one more from each of those: 1 + 3 + 3 = 7.
    EXPECT_EQ(ranWhenNotified, 7);

    // A group that is empty already notifies straight away, once per notify.
    group.notify(DispatchQueue::main(), [&] { ++notified; });
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_EQ(notified, 2);
    EXPECT_TRUE(group.wait(0s));
}

TEST(DispatchGroup, WaitTimesOutWhileWorkIsOutstanding) {
    DispatchGroup group;
    group.enter();
    // The enter above has no matching leave yet, so the wait must give up and return false.
    EXPECT_FALSE(group.wait(5ms));
    std::thread t([&] { group.leave(); });
    EXPECT_TRUE(group.wait(30s));
    t.join();
}

TEST(DispatchOnce, RunsOnceAcrossThreads) {
    DispatchOnce once;
    std::atomic<int> calls{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { once([&] { ++calls; }); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 1);
}
