/*
 * Checks how one controller update spreads to the library items, the info centre, the remote
 * commands and the widget. The first test drives the marking of playing items directly and counts
 * the writes per item, so it can tell a minimal change from clearing and setting everything again.
 * The second pushes a playing queue through the whole controller, lets the cover arrive later, and
 * then removes the queue. Both build the info and the manager from the shared fixture before the
 * controller that uses them.
 */
#include <gtest/gtest.h>

#include <map>

#include "AudioPlayback/NowPlaying/NowPlayingFixture.h"

namespace tonaric {
namespace {

namespace mk = platform::media;
using test::NowPlayingFixture;

class Controller : public NowPlayingFixture {
protected:
    // Counts the writes of the playing mark per item, to see that only differences are written.
    void watch(const Items& items) {
        for (const auto& i : items)
            tokens.push_back(i->observe("isPlaying", [this, p = i.get()](const platform::ObservedChange&) { ++writes[p]; }));
    }
    static bool marked(const Item& i) { return i->isPlayingValue(); }

    // Holds an entry just for items written since the last clear(), so an empty map means that
    // nothing was written.
    std::map<const AudioEntity*, int> writes;
    std::vector<platform::ObserverToken> tokens;
};

TEST_F(Controller, PlayingMarksMoveBySetDifference) {
    on([&] {
        // Two separate branches: artist A with one album and two tracks, artist B with one album
        // and one track. Moving within a branch should keep its ancestors marked, and moving
        // across should replace them.
        auto artistA = insert(AudioEntityTypeArtist, "a", "A");
        auto albumA = insert(AudioEntityTypeAlbum, "al", "AL");
        albumA->addParent(artistA);
        auto t1 = insert(AudioEntityTypeTrack, "1", "one");
        auto t2 = insert(AudioEntityTypeTrack, "2", "two");
        t1->addParent(albumA);
        t2->addParent(albumA);
        auto artistB = insert(AudioEntityTypeArtist, "b", "B");
        auto albumB = insert(AudioEntityTypeAlbum, "bl", "BL");
        albumB->addParent(artistB);
        auto t3 = insert(AudioEntityTypeTrack, "3", "three");
        t3->addParent(albumB);
        auto pl1 = insert(AudioEntityTypePlaylist, "p1", "P1");
        auto pl2 = insert(AudioEntityTypePlaylist, "p2", "P2");
        // The third track now has three parents, its album and two playlists, so its ancestors are
        // more than a single chain.
        t3->addObject("parents", pl1);
        t3->addObject("parents", pl2);
        Items all{artistA, albumA, t1, t2, artistB, albumB, t3, pl1, pl2};
        watch(all);

        auto info = makeInfo();
        auto manager = makeManager();
        NowPlayingController c(info, *manager);

        // The set to mark is the track, its ancestors and the source. The album comes in twice, as
        // parent and as source, but may be written once.
        c.updateNowPlayingItemsFromTrack(t1, albumA);
        for (const auto& i : {artistA, albumA, t1}) EXPECT_TRUE(marked(i));
        EXPECT_FALSE(marked(t2));
        EXPECT_EQ(writes[albumA.get()], 1) << "the source is also an ancestor: written once";

        // next track of the same album: only the two tracks change
        writes.clear();
        c.updateNowPlayingItemsFromTrack(t2, albumA);
        EXPECT_FALSE(marked(t1));
        EXPECT_TRUE(marked(t2));
        EXPECT_TRUE(marked(albumA));
        // The old set is {t1, album, artist} and the new one {t2, album, artist}, which leaves t1
        // to clear and t2 to set. Comparing the whole map also shows that the shared album and
        // artist were not written again.
        EXPECT_EQ(writes, (std::map<const AudioEntity*, int>{{t1.get(), 1}, {t2.get(), 1}}));

        // the same track again writes nothing
        writes.clear();
        c.updateNowPlayingItemsFromTrack(t2, albumA);
        EXPECT_TRUE(writes.empty());

        // another artist's track in two playlists, played from the first
        c.updateNowPlayingItemsFromTrack(t3, pl1);
        for (const auto& i : {artistA, albumA, t2}) EXPECT_FALSE(marked(i));
        // The second playlist is marked although the track was played from the first: being a
        // parent of the track is enough.
        for (const auto& i : {artistB, albumB, t3, pl1, pl2}) EXPECT_TRUE(marked(i));

        // nothing plays: everything unmarked
        c.updateNowPlayingItemsFromTrack(nullptr, nullptr);
        for (const auto& i : all) EXPECT_FALSE(marked(i));
    });
}

TEST_F(Controller, PushReachesEverySurface) {
    on([&] {
        auto album = insert(AudioEntityTypeAlbum, "al", "AL");
        auto t = tracks(3);
        for (auto& x : t) x->addParent(album);
        auto l = list(t, album);
        // The queue position comes from the list, not from the update call, so index 1 here is
        // what the centre must show below.
        l->setCurrentIndex(1);
        player->setPlaylist(l);
        player->play();
        player->rate = 1.5f;
        auto info = makeInfo();
        auto manager = makeManager();
        auto widget = std::make_shared<test::FakeWidget>();
        NowPlayingController c(info, *manager);
        c.setWidgetCoordinator(widget);

        c.updateFromAudioPlayer(player, t[1], 30, true);
        // This refers to the value held by the centre and is not a copy, so it is read here,
        // before later steps replace or clear that value.
        const auto& d = shown();
        EXPECT_EQ(d[mk::kTitle].string(), "t1");
        EXPECT_EQ(d[mk::kPlaybackQueueIndex].getInteger(), 1);
        EXPECT_EQ(d[mk::kPlaybackQueueCount].getInteger(), 3);
        EXPECT_DOUBLE_EQ(d[mk::kPlaybackRate].getDouble().value_or(0), 1.5);
        EXPECT_EQ(widget->pushes, 1);
        EXPECT_EQ(manager->audioPlayer(), player);
        EXPECT_TRUE(commands.command(mk::RemoteCommandKind::Pause).enabled);
        EXPECT_TRUE(marked(t[1]));
        EXPECT_TRUE(marked(album));
        // The source reported is the album the list was made with.
        EXPECT_EQ(c.nowPlayingPlaylistSource(), album);

        // a cover that arrives later reaches the widget without a push
        auto cover = std::make_shared<Artwork>(Artwork{"c.jpg", 10, 10});
        // The fake loader runs the stored callback inside this call, so the widget's image can be
        // checked right after it.
        loader->complete(t[1], cover);
        ASSERT_FALSE(widget->images.empty());
        EXPECT_EQ(widget->images.back().first, cover);
        EXPECT_EQ(widget->images.back().second, t[1]);

        // the queue was cleared: the display is cleared and the marks go
        player->setPlaylist(nullptr);
        // With neither a playlist nor a track, the update must withdraw the earlier state, marks
        // on ancestors included.
        c.updateFromAudioPlayer(player, nullptr, 0, false);
        EXPECT_FALSE(center.nowPlayingInfo());
        EXPECT_FALSE(marked(t[1]));
        EXPECT_FALSE(marked(album));
    });
}

}  // namespace
}  // namespace tonaric
