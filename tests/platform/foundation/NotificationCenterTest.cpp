/*
 * Checks which observers a posted notification reaches, on which thread, and when a registration
 * ends. Each test has its own center, and the tokens returned by addObserver control how long the
 * callbacks stay registered. The later tests stress that lifetime: a token reset inside its own
 * callback, one that outlives the center, and one reset while another thread keeps posting.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

TEST(NotificationCenter, FiltersByNameAndSender) {
    NotificationCenter center;
    // Only the addresses of these integers matter; they stand for two senders.
    int senderA = 0, senderB = 0;
    std::vector<std::string> got;
    // An empty name matches every notification, and without a sender argument the sender does not
    // matter either.
    auto anyName = center.addObserver("", [&](const Notification& n) { got.push_back("any:" + n.name); });
    auto byName = center.addObserver("kMediaHarvesterNotification",
                                     [&](const Notification& n) { got.push_back("name:" + n.name); });
    auto bySender = center.addObserver("CacheRequestManagerDidFinishItemNotification", &senderA,
                                       [&](const Notification& n) {
                                           EXPECT_EQ(n.object, &senderA);
                                           got.push_back("fromA");
                                       });
    center.post("kMediaHarvesterNotification", &senderB);
    center.post("CacheRequestManagerDidFinishItemNotification", &senderB);
    center.post("CacheRequestManagerDidFinishItemNotification", &senderA);
    // The first post matches two observers, the second only the one for any name, and the third
    // that one and the sender's. Within a post they are called in the order they were added.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "any:kMediaHarvesterNotification", "name:kMediaHarvesterNotification",
                       "any:CacheRequestManagerDidFinishItemNotification",
                       "any:CacheRequestManagerDidFinishItemNotification", "fromA"}));
}

TEST(NotificationCenter, DeliversOnThePostingThreadUntilTheTokenIsDropped) {
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::thread::id deliveredOn;
    auto token = center.addObserver("Ping", [&](const Notification&) {
        deliveredOn = std::this_thread::get_id();
        ++calls;
    });
    std::thread poster([&] { center.post("Ping"); });
    // Read before the join, because a joined thread object no longer has the id.
    auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
    EXPECT_EQ(calls.load(), 1);

    token.reset();
    EXPECT_FALSE(token.isActive());
    center.post("Ping");
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, ObserversMayRemoveThemselvesAndAddOthersWhileBeingCalled) {
    NotificationCenter center;
    std::vector<std::string> got;
    // Both tokens are declared before the callback that captures them by reference, so that it can
    // reset one and assign the other.
    ObserverToken self;
    ObserverToken added;
    self = center.addObserver("Once", [&](const Notification&) {
        got.push_back("once");
        // The callback goes on using its captures after this line, so the center must keep the
        // callable alive until the call has returned.
        self.reset();  // from inside its own call
        added = center.addObserver("Once", [&](const Notification&) { got.push_back("added"); });
    });
    center.post("Once");  // the observer added during delivery waits for the next post
    center.post("Once");
    EXPECT_EQ(got, (std::vector<std::string>{"once", "added"}));
}

TEST(NotificationCenter, ATokenMayOutliveItsCenter) {
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("X", [](const Notification&) {});
    }
    // Nothing is left to unregister from; the address sanitizer catches a touch of the dead
    // centre.
    token.reset();
    EXPECT_FALSE(token.isActive());
}

TEST(NotificationCenter, NoCallStartsAfterResetReturnsOnAnotherThread) {
    NotificationCenter center;
    struct Receiver {
        std::atomic<bool> alive{true};
        std::atomic<int> lateCalls{0};
    } receiver;
    auto token = center.addObserver("Tick", [&](const Notification&) {
        // Counts a call that still sees the receiver after it was declared dead. The flag stands
        // in for destroying a real receiver, so the check itself touches no freed memory.
        if (!receiver.alive.load()) ++receiver.lateCalls;
    });
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) center.post("Tick");
    });
    while (center.observerCount() == 0) {
    }
    // Reset must also wait for a call already running on the poster thread. Such a call could
    // otherwise read the flag after the next line clears it and count as late.
    token.reset();
    receiver.alive = false;
    for (int i = 0; i < 1000; ++i) center.post("Tick");
    stop = true;
    poster.join();
    EXPECT_EQ(receiver.lateCalls.load(), 0);
}
