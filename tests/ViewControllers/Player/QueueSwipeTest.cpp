// Removing a track from the play queue by the swipe of its row, over the local player playing
// into the WAV sink: the playing track's removal moves the player on, or stops it when nothing
// follows, and a shuffled queue removes the track its row shows.
#include "PlayerPagesFixture.h"

namespace tonaric::test {
namespace {

using Names = std::vector<std::string>;

class QueueSwipe : public PlayerPagesFixture {
protected:
    static Names names(const BasePlaylist::Items& items) {
        Names out;
        for (const auto& i : items) out.push_back(i ? i->nameValue() : "(none)");
        return out;
    }
    // Swipes the row and taps its one button.
    void removeRow(BrowseViewController& list, int row) {
        auto actions = list.editActionsForRow(*list.tableView(), {0, row});
        ASSERT_EQ(actions.size(), 1u);
        EXPECT_EQ(actions[0].title, "Remove");
        EXPECT_EQ(actions[0].backgroundColor, platform::ui::Color::systemRed());
        actions[0].handler(actions[0], {0, row});
        harness.driver().settle();
    }
};

TEST_F(QueueSwipe, OutsideEditingTheQueueOffersNothing) {
    playAlbum({"Quarry", "Strata"});
    auto list = queueList();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->editActionsForRow(*list->tableView(), {0, 0}).empty());
}

TEST_F(QueueSwipe, RemovingThePlayingTrackMovesOnOrStops) {
    struct Case {
        const char* what;
        Names album;
        std::uint64_t playing;
        bool repeat;
        Names left;
        const char* current;  // nullptr: nothing current, the player stopped
    };
    const Case cases[] = {
        {"the middle one", {"Quarry", "Strata", "Bedrock"}, 1, false, {"Quarry", "Bedrock"}, "Bedrock"},
        {"the only track", {"Solo"}, 0, false, {}, nullptr},
        {"the last of three", {"Quarry", "Strata", "Bedrock"}, 2, false, {"Quarry", "Strata"}, nullptr},
        {"the last of three with repeat", {"Quarry", "Strata", "Bedrock"}, 2, true, {"Quarry", "Strata"}, "Quarry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Tracks long enough that a loaded machine does not see the album end before the swipe.
        playAlbum(c.album, 30.0);
        auto player = localPlayer();
        ASSERT_TRUE(player);
        player->playlist()->setRepeat(c.repeat);
        if (c.playing) { ASSERT_TRUE(player->moveToPlaylistIndex(c.playing)); }
        ASSERT_TRUE(until([&] { return player->isPlaying(); }));
        auto list = queueList();
        ASSERT_TRUE(list);
        list->setPlaylistEditMode(true);
        removeRow(*list, static_cast<int>(c.playing));
        EXPECT_EQ(names(player->playlist()->allItems()), c.left);
        auto current = player->playlist()->current();
        if (c.current) {
            ASSERT_TRUE(current);
            EXPECT_EQ(current->nameValue(), c.current);
            EXPECT_TRUE(until([&] { return player->isPlaying(); }));
        } else {
            EXPECT_FALSE(current) << names({current}).front();
            EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Stopped);
        }
        EXPECT_TRUE(list->playlistEditMode()) << "removing in editing keeps editing";
        list->setPlaylistEditMode(false);
        pages->dismiss(false);
        harness.driver().settle();
        pages.reset();
    }
}

TEST_F(QueueSwipe, AShuffledQueueLosesTheTrackOfTheSwipedRow) {
    playAlbum({"Quarry", "Strata", "Bedrock", "Shale", "Flint"});
    auto player = localPlayer();
    ASSERT_TRUE(player);
    player->playlist()->setRandom(true);
    harness.driver().settle();
    const auto order = player->playlist()->allItemsInPlaybackOrder();
    ASSERT_EQ(order.size(), 5u);
    auto list = queueList();
    ASSERT_TRUE(list);
    list->setPlaylistEditMode(true);
    // The last row in playback order: not the playing one, and (for most orders) not the last
    // of the list either.
    const auto swiped = order.back()->nameValue();
    removeRow(*list, 4);
    auto left = names(player->playlist()->allItems());
    EXPECT_EQ(left.size(), 4u);
    EXPECT_EQ(std::count(left.begin(), left.end(), swiped), 0) << swiped << " was on the swiped row";
    EXPECT_TRUE(player->isPlaying()) << "another track's removal leaves playback alone";
}

}  // namespace
}  // namespace tonaric::test
