// What the card puts into the player's list over the real application and a Subsonic server on
// loopback: a directory station played next or queued, related music queued after the playing
// track from the server's answers, and a track resumed where it was left.
#include "Application/VerbsFixture.h"
#include "Model/objects/LibraryFactories.h"
#include "OptionsMenuAppFixture.h"

namespace tonaric {
namespace {

using test::OptionsMenuAppFixture;
using Names = std::vector<std::string>;

// Starts a list playing from its second item, chooses a row on a card and checks where the new
// items land in the list while the current index stays at 1. Both playing and queuing finish later
// than the call that starts them, so the list is polled with until(), whereas toasts are read at
// once. Tests with several cases start the list afresh and clear the toasts in each round, so that
// no round sees what the one before it left behind. The last test swaps in a recording player to
// check a resume position.
class OptionsMenuQueueNext : public OptionsMenuAppFixture {
protected:
    static std::string song(int album, int song) { return "Song " + FakeSubsonicLibrary::songId(album, song); }
    // Album 1 plays from its second song; answers the list's names.
    Names playAlbumFromSecondSong(const AudioEntity::Ptr& album) {
        state->playAudioEntity(album, false, 1);
        // Waits for the names and the index together, since the list is filled after the call
        // returns. The player and its list are fetched again at each poll, and the index is read
        // only once the names match, so a list that is not there yet is not touched.
        EXPECT_TRUE(until([&] {
            auto* player = state->playlistPlayer();
            auto list = player ? player->playlist() : nullptr;
            return listNames() == songNames(1) && list->currentIndex() == 1;
        })) << ::testing::PrintToString(listNames());
        return listNames();
    }
    // The names with `queued` after the current (second) one.
    static Names afterCurrent(Names names, const Names& queued) {
        // The current item has index 1, so the insertion point is index 2: {a, b, c} with {x}
        // gives {a, b, x, c}. The list is taken by value and needs at least two names.
        names.insert(names.begin() + 2, queued.begin(), queued.end());
        return names;
    }
    void closeCard() {
        // Does nothing without an open card, so it can end a round whether or not the chosen row
        // has closed the card already.
        if (!cardOpen()) return;
        sheet()->backgroundTapped();
        harness.driver().settle();
    }
};

// Both rows add the same station and show the same toast; they differ in the place alone. With
// three songs, playing next gives song, song, station, song, and queuing puts the station last.
TEST_F(OptionsMenuQueueNext, ADirectoryStationPlaysNextAfterTheCurrentItemOrQueuesAtTheEnd) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    platform::Value station;
    station.set("name", platform::Value("Harbour FM"));
    station.set("url", platform::Value("http://127.0.0.1:9/harbour"));
    const struct {
        ContextMenuCellType kind;
        bool next;
    } cases[] = {{ContextMenuCellPlayNext, true}, {ContextMenuCellQueue, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        toasts->shown.clear();
        // Playing the album again replaces the list, which removes the station that the first
        // round added.
        auto names = playAlbumFromSecondSong(album);
        auto page = openStationCard(station);
        ASSERT_TRUE(page);
        ASSERT_TRUE(choose(c.kind)) << ::testing::PrintToString(page->itemTypeDefs());
        EXPECT_EQ(toastTexts(), Names{"Added to playqueue"});
        const Names expected = c.next ? afterCurrent(names, {"Harbour FM"}) : [&] {
            names.push_back("Harbour FM");
            return names;
        }();
        EXPECT_TRUE(until([&] { return listNames() == expected; })) << ::testing::PrintToString(listNames());
        EXPECT_EQ(state->playlistPlayer()->playlist()->currentIndex(), 1u) << "what plays stays";
        closeCard();
    }
}

// Each case queues a different selection related to one track, and the new songs must form one
// block right after the current item with the rest of the list unchanged.
TEST_F(OptionsMenuQueueNext, RelatedMusicIsQueuedAfterThePlayingTrackAsTheServerAnswers) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    AudioEntity::List tracks;
    for (int n = 0; n < 3; ++n) tracks.push_back(childWithId(album, FakeSubsonicLibrary::songId(1, n)));
    ASSERT_TRUE(tracks[0] && tracks[1] && tracks[2]);
    // Album 1 is the only album of artist 1; the other artist holds albums 0 and 2.
    ASSERT_EQ(library.artistOfAlbum(1), 1);
    // What plays shares no song with what is queued (a song queued again moves instead):
    // a playlist of the other artist's later songs, from its second one.
    AudioEntity::List playing;
    // Yields four songs, the second and third of albums 0 and 2. Their first songs are left out on
    // purpose, because the artist radio case expects exactly those two to be queued.
    for (int other : {0, 2}) {
        auto a = childWithId(state->albumsRoot(), FakeSubsonicLibrary::albumId(other));
        ASSERT_TRUE(a);
        // The album's songs are looked up by id among its children just below, so they have to be
        // loaded first.
        load(a);
        for (int n : {1, 2}) {
            auto t = childWithId(a, FakeSubsonicLibrary::songId(other, n));
            ASSERT_TRUE(t);
            playing.push_back(t);
        }
    }
    AudioEntity::Ptr warmUp;
    main->performAndWait([&] {
        warmUp = createPlaylistNamed(*main, "Warm-up", "", false, state->mediaPlaylistContainer());
        warmUp->appendPlaylistTracks(playing);
    });
    // The songs of the genre, as the server lists them: album 1's.
    fake.setViewHandler("getSongsByGenre", [this](const testsupport::FakeRequest& r) {
        std::string songs;
        // Songs are returned for the first page of this genre and an empty list for a later offset
        // or another genre, so a caller that asks page by page comes to an end.
        if (r.param("genre") == std::optional<std::string>("Rock") && r.param("offset").value_or("0") == "0")
            for (int s = 0; s < 3; ++s) {
                const auto id = FakeSubsonicLibrary::songId(1, s);
                songs += std::string(s ? "," : "") + "{\"id\":\"" + id + "\",\"title\":\"Song " + id +
                         "\",\"isDir\":false,\"albumId\":\"al1\",\"artistId\":\"ar1\",\"genre\":\"Rock\",\"duration\":200}";
            }
        return testsupport::FakeReply::json(fake.okJson("\"songsByGenre\":{\"song\":[" + songs + "]}"));
    });
    tracks[0]->setGenre(std::string("Rock"));
    // Starred: the first and the last song of the album.
    for (auto& t : {tracks[0], tracks[2]}) state->toggleStarringOfAudioEntity(t);
    // Starring was done by a toggle, which would remove a star that was already there, so the
    // result is confirmed before the cases rely on it.
    ASSERT_TRUE(tracks[0]->isStarred() && tracks[2]->isStarred());
    const struct {
        ContextMenuCellType kind;
        Names queued;
        bool sorted;  // queued in an order of chance
        std::string toast;
    } cases[] = {
        {ContextMenuCellTopSongsNext, {song(1, 2), song(1, 1), song(1, 0)}, false, "Queuing songs"},
        {ContextMenuCellArtistRadioNext, {song(0, 0), song(2, 0)}, false, "Queuing songs"},
        {ContextMenuCellStarredArtistSongsNext, {song(1, 0), song(1, 2)}, true, "Queuing Starred Songs"},
        // The album's starred songs but the one the card is for.
        {ContextMenuCellStarredAlbumSongsNext, {song(1, 2)}, false, "Queuing Starred Songs"},
        {ContextMenuCellGenreRadioNext, {song(1, 0), song(1, 1), song(1, 2)}, true, "Queuing songs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        toasts->shown.clear();
        state->playAudioEntity(warmUp, false, 1);
        ASSERT_TRUE(until([&] { return listNames().size() == 4u && state->playlistPlayer()->playlist()->currentIndex() == 1; }))
            << ::testing::PrintToString(listNames());
        const auto names = listNames();
        auto page = openCard(tracks[0], state->mediaPlayQueue(), ContextMenuTypeMoreLikeThis);
        ASSERT_TRUE(page);
        ASSERT_TRUE(choose(c.kind)) << ::testing::PrintToString(page->itemTypeDefs());
        EXPECT_EQ(toastTexts(), Names{c.toast});
        EXPECT_FALSE(cardOpen()) << "the card closes once the row is chosen";
        // Answers the queued block, or an empty list while the player's list is not as expected.
        // With four names and two queued it wants six, cuts out positions 2 and 3, and rebuilds
        // the whole from the old names to prove that nothing else moved. The size check comes
        // first and keeps the slice in range. Blocks in an order of chance are sorted, which is
        // why their expected names are written in sorted order.
        const auto queuedNow = [&] {
            auto now = listNames();
            if (now.size() != names.size() + c.queued.size()) return Names{};
            Names queued(now.begin() + 2, now.begin() + 2 + static_cast<long>(c.queued.size()));
            if (afterCurrent(names, queued) != now) return Names{};
            if (c.sorted) std::sort(queued.begin(), queued.end());
            return queued;
        };
        EXPECT_TRUE(until([&] { return queuedNow() == c.queued; })) << ::testing::PrintToString(listNames());
        EXPECT_EQ(state->playlistPlayer()->playlist()->currentIndex(), 1u) << "what plays stays";
        closeCard();
    }
    EXPECT_FALSE(fake.requests("getSongsByGenre").empty()) << "the genre was found by its name and loaded";
}

// The kinds are dispatched directly, because the menu offers nothing but the back row for such a
// track and there is no row to choose. Handling must still report success, and leave the list, the
// toasts and the server alone.
TEST_F(OptionsMenuQueueNext, WithoutAnArtistNothingIsQueuedAndTheCardClosesWithoutAWord) {
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    const auto names = playAlbumFromSecondSong(album);
    // A track of a folder alone: no artist, no album, no genre.
    AudioEntity::Ptr track;
    main->performAndWait([&] {
        auto folder = createFolderNamed(*main, "Loose", state->mediaRootFolder());
        track = createTrack(*main, platform::Value("loose-1"), folder);
        track->setName(std::string("Loose track"));
    });
    ASSERT_TRUE(track);
    // What the related-music rows would ask the server for.
    const std::vector<std::string> views = {"getTopSongs", "getSimilarSongs2", "getSongsByGenre", "getArtist", "getAlbum",
                                            "getRandomSongs", "getStarred2"};
    const auto asked = [&] {
        std::size_t n = 0;
        for (const auto& v : views) n += fake.requests(v).size();
        return n;
    };
    // Taken after the album has started, so requests made for loading and playing it do not count
    // against the rows.
    const auto requestsBefore = asked();
    for (auto kind : {ContextMenuCellTopSongsNext, ContextMenuCellArtistRadioNext, ContextMenuCellArtistNext,
                      ContextMenuCellRandomArtistSongsNext, ContextMenuCellStarredArtistSongsNext,
                      ContextMenuCellStarredAlbumSongsNext, ContextMenuCellAlbumNext, ContextMenuCellGenreRadioNext}) {
        SCOPED_TRACE(kind);
        auto page = openCard(track, state->mediaPlayQueue(), ContextMenuTypeMoreLikeThis);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->itemTypeDefs(), std::vector<ContextMenuCellType>{ContextMenuCellBack}) << "no row offers it";
        EXPECT_TRUE(page->handleAction(kind)) << "the dispatcher closes the card";
        harness.driver().settle();
        EXPECT_TRUE(toasts->shown.empty());
        EXPECT_EQ(listNames(), names);
        closeCard();
    }
    EXPECT_EQ(asked(), requestsBefore) << "nothing was asked of the server";
}

TEST_F(OptionsMenuQueueNext, ResumeAtTheSavedPositionPlaysTheTrackFromThere) {
    // A player that notes what it is asked: the tone the server sends lasts half a second.
    auto player = std::make_shared<test::ListPlayer>();
    state->setAudioPlayer(player);
    auto album = harvestedAlbum(1);
    ASSERT_TRUE(album);
    auto track = album->children()[1];
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds, which the resume row shows as
    // 1:02:05.
    track->setPlaybackPositionValue(3725);
    auto first = openCard(track, album);
    ASSERT_TRUE(first);
    // With a saved position, Play does not start the track but pushes a page of choices, hence the
    // check that the top page is no longer the first one.
    ASSERT_TRUE(choose(ContextMenuCellPlay));
    auto choice = std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(topPage());
    ASSERT_TRUE(choice && choice != first);
    const auto& rows = choice->itemTypeDefs();
    const auto row = std::find(rows.begin(), rows.end(), ContextMenuCellResume);
    ASSERT_NE(row, rows.end()) << ::testing::PrintToString(rows);
    // The row's place depends on which choices are offered, so it is found by its kind and then
    // used as the row index in section 0.
    auto cell = std::dynamic_pointer_cast<ContextMenuCell>(choice->tableView()->cellForRow({0, static_cast<int>(row - rows.begin())}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->contextMenuLabel()->text(), "Resume at 1:02:05");
    ASSERT_TRUE(choose(ContextMenuCellResume));
    EXPECT_EQ(toastTexts(), Names{"Playing..."});
    ASSERT_TRUE(player->list);
    EXPECT_EQ(player->list->current(), track);
    // The order matters: the list is handed over first and the seek follows, as the position
    // belongs to the track that the list has just made current.
    EXPECT_EQ(player->calls, (std::vector<std::string>{"playPlaylist", "seek 3725.000000"}));
    EXPECT_EQ(first->selectedAction(), std::optional<std::uint64_t>(ContextMenuCellPlay));
}

}  // namespace
}  // namespace tonaric
