/*
 * Checks the offline view of a playlist, which shows the cached tracks of a full list and passes
 * changes on to it. The index mapping gives, for each adapter item, its position in the full list.
 * Moves, removals, appends and reordering go through that mapping, so most tests change the
 * adapter and then look at both lists. The two have to agree on the current track, because
 * playback goes on in the full list once the app is online again.
 */
#include <gtest/gtest.h>

#include "AudioPlayback/Playlists/OfflinePlaylistAdapter.h"
#include "AudioPlayback/Playlists/PlaylistFixture.h"

namespace tonaric {
namespace {

using test::PlaylistFixture;
// Tracks 4 and 5 start uncached and outside the usual four-item lists, so tests can append them or
// use them as link targets.
class OfflineAdapter : public PlaylistFixture {
protected:
    // A B C D with B and D cached.
    void SetUp() override {
        // The inherited set-up runs first, because the lines below already use the fixture's
        // helpers.
        PlaylistFixture::SetUp();
        on([&] {
            t = tracks(6);
            t[1]->setCacheId("cb");
            t[3]->setCacheId("cd");
        });
    }
    Items t;
};

// Position 2 of the full list is uncached, so the adapter starts at its first cached item. From
// then on each move in the adapter moves the full list to the same track.
TEST_F(OfflineAdapter, ShowsTheCachedTracksAndFollowsTheUnderlyingPosition) {
    on([&] {
        auto album = insert(AudioEntityTypeAlbum, "al", "Album");
        auto full = list({t[0], t[1], t[2], t[3]}, album);
        full->setCurrentIndex(2);
        auto adapter = OfflinePlaylistAdapter::offlinePlaylistForPlaylist(full);
        EXPECT_EQ(positions(t, adapter->allItems()), (std::vector<int>{1, 3}));
        EXPECT_EQ(adapter->indexMapping(), (std::vector<std::uint64_t>{1, 3}));
        EXPECT_EQ(adapter->current(), t[1]) << "C is not cached: the first cached item";
        EXPECT_EQ(adapter->name(), "Album");
        EXPECT_EQ(adapter->playlistForSavingPlayQueue(), full);

        ASSERT_TRUE(adapter->moveNext());
        EXPECT_EQ(adapter->current(), t[3]);
        EXPECT_EQ(full->current(), t[3]);
        ASSERT_TRUE(adapter->movePrev());
        EXPECT_EQ(full->current(), t[1]);

        // Adapter index 0 maps to full index 1, so B leaves the full list. D slides from 3 to 2
        // there, and the mapping has to follow, or the next change would hit the wrong track.
        adapter->removeItemAtIndex(0);
        EXPECT_EQ(positions(t, full->allItems()), (std::vector<int>{0, 2, 3}));
        EXPECT_EQ(adapter->indexMapping(), (std::vector<std::uint64_t>{2}));
        EXPECT_EQ(adapter->current(), t[3]);
    });
}

// An adapter without items is still a valid object: no current item, and moves are refused.
TEST_F(OfflineAdapter, NoCachedTrackGivesAnEmptyAdapter) {
    on([&] {
        auto adapter = OfflinePlaylistAdapter::offlinePlaylistForPlaylist(list({t[0], t[2]}));
        EXPECT_EQ(adapter->count(), 0u);
        EXPECT_EQ(adapter->current(), nullptr);
        EXPECT_FALSE(adapter->moveNext());
    });
}

// The track that plays at the switch stays (between the cached ones, in its place) and is
// current, also in a list without any cached track.
TEST_F(OfflineAdapter, TheItemThatPlaysStaysThoughNotCached) {
    on([&] {
        auto full = list({t[0], t[1], t[2], t[3]});
        full->setCurrentIndex(2);
        // The second argument names the track to keep even though it isn't cached. C appears
        // between B and D, where the full list has it, so next() goes on to D.
        auto adapter = OfflinePlaylistAdapter::offlinePlaylistForPlaylist(full, t[2]);
        EXPECT_EQ(positions(t, adapter->allItems()), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(adapter->current(), t[2]);
        EXPECT_EQ(adapter->next(), t[3]);

        auto alone = list({t[0], t[2]});
        alone->setCurrentIndex(1);
        auto kept = OfflinePlaylistAdapter::offlinePlaylistForPlaylist(alone, t[2]);
        // The full list has two items and neither is cached; only the one named as playing is
        // shown.
        EXPECT_EQ(positions(t, kept->allItems()), (std::vector<int>{2}));
        EXPECT_EQ(kept->current(), t[2]);
    });
}

// A priority of 5 marks the track as requested, but without a cache id it has no place in the
// offline view.
TEST_F(OfflineAdapter, QueuedForCachingIsNotCached) {
    on([&] {
        t[2]->setCacheRequestPriorityValue(5);
        auto adapter = OfflinePlaylistAdapter::offlinePlaylistForPlaylist(list({t[0], t[1], t[2], t[3]}));
        EXPECT_EQ(positions(t, adapter->allItems()), (std::vector<int>{1, 3}));
    });
}

TEST_F(OfflineAdapter, AppendsCachedItemsAndPassesEverythingOn) {
    on([&] {
        auto full = list({t[0], t[1], t[2], t[3]});
        auto adapter = OfflinePlaylistAdapter::offlinePlaylistForPlaylist(full);
        t[4]->setCacheId("cx");
        // Both tracks reach the full list, while the adapter shows only the cached one. Its
        // mapping entry is 4, the place t[4] takes behind the original four.
        adapter->append({t[4], t[5]});
        EXPECT_EQ(positions(t, adapter->allItems()), (std::vector<int>{1, 3, 4}));
        EXPECT_EQ(adapter->indexMapping(), (std::vector<std::uint64_t>{1, 3, 4}));
        EXPECT_EQ(positions(t, full->allItems()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
        // Adapter index 2 maps to full index 4, so exactly t[4] goes and the uncached t[5] behind
        // it stays.
        adapter->removeItemAtIndex(2);
        EXPECT_EQ(positions(t, full->allItems()), (std::vector<int>{0, 1, 2, 3, 5}));
    });
}

// Over a shuffled list the adapter takes its items in playback order and keeps no shuffle state of
// its own. Otherwise the order would be shuffled twice and the two lists would drift apart.
TEST_F(OfflineAdapter, ShuffledUnderlyingList) {
    on([&] {
        for (std::uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(seed);
            test::SeededRandom r(seed);
            // Repeated for each seed, since the tracks are shared by all rounds of the loop. Only
            // t[0] is left uncached, so four of the five listed tracks show up.
            for (auto& item : t) item->setCacheId("c");
            t[0]->setCacheId(std::nullopt);
            auto full = MusicPlaylist::playlistFor(nullptr, {t[0], t[1], t[2], t[3], t[4]}, &r);
            full->setRandom(true);
            const auto order = full->allItemsInPlaybackOrder();
            auto adapter = OfflinePlaylistAdapter::offlinePlaylistForPlaylist(full);

            // the adapter follows the shuffled order without shuffling again
            Items expected;
            for (const auto& item : order)
                if (item != t[0]) expected.push_back(item);
            EXPECT_EQ(adapter->allItems(), expected);
            EXPECT_FALSE(adapter->hasShuffleState());
            // The full list stands on t[0], which is uncached, so the adapter starts at its first
            // item and stepping to the end visits all of them.
            Items stepped{adapter->current()};
            while (adapter->moveNext()) stepped.push_back(adapter->current());
            EXPECT_EQ(stepped, expected);

            // removing adapter item k removes exactly that track from the full list
            const Item victim = adapter->itemAtIndexedSubscript(1);
            adapter->removeItemAtIndex(1);
            auto left = full->allItems();
            EXPECT_EQ(std::count(left.begin(), left.end(), victim), 0);
            EXPECT_EQ(left.size(), 4u);

            // appending while shuffled, then removing what was appended
            adapter->append({t[5]});
            ASSERT_EQ(full->count(), 5u);
            // In list order the new item goes to the end, index 4 of five, also while shuffled. In
            // the adapter it is the last item, which the removal below relies on.
            EXPECT_EQ(full->itemAtIndexedSubscript(4), t[5]);
            adapter->removeItemAtIndex(adapter->count() - 1);
            left = full->allItems();
            EXPECT_EQ(std::count(left.begin(), left.end(), t[5]), 0);
            EXPECT_EQ(left.size(), 4u);
            // The mapping must rise strictly: the adapter keeps the order of the full list's
            // playback, and no two of its items share a position there.
            for (std::size_t k = 1; k < adapter->indexMapping().size(); ++k)
                EXPECT_LT(adapter->indexMapping()[k - 1], adapter->indexMapping()[k]);
        }
    });
}

// Offline, the shuffled start drawn in the adapter is where the full list stands too: back
// online, the full list goes on from the track that plays.
TEST_F(OfflineAdapter, AShuffledStartMovesTheFullListAlong) {
    on([&] {
        for (auto& item : t) item->setCacheId("c");
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(seed);
            test::SeededRandom r(seed);
            auto full = MusicPlaylist::playlistFor(nullptr, {t[0], t[1], t[2], t[3], t[4]}, &r);
            auto adapter = OfflinePlaylistAdapter::offlinePlaylistForPlaylist(full);
            // Shuffle is switched on in the adapter only, after it was built over an unshuffled
            // list. The start it draws must still be carried over to the full list.
            adapter->setRandom(true);
            adapter->selectRandomStartTrack();
            ASSERT_TRUE(adapter->current());
            EXPECT_EQ(full->current(), adapter->current());
        }
    });
}

TEST_F(OfflineAdapter, MovingReordersTheUnderlyingList) {
    on([&] {
        t[0]->setCacheId("ca");
        auto full = list({t[0], t[1], t[2], t[3]});
        full->setCurrentIndex(3);
        auto adapter = OfflinePlaylistAdapter::offlinePlaylistForPlaylist(full);
        ASSERT_EQ(positions(t, adapter->allItems()), (std::vector<int>{0, 1, 3}));
        const auto ordering = adapter->orderingVersion();
        // Both positions are translated: adapter 2 is full index 3 and adapter 0 is full index 0.
        // The full list goes from 0 1 2 3 to 3 0 1 2, with the uncached C now last, so the mapping
        // becomes 0, 1, 2.
        adapter->moveItemAtIndex(2, 0);
        EXPECT_EQ(positions(t, full->allItems()), (std::vector<int>{3, 0, 1, 2}));
        EXPECT_EQ(positions(t, adapter->allItems()), (std::vector<int>{3, 0, 1}));
        EXPECT_EQ(adapter->indexMapping(), (std::vector<std::uint64_t>{0, 1, 2}));
        EXPECT_EQ(adapter->current(), t[3]);
        // One move counts as one ordering change in the adapter, even though the full list changes
        // underneath.
        EXPECT_EQ(adapter->orderingVersion(), ordering + 1);
    });
}

TEST_F(OfflineAdapter, FilteringAndSavingGoThroughTheFullList) {
    on([&] {
        auto link = insert(AudioEntityTypeSymlink, "s");
        t[5]->addParent(link);
        auto full = list({t[0], t[1], link});
        auto adapter = OfflinePlaylistAdapter::offlinePlaylistForPlaylist(full);
        // The filter accepts only t[0], which the adapter doesn't show. It is still found, so
        // filtering works on the full list and not on the visible items.
        auto filtered = adapter->playlistByFilteringPlaylist([&](const AudioEntity& e) { return &e == t[0].get(); });
        ASSERT_TRUE(filtered);
        EXPECT_EQ(filtered->allItems(), Items{t[0]});
        adapter->prepareForSave();
        // The link sits at index 2 of the full list and was resolved there, although saving was
        // prepared through the adapter.
        EXPECT_EQ(full->itemAtIndexedSubscript(2), t[5]);
        EXPECT_NE(adapter->debugDescription().find("underlyingPlaylist=<MusicPlaylist"), std::string::npos);
    });
}

}  // namespace
}  // namespace tonaric
