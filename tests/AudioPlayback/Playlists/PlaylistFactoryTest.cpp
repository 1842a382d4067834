/*
 * Checks how playlists are made from entities and item lists, and how they are turned into other
 * forms. One group cuts windows out of long lists and builds lists for albums, stations and
 * podcasts. The other derives lists by cache state and play count, and switches between a full
 * list and its offline adapter. Whether a result is null or an empty list differs between these
 * calls, and callers depend on the difference.
 */
#include <gtest/gtest.h>

#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "AudioPlayback/Playlists/PlaylistFixture.h"

namespace tonaric {
namespace {

using test::PlaylistFixture;
class Factory : public PlaylistFixture {
protected:
    // The provider is static and outlives a single test. The one set below captures a local by
    // reference, so it has to be dropped before another test can call it.
    void TearDown() override { PlaylistFactory::setTracksRootProvider(nullptr); }
};

// A positive limit cuts the list into fixed pages, and the page that holds the index is returned.
// For index 7 and limit 5 the page starts at 7 / 5 * 5 = 5, and the current index becomes 7 - 5 =
// 2. A limit of 0, a negative one or one that covers all ten items keeps the whole list and the
// index as it is.
TEST_F(Factory, Windows) {
    on([&] {
        auto t = tracks(10);
        struct Case {
            std::int64_t index, limit;
            int first, count;
            std::uint64_t current;
        } cases[] = {
            {7, 5, 5, 5, 2}, {2, 5, 2, 5, 0}, {5, 5, 5, 5, 0}, {6, 5, 5, 5, 1},
            {3, 0, 0, 10, 3}, {3, -1, 0, 10, 3}, {3, 10, 0, 10, 3}, {9, 1, 9, 1, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "index " << c.index << " limit " << c.limit);
            auto l = PlaylistFactory::playlistForAudioEntity(nullptr, t, c.index, c.limit);
            ASSERT_TRUE(l);
            ASSERT_EQ(l->count(), static_cast<std::uint64_t>(c.count));
            EXPECT_EQ(l->itemAtIndexedSubscript(0), t[c.first]);
            EXPECT_EQ(l->currentIndex(), c.current);
        }
        auto empty = PlaylistFactory::playlistForItems({});
        ASSERT_TRUE(empty);
        // No items gives an empty list here, not null.
        EXPECT_EQ(empty->count(), 0u);
    });
}

TEST_F(Factory, ListsOfEntities) {
    on([&] {
        auto tracksRoot = insert(AudioEntityTypeRoot, "", "Tracks");
        auto album = insert(AudioEntityTypeAlbum, "al", "Album");
        Items t;
        for (int i = 0; i < 3; ++i) {
            auto track = insert(AudioEntityTypeTrack, "t" + std::to_string(i), "T" + std::to_string(i));
            track->setTrackNo(3 - i);  // the album plays them in reverse creation order
            track->addParent(tracksRoot);
            track->addParent(album);
            t.push_back(track);
        }
        platform::Error error;
        ASSERT_TRUE(ctx->save(&error)) << error.description();

        // Without a tracks root the album yields null, although its tracks exist. The same call
        // succeeds once the provider is set.
        EXPECT_EQ(PlaylistFactory::playlistForAudioEntity(album), nullptr) << "no server selected";
        PlaylistFactory::setTracksRootProvider([&] { return tracksRoot; });
        auto l = PlaylistFactory::playlistForAudioEntity(album);
        ASSERT_TRUE(l);
        // The tracks got the numbers 3, 2 and 1 as they were created, so sorting by track number
        // reverses them.
        EXPECT_EQ(l->allItems(), (Items{t[2], t[1], t[0]}));
        EXPECT_EQ(l->playlistSource(), album);
        EXPECT_EQ(l->name(), "Album");

        auto station = insert(AudioEntityTypeRadioStation, "r", "Radio");
        auto one = PlaylistFactory::playlistForAudioEntity(station);
        ASSERT_TRUE(one);
        // A station has no tracks to list and becomes the only item itself.
        EXPECT_EQ(one->allItems(), Items{station});
        EXPECT_EQ(PlaylistFactory::playlistForAudioEntity(insert(AudioEntityTypeBookmark, "b")), nullptr);
        EXPECT_EQ(PlaylistFactory::playlistForAudioEntity(insert(AudioEntityTypeRoot)), nullptr);

        // episodes the server skipped or failed are left out; an empty list is still a list
        auto podcast = insert(AudioEntityTypePodcast, "p", "Podcast");
        auto episode = insert(AudioEntityTypePodcastEpisode, "e", "Episode");
        episode->addParent(podcast);
        // This flag alone excludes the episode, whether it is reached through its podcast or asked
        // for directly. Both calls return a list with no items instead of null.
        episode->setServerSideActionNeededValue(true);
        auto episodes = PlaylistFactory::playlistForAudioEntity(podcast);
        ASSERT_TRUE(episodes);
        EXPECT_EQ(episodes->count(), 0u);
        auto single = PlaylistFactory::playlistForAudioEntity(episode);
        ASSERT_TRUE(single);
        EXPECT_EQ(single->count(), 0u);
    });
}

TEST_F(Factory, CachingFiltersAndUnplayed) {
    on([&] {
        auto t = tracks(4);
        t[0]->setCacheId("c");
        t[1]->setCacheRequestPriorityValue(20);
        t[2]->setPlayCountValue(3);
        auto l = list(t);
        // Caching takes tracks that are neither cached nor queued, and uncaching takes the rest,
        // so a queued request can be withdrawn too. With t[0] cached and t[1] queued, the lists
        // are 2, 3 and 0, 1.
        EXPECT_EQ(PlaylistFactory::playlistForCachingPlaylist(l)->allItems(), (Items{t[2], t[3]}));
        EXPECT_EQ(PlaylistFactory::playlistForUncachingPlaylist(l)->allItems(), (Items{t[0], t[1]}));
        EXPECT_EQ(PlaylistFactory::unplayedPlaylistForPlaylist(l)->allItems(), (Items{t[0], t[1], t[3]}));
        // When nothing is left to do the result is null, unlike the empty podcast list above.
        EXPECT_EQ(PlaylistFactory::playlistForCachingPlaylist(list({t[0]})), nullptr);
        for (auto& item : t) item->setPlayCountValue(1);
        EXPECT_EQ(PlaylistFactory::unplayedPlaylistForPlaylist(l), nullptr);
    });
}

TEST_F(Factory, OfflineAndOnlineForms) {
    on([&] {
        auto t = tracks(4);
        t[1]->setCacheId("b");
        t[3]->setCacheId("d");
        auto full = list(t);
        full->setCurrentIndex(3);

        auto offline = PlaylistFactory::adaptPlaylist(full, true);
        auto adapter = std::dynamic_pointer_cast<OfflinePlaylistAdapter>(offline);
        ASSERT_TRUE(adapter);
        EXPECT_EQ(adapter->current(), t[3]);
        // Adapting a list that is already offline returns the same object, so adapters are not
        // stacked on each other.
        EXPECT_EQ(PlaylistFactory::adaptPlaylist(adapter, true), adapter);
        ASSERT_TRUE(adapter->movePrev());
        // Sets the two lists apart on purpose: the adapter stands on t[1], the full list on t[0].
        // Going online must take the adapter's track, since that is the one playing.
        full->setCurrentIndex(0);  // the full list is moved back when going online
        auto online = PlaylistFactory::adaptPlaylist(adapter, false);
        EXPECT_EQ(online, full);
        EXPECT_EQ(full->current(), t[1]);

        // tracks only queued for caching cannot play offline: the list still needs the view
        t[0]->setCacheRequestPriorityValue(5);
        t[2]->setCacheRequestPriorityValue(5);
        // Two tracks are cached and two only queued, so the result must still be an adapter.
        EXPECT_TRUE(std::dynamic_pointer_cast<OfflinePlaylistAdapter>(PlaylistFactory::offlinePlaylistForPlaylist(full)));
        // every track cached, or an empty list: the list itself
        for (auto& item : t) item->setCacheId("c");
        // With nothing to hide no adapter is needed, and the caller gets the same object back.
        // Code that wants adapter methods must therefore check the type first.
        EXPECT_EQ(PlaylistFactory::offlinePlaylistForPlaylist(full), full);
        auto empty = PlaylistFactory::playlistForItems({});
        EXPECT_EQ(PlaylistFactory::offlinePlaylistForPlaylist(empty), empty);
        EXPECT_EQ(PlaylistFactory::adaptPlaylist(full, false), full);
    });
}

}  // namespace
}  // namespace tonaric
