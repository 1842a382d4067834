// The pool under every queue: tasks handed to it at once each get a thread, up to its width.
#include "platform/foundation/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using platform::QualityOfService;
using platform::WorkerPool;

// Counts the tasks that have started; each waits until `expected` have, or until told to give up.
struct Meeting {
    std::mutex m;
    std::condition_variable cv;
    std::size_t started = 0, finished = 0;
    bool giveUp = false;
};

}  // namespace

TEST(WorkerPool, TasksHandedOverAtOnceRunSideBySideUpToTheWidth) {
    WorkerPool& pool = WorkerPool::shared();
    ASSERT_GE(pool.width(), 4u);
    // One task first, so that the pool has a thread that is idle when the others arrive.
    auto meeting = std::make_shared<Meeting>();
    pool.submit(QualityOfService::Default, [meeting] {
        std::lock_guard l(meeting->m);
        ++meeting->finished;
        meeting->cv.notify_all();
    });
    {
        std::unique_lock l(meeting->m);
        ASSERT_TRUE(meeting->cv.wait_for(l, std::chrono::seconds(30), [&] { return meeting->finished == 1; }));
        meeting->finished = 0;
    }
    // Four tasks in a row, each waiting (without telling the pool) for all four to run: they
    // meet only if each got a thread of its own, not when the idle one was merely woken four times.
    constexpr std::size_t kTasks = 4;
    for (std::size_t i = 0; i < kTasks; ++i)
        pool.submit(QualityOfService::Default, [meeting] {
            std::unique_lock l(meeting->m);
            ++meeting->started;
            meeting->cv.notify_all();
            meeting->cv.wait(l, [&] { return meeting->started == kTasks || meeting->giveUp; });
            ++meeting->finished;
            meeting->cv.notify_all();
        });
    std::unique_lock l(meeting->m);
    const bool met = meeting->cv.wait_for(l, std::chrono::seconds(30), [&] { return meeting->finished == kTasks; });
    EXPECT_TRUE(met) << "only " << meeting->started << " of " << kTasks << " tasks started";
    if (!met) {
        meeting->giveUp = true;
        meeting->cv.notify_all();
    }
}
