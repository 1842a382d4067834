// Waiting for the background tasks that run now: later tasks do not hold the wait up, and
// the wait ends on the thread that ends the last task it waits for.
#include <gtest/gtest.h>

#include <thread>

#include "platform/foundation/BackgroundTask.h"

namespace {

TEST(BackgroundTasks, AWaitEndsWithTheTasksRunningWhenItBeganAndNotWithLaterOnes) {
    platform::BackgroundTasks tasks;
    int calls = 0;
    tasks.whenRunningTasksEnd([&] { ++calls; });
    EXPECT_EQ(calls, 1) << "nothing running: at once";

    const auto a = tasks.begin("save a");
    const auto b = tasks.begin("save b");
    tasks.whenRunningTasksEnd([&] { ++calls; });
    const auto later = tasks.begin("later");
    tasks.end(a);
    tasks.end(a);  // ended already: ignored
    EXPECT_EQ(calls, 1);
    std::thread other([&] { tasks.end(b); });
    other.join();
    EXPECT_EQ(calls, 2) << "the later task is not waited for";
    tasks.end(later);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(tasks.runningCount(), 0u);
}

}  // namespace
