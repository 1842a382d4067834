// How the Cast player edits the receiver's queue when the play list changes while it plays.
#include "ChromecastPlayerFixture.h"

using casttest::CastPlayingFixture;

namespace {

class CastQueueEditFixture : public CastPlayingFixture {
protected:
    // Waits until the controller has no edit left and knows the receiver's queue as it is.
    void editsDone() {
        ASSERT_TRUE(waitFor([&] { return controller->pendingPlayQueueEditCount() == 0; }));
        settle();
        auto receiverContent = [&] {
            std::vector<std::string> content;
            for (const auto& item : receiver.queue()) content.push_back(item.contentId);
            return content;
        };
        ASSERT_TRUE(waitFor([&] { return controller->contentIds() == receiverContent(); }))
            << "the controller does not know the receiver's queue as it is";
        advance(0.5);
    }
    std::size_t removals() const { return receiver.countOfType("QUEUE_REMOVE"); }
    std::size_t insertions() const { return receiver.countOfType("QUEUE_INSERT"); }
};

}  // namespace

TEST_F(CastQueueEditFixture, DeletingUpcomingTracksSendsOneRemovalAndAtMostTwoInsertionsWhileTheCurrentItemPlaysOn) {
    struct Case {
        std::vector<int> songs;
        std::uint64_t index;
        std::uint64_t deleted;  // the play list index deleted
        std::vector<int> after;
    };
    const std::vector<Case> cases = {
        // The current track in the middle: the items before it go back in front of it.
        {{1, 2, 3, 4}, 1, 3, {1, 2, 3}},
        {{1, 2, 3, 4}, 1, 2, {1, 2, 4}},
        // The current track first: only the items after it go back.
        {{1, 2, 3, 4}, 0, 1, {1, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "playing index " << c.index << ", deleting " << c.deleted);
        if (list) {
            route->setIsActive(false);
            player->configureForRoute(nullptr, false, false);
            receiver.forgetReceived();
        }
        play(c.songs, c.index);
        advance(5.0);
        const auto playingItem = receiver.currentItemId();
        const double position = receiver.position();
        const auto current = player->currentItem();
        receiver.forgetReceived();

        list->removeItemAtIndex(c.deleted);
        ASSERT_NO_FATAL_FAILURE(editsDone());
        EXPECT_EQ(receiverIds(), ids(c.after));
        EXPECT_EQ(removals(), 1u);
        EXPECT_GE(insertions(), 1u);
        EXPECT_LE(insertions(), 2u) << "an insertion whose point was gone was sent again";
        EXPECT_EQ(receiver.countOfType("QUEUE_LOAD"), 0u);
        EXPECT_EQ(receiver.currentItemId(), playingItem) << "the current item plays on";
        EXPECT_EQ(receiver.playerState(), "PLAYING");
        EXPECT_GT(receiver.position(), position);
        EXPECT_EQ(player->currentItem(), current);
        EXPECT_EQ(player->trackIdsForRemotePlaylist(), ids(c.after)) << "the controller knows the queue as it is";
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(CastQueueEditFixture, AConfirmedRemovalIsGoneFromTheKnownQueueBeforeTheNextEditRuns) {
    play({1, 2, 3, 4}, 1);
    // The insertion runs as soon as the removal is confirmed, before the controller has read
    // the receiver's queue again: it is held there, to see what it was sent.
    receiver.holdNext("QUEUE_INSERT");
    list->removeItemAtIndex(0);  // song 1, before the current one: all but song 2 go, 3 and 4 come back
    ASSERT_TRUE(waitFor([&] { return receiver.heldCount() == 1; }));
    const auto known = controller->queueItems();
    ASSERT_TRUE(known);
    ASSERT_EQ(known->size(), 1u) << "the removed items are no longer counted";
    EXPECT_EQ(known->at(0).itemId, receiver.currentItemId());
    EXPECT_EQ(controller->queueItemIDs()->size(), 1u);
    EXPECT_EQ(controller->queueCount(), 1u);
    // The insertion went to the end, after the current item.
    const auto insert = receiver.receivedOfType("QUEUE_INSERT").at(0);
    EXPECT_FALSE(insert.contains("insertBefore"));
    receiver.releaseHeld();
    ASSERT_NO_FATAL_FAILURE(editsDone());
    EXPECT_EQ(receiverIds(), ids({2, 3, 4}));
    EXPECT_EQ(receiverCurrentId(), "s2");
}

TEST_F(CastQueueEditFixture, ChangesWithinTwoSecondsOfAPendingEditAreNotSentAndTheNextComparesWithTheLastListTaken) {
    play({1, 2, 3, 4});
    receiver.holdNext("QUEUE_REMOVE");
    list->removeItemAtIndex(3);  // song 4
    ASSERT_TRUE(waitFor([&] { return receiver.heldCount() == 1; }));
    const auto queuedEdits = controller->pendingPlayQueueEditCount();
    EXPECT_EQ(queuedEdits, 2u) << "a removal and the insertion after the current item";

    // 1.9 s later, the edit still pending: the change is not sent.
    clock.advance(platform::seconds(1.9));
    platform::RunLoop::main().runUntilIdle();
    list->removeItemAtIndex(2);  // song 3
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(controller->pendingPlayQueueEditCount(), queuedEdits);
    EXPECT_EQ(player->playlistTrackIds(), ids({1, 2, 3})) << "the list taken over stays the one sent";

    receiver.releaseHeld();
    ASSERT_NO_FATAL_FAILURE(editsDone());
    EXPECT_EQ(receiverIds(), ids({1, 2, 3})) << "the skipped change never reached the receiver";
    EXPECT_EQ(removals(), 1u);

    // The next change, the edit done, is sent, against the list last taken over: what the
    // skipped change did goes with it.
    advance(2.0);
    list->removeItemAtIndex(1);  // song 2
    ASSERT_NO_FATAL_FAILURE(editsDone());
    EXPECT_EQ(receiverIds(), ids({1}));
    EXPECT_EQ(removals(), 2u);
    EXPECT_EQ(receiverCurrentId(), "s1");
    EXPECT_EQ(receiver.playerState(), "PLAYING");
}

TEST_F(CastQueueEditFixture, AChangeMoreThanTwoSecondsIntoASlowEditWaitsForItAndTheReceiverEndsWithTheList) {
    // The receiver is slow with the first edit's removal: it either leaves the request waiting
    // or acts on it at once and answers late. The second change comes 2.5 s after the first
    // was sent, its removal named against the queue the first edit is still changing.
    struct Case {
        const char* name;
        bool answerLate;
        std::vector<int> songs;
        std::uint64_t index;
        std::uint64_t first, second;  // the play list indexes deleted, in turn
    };
    const std::vector<Case> cases = {
        {"the request waits", false, {1, 2, 3, 4}, 0, 3, 2},
        {"the answer is late", true, {1, 2, 3, 4}, 0, 3, 2},
        // The current track in the middle, so the first edit inserts on both sides of it.
        {"the answer is late, playing in the middle", true, {1, 2, 3, 4}, 2, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (list) {
            route->setIsActive(false);
            player->configureForRoute(nullptr, false, false);
            receiver.forgetReceived();
        }
        play(c.songs, c.index);
        advance(3.0);
        const auto playingItem = receiver.currentItemId();
        const double position = receiver.position();
        const auto current = player->currentItem();
        receiver.forgetReceived();

        if (c.answerLate)
            receiver.holdAnswerTo("QUEUE_REMOVE");
        else
            receiver.holdNext("QUEUE_REMOVE");
        list->removeItemAtIndex(c.first);
        ASSERT_TRUE(waitFor([&] { return (c.answerLate ? receiver.heldAnswerCount() : receiver.heldCount()) == 1; }));
        clock.advance(platform::seconds(2.5));
        platform::RunLoop::main().runUntilIdle();
        list->removeItemAtIndex(c.second);
        platform::RunLoop::main().runUntilIdle();
        std::vector<std::string> wanted;
        for (const auto& track : list->allItemsInPlaybackOrder()) wanted.push_back(track->providerIdValue());
        ASSERT_EQ(wanted.size(), c.songs.size() - 2);

        if (c.answerLate)
            receiver.releaseAnswers();
        else
            receiver.releaseHeld();
        // The first edit, then the second once the controller read the queue the first left.
        ASSERT_NO_FATAL_FAILURE(editsDone());
        ASSERT_NO_FATAL_FAILURE(editsDone());
        EXPECT_EQ(receiverIds(), wanted) << "the receiver's queue is the play list after both changes";
        EXPECT_EQ(player->trackIdsForRemotePlaylist(), wanted);
        EXPECT_EQ(player->playlistTrackIds(), wanted);
        EXPECT_EQ(removals(), 2u) << "each change was sent once";
        EXPECT_EQ(receiver.countOfType("QUEUE_LOAD"), 0u);
        EXPECT_EQ(receiver.currentItemId(), playingItem) << "the current item plays on";
        EXPECT_EQ(receiver.countOfType("QUEUE_UPDATE"), 0u) << "no jump restarted it";
        EXPECT_GT(receiver.position(), position);
        EXPECT_EQ(receiver.playerState(), "PLAYING");
        EXPECT_EQ(player->currentItem(), current);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(CastQueueEditFixture, AJumpTheReceiversQueueCannotReachReloadsTheQueue) {
    play({1, 2, 3});
    advance(3.0);
    // The receiver ends its media session: its queue is gone, though what it last named is
    // still what the controller knows.
    receiver.endMediaSession();
    ASSERT_TRUE(waitFor([&] { return !controller->isPlaying(); }));
    settle();
    advance(0.5);
    ASSERT_EQ(player->trackIdsForRemotePlaylist(), ids({1, 2, 3}));
    ASSERT_EQ(controller->queueCount(), 0u);
    receiver.forgetReceived();

    list->moveToIndex(2);
    settle();
    advance(0.5);
    EXPECT_EQ(receiver.countOfType("QUEUE_UPDATE"), 0u) << "no jump to an item the receiver does not have";
    ASSERT_EQ(receiver.countOfType("QUEUE_LOAD"), 1u);
    EXPECT_EQ(receiver.receivedOfType("QUEUE_LOAD").at(0)["startIndex"].getInteger().value_or(-1), 2);
    EXPECT_EQ(receiverIds(), ids({1, 2, 3}));
    EXPECT_EQ(receiverCurrentId(), "s3");
    EXPECT_EQ(receiver.playerState(), "PLAYING");
    ASSERT_TRUE(waitFor([&] { return player->isPlaying(); }));
    EXPECT_EQ(player->currentItem(), tracks[2]);
}
