#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace platform;

TEST(RunLoop, RunsPostedWorkInOrderOnItsThread) {
    RunLoop& main = RunLoop::main();
    std::vector<int> order;
    std::vector<int> fromWorker;
    main.post([&] { order.push_back(1); });
    std::thread poster([&] {
        main.post([&] {
            EXPECT_TRUE(RunLoop::isMainThread());
            order.push_back(2);
            main.post([&] { order.push_back(4); });  // goes behind 3
        });
        main.post([&] { order.push_back(3); });
    });
    poster.join();
    EXPECT_TRUE(order.empty());  // nothing runs until the loop runs
    EXPECT_TRUE(main.runUntilIdle());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(RunLoop, SyncRunsInlineOnMainAndWaitsFromOtherThreads) {
    RunLoop& main = RunLoop::main();
    bool inline_ran = false;
    main.sync([&] { inline_ran = true; });
    EXPECT_TRUE(inline_ran);  // no turn of the loop was needed

    std::atomic<bool> workerDone{false};
    int result = 0;
    std::thread worker([&] {
        EXPECT_FALSE(RunLoop::isMainThread());
        result = main.syncResult([] {
            EXPECT_TRUE(RunLoop::isMainThread());
            return 42;
        });
        workerDone = true;
    });
    EXPECT_TRUE(main.runUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_EQ(result, 42);
}

TEST(RunLoop, RunUntilReportsATimeoutWhenTheConditionNeverHolds) {
    RunLoop& main = RunLoop::main();
    int ran = 0;
    main.post([&] { ++ran; });
    EXPECT_FALSE(main.runUntil([] { return false; }, std::chrono::milliseconds(20)));
    EXPECT_EQ(ran, 1);
}

TEST(RunLoop, RunStopsWhenAskedAndNestedRunsAreAllowed) {
    RunLoop& main = RunLoop::main();
    std::vector<int> order;
    main.post([&] {
        order.push_back(1);
        main.post([&] { order.push_back(3); });
        // A nested turn inside an item, as a modal wait would do.
        main.runUntilIdle();
        order.push_back(4);
    });
    main.post([&] { order.push_back(2); });
    main.post([&] { main.stop(); });
    main.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(RunLoop, RunUntilIdleWaitsForQueuesThatReportBackToMain) {
    auto queue = DispatchQueue::serial("test.worker");
    std::vector<int> got;
    for (int i = 0; i < 20; ++i) {
        queue.async([i, &got] {
            // Hop through a second queue before coming back to main.
            DispatchQueue::global().async([i, &got] {
                DispatchQueue::main().async([i, &got] { got.push_back(i); });
            });
        });
    }
    EXPECT_TRUE(RunLoop::main().runUntilIdle());
    EXPECT_EQ(got.size(), 20u);
}

TEST(RunLoop, ASecondLoopRunsOnTheThreadThatRunsIt) {
    RunLoop loop;
    std::thread::id ranOn;
    std::thread thread([&] { loop.run(); });
    loop.sync([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, thread.get_id());
    EXPECT_FALSE(loop.isCurrent());
    loop.stop();
    thread.join();
}

TEST(RunLoop, RequestsHandedOverOneAfterAnotherEachReturnTheLoopsAnswer) {
    RunLoop loop;
    std::thread thread([&] { loop.run(); });
    // Written on the loop's thread only; each answer must be the loop's value at that moment,
    // whether the caller caught it spinning or sleeping.
    int counter = 0;
    std::vector<int> answers;
    for (int i = 0; i < 2000; ++i) {
        answers.push_back(loop.syncResult([&] {
            EXPECT_TRUE(loop.isCurrent());
            return ++counter;
        }));
        if (i % 500 == 0) loop.post([&] { counter += 1000; });
    }
    std::vector<int> expected;
    int value = 0;
    for (int i = 0; i < 2000; ++i) {
        expected.push_back(++value);
        if (i % 500 == 0) value += 1000;
    }
    EXPECT_EQ(answers, expected);
    // A loop still spinning for the next request stops when asked.
    loop.stop();
    thread.join();
}
