/*
 * Checks the dictionary that the info object publishes for an item: its keys, when it is rebuilt
 * or merely patched, and which artwork may appear in it. Each test inserts library items, calls
 * updateWithAudioEntity with position, play state, stream title, queue and rate, and reads the
 * result back from the centre. The info object remembers the last item and progress between calls,
 * so the order of the updates within a test is part of what is tested. Artwork arrives separately,
 * when the test completes a pending load.
 */
#include <gtest/gtest.h>

#include "AudioPlayback/NowPlaying/NowPlayingFixture.h"

namespace tonaric {
namespace {

namespace mk = platform::media;
using test::NowPlayingFixture;
using platform::Value;

class NowPlayingInfoTest : public NowPlayingFixture {};

TEST_F(NowPlayingInfoTest, DictionaryOfATrackWithItsAncestors) {
    on([&] {
        auto artist = insert(AudioEntityTypeArtist, "ar", "The Band");
        auto album = insert(AudioEntityTypeAlbum, "al", "Record");
        album->addParent(artist);
        album->setChildCount(12);
        auto track = insert(AudioEntityTypeTrack, "t", "Song");
        track->addParent(album);
        track->setArtistName(std::string("Singer"));
        track->setGenre(std::string("Rock"));
        track->setTrackNo(3);
        track->setDuration(215);
        auto info = makeInfo();
        // After the item come the position, the playing flag, the stream title (none here), the
        // queue index 4, the queue count 20 and the rate.
        info->updateWithAudioEntity(track, 12.5, true, std::nullopt, 4, 20, 1.25f);
        const auto& d = shown();
        EXPECT_EQ(d[mk::kTitle].string(), "Song");
        // The track's own artist name is shown as the artist, while the album artist is found by
        // going up from the album to its parent. The two names differ so that a mix-up would be
        // noticed.
        EXPECT_EQ(d[mk::kArtist].string(), "Singer");
        EXPECT_EQ(d[mk::kAlbumTitle].string(), "Record");
        EXPECT_EQ(d[mk::kAlbumArtist].string(), "The Band");
        // The count comes from the album and the number below from the track.
        EXPECT_EQ(d[mk::kAlbumTrackCount].getInteger(), 12);
        EXPECT_EQ(d[mk::kAlbumTrackNumber].getInteger(), 3);
        EXPECT_EQ(d[mk::kGenre].string(), "Rock");
        EXPECT_EQ(d[mk::kPlaybackDuration].getInteger(), 215);
        EXPECT_EQ(d[mk::kIsLiveStream].getBool(), false);
        EXPECT_EQ(d[mk::kMediaType].getInteger(), 1);
        EXPECT_EQ(d[mk::kPlaybackQueueIndex].getInteger(), 4);
        EXPECT_EQ(d[mk::kPlaybackQueueCount].getInteger(), 20);
        EXPECT_DOUBLE_EQ(d[mk::kPlaybackRate].getDouble().value_or(-1), 1.25);
        EXPECT_DOUBLE_EQ(d[mk::kElapsedPlaybackTime].getDouble().value_or(-1), 12.5);
    });
}

// A restored queue's track comes before the library can name its album: the album is looked
// up again at each update until it is found, and then no more.
TEST_F(NowPlayingInfoTest, AnAlbumNotFoundAtFirstIsShownOnceTheLibraryFindsIt) {
    on([&] {
        auto album = insert(AudioEntityTypeAlbum, "al", "Record");
        auto track = insert(AudioEntityTypeTrack, "t", "Song");
        // The track knows its album by id alone; no parent is linked yet. This is the state in
        // which a look-up is worth trying.
        track->setAlbumId(std::string("al"));
        bool libraryReady = false;
        int lookUps = 0;
        auto info = makeInfo();
        // Stands in for the library: it counts each request, but links the album only once the
        // library is ready. The parent check keeps it from adding the same album twice.
        info->setParentResolver([&](const AudioEntity::Ptr& item) {
            ++lookUps;
            if (libraryReady && !item->parentAlbum()) item->addParent(album);
        });
        info->updateWithAudioEntity(track, 0, false, std::nullopt, 0, 1, 1.0f);
        EXPECT_FALSE(shown().contains(mk::kAlbumTitle));
        info->updateWithAudioEntity(track, 1, true, std::nullopt, 0, 1, 1.0f);
        EXPECT_FALSE(shown().contains(mk::kAlbumTitle));
        // One look-up for each of the two updates, although the item did not change in between.
        EXPECT_EQ(lookUps, 2);

        libraryReady = true;
        info->updateWithAudioEntity(track, 2, true, std::nullopt, 0, 1, 1.0f);
        // The item is the same as before, yet the album has to appear, so patching just rate and
        // position would not be enough here. The checks that follow make sure that title, position
        // and rate are right in the new dictionary too.
        EXPECT_EQ(shown()[mk::kAlbumTitle].string(), "Record");
        EXPECT_EQ(shown()[mk::kTitle].string(), "Song");
        EXPECT_DOUBLE_EQ(shown()[mk::kElapsedPlaybackTime].getDouble().value_or(-1), 2.0);
        EXPECT_DOUBLE_EQ(shown()[mk::kPlaybackRate].getDouble().value_or(-1), 1.0);
        // The count is noted rather than fixed at a number, because what matters is that it stops
        // growing from here on.
        const int found = lookUps;
        info->updateWithAudioEntity(track, 3, true, std::nullopt, 0, 1, 1.0f);
        EXPECT_EQ(lookUps, found) << "a found album is not looked up again";

        // A track without an album id is not looked up at every update.
        auto loose = insert(AudioEntityTypeTrack, "u", "Loose");
        info->updateWithAudioEntity(loose, 0, true, std::nullopt, 0, 1, 1.0f);
        info->updateWithAudioEntity(loose, 1, true, std::nullopt, 0, 1, 1.0f);
        // Two updates add a single look-up: the one made when the item is first shown. With no
        // album id there is nothing that a later attempt could find.
        EXPECT_EQ(lookUps, found + 1);
    });
}

TEST_F(NowPlayingInfoTest, TitlesAndOptionalKeys) {
    struct Case {
        const char* what;
        AudioEntityType type;
        std::string name, artistName;
        // Both an empty optional and an empty string mean that there is no stream title; the
        // second and third case cover one each.
        std::optional<std::string> stream;
        // Zero means that there is no queue to report.
        std::uint64_t queueCount;
        const char* title;
        const char* artist;  // nullptr: no artist key
        bool live;
    } cases[] = {
        {"station with a stream title", AudioEntityTypeRadioStation, "Radio One", "", "Now: Tune", 0, "Now: Tune", "Radio One", true},
        {"station without a stream title", AudioEntityTypeRadioStation, "Radio One", "Host", "", 0, "Radio One", "Host", true},
        {"station with none at all", AudioEntityTypeRadioStation, "Radio One", "", std::nullopt, 3, "Radio One", nullptr, true},
        {"track ignores the stream title", AudioEntityTypeTrack, "Song", "Singer", "Stream", 0, "Song", "Singer", false},
    };
    // In the first case the stream title "Now: Tune" takes the title, and the station name moves
    // to the artist because no artist name is set. Without a stream title the station name stays
    // the title and is not repeated as the artist, so the third case has no artist key at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        on([&] {
            auto item = insert(c.type, "x", c.name);
            // An empty name in the table leaves the property unset, which is not the same as
            // storing an empty string.
            if (!c.artistName.empty()) item->setArtistName(c.artistName);
            auto info = makeInfo();
            info->updateWithAudioEntity(item, 0, true, c.stream, 1, c.queueCount, 1.0f);
            const auto& d = shown();
            EXPECT_EQ(d[mk::kTitle].string(), c.title);
            if (c.artist)
                EXPECT_EQ(d[mk::kArtist].string(), c.artist);
            else
                EXPECT_FALSE(d.contains(mk::kArtist));
            EXPECT_EQ(d[mk::kIsLiveStream].getBool(), c.live);
            // The index passed is 1 in each case, but it is published just when the count is not
            // zero: an index without a count would say nothing.
            EXPECT_EQ(d.contains(mk::kPlaybackQueueCount), c.queueCount != 0);
            EXPECT_EQ(d.contains(mk::kPlaybackQueueIndex), c.queueCount != 0);
            // None of these items has a duration set, and the key then reads 0.
            EXPECT_EQ(d[mk::kPlaybackDuration].getInteger(), 0);
        });
    }
}

