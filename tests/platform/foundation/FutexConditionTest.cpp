// The condition variable whose notify never waits: no wake-up is lost between a waiter's
// check and its sleep, a notify with nobody waiting changes nothing, and the timed wait ends
// at its time with the predicate's last answer.
#include "platform/foundation/FutexCondition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

TEST(FutexCondition, ProducersAndConsumersLoseNoWakeUp) {
    // Each item is handed over under the lock and notified with one notify_one: a lost
    // wake-up leaves a consumer asleep with work queued, and the deadline below fails.
    constexpr int kProducers = 4, kConsumers = 3, kItems = 20000;
    std::mutex m;
    FutexCondition cv;
    long queued = 0, taken = 0;
    bool closed = false;
    std::vector<std::thread> threads;
    std::vector<long> perConsumer(kConsumers, 0);
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&, c] {
            std::unique_lock lock(m);
            for (;;) {
                ASSERT_TRUE(cv.wait_until(lock, std::chrono::steady_clock::now() + 30s, [&] { return queued > 0 || closed; }))
                    << "a consumer slept through queued work";
                if (queued == 0) return;
                --queued;
                ++taken;
                ++perConsumer[c];
            }
        });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&] {
            for (int i = 0; i < kItems; ++i) {
                {
                    std::lock_guard lock(m);
                    ++queued;
                }
                cv.notify_one();
            }
        });
    for (auto& t : producers) t.join();
    // The consumers drain the queue: the producers' last notifies must have reached them.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        {
            std::lock_guard lock(m);
            if (queued == 0 || std::chrono::steady_clock::now() > deadline) {
                EXPECT_EQ(queued, 0) << "consumers slept with work queued";
                closed = true;
                break;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
    EXPECT_EQ(taken, long{kProducers} * kItems);
}

TEST(FutexCondition, ATimedWaitEndsAtItsTimeWithThePredicatesAnswer) {
    std::mutex m;
    FutexCondition cv;
    std::unique_lock lock(m);
    cv.notify_all();  // nobody waits: nothing is remembered for a later waiter's predicate
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cv.wait_until(lock, start + 50ms, [] { return false; }));
    EXPECT_GE(std::chrono::steady_clock::now(), start + 50ms);
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_EQ(cv.wait_until(lock, start), std::cv_status::timeout) << "a time already past";

    bool ready = false;
    std::thread other([&] {
        std::this_thread::sleep_for(20ms);
        {
            std::lock_guard l(m);
            ready = true;
        }
        cv.notify_one();
    });
    EXPECT_TRUE(cv.wait_for(lock, 30s, [&] { return ready; }));
    lock.unlock();
    other.join();
}
