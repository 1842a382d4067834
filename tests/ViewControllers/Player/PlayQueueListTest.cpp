// The play queue's list over the local player into the WAV sink: rows in playback order that
// follow appends, moves (saved), shuffle and a new list, but not a new current track; and a
// list that swaps one item for another at the same length.
#include "PlayerPagesFixture.h"

#include "Application/PlaybackSurfaces.h"
#include "platform/foundation/PropertyList.h"

namespace tonaric::test {
namespace {

using Names = std::vector<std::string>;

// A play list whose item at a place can be swapped for another: the count stays, the version moves.
class SwappingPlaylist final : public BasePlaylist {
public:
    explicit SwappingPlaylist(Items items) : items_(std::move(items)) {}
    std::uint64_t count() const override { return items_.size(); }
    // Null when the current index is past the last item, so an empty list has no current item.
    Item current() const override { return currentIndex() < items_.size() ? items_[currentIndex()] : nullptr; }
    Items itemsInRange(std::uint64_t location, std::uint64_t length) const override {
        // The range is cut at the end of the list: with 2 items, location 1 and length 5 give end
        // = min(2, 6) = 2 and one item; location 3 is not below 2 and gives an empty list.
        const auto end = std::min<std::uint64_t>(items_.size(), location + length);
        return location < end ? Items(items_.begin() + static_cast<std::ptrdiff_t>(location),
                                      items_.begin() + static_cast<std::ptrdiff_t>(end))
                              : Items{};
    }
    Items allItemsInPlaybackOrder() const override { return items_; }
    // `at` must be below count(), as the index is not checked. The version is bumped after the new
    // item is in place, so whoever reacts to it reads the new contents.
    void swap(std::size_t at, Item item) {
        items_[at] = std::move(item);
        bumpVersion();
    }

private:
    Items items_;
};

class PlayQueueList : public PlayerPagesFixture {
protected:
    Names names() const {
        Names out;
        // Asks the data source again on each call, so every comparison sees the rows as they are
        // at that moment.
        for (const auto& item : list->playlistItems()) out.push_back(item->nameValue());
        return out;
    }
    PlayQueueState& savedQueue() {
        auto saved = std::dynamic_pointer_cast<SavedPlayQueue>(state->playQueueState());
        EXPECT_TRUE(saved);
        return saved->state();
    }
    std::shared_ptr<BrowseInorderPlayQueueDataSource> list;
};

TEST_F(PlayQueueList, RowsFollowAppendsMovesAndShuffleButNotANewTrack) {
    // The first three tracks make up the opening list; the last two are kept for the append.
    auto tracks = albumTracks({"Quarry", "Strata", "Bedrock", "Shale", "Flint"}, 100, 2.0);
    auto player = localPlayer();
    ASSERT_TRUE(player);
    player->setPlaylist(MusicPlaylist::playlistFor(nullptr, {tracks[0], tracks[1], tracks[2]}));
    list = BrowseInorderPlayQueueDataSource::dataSourceForPlayQueue(state, {}, {});
    EXPECT_EQ(names(), (Names{"Quarry", "Strata", "Bedrock"}));
    // Three tracks at the library's 100 seconds each, not the 2 seconds of sound that the server
    // streams.
    EXPECT_EQ(list->duration(), 300u);

    player->playlist()->append({tracks[3], tracks[4]});
    EXPECT_EQ(names(), (Names{"Quarry", "Strata", "Bedrock", "Shale", "Flint"}));
    EXPECT_EQ(list->duration(), 500u) << "the header's duration";

    // The count is read just before the move, since only its growth matters and not its absolute
    // value.
    auto& queue = savedQueue();
    const auto saves = queue.saveCount();
    // Row 4 is taken out and put in at 1: Flint follows Quarry, and Strata, Bedrock and Shale each
    // go down one place.
    EXPECT_TRUE(list->moveRowAtIndexPath({0, 4}, {0, 1}));
    EXPECT_EQ(names(), (Names{"Quarry", "Flint", "Strata", "Bedrock", "Shale"}));
    EXPECT_GT(queue.saveCount(), saves) << "the edited queue is saved";
    // Pending writes go out first, so that the file read next holds the edited queue.
    queue.flushPendingWrites();
    auto file = platform::readPropertyListFile(queue.playQueueFilePath());
    EXPECT_EQ(file[playqueue_keys::kItems].size(), 5u);

    // Taken after the append and the move, so that the track change alone could alter it. Settling
    // before the comparison gives deferred work its chance to run.
    const auto generation = list->contentGeneration();
    player->moveNext();
    harness.driver().settle();
    EXPECT_EQ(list->contentGeneration(), generation) << "a new current track rebuilds nothing";

    player->playlist()->setRandom(true);
    // A shuffle has no order that can be written down beforehand, so the expected names come from
    // the play list itself.
    const auto order = player->playlist()->allItemsInPlaybackOrder();
    Names shuffled;
    for (const auto& item : order) shuffled.push_back(item->nameValue());
    EXPECT_EQ(names(), shuffled) << "the rows follow the shuffled playback order";
    EXPECT_GT(list->contentGeneration(), generation);
}

TEST_F(PlayQueueList, AnItemSwappedForAnotherAtTheSameLengthReplacesTheRows) {
    auto tracks = albumTracks({"Quarry", "Strata", "Bedrock"}, 100, 2.0);
    auto player = localPlayer();
    ASSERT_TRUE(player);
    auto swapping = std::make_shared<SwappingPlaylist>(BasePlaylist::Items{tracks[0], tracks[1]});
    player->setPlaylist(swapping);
    list = BrowseInorderPlayQueueDataSource::dataSourceForPlayQueue(state, {}, {});
    // Reading the rows here makes the list take in the old items, so the next read has something
    // to replace.
    ASSERT_EQ(names(), (Names{"Quarry", "Strata"}));
    // The count is 2 before and after, so a comparison of lengths alone would leave Strata in
    // place.
    swapping->swap(1, tracks[2]);
    EXPECT_EQ(names(), (Names{"Quarry", "Bedrock"}));
    const auto generation = list->contentGeneration();
    swapping->setCurrentIndex(1);
    // The version rises while both items stay the same: a new version by itself must not count as
    // new rows.
    swapping->setVersion(swapping->version() + 1);
    EXPECT_EQ(list->contentGeneration(), generation) << "same items, same rows";
}

TEST_F(PlayQueueList, EditingTheQueueInThePagerStopsItsSwipesAndPullUntilDone) {
    present();
    // A failed ASSERT inside present() leaves only that helper, so the test has to stop itself
    // before it uses the pager.
    if (HasFatalFailure()) return;
    pages->switchToViewController(pages->queueViewController(), platform::ui::PageNavigationDirection::Forward);
    harness.driver().settle();
    auto queueList = listOf(pages->queueViewController());
    ASSERT_TRUE(queueList);
    ASSERT_TRUE(pages->isSwipeEnabled());
    queueList->headerDidTapEditOrderButton(*queueList->stretchyHeader());
    EXPECT_TRUE(queueList->playlistEditMode());
    EXPECT_FALSE(pages->isSwipeEnabled());
    EXPECT_FALSE(pages->pullToDismiss()->isEnabled());
    // With swipes on, this drag to the right would go back from the queue to the now-playing page.
    swipePages(200);
    EXPECT_EQ(pages->currentPage(), pages->queueViewController()) << "no page swipe while editing";
    queueList->donePlaylistEditing();
    EXPECT_FALSE(queueList->playlistEditMode());
    EXPECT_TRUE(pages->isSwipeEnabled());
    EXPECT_TRUE(pages->pullToDismiss()->isEnabled());
}

}  // namespace
}  // namespace tonaric::test
