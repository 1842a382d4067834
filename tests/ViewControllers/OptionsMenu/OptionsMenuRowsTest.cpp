// Which rows each menu lists, over library items of the real database: the item menu of a
// browse list by kind of item, container, capabilities and roles; the playing track's menu;
// the confirmation and choice pages; and the page height.
#include "OptionsMenuFixture.h"

namespace tonaric {
namespace {

using test::OptionsMenuFixture;
using Rows = std::vector<ContextMenuCellType>;

// Works out the rows of a menu directly from an item, its container, the menu type and a set of
// facts about server, user and settings, mostly without building a page. The expected lists are
// raw ContextMenuCellType values, so both the choice of rows and their order are checked. Facts
// start from their defaults in each test and then change step by step, so an expectation depends
// on the facts and item properties set above it. The last test links the row count to the page
// height.
class OptionsMenuRows : public OptionsMenuFixture {
protected:
    // For tests that look at the rows alone; the parents found on the way are dropped.
    Rows rows(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& container = nullptr,
              ContextMenuType type = ContextMenuTypeBrowseItem) {
        OptionsMenuParents parents;
        return rows(entity, container, type, parents);
    }
    // Builds the subject from the item, its resolved counterpart and the container. A null item is
    // allowed and skips the resolving, which the menu for nothing playing relies on. The parents
    // behind the artist and album rows come back through the last argument.
    Rows rows(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& container, ContextMenuType type,
              OptionsMenuParents& parents) {
        const OptionsMenuSubject subject{entity, entity ? AudioEntityRepository::resolvedAudioEntityFor(entity) : nullptr,
                                         container};
        return optionsMenuRows(type, subject, facts, parents);
    }
    // Various Artists > Hits > a track by "Guest".
    void compilation() {
        various = artist("ar1", "Various Artists");
        hits = album("al1", 2);
        hits->addParent(various);
        song = hits->children().front();
        // The track's artist name differs from its album artist's, which is what makes the menu
        // show two artist rows. Tests that want a single one set both to the same name.
        song->setArtistName(std::string("Guest"));
    }

