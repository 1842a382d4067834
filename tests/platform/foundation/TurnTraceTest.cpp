#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TurnTrace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>
#include <algorithm>

using namespace platform;

namespace {

// Runs one item on the main loop that takes `lock` while another thread holds it for about
// `held`, and returns what the trace kept of the items run meanwhile.
std::vector<turntrace::Item> runItemBlockedOn(TracedMutex<std::mutex>& lock, std::chrono::milliseconds held) {
    const auto t0 = turntrace::Clock::now();
    std::atomic<bool> taken{false}, started{false};
    // The hold counts from the moment the item runs, so a loaded machine that starts the item
    // late still finds the lock held.
    std::thread holder([&] {
        lock.lock();
        taken = true;
        while (!started) std::this_thread::yield();
        std::this_thread::sleep_for(held);
        lock.unlock();
    });
    while (!taken) std::this_thread::yield();
    bool ran = false;
    RunLoop::main().post([&] {
        started = true;
        lock.lock();
        lock.unlock();
        ran = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return ran; }));
    holder.join();
    return turntrace::itemsSince(t0);
}

}  // namespace

TEST(TurnTrace, KeepsEachMainLoopItemWithItsLockWaitsOnlyWhileOn) {
    TracedMutex<std::mutex> lock;
    lock.name = "test lock";

    turntrace::setEnabled(true);
    const auto items = runItemBlockedOn(lock, std::chrono::milliseconds(40));
    turntrace::setEnabled(false);
    ASSERT_EQ(items.size(), 1u);
    const auto& item = items.front();
    // The item is named by the type of its work: the lambda of the helper above.
    EXPECT_NE(item.what.find("runItemBlockedOn"), std::string::npos) << item.what;
    EXPECT_EQ(item.longestLock, "test lock");
    EXPECT_GE(item.lockWaitMs, 20.0);
    EXPECT_DOUBLE_EQ(item.longestLockWaitMs, item.lockWaitMs);  // one lock, one wait
    const double itemMs = std::chrono::duration<double, std::milli>(item.end - item.start).count();
    EXPECT_GE(itemMs, item.lockWaitMs);
    EXPECT_LT(item.cpuMs, item.lockWaitMs);  // waiting is not running

    // Off, nothing is kept, and a traced lock still excludes.
    EXPECT_TRUE(runItemBlockedOn(lock, std::chrono::milliseconds(5)).empty());
}

