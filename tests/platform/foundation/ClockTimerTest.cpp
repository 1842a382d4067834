/*
 * Tests time-driven work from the clock upward: a clock runs entries when they come due, and
 * timers, delayed performs and delayed dispatches turn such entries into calls on a run loop or a
 * queue. Tests built on a virtual clock move time by hand, so they check exact due times and
 * orders. Those on the real clock wait for callbacks with a ten second limit, and keep shared
 * results in atomics or under a mutex. The timer tests share a fixture whose scoped clock also
 * lets the main loop run while it advances.
 */
#include "platform/foundation/Clock.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

TEST(VirtualClock, RunsDueEntriesInDueOrderThenSchedulingOrder) {
    VirtualClock clock;
    std::vector<std::string> fired;
    auto t0 = clock.now();
    clock.schedule(t0 + 30ms, [&] { fired.push_back("c@30"); });
    clock.schedule(t0 + 10ms, [&] { fired.push_back("a@10"); });
    clock.schedule(t0 + 10ms, [&] { fired.push_back("b@10"); });
    // Due at the same instant as "d@20", so a cancelled entry that ran after all would show up in
    // the middle of the expected list.
    auto cancelled = clock.schedule(t0 + 20ms, [&] { fired.push_back("cancelled"); });
    clock.schedule(t0 + 20ms, [&] {
        fired.push_back("d@20");
        // Due inside the same advance: runs in it, at its own time.
        clock.schedule(clock.now() + 5ms, [&] { fired.push_back("e@25"); });
        EXPECT_EQ(clock.now() - t0, 20ms);
    });
    EXPECT_TRUE(clock.cancel(cancelled));
    // A second cancel of the same entry reports false, so the result tells whether this call was
    // the one that removed it.
    EXPECT_FALSE(clock.cancel(cancelled));

    // Stops 1 ms short of the entry at 30 ms. The entry added at 20 ms for 5 ms later comes due at
    // 25 ms, inside this advance, and runs although it did not exist when the advance began.
    clock.advance(29ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"a@10", "b@10", "d@20", "e@25"}));
    EXPECT_EQ(clock.now() - t0, 29ms);
    clock.advance(1ms);
    EXPECT_EQ(fired.back(), "c@30");
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(VirtualClock, WallTimeMovesWithTheClockAndDueEntriesRunAtOnce) {
    VirtualClock clock;
    auto wall0 = clock.wallNow();
    EXPECT_EQ(wall0, VirtualClock::defaultWallStart());
    clock.advance(15s);
    EXPECT_EQ(clock.wallNow() - wall0, 15s);
    bool ran = false;
    // An entry due now runs inside schedule itself, without an advance. Code that schedules with
    // no delay must therefore be ready for its callback to run before schedule returns.
    clock.schedule(clock.now(), [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(RealClock, FiresDueAndFutureEntriesAndHonoursCancel) {
    RealClock clock;
    std::atomic<int> fired{0};
    // Adds 100 where the other entry adds 1, so the final value of 1 also shows that the cancelled
    // entry did not run.
    auto far = clock.schedule(clock.now() + 1h, [&] { fired += 100; });
    clock.schedule(clock.now() + 1ms, [&] { fired += 1; });
    EXPECT_TRUE(clock.cancel(far));
    RunLoop::main().runUntil([&] { return fired.load() != 0; }, 10s);
    EXPECT_EQ(fired.load(), 1);
}

TEST(RealClock, EntriesLaterThanTheOneItSleepsForFireInDueOrder) {
    // Only a new earliest entry wakes the clock's thread: later ones are found when it wakes.
    RealClock clock;
    std::mutex m;
    std::vector<int> order;
    auto note = [&](int n) {
        return [&, n] {
            std::lock_guard l(m);
            order.push_back(n);
        };
    };
    // Far enough apart that a slow machine schedules all four before the first is due (an
    // entry already due when scheduled fires at once).
    const auto start = clock.now();
    // Scheduled in the order 1, 3, 2, 0 but due in the order 0, 1, 2, 3, so neither scheduling
    // order nor its reverse would pass.
    clock.schedule(start + 300ms, note(1));
    clock.schedule(start + 500ms, note(3));
    clock.schedule(start + 400ms, note(2));
    clock.schedule(clock.now() + 100ms, note(0));  // a new earliest
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            // The predicate reads the list while callbacks may still be appending to it, so it
            // takes the same mutex as they do.
            std::lock_guard l(m);
            return order.size() == 4;
        },
        10s));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_GE(clock.now(), start + 500ms);
}

