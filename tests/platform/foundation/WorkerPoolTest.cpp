// The pool under every queue: tasks handed to it at once each get a thread, up to its width.
#include "platform/foundation/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// The threads of a test's own pool: one of them, the `slowStart`-th, is not started until
// the gate opens, as the system may take its time to make a thread on a busy machine.
struct ThreadGate {
    std::mutex m;
    std::condition_variable cv;
    std::size_t starts = 0, slowStart = 0, ran = 0;
    bool open = false;

    template <class Predicate>
    bool waitFor(Predicate done) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(20), done);
    }
    void note(std::size_t& counter) {
        std::lock_guard l(m);
        ++counter;
        cv.notify_all();
    }
};

WorkerPool* ownPool(std::size_t width, const std::shared_ptr<ThreadGate>& gate) {
    // Pools are never destroyed; kept here, they are not taken for leaks.
    static auto* pools = new std::vector<WorkerPool*>;
    pools->push_back(new WorkerPool(width, [gate](std::function<void()> loop) {
        std::unique_lock l(gate->m);
        if (gate->starts++ == gate->slowStart) {
            gate->cv.notify_all();
            gate->cv.wait(l, [&] { return gate->open; });
        }
        std::thread(std::move(loop)).detach();
    }));
    return pools->back();
}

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

// While a thread is being made, another thread (the main thread) still hands its work over at
// once: the pool's lock is not held meanwhile. Threads are made for work handed over when no
// thread is free, and for work left waiting when a running task waits for other pool work.
TEST(WorkerPool, HandingOverWorkDoesNotWaitWhileAThreadIsMade) {
    for (const bool byWaitingTask : {false, true}) {
        SCOPED_TRACE(byWaitingTask ? "a running task that waits makes the thread" : "a hand-over makes the thread");
        auto gate = std::make_shared<ThreadGate>();
        // With one thread, the first task's own hand-over waits for a thread until it waits itself.
        gate->slowStart = byWaitingTask ? 1 : 0;
        WorkerPool* pool = ownPool(byWaitingTask ? 1 : 2, gate);
        auto task = [gate] { gate->note(gate->ran); };
        std::thread first([=] {
            pool->submit(QualityOfService::Default, [pool, task, byWaitingTask] {
                if (byWaitingTask) {
                    pool->submit(QualityOfService::Default, task);
                    WorkerPool::BlockingScope waiting;
                }
                task();
            });
        });
        const bool slowStartBegun = gate->waitFor([&] { return gate->starts > gate->slowStart; });
        EXPECT_TRUE(slowStartBegun) << "no thread was asked for";

        std::size_t handedOver = 0;
        std::thread second([&] {
            pool->submit(QualityOfService::Default, task);
            gate->note(handedOver);
        });
        EXPECT_TRUE(gate->waitFor([&] { return handedOver == 1; })) << "the hand-over waited for the thread being made";
        {
            std::lock_guard l(gate->m);
            EXPECT_FALSE(gate->open);
            gate->open = true;
            gate->cv.notify_all();
        }
        const std::size_t tasks = byWaitingTask ? 3 : 2;
        EXPECT_TRUE(gate->waitFor([&] { return gate->ran == tasks; })) << gate->ran << " of " << tasks << " tasks ran";
        first.join();
        second.join();
    }
}