TEST(TurnTrace, LeavesOutWaitsOfOtherThreadsAndItemsOfOtherLoops) {
    TracedMutex<std::mutex> lock;
    lock.name = "worker lock";
    turntrace::setEnabled(true);
    const auto t0 = turntrace::Clock::now();
    lock.lock();
    std::thread waiter([&] {
        lock.lock();  // waits on this thread, not the main loop's
        lock.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.unlock();
    waiter.join();
    RunLoop other;
    bool ran = false;
    std::thread runner([&] {
        other.post([&] { ran = true; });
        other.runUntil([&] { return ran; });
    });
    runner.join();
    bool mainRan = false;
    RunLoop::main().post([&] { mainRan = true; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return mainRan; }));
    turntrace::setEnabled(false);
    const auto items = turntrace::itemsSince(t0);
    ASSERT_EQ(items.size(), 1u);  // the main loop's item only
    EXPECT_EQ(items.front().lockWaitMs, 0.0);
    EXPECT_TRUE(items.front().longestLock.empty());
}

// Workers that take a lock again and again, each time briefly, let a waiting main thread have
// it next: while the main thread waits, each worker takes the lock at most once (one that had
// looked before the main thread began to wait), and a worker holding it already takes it again
// at once. Without that, the woken main thread often finds the lock taken again, many times.
TEST(TurnTrace, AMainThreadFirstLockGoesToTheWaitingMainThreadBeforeWorkersTakeItAgain) {
    ASSERT_TRUE(RunLoop::isMainThread());
    TracedMutex<std::recursive_mutex> lock;
    lock.mainThreadFirst = true;
    constexpr int kWorkers = 3;
    std::atomic<bool> stop{false};
    std::atomic<long> workerTakes{0};
    long takenWhileMainWaits = 0;  // under the lock
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
        workers.emplace_back([&] {
            while (!stop.load()) {
                lock.lock();
                lock.lock();  // a holder taking it again does not wait for the main thread
                if (lock.mainThreadWaiting()) ++takenWhileMainWaits;
                workerTakes.fetch_add(1);
                for (volatile int spin = 0; spin < 200;) {
                    spin = spin + 1;
                }
                lock.unlock();
                lock.unlock();
            }
        });
    while (workerTakes.load() < 1000) std::this_thread::yield();
    long most = 0, contended = 0;
    // On a busy machine the workers can be off their CPUs for whole rounds: the rounds go on
    // until the main thread has met the lock held a few times.
    for (int round = 0; round < 1000 || (contended < 20 && round < 200000); ++round) {
        if (lock.try_lock()) {
            lock.unlock();
        } else {
            ++contended;
        }
        lock.lock();
        most = std::max(most, takenWhileMainWaits);
        takenWhileMainWaits = 0;
        lock.unlock();
        std::this_thread::yield();
    }
    stop = true;
    for (auto& w : workers) w.join();
    EXPECT_GT(contended, 0) << "the workers never held the lock when the main thread came";
    EXPECT_LE(most, kWorkers) << "workers took the lock again while the main thread waited for it";
}

namespace {
struct SpinningWork {
    void operator()() const {
        // CPU time the totals must see: a busy loop of about 3 ms.
        const auto until = turntrace::Clock::now() + std::chrono::milliseconds(3);
        while (turntrace::Clock::now() < until) {
        }
    }
};
struct QuickWork {
    int* runs;
    void operator()() const { ++*runs; }
};
}  // namespace

// The totals add up every item of a kind of work since tracing was turned on: counts, times and
// the longest, most CPU first; turning tracing on again starts them afresh, and items run while
// it is off are not counted.
TEST(TurnTrace, TotalsByTypeCountEachKindOfWorkSinceTracingWasTurnedOn) {
    int quickRuns = 0;
    auto runOnMain = [](std::function<void()> work) {
        bool done = false;
        RunLoop::main().post(std::move(work));
        RunLoop::main().post([&] { done = true; });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return done; }));
    };
    turntrace::setEnabled(true);
    runOnMain(SpinningWork{});  // left out: tracing is turned on afresh below
    turntrace::setEnabled(false);
    runOnMain(SpinningWork{});  // left out: tracing is off
    turntrace::setEnabled(true);
    for (int i = 0; i < 2; ++i) runOnMain(SpinningWork{});
    for (int i = 0; i < 5; ++i) runOnMain(QuickWork{&quickRuns});
    const auto totals = turntrace::totalsByType();
    turntrace::setEnabled(false);
    ASSERT_EQ(quickRuns, 5);

    auto find = [&](const char* name) -> const turntrace::ItemTotal* {
        for (const auto& t : totals)
            if (t.what.find(name) != std::string::npos) return &t;
        return nullptr;
    };
    const auto* spinning = find("SpinningWork");
    const auto* quick = find("QuickWork");
    ASSERT_NE(spinning, nullptr);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(spinning->count, 2u);
    EXPECT_EQ(quick->count, 5u);
    // A busy loop's time is CPU time (a loaded machine can take the CPU away, never add to it).
    EXPECT_GE(spinning->ms, 6.0);
    EXPECT_LE(spinning->cpuMs, spinning->ms + 0.5);
    EXPECT_GE(spinning->longestMs, 3.0);
    EXPECT_LE(spinning->longestMs, spinning->ms);
    EXPECT_LE(spinning->longestCpuMs, spinning->cpuMs);
    EXPECT_GT(spinning->cpuMs, 0.0);
    for (std::size_t i = 1; i < totals.size(); ++i) EXPECT_GE(totals[i - 1].cpuMs, totals[i].cpuMs);

    // Turned on again with nothing run since: no totals of the earlier items.
    turntrace::setEnabled(true);
    EXPECT_TRUE(turntrace::totalsByType().empty());
    turntrace::setEnabled(false);
}

// What the main loop does between its items is work too: the allocator merge of a loop going
// idle shows up in the trace under a name of its own, so that a stall spent there is told apart
// from one the main thread spent waiting for a CPU.
TEST(TurnTrace, AnIdleMainLoopsAllocatorMergeIsKeptAsAnItemOfItsOwn) {
    auto idleMergeSeen = [](turntrace::Clock::time_point since) {
        for (const auto& item : turntrace::itemsSince(since))
            if (item.what.find("IdleAllocatorMerge") != std::string::npos) return true;
        return false;
    };
    turntrace::setEnabled(true);
    const auto t0 = turntrace::Clock::now();
    // Merges are spaced out in time: the loop is let go idle until one has come.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return idleMergeSeen(t0); }, std::chrono::seconds(10)));
    turntrace::setEnabled(false);
}