TEST(RealClock, CancellingTheEntryTheClockWaitsForIsSafe) {
    // The clock's thread sleeps until its earliest entry; cancelling that entry from another
    // thread while it sleeps must not leave it holding the removed entry (AddressSanitizer
    // reports the stale read when the next schedule wakes it).
    RealClock clock;
    // Whether the thread is asleep at the cancel depends on timing, so the sequence is repeated.
    // Waiting for step 2 before a round ends also matters: the callbacks hold that round's counter
    // by reference.
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> step{0};
        auto far = clock.schedule(clock.now() + 1h, [] {});
        clock.schedule(clock.now() + 1ms, [&] { step = 1; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return step.load() == 1; }, 10s));
        std::this_thread::sleep_for(1ms);  // let the clock's thread go back to sleep on `far`
        EXPECT_TRUE(clock.cancel(far));
        clock.schedule(clock.now(), [&] { step = 2; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return step.load() == 2; }, 10s));
    }
}

class TimerTest : public ::testing::Test {
protected:
    // Timers and delayed performs are given no clock, yet they follow this one while it lives. The
    // arrow reaches the virtual clock itself for reading the time; advancing goes through the
    // scoped object, which runs main loop work at each due time rather than once at the end.
    ScopedVirtualClock clock;
};

TEST_F(TimerTest, TimersFireInDueOrderOnTheMainLoop) {
    std::vector<std::string> fired;
    std::vector<Clock::Duration> at;
    auto start = clock->now();
    auto record = [&](std::string name) {
        // The name is captured by copy because the parameter is gone once this returns, long
        // before the timer fires; the lists outlive the timers' use of them.
        return [&, name](Timer&) {
            EXPECT_TRUE(RunLoop::isMainThread());
            fired.push_back(name);
            at.push_back(clock->now() - start);
        };
    };
    auto repeating = Timer::scheduled(1s, true, record("tick"));
    auto late = Timer::scheduled(2500ms, false, record("once"));
    auto never = Timer::scheduled(1500ms, false, record("never"));
    never->invalidate();

    clock.advance(999ms);
    EXPECT_TRUE(fired.empty());
    // Reaches 3 s in total. The repeating timer fires at 1, 2 and 3 s and the single one at 2.5 s,
    // and the recorded times show that each callback sees its own due time, not the end of the
    // advance.
    clock.advance(2001ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick", "tick", "once", "tick"}));
    EXPECT_EQ(at, (std::vector<Clock::Duration>{1s, 2s, 2500ms, 3s}));
    EXPECT_FALSE(late->isValid());  // a one-shot timer ends itself
    EXPECT_TRUE(repeating->isValid());

    repeating->invalidate();
    clock.advance(10s);
    EXPECT_EQ(fired.size(), 4u);
}

TEST_F(TimerTest, ARepeatingTimerCanInvalidateItselfAndReleasesItsCallback) {
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    int count = 0;
    auto timer = Timer::scheduled(100ms, true, [&count, owned](Timer& t) {
        if (++count == 3) t.invalidate();
    });
    // From here the callback's copy is the sole owner, so the weak pointer expires only if the
    // timer drops its callback. The timer object is still held at that point, so invalidating it
    // must be enough.
    owned.reset();
    // Long enough for ten firings at 100 ms; the count stays at 3 because the callback ends its
    // own timer.
    clock.advance(1s);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(watch.expired());
}

TEST_F(TimerTest, ARepeatingTimerWaitingForABusyLoopQueuesOneFiringNotOnePerInterval) {
    // A loop that does not run while the timer comes due ten times: work posted after that
    // must not wait behind ten firings.
    RunLoop busy;
    int count = 0;
    auto timer = Timer::scheduled(busy, 100ms, true, [&count](Timer&) { ++count; });
    clock.advance(1s);
    EXPECT_EQ(busy.pendingCount(), 1u);
    bool posted = false;
    busy.post([&posted] { posted = true; });
    // Two items run: the single queued firing and the posted one.
    EXPECT_EQ(busy.runPending(), 2u);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(posted);
    // Once that firing ran, the next one is queued again.
    clock.advance(300ms);
    EXPECT_EQ(busy.runPending(), 1u);
    EXPECT_EQ(count, 2);
    timer->invalidate();
    clock.advance(1s);
    EXPECT_EQ(busy.pendingCount(), 0u);
}

TEST_F(TimerTest, ZeroDelayRunsOnTheNextTurnAfterWorkAlreadyPosted) {
    std::vector<std::string> order;
    RunLoop& main = RunLoop::main();
    main.post([&] { order.push_back("posted-before"); });
    int target = 0;
    // Zero delay takes its place in the main loop's queue at the time of the call, so no advance
    // is needed and the order below is simply the order of the calls.
    performAfterDelay(&target, "zero", 0s, [&] { order.push_back("zero-delay"); });
    auto timer = Timer::scheduled(0s, false, [&](Timer&) { order.push_back("zero-timer"); });
    main.post([&] { order.push_back("posted-after"); });
    EXPECT_TRUE(order.empty());  // not run inline
    main.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"posted-before", "zero-delay", "zero-timer", "posted-after"}));
}