    OptionsMenuFacts facts;
    AudioEntity::Ptr various, hits, song;
};

// Rows 23 and 22 stand for two different artists and give way to the single row 21 once the names
// match, whatever their case. Row 24 disappears when the container is the album itself, as it
// would lead back to where the user already is.
TEST_F(OptionsMenuRows, ATrackShowsItsOwnArtistThenTheAlbumArtistAndTheAlbumOutsideIt) {
    compilation();
    EXPECT_EQ(rows(song), (Rows{0, 27, 45, 23, 22, 24, 16, 50}));
    song->setArtistName(std::string("VARIOUS artists"));
    EXPECT_EQ(rows(song), (Rows{0, 27, 45, 21, 24, 16, 50})) << "the same name in another case shows one artist row";
    EXPECT_EQ(rows(song, hits), (Rows{0, 27, 45, 21, 16, 50})) << "shown in its album: no album row";
    auto list = insert(AudioEntityTypePlaylist, "pl1", "Mix");
    list->setOwnedPlaylist(true);
    EXPECT_EQ(rows(song, list), (Rows{0, 27, 33, 45, 21, 24, 16, 50})) << "in an owned playlist: remove and the album";
    OptionsMenuParents parents;
    // The returned rows are ignored here; the call is made for the parents it fills in, which must
    // be the album artist and the album although the container is a playlist.
    rows(song, list, ContextMenuTypeBrowseItem, parents);
    EXPECT_EQ(parents.artist, various);
    EXPECT_EQ(parents.album, hits);
}

TEST_F(OptionsMenuRows, AFolderShowsAnArtistOnlyWhenAllItsChildrenShareOne) {
    auto a = artist("ar1", "A"), b = artist("ar2", "B");
    auto folder = insert(AudioEntityTypeFolder, "f1", "Mixed");
    auto one = album("al1", 1), two = album("al2", 1);
    one->addParent(a);
    two->addParent(b);
    // The tracks get the folder as a second parent and keep their album, so the artists are found
    // through the folder's children and not through the folder.
    for (auto& album : {one, two}) album->children().front()->addParent(folder);
    facts.mediaRootFolder = insert(AudioEntityTypeRoot, "root", "Music");
    EXPECT_EQ(rows(folder), (Rows{0, 3, 27, 45, 25, 16})) << "no artist row; the root folder as parent; no about row";
    EXPECT_EQ(rows(folder, facts.mediaRootFolder), (Rows{0, 3, 27, 45, 16})) << "shown in the root: no folder row";
    auto same = insert(AudioEntityTypeFolder, "f2", "One artist");
    for (const char* id : {"al3", "al4"}) {
        auto other = album(id, 1);
        other->addParent(a);
        other->children().front()->addParent(same);
    }
    EXPECT_EQ(rows(same, facts.mediaRootFolder), (Rows{0, 3, 27, 45, 21, 16})) << "one shared artist";
}

TEST_F(OptionsMenuRows, KindsOfItemsGetTheirOwnRows) {
    auto genre = insert(AudioEntityTypeGenre, "g1", "Jazz");
    EXPECT_EQ(rows(genre), (Rows{3}));
    facts.starringMode = 1;
    EXPECT_EQ(rows(genre), (Rows{3, 45}));
    // Put back to its earlier value so that the star row of the genre does not affect the items
    // that follow.
    facts.starringMode = 0;

    auto episode = insert(AudioEntityTypePodcastEpisode, "e1", "Episode");
    episode->setServerSideActionNeededValue(true);
    EXPECT_EQ(rows(episode), Rows{}) << "without the podcast role nothing can be done";
    facts.podcastRole = true;
    EXPECT_EQ(rows(episode), (Rows{58}));

    auto queue = state->mediaPlayQueue();
    ASSERT_TRUE(queue);
    EXPECT_EQ(rows(queue), (Rows{49})) << "the empty queue";
    facts.playQueueEmpty = false;
    EXPECT_EQ(rows(queue), (Rows{27, 20, 16, 31, 34}));

    auto band = artist("ar1", "Band");
    EXPECT_EQ(rows(band), (Rows{0, 3, 27, 45, 16, 50}));
    facts.similarSongs = facts.topSongs = true;
    EXPECT_EQ(rows(band), (Rows{0, 3, 46, 48, 27, 45, 16, 50}));
    // The similar and top songs facts are still on, so the container alone is what removes rows 0,
    // 3, 46 and 48.
    EXPECT_EQ(rows(band, queue), (Rows{27, 45, 16, 50})) << "inside the play queue: no play rows and no radios";

    auto bookmark = insert(AudioEntityTypeBookmark, "b1", "Mark");
    EXPECT_EQ(rows(bookmark), (Rows{0, 51})) << "no playlist, star or cache row without a target; it deletes instead of About";
}

// Row 31 needs three things at once: ownership, being online, and a container other than the list
// of playlists. Rows 30 and 32 need ownership alone, so they stay when offline and go when the
// playlist is somebody else's.
TEST_F(OptionsMenuRows, AnOwnedPlaylistIsEditedOnlyOnlineAndOutsideThePlaylistsList) {
    auto list = insert(AudioEntityTypePlaylist, "pl1", "Mine");
    list->setOwnedPlaylist(true);
    facts.mediaPlaylistContainer = state->mediaPlaylistContainer();
    EXPECT_EQ(rows(list), (Rows{0, 3, 27, 16, 31, 30, 32, 50}));
    EXPECT_EQ(rows(list, facts.mediaPlaylistContainer), (Rows{0, 3, 27, 16, 30, 32, 50}));
    facts.offlineMode = true;
    EXPECT_EQ(rows(list), (Rows{0, 3, 27, 16, 30, 32, 50}));
    list->setOwnedPlaylist(false);
    EXPECT_EQ(rows(list), (Rows{0, 3, 27, 16, 50})) << "somebody else's playlist";
}

// Row 54 appears only when the station is local, the server has the radio API and the user is an
// admin. The conditions are switched on one after another to show that fewer are not enough.
TEST_F(OptionsMenuRows, AStationIsSharedAndDeletedByAnAdminOfAServerWithTheRadioApi) {
    auto station = insert(AudioEntityTypeRadioStation, "r1", "Jazz FM");
    station->setIsLocalRadioStation(true);
    EXPECT_EQ(rows(station), (Rows{0, 55, 50})) << "a local station may always go";
    facts.internetRadioAPI = true;
    EXPECT_EQ(rows(station), (Rows{0, 55, 50})) << "sharing needs the admin role too";
    facts.adminRole = true;
    EXPECT_EQ(rows(station), (Rows{0, 54, 55, 50}));
    station->setIsLocalRadioStation(false);
    EXPECT_EQ(rows(station), (Rows{0, 55, 50})) << "a server station is only deleted";
    EXPECT_EQ(optionsMenuRowsForRadioStation(), (Rows{41, 5, 4, 57}));
}

TEST_F(OptionsMenuRows, ThePlayingTracksMenuOffersParentsBookmarkAndMoreLikeThis) {
    compilation();
    song->setArtistName(std::string("Various Artists"));
    song->setDuration(300);
    EXPECT_EQ(rows(song, nullptr, ContextMenuTypePlayingTrack), (Rows{27, 45, 21, 24, 6, 49}));
    facts.manualBookmarking = true;
    EXPECT_EQ(rows(song, nullptr, ContextMenuTypePlayingTrack), (Rows{27, 45, 21, 24, 6, 49})) << "shorter than 600 s";
    // The track lasts 300 seconds. With the minimum at 0 it passes, and so does the track below
    // that was given no duration.
    facts.manualBookmarkDurationMinimum = 0;
    EXPECT_EQ(rows(song, nullptr, ContextMenuTypePlayingTrack), (Rows{27, 45, 21, 24, 53, 6, 49}));
    auto loose = insert(AudioEntityTypeTrack, "t9", "Alone");
    EXPECT_EQ(rows(loose, nullptr, ContextMenuTypePlayingTrack), (Rows{27, 45, 53, 49})) << "no parents: nothing like it";
    EXPECT_EQ(rows(nullptr, nullptr, ContextMenuTypePlayingTrack), (Rows{49})) << "nothing plays";
    auto episode = insert(AudioEntityTypePodcastEpisode, "e1", "Episode");
    EXPECT_EQ(rows(episode, nullptr, ContextMenuTypePlayingTrack), (Rows{53, 49}));
}

// The source of the playing list decides what is left out: row 11 goes when it is the artist, row
// 10 when it is the album. A genre and a year on the track add rows 13 and 9.
TEST_F(OptionsMenuRows, MoreLikeThisLeavesOutWhatAlreadyPlays) {
    compilation();
    EXPECT_EQ(rows(song, nullptr, ContextMenuTypeMoreLikeThis), (Rows{43, 7, 14, 15, 12, 8, 11, 10}));
    facts.playlistSource = various;
    EXPECT_EQ(rows(song, nullptr, ContextMenuTypeMoreLikeThis), (Rows{43, 7, 14, 15, 12, 8, 10}));
    facts.playlistSource = hits;
    song->setGenre(std::string("Jazz"));
    song->setYearValue(1999);
    EXPECT_EQ(rows(song, nullptr, ContextMenuTypeMoreLikeThis), (Rows{43, 7, 14, 15, 12, 8, 11, 13, 9}));
}

TEST_F(OptionsMenuRows, ConfirmationAndChoicePages) {
    compilation();
    song->setPlaybackPosition(0);
    const std::vector<std::pair<ContextMenuType, Rows>> pages = {
        {2, {43, 36}}, {3, {43, 37}}, {4, {43, 38}}, {5, {43, 39}}, {6, {43, 41, 5, 4}}, {7, {43, 42, 4}},
        {8, {43, 40}}, {9, {41, 5, 4}}, {10, {43, 52}}, {12, {43, 56}}, {14, {}}, {99, {}},
    };
    // The types are plain numbers, and two of them, 14 and 99, check that a type without a page
    // gives an empty list.
    for (const auto& [type, expected] : pages) EXPECT_EQ(rows(song, nullptr, type), expected) << "type " << type;
    song->setPlaybackPosition(30);
    // The saved position of 30 adds row 1; at position 0 the same page had no such row.
    EXPECT_EQ(rows(song, nullptr, 6), (Rows{43, 41, 1, 5, 4})) << "with a resume point";
    song->setIsPlayingValue(true);
    EXPECT_EQ(rows(song, nullptr, 9), (Rows{41, 1})) << "what plays is not queued again";
    facts.quickActionOrder = {4, 2, 11};
    EXPECT_EQ(rows(nullptr, nullptr, 13), (Rows{43, 59, 60, 61}));
}

// The height is 88 plus 44 for each row shown. 667 * 0.8 - 88 = 445.6 has room for ten rows, so 10
// and 14 rows both give 528, and two rows give 176.
TEST_F(OptionsMenuRows, ThePageIsAsTallAsTheRowsThatFitEightyPercentOfTheScreen) {
    EXPECT_EQ(optionsMenuHeight(10, 667), 528);
    EXPECT_EQ(optionsMenuHeight(14, 667), 528) << "at most ten rows on 667 points";
    EXPECT_EQ(optionsMenuHeight(2, 667), 176);
    EXPECT_EQ(optionsMenuHeight(0, 667), 88);
    auto episode = insert(AudioEntityTypePodcastEpisode, "e1", "Episode");
    episode->setServerSideActionNeededValue(true);
    // A real page without rows has to agree with the formula for zero rows, so it keeps the 88
    // points.
    auto p = page(episode);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->itemTypeDefs().empty()) << "the test's user has no podcast role";
    EXPECT_EQ(p->fullContentHeight(), 88);
}

}  // namespace
}  // namespace tonaric