TEST_F(NowPlayingInfoTest, UpdatesOfTheSameItemPatchRateAndPosition) {
    on([&] {
        auto track = insert(AudioEntityTypeTrack, "t", "Song");
        auto info = makeInfo();
        info->updateWithAudioEntity(track, 5, true, std::nullopt, 0, 1, 1.0f);
        // A copy, since shown() returns a reference into the centre and the next update changes
        // what is there.
        auto before = shown();
        const auto published = center.publicationCount();

        info->updateWithAudioEntity(track, 9, false, std::nullopt, 0, 1, 1.0f);  // paused
        auto after = shown();
        // Rate and position have to go out together: two separate publications would let observers
        // see a half-updated state.
        EXPECT_EQ(center.publicationCount(), published + 1);
        // The rate passed in is 1.0, but a paused item is published with rate 0.
        EXPECT_EQ(after[mk::kPlaybackRate].getDouble(), 0.0);
        EXPECT_EQ(after[mk::kElapsedPlaybackTime].getDouble(), 9.0);
        // Apart from the two patched keys, everything that was published before must still be
        // there with the same value.
        for (const auto& key : before.dictionaryItems().keys()) {
            if (key == mk::kPlaybackRate || key == mk::kElapsedPlaybackTime) continue;
            EXPECT_EQ(after[key], before[key]) << key;
        }
        EXPECT_FALSE(info->isPlaying());

        // a new title of the same stream rebuilds; an equal progress is not written again
        auto station = insert(AudioEntityTypeRadioStation, "r", "Radio");
        info->updateWithAudioEntity(station, 9, true, std::string("A"), 0, 1, 1.0f);
        // The recorded progress is 9 from the track before. It is compared even though the item is
        // a new one, so a station starting at 9 gets no elapsed time.
        EXPECT_FALSE(shown().contains(mk::kElapsedPlaybackTime)) << "same progress as recorded: no elapsed key";
        // Item, progress and rate are equal to those of the last call; the stream title alone has
        // to cause the rebuild.
        info->updateWithAudioEntity(station, 9, true, std::string("B"), 0, 1, 1.0f);
        EXPECT_EQ(shown()[mk::kTitle].string(), "B");
    });
}