TEST_F(TimerTest, CancelPreviousTakesBackPendingCallsOfOneTarget) {
    int a = 0, b = 0;
    std::vector<std::string> ran;
    performAfterDelay(&a, "save", 1s, [&] { ran.push_back("a.save"); });
    performAfterDelay(&a, "refresh", 2s, [&] { ran.push_back("a.refresh"); });
    performAfterDelay(&b, "save", 1s, [&] { ran.push_back("b.save"); });
    EXPECT_EQ(pendingPerformRequests(&a), 2u);

    // Cancelling with a name needs both target and name to match: the other target's "save" still
    // runs at 1 s. Without a name, as further down, everything pending for the target goes, here
    // the "refresh" due at 2 s.
    cancelPreviousPerformRequests(&a, "save");
    clock.advance(1s);
    EXPECT_EQ(ran, (std::vector<std::string>{"b.save"}));
    cancelPreviousPerformRequests(&a);
    clock.advance(5s);
    EXPECT_EQ(ran, (std::vector<std::string>{"b.save"}));
    EXPECT_EQ(pendingPerformRequests(&a), 0u);
    EXPECT_EQ(pendingPerformRequests(&b), 0u);
}

TEST_F(TimerTest, CancelThenPerformDebouncesToTheLastRequest) {
    int target = 0;
    std::vector<Clock::Duration> ranAt;
    auto start = clock->now();
    // Requests are made at 0, 300, 600, 900 and 1200 ms, each cancelled 300 ms later, before its
    // 500 ms are up. The last is left alone and runs at 1200 + 500 = 1700 ms, which the final 200
    // ms advance from 1500 ms just reaches.
    for (int i = 0; i < 5; ++i) {
        cancelPreviousPerformRequests(&target);
        performAfterDelay(&target, "update", 500ms, [&] { ranAt.push_back(clock->now() - start); });
        clock.advance(300ms);
    }
    EXPECT_TRUE(ranAt.empty());
    clock.advance(200ms);
    EXPECT_EQ(ranAt, (std::vector<Clock::Duration>{1700ms}));
}

TEST_F(TimerTest, SharedTargetIsKeptUntilTheCallRanOrWasCancelled) {
    auto target = std::make_shared<std::vector<int>>();
    std::weak_ptr<std::vector<int>> watch = target;
    // Passing the shared pointer makes the pending call a co-owner, and the callback gets the
    // object as a reference, so it need not capture it.
    performAfterDelay<std::vector<int>>(target, "push", 1s, [](std::vector<int>& v) { v.push_back(1); });
    auto kept = target;
    target.reset();
    EXPECT_FALSE(watch.expired());
    clock.advance(1s);
    EXPECT_EQ(kept->size(), 1u);

    performAfterDelay<std::vector<int>>(kept, "push", 1s, [](std::vector<int>& v) { v.push_back(2); });
    // A call made with a shared pointer is cancelled through the plain address of the same object.
    cancelPreviousPerformRequests(kept.get());
    kept.reset();
    EXPECT_TRUE(watch.expired());  // the cancelled call released it
}

TEST_F(TimerTest, DelayedDispatchToAQueueRunsWhenTheVirtualClockGetsThere) {
    auto queue = DispatchQueue::serial("test.delayed");
    std::atomic<int> step{0};
    // Queued before the 5 s item but due after it, so due time decides the order. One millisecond
    // before 15 s only the first step has happened.
    queue.after(15s, [&] { step = 2; });
    queue.after(5s, [&] {
        EXPECT_TRUE(DispatchQueue::currentLabel() == "test.delayed");
        step = 1;
    });
    clock.advance(14999ms);
    EXPECT_EQ(step.load(), 1);
    clock.advance(1ms);
    EXPECT_EQ(step.load(), 2);  // advance returns after the item ran on the queue
}