TEST_F(NowPlayingInfoTest, NoItemClearsTheCentre) {
    on([&] {
        auto info = makeInfo();
        info->updateWithAudioEntity(insert(AudioEntityTypeTrack, "t", "Song"), 1, true, std::nullopt, 0, 1, 1.0f);
        ASSERT_TRUE(center.nowPlayingInfo());
        // A null item removes the whole dictionary and also makes the info object forget its item.
        info->updateWithAudioEntity(nullptr, 0, false, std::nullopt, 0, 0, 1.0f);
        EXPECT_FALSE(center.nowPlayingInfo());
        EXPECT_EQ(info->audioEntity(), nullptr);
    });
}

TEST_F(NowPlayingInfoTest, ArtworkBelongsToItsItem) {
    on([&] {
        auto first = insert(AudioEntityTypeTrack, "a", "A");
        auto second = insert(AudioEntityTypeTrack, "b", "B");
        auto info = makeInfo();
        auto coverA = std::make_shared<Artwork>(Artwork{"a.jpg", 300, 300});
        auto coverB = std::make_shared<Artwork>(Artwork{"b.jpg", 500, 400});

        // The update itself requests the cover, which is why a load is already pending for the
        // next line to complete.
        info->updateWithAudioEntity(first, 0, true, std::nullopt, 0, 2, 1.0f);
        loader->complete(first, coverA);
        EXPECT_EQ(info->artwork(), coverA);
        // The artwork is published as a nested value with its size, not just kept in the info
        // object.
        EXPECT_EQ(shown()[mk::kArtwork]["width"].getInteger(), 300);

        // not cached: cleared at once; the slow load of the earlier item must not land
        info->updateWithAudioEntity(second, 0, true, std::nullopt, 1, 2, 1.0f);
        EXPECT_EQ(info->artwork(), nullptr);
        EXPECT_FALSE(shown().contains(mk::kArtwork));
        info->updateArtworkIfNeeded();  // a second load for the current item
        // Going to the first item and back leaves a load pending for it while the second one is
        // current. For the second item at least two loads are waiting by then, and the steps below
        // need both.
        info->updateWithAudioEntity(first, 0, true, std::nullopt, 0, 2, 1.0f);
        info->updateWithAudioEntity(second, 0, true, std::nullopt, 1, 2, 1.0f);
        // The callback runs with a real cover, but its item is not the current one, so the cover
        // must be dropped.
        loader->complete(first, coverA);
        EXPECT_EQ(info->artwork(), nullptr);
        // a load that brings nothing shows the placeholder
        loader->complete(second, nullptr);
        EXPECT_EQ(info->artwork(), loader->placeholderImage);
        // The placeholder is not final: a later load of the same item that does bring a cover
        // replaces it.
        loader->complete(second, coverB);
        EXPECT_EQ(info->artwork(), coverB);
        EXPECT_EQ(shown()[mk::kArtwork]["height"].getInteger(), 400);
    });
}

}  // namespace
}  // namespace tonaric
