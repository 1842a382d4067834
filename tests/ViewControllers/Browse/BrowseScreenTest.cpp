// The list screen over the real application state: what it sets up when its view loads, its
// row prototypes and heights, what a tap does, the playing mark following the active player,
// a list's own filter meeting a new app-wide one, rotation and release.
#include "BrowseScreenFixture.h"
#include "Themes/TNThemeManager.h"
#include "Themes/TextSizes.h"
#include "Themes/Views/TNStretchyHeaderView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

#include <cmath>

#include "Application/MediaFilter.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/server/SubsonicUser.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"
#include "ViewControllers/Cells/BrowseCellPrototypes.h"
#include "ViewControllers/Cells/BrowseListTrackCell.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::BrowseScreenFixture;

// Small helpers on top of the fixture: albums whose rows play or queue at once, a look into a row
// for the acknowledgement, the height a row was laid out with, and the list that a tap has pushed.
// They work on the fixture's one window and navigation controller, so a test looks at one shown
// stack at a time.
class BrowseScreen : public BrowseScreenFixture {
protected:
    // An album of tracks without resume points.
    AudioEntity::Ptr plainAlbum(const std::string& id, int n, std::vector<AudioEntity::Ptr>* tracks = nullptr) {
        // The tracks are collected here even when the caller wants none, because each one has to
        // be reached to clear its resume point. A track that keeps one opens the playback point
        // menu on a tap instead of playing or queueing. A vector passed by the caller is replaced,
        // not added to.
        std::vector<AudioEntity::Ptr> made;
        auto a = album(id, n, &made);
        for (const auto& t : made) t->setPlaybackPosition(0);
        if (tracks) *tracks = made;
        return a;
    }
    // Looks only at the direct subviews of the content view, so an acknowledgement nested deeper
    // would not be found.
    static bool hasAck(BrowseListBaseTableViewCell& cell) {
        for (const auto& v : cell.contentView()->subviews())
            if (v->accessibilityIdentifier() == "actionAck") return true;
        return false;
    }
    // Measures the rectangle the table laid out in section 0 instead of asking the screen, so the
    // height has gone through the table as it does for a shown row.
    double rowHeight(BrowseViewController& screen, int row = 0) { return screen.tableView()->rectForRow({0, row}).size.height; }
    // Settles first so that a push in progress has finished. The result is null when the top
    // controller is not a list screen, and it is the old list when nothing was pushed, which is
    // why callers also compare it with the page they tapped.
    std::shared_ptr<BrowseViewController> pushed() {
        kit->driver().settle();
        return std::dynamic_pointer_cast<BrowseViewController>(navigation->topViewController());
    }
};

TEST_F(BrowseScreen, ViewLoadSetsUpByWhatTheListShows) {
    auto a = plainAlbum("al", 3);
    ASSERT_TRUE(save());

    auto albumList = open(a, containerClass());
    EXPECT_EQ(albumList->navigationItem()->title(), "Album al") << "the data source's title";
    EXPECT_EQ(albumList->trackCellReuseId(), kBrowseCellTrackId);
    EXPECT_TRUE(albumList->showHeader());
    EXPECT_TRUE(albumList->disableSearch()) << "an album list has no search";
    EXPECT_EQ(albumList->browseBarButtonMode(), BrowseBarButtonModeOptions) << "no search, a header with commands";
    EXPECT_TRUE(albumList->dataSource()->didPerformFetch());
    EXPECT_EQ(albumList->tableView()->numberOfRows(0), 3);

    // Each open() puts a new navigation controller in the window, so this list takes the place of
    // the album's, which lives on only through the local pointer.
    auto albums = open(state->albumsRoot(), containerClass());
    EXPECT_FALSE(albums->disableSearch());
    EXPECT_EQ(albums->browseBarButtonMode(), BrowseBarButtonModeSearch);
    EXPECT_EQ(albums->trackCellReuseId(), kBrowseCellTrackWithCoverId);

    // These two screens are never put in the window and get no data source class, so the search
    // flag and the title must already be right after setPresentedEntity().
    auto playlists = make();
    playlists->setPresentedEntity(state->mediaPlaylistContainer());
    EXPECT_FALSE(playlists->disableSearch()) << "the playlists container keeps its search";
    auto artist = make();
    artist->setPresentedEntity(insert(AudioEntityTypeArtist, "ar", "Solo"));
    EXPECT_TRUE(artist->disableSearch());
    EXPECT_EQ(artist->navigationItem()->title(), "Solo");
}

TEST_F(BrowseScreen, RowsUseThePrototypeAndHeightOfTheirItemType) {
    auto a = plainAlbum("al", 2);
    ASSERT_TRUE(save());
    auto tweaks = state->tweaks();

    // Both tables are indexed by the thumbnail mode, so they need one entry for each pass of the
    // loop below. Mode 2, for example, expects 96 for an album row and 56 for a track row, while
    // mode 4 expects 44 for both.
    const double albumRows[] = {56, 70, 96, 192, 44};
    const double trackRows[] = {46, 50, 56, 64, 44};
    for (std::uint64_t mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE("thumbnail mode " + std::to_string(mode));
        // The mode is set before the lists are opened, so each pass lays out new screens under it
        // and no height from the pass before can be reused.
        tweaks->setListThumbnailMode(mode);
        auto albums = open(state->albumsRoot(), containerClass());
        EXPECT_EQ(rowHeight(*albums), albumRows[mode]);
        auto tracks = open(a, containerClass());
        EXPECT_EQ(rowHeight(*tracks), trackRows[mode]);
        // The play queue's rows, whatever their type.
        auto queue = open(state->mediaPlayQueue());
        // The queue does not follow the tables above: mode 2 gives 66 and the other modes give 50,
        // even mode 4, where the rows of the other lists shrink to 44.
        EXPECT_EQ(queue->getCellHeightForAudioEntityType(AudioEntityTypeTrack), mode == 2 ? 66 : 50);
        EXPECT_EQ(queue->getCellHeightForAudioEntityType(AudioEntityTypeAlbum), mode == 2 ? 66 : 50);
    }
    // The loop ended in mode 4, so the mode is set back to 1 for the fixed heights that follow. In
    // mode 1 an album row is 70 high and a track row 50.
    tweaks->setListThumbnailMode(1);
    auto list = open(a, containerClass());
    struct Row {
        AudioEntityType type;
        double height;
        const char* reuseId;
    };
    // Height and prototype are chosen separately: a bookmark is as tall as an artist, 70, but uses
    // the track prototype, and a genre has a track's height of 50 with the basic prototype. The
    // track prototype here is the one without a cover, since the list asked is that of an album.
    for (const auto& r : std::vector<Row>{{AudioEntityTypeArtist, 70, kBrowseCellLargeId},
                                          {AudioEntityTypePlaylist, 70, kBrowseCellLargeId},
                                          {AudioEntityTypePodcastEpisode, 70, kBrowseCellLargeId},
                                          {AudioEntityTypeBookmark, 70, kBrowseCellTrackId},
                                          {AudioEntityTypeRadioStation, 64, kBrowseCellTrackId},
                                          {AudioEntityTypeGenre, 50, kBrowseCellId},
                                          {AudioEntityTypeRoot, 44, kBrowseCellId}}) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(list->getCellHeightForAudioEntityType(r.type), r.height);
        EXPECT_EQ(list->getCellReuseIdForAudioEntityType(r.type), r.reuseId);
    }
    // Rows that are not library items are chosen by what the object holds: a search result and a
    // text have prototypes of their own, and an object that holds nothing falls back to the basic
    // one.
    auto result = std::make_shared<LibrarySearchResult>(2, 1, state->albumsRoot(), std::nullopt, false, 0);
    EXPECT_EQ(list->getCellReuseIdForObject(BrowseObject{result}), "SearchResultCell");
    EXPECT_EQ(list->getCellReuseIdForObject(BrowseObject{std::string("<p>notes</p>")}), "InfoCell");
    EXPECT_EQ(list->getCellReuseIdForObject(BrowseObject{}), kBrowseCellId);

    // The rows on screen are the track prototype, configured for their tracks.
    auto cell = cellAt<BrowseListTrackCell>(*list, 1);
    // The cast in cellAt() gives null for a cell of another class, so this also proves that the
    // row is a track cell. Ids count from 0 as rows do, so row 1 shows "al-1".
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), kBrowseCellTrackId);
    EXPECT_EQ(cell->audioEntity()->providerIdValue(), "al-1");
    // The cell knows the screen only as its delegate interface, so the screen's pointer is cast to
    // that type before the two are compared.
    EXPECT_EQ(cell->delegate().get(), static_cast<BrowseListBaseTableViewCellDelegate*>(list.get()));
    auto albums = open(state->albumsRoot(), containerClass());
    EXPECT_EQ(cellAt(*albums, 0)->reuseIdentifier(), kBrowseCellLargeId);

    // A measured height wins over the type's.
    list->heightForIndexPath()[{0, 0}] = 120;
    EXPECT_EQ(list->heightForRow(*list->tableView(), {0, 0}), 120);
    list->resetCachedCellHeights();
    EXPECT_EQ(list->heightForRow(*list->tableView(), {0, 0}), 50);
}

TEST_F(BrowseScreen, ATrackTapPlaysAWindowOfTheListAroundIt) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = plainAlbum("al", 6, &tracks);
    ASSERT_TRUE(save());
    // The limit is below the album's six tracks, so the play list has to be cut. With row 4
    // tapped, the three items must hold tracks[4] as the current one and tracks[3] beside it;
    // which track is the third is left open.
    state->tweaks()->setPlaylistTrackLimit(3);
    auto list = open(a, containerClass());
    ASSERT_TRUE(kit->driver().tapRow(*list->tableView(), {0, 4}));
    // Stops the test when nothing was played, since the lines below read through this pointer.
    ASSERT_TRUE(player->list);
    EXPECT_EQ(player->calls.back(), "playPlaylist");
    const auto items = player->list->allItems();
    EXPECT_EQ(items.size(), 3u) << "the track limit";
    EXPECT_EQ(player->list->current(), tracks[4]) << "the tapped track plays";
    EXPECT_NE(std::find(items.begin(), items.end(), tracks[3]), items.end()) << "with its neighbours";
    // Though it holds only part of the album, the play list still names the whole album as its
    // source.
    EXPECT_EQ(player->list->playlistSource(), a);
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow()) << "the row is deselected";
    EXPECT_TRUE(player->queued.empty());
}

TEST_F(BrowseScreen, WithTheEnqueueTweakATapQueuesAndAcknowledges) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = plainAlbum("al", 3, &tracks);
    ASSERT_TRUE(save());
    // Tap action 1 queues the tapped track, while 0 plays from it.
    state->tweaks()->setTrackTapAction(1);
    auto list = open(a, containerClass());
    ASSERT_TRUE(kit->driver().tapRow(*list->tableView(), {0, 1}));
    // The queueing may end after the tap has returned, so the test waits for the player's record
    // before reading it.
    ASSERT_TRUE(pump([&] { return !player->queued.empty(); }));
    ASSERT_EQ(player->queued.size(), 1u);
    EXPECT_TRUE(player->queued[0].atEnd);
    // Only the tapped track is queued, as a list of one, without the neighbours that a playing tap
    // brings along.
    EXPECT_EQ(player->queued[0].list->allItems(), BasePlaylist::Items{tracks[1]});
    // Counts over the whole record instead of looking at the last call, so a start before or after
    // the queueing would show too.
    EXPECT_EQ(std::count(player->calls.begin(), player->calls.end(), "playPlaylist"), 0) << "nothing starts";
}

TEST_F(BrowseScreen, TheAcknowledgementShowsOnTheQueuedRow) {
    auto a = plainAlbum("al", 2);
    ASSERT_TRUE(save());
    state->tweaks()->setTrackTapAction(1);
    auto list = open(a, containerClass());
    auto table = list->tableView();
    // Tap without settling, so the fading acknowledgement is still in the row.
    table->selectRowByUser({0, 0});
    auto cell = cellAt(*list, 0);
    EXPECT_TRUE(hasAck(*cell));
    // The other row is checked as well, since an acknowledgement put on all visible rows would
    // pass the line above.
    EXPECT_FALSE(hasAck(*cellAt(*list, 1)));
}

TEST_F(BrowseScreen, APodcastEpisodeNotOnTheServerToastsByTheUsersRole) {
    auto podcast = insert(AudioEntityTypePodcast, "pc", "Show");
    podcast->addParent(state->podcastsRoot());
    auto episode = insert(AudioEntityTypePodcastEpisode, "ep", "Episode");
    // This flag marks the episode as not yet fetched by the server, which makes the tap show a
    // toast instead of playing.
    episode->setServerSideActionNeededValue(true);
    episode->addParent(podcast);
    ASSERT_TRUE(save());
    struct Case {
        bool role;
        const char* toast;
    };
    for (const auto& c : {Case{true, "Download episode to server first"}, Case{false, "Episode not available on server"}}) {
        SCOPED_TRACE(c.toast);
        platform::Value user;
        user.set("podcastRole", c.role);
        // The user is replaced before the list is opened and the row tapped, so each pass runs
        // wholly under one role.
        state->services().user = SubsonicUser::newSubsonicUserFromDict(user);
        // Toasts add up over the passes, so without this the second pass would find two and fail
        // the count of one.
        toasts->shown.clear();
        auto list = open(podcast, containerClass());
        auto table = list->tableView();
        // The data source is asked for its items only when the table has a section. A table
        // without any counts as 0 and stops the test before the tap.
        ASSERT_EQ(table->numberOfSections() > 0 ? list->dataSource()->numberOfItems() : 0, 1u);
        ASSERT_TRUE(kit->driver().tapRow(*table, {0, 0}));
        ASSERT_EQ(toasts->shown.size(), 1u);
        EXPECT_EQ(toasts->shown[0].title, c.toast);
        EXPECT_FALSE(player->list) << "nothing plays";
    }
}

TEST_F(BrowseScreen, AResumePointOpensThePlaybackPointMenuForTheAlbumOrTheTrack) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = album("al", 3, &tracks);  // track i resumes at 10 * i seconds
    ASSERT_TRUE(save());
    // The resume point comes before either tap action. Row 2 resumes at 20 seconds, so the tap
    // neither plays nor queues: with action 0 the menu is about the album, which would be played,
    // and with action 1 about the single track that would be queued.
    for (std::uint64_t tapAction : {0u, 1u}) {
        SCOPED_TRACE(tapAction);
        state->tweaks()->setTrackTapAction(tapAction);
        auto list = open(a, containerClass());
        ASSERT_TRUE(kit->driver().tapRow(*list->tableView(), {0, 2}));
        EXPECT_EQ(list->selectedEntity(), tapAction == 0 ? a : tracks[2]) << "the menu is about this item";
        EXPECT_FALSE(player->list);
        EXPECT_TRUE(player->queued.empty());
    }
    // An item of what plays now plays from the tap.
    state->tweaks()->setTrackTapAction(0);
    // The list is put straight into the player, so the album counts as what plays now without a
    // recorded call. The same track that opened the menu above, with its 20 seconds, now plays on
    // a tap.
    player->list = PlaylistFactory::playlistForAudioEntity(a);
    auto list = open(a, containerClass());
    EXPECT_FALSE(list->shouldPresentResumeMenuForAudioEntity(tracks[2]));
    ASSERT_TRUE(kit->driver().tapRow(*list->tableView(), {0, 2}));
    EXPECT_EQ(player->calls.back(), "playPlaylist");
    EXPECT_EQ(player->list->current(), tracks[2]);
}

TEST_F(BrowseScreen, AContainerTapPushesItsListWithTheFilter) {
    // The artist gets two children of different types, an album and another artist, so one page
    // can show both kinds of push.
    auto artist = insert(AudioEntityTypeArtist, "ar", "Solo");
    artist->addParent(state->mediaRoot());
    auto similar = insert(AudioEntityTypeArtist, "sim", "Similar");
    similar->addParent(artist);
    auto a = plainAlbum("al", 2);
    a->addParent(artist);
    ASSERT_TRUE(save());
    MediaFilterState own;
    own.setGenre(std::string("Rock"));

    // The filter is set through the configure callback, which open() runs before the screen is
    // shown, so the page loads with it already in place.
    auto page = open(artist, containerClass(), [&](BrowseViewController& s) { s.setOverrideMediaFilter(own); });
    auto table = page->tableView();
    ASSERT_EQ(page->dataSource()->numberOfItems(), 2u);
    struct Case {
        AudioEntity::Ptr row;
        bool defaultArtistSubType;
    };
    for (const auto& c : {Case{a, false}, Case{similar, true}}) {
        SCOPED_TRACE(c.row->nameValue());
        // The row is looked up by its item, so the test does not depend on how the page sorts or
        // groups the album and the artist.
        auto at = page->dataSource()->indexPathsOfObjectsPassingTest(
            [&](const BrowseObject& o, bool&) { return entityOf(o) == c.row; });
        ASSERT_EQ(at.size(), 1u);
        ASSERT_TRUE(kit->driver().tapRow(*table, at[0]));
        auto next = pushed();
        // Without a push the top controller would still be the page itself, so being non-null is
        // not enough.
        ASSERT_TRUE(next && next != page);
        EXPECT_EQ(next->presentedEntity(), c.row);
        EXPECT_TRUE(next->disableSearch());
        EXPECT_EQ(next->useDefaultArtistDataSourceSubType(), c.defaultArtistSubType) << "only from artist to artist";
        ASSERT_TRUE(next->overrideMediaFilter());
        EXPECT_EQ(next->overrideMediaFilter()->genre(), std::optional<std::string>("Rock"));
        EXPECT_EQ(next->storyboardIdentifier(), BrowseViewController::kSceneIdentifier);
        // Goes back without animation so that the next pass taps a row of the same page, whose
        // table is still held above.
        navigation->popViewController(false);
        kit->driver().settle();
    }
}

// A player whose play list the test sets.
class ListTestPlayer final : public ControlledPlayer {
public:
    // The transport commands do nothing, so none of them can move the current item behind the
    // test's back.
    void play() override {}
    void pause() override {}
    void stop() override {}
    bool togglePlayPause() override { return false; }
    void playNext() override {}
    void playPrevious() override {}
    void seekTo(double) override {}
    void seekRelative(double, bool) override {}
};

// What the application state takes as its audio player. Each instance owns a player with a play
// list of its own and reports that it is playing, so two of them can stand for two outputs between
// which the state switches.
class ListTestTarget final : public test::CallRecordingPlayer {
public:
    std::shared_ptr<ListTestPlayer> player = std::make_shared<ListTestPlayer>();
    std::shared_ptr<ControlledPlayer> controlledPlayer() const override { return player; }
    int category() const override { return 3; }
    bool isPlaying() const override { return true; }
    void setPlayedSecondsUpdateInterval(double) override {}
};

TEST_F(BrowseScreen, ThePlayingMarkFollowsASwitchOfTheActivePlayer) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = plainAlbum("al", 3, &tracks);
    ASSERT_TRUE(save());
    auto here = std::make_shared<ListTestTarget>();
    auto jukebox = std::make_shared<ListTestTarget>();
    // Both players hold the same three tracks but stand at different ones, index 0 here and index
    // 2 on the jukebox, so a switch of the player alone must move the mark.
    here->player->setPlaylist(PlaylistFactory::playlistForAudioEntity(a, tracks, 0, 0));
    jukebox->player->setPlaylist(PlaylistFactory::playlistForAudioEntity(a, tracks, 2, 0));
    state->setAudioPlayer(here);
    // No real player runs, so the test sets the playing flags by hand. This one is set before the
    // list opens, so that row 0 is marked from the start.
    tracks[0]->setIsPlayingValue(true);

    auto list = open(a, containerClass());
    auto marked = [&](int row) { return cellAt(*list, row)->playbackIndicatorView() != nullptr; };
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(2));

    // The players mark their own current items; the rows follow only the active player.
    tracks[0]->setIsPlayingValue(false);
    tracks[2]->setIsPlayingValue(true);
    kit->driver().settle();
    EXPECT_TRUE(marked(0)) << "no change of the active player's item yet";
    state->setAudioPlayer(jukebox);
    kit->driver().settle();
    EXPECT_FALSE(marked(0));
    EXPECT_TRUE(marked(2));

    // The active player moves on.
    tracks[2]->setIsPlayingValue(false);
    // The flags move before the index does, so that track 1 is already flagged as playing when the
    // change of the current item reaches the rows.
    tracks[1]->setIsPlayingValue(true);
    jukebox->player->playlist()->setCurrentIndex(1);
    kit->driver().settle();
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(marked(2));
    EXPECT_EQ(list->tableView()->recordedUpdates(), std::vector<std::string>{}) << "marks move without a reload";
}

TEST_F(BrowseScreen, AListWithItsOwnFilterTakesOnlyTheFolderFromANewAppWideFilter) {
    auto folders = state->mediaFolders();
    auto one = createMediaFolder(*main, platform::Value("1"), folders);
    auto two = createMediaFolder(*main, platform::Value("2"), folders);
    folders->setChildCountValue(2);
    auto a = plainAlbum("al", 2);
    ASSERT_TRUE(save());
    auto filter = state->mediaFilter();
    ASSERT_TRUE(filter);

    // No media folder is set in this filter, so the "2" expected further down can only have come
    // from the app-wide one.
    MediaFilterState decade;
    decade.setFromYear(1980);
    decade.setToYear(1990);
    decade.setGenre(std::string("Rock"));
    decade.setCachedMediaOnly(true);
    decade.setExtraInfo(std::string("the eighties"));
    auto own = open(state->albumsRoot(), containerClass(), [&](BrowseViewController& s) { s.setOverrideMediaFilter(decade); });
    EXPECT_EQ(own->dataSource()->mediaFilterState(), decade);

    // Changes the app-wide filter while the list is open. Taking that filter over whole would lose
    // the years 1980 to 1990 and the genre, so the lines below check each part by itself.
    filter->setFocusMediaFolder(two);
    kit->driver().settle();
    const auto& now = own->dataSource()->mediaFilterState();
    EXPECT_EQ(now.mediaFolderId(), std::optional<std::string>("2"));
    EXPECT_EQ(now.fromYear(), 1980u);
    EXPECT_EQ(now.toYear(), 1990u);
    EXPECT_EQ(now.genre(), std::optional<std::string>("Rock"));
    EXPECT_TRUE(now.cachedMediaOnly());
    ASSERT_TRUE(own->overrideMediaFilter());
    // The attachment is stored without a fixed type, and the cast throws when it is gone or is not
    // a string.
    EXPECT_EQ(std::any_cast<std::string>(own->overrideMediaFilter()->extraInfo()), "the eighties") << "the attachment stays";

    // A list on the app-wide filter takes the new state whole.
    auto plain = open(a, containerClass());
    // The app-wide folder was left at "2", so choosing "1" is a real change that the open list has
    // to notice.
    filter->setFocusMediaFolder(one);
    kit->driver().settle();
    EXPECT_EQ(plain->dataSource()->mediaFilterState(), *filter->mediaFilterState());
    EXPECT_EQ(plain->dataSource()->mediaFilterState().mediaFolderId(), std::optional<std::string>("1"));
}

// Sideways the header is only as tall as its text and commands, so that the short screen
// shows rows under it; its text keeps clear of the back button over its corner; upright again
// it is the square of the width.
TEST_F(BrowseScreen, SidewaysTheHeaderGivesTheListTheRoomItsTextLeaves) {
    auto a = plainAlbum("al", 8);
    ASSERT_TRUE(save());
    auto root = open(state->albumsRoot(), containerClass());
    auto list = make();
    list->setPresentedEntity(a);
    list->setDataSourceClass(containerClass());
    // The list is pushed on top of another screen instead of being opened as the root, because
    // only then is there a back button for the header text to avoid.
    navigation->pushViewController(list, false);
    kit->driver().settle();
    // Landscape comes first, so the upright pass also proves that the header grows back from its
    // low form.
    for (const auto& config : {ui::ScreenConfiguration::phoneLandscape(), ui::ScreenConfiguration::phonePortrait()}) {
        ui::Screen::main().configure(config);
        ASSERT_TRUE(kit->driver().advance(1));
        const auto size = list->view()->bounds().size;
        // The orientation is read from the size the view really has, not from the configuration
        // that was asked for.
        const bool sideways = size.width > size.height;
        SCOPED_TRACE(sideways ? "sideways" : "upright");
        auto header = list->stretchyHeader();
        ASSERT_TRUE(header);
        const double height = header->frame().height();
        if (!sideways) {
            EXPECT_EQ(height, size.width) << "a square upright";
            continue;
        }
        EXPECT_LT(height, BrowseViewController::tableHeaderSizeForViewControllerSize(size).height) << "lower than half the screen";
        // The height is that of the content, rounded up, but at least 96: content of 130.2 gives
        // 131, and content of 80 gives 96. Half a point of difference is allowed.
        EXPECT_NEAR(height, std::max(96.0, std::ceil(header->heightForContentAtWidth(size.width))), 0.5);
        auto label = list->headerLabel();
        ASSERT_TRUE(label);
        EXPECT_GE(label->frame().y(), 0) << "the text inside the header";
        EXPECT_GE(label->frame().x(), 48) << "clear of the back button";
        EXPECT_NE(label->text().find("Album al"), std::string::npos) << label->text();
        // More of the list under it than under a header of half the screen.
        const double rows = (size.height - height) / list->tableView()->rectForRow({0, 0}).height();
        const double rowsBefore = (size.height - BrowseViewController::tableHeaderSizeForViewControllerSize(size).height) /
                                  list->tableView()->rectForRow({0, 0}).height();
        // Counts how many rows fit under each header. In a view of 812 by 375 with rows of 50, a
        // header of 187.5 leaves 3.75 rows, so the real header must leave more than 4.05, which
        // means it is lower than 172.5.
        EXPECT_GT(rows, rowsBefore + 0.3);
    }
    (void)root;
}

// The header's text follows a change of the text size made while the page shows: its title
// and its details are set again in the new size's fonts.
TEST_F(BrowseScreen, TheHeaderTextTakesTheFontsOfANewTextSize) {
    // The theme manager keeps its settings in memory only and is made the shared one before the
    // page opens, so that the page takes its fonts from it.
    auto themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    TNThemeManager::setShared(themes);
    themes->activateTheme(themes->defaultDayTheme());
    auto types = themes->dynamicTypeManager();
    types->setUseSystemFontSize(false);
    // Starts at 4 so that each step below differs from the size before it: up to 7, down to 1 and
    // back to 4.
    types->setAppFontSize(4);
    auto a = plainAlbum("al", 3);
    ASSERT_TRUE(save());
    auto list = open(a, containerClass());
    auto label = list->headerLabel();
    ASSERT_TRUE(label);
    ASSERT_NE(label->text().find("Album al"), std::string::npos) << label->text();
    for (std::uint64_t step : {7, 1, 4}) {
        SCOPED_TRACE("text size " + std::to_string(step));
        types->setAppFontSize(step);
        kit->driver().settle();
        // The expected fonts are built from the step alone, not read from the manager, so a
        // manager that stayed at the old size would be noticed.
        const TNThemeAppFonts fonts(step);
        EXPECT_EQ(label->font().pointSize(), fonts.nowPlayingTrackFont.pointSize()) << "the title";
        const auto& text = label->attributedText();
        ASSERT_GT(text.length(), 0u);
        // The details come after the title in the same text, so its last character carries their
        // font. The length is checked first because an empty text has no last character.
        const auto last = text.attributesAt(text.length() - 1).font;
        ASSERT_TRUE(last);
        EXPECT_EQ(last->pointSize(), fonts.nowPlayingArtistAlbumFont.pointSize()) << "the details";
    }
    list.reset();
    types->setUseSystemFontSize(true);
    // The shared manager is static and would outlast this test, so it is cleared here.
    TNThemeManager::setShared(nullptr);
}

TEST_F(BrowseScreen, RotationLeavesEditingAndReleaseEndsTheFetch) {
    // Upright, the header is as tall as the view is wide, 375. Sideways it takes half the view's
    // height, 187.5 of 375, but on the large screen it gets 240 and not the 512 that half would
    // give.
    EXPECT_EQ(BrowseViewController::tableHeaderSizeForViewControllerSize({375, 812}), (ui::Size{375, 375}));
    EXPECT_EQ(BrowseViewController::tableHeaderSizeForViewControllerSize({812, 375}), (ui::Size{812, 187.5}));
    EXPECT_EQ(BrowseViewController::tableHeaderSizeForViewControllerSize({1366, 1024}), (ui::Size{1366, 240}));

    auto a = plainAlbum("al", 2);
    ASSERT_TRUE(save());
    auto list = open(a, containerClass());
    list->tableView()->setEditing(true);
    // The rotation is played by hand while the window keeps its size: the screen is told of the
    // new size with this coordinator, and finish() then completes the transition.
    ui::TransitionCoordinator coordinator(0.3);
    list->viewWillTransitionToSize({812, 375}, coordinator);
    coordinator.finish();
    kit->driver().settle();
    EXPECT_FALSE(list->tableView()->isEditing());

    // Holding the data source here keeps it alive past the screen, so its state can still be read
    // after the release.
    auto ds = list->dataSource();
    ASSERT_TRUE(ds->didPerformFetch());
    // The screen is held by this pointer, by the navigation controller and, through that, by the
    // window. All of them have to let go before it is destroyed, hence the empty controller as the
    // new root.
    list.reset();
    navigation.reset();
    kit->window().setRootViewController(std::make_shared<ui::ViewController>());
    kit->driver().settle();
    EXPECT_FALSE(ds->didPerformFetch()) << "the released screen re-initialised its data source's fetch";
}

}  // namespace
}  // namespace tonaric

namespace tonaric {
namespace {

TEST_F(BrowseScreen, InformationPagesUseTheirClass) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = plainAlbum("al", 2, &tracks);
    ASSERT_TRUE(save());
    // open() gets neither an item nor a class here, so both come from the configure callback. It
    // runs after setDataSourceClass(), so the null class passed to open() cannot overwrite the
    // choice made in it.
    auto info = open(nullptr, nullptr, [&](BrowseViewController& s) { s.configureForShowingTrackInfo(tracks[0]); });
    EXPECT_EQ(info->presentedEntity(), tracks[0]);
    EXPECT_TRUE(info->disableSearch());
    EXPECT_EQ(info->dataSourceChoice().rule, 1) << "the information class, not a list chosen by the track";
    EXPECT_EQ(info->dataSourceChoice().className, "CurrentTrackInfoDataSource");
    ASSERT_TRUE(info->dataSource());
    EXPECT_STREQ(info->dataSource()->className(), "CurrentTrackInfoDataSource");

    auto list = open(a, containerClass());
    // Asks the open album list for the information page, which it pushes itself, so this page is
    // set up by the screen and not by the test.
    list->showInfoForItem(a);
    auto page = pushed();
    ASSERT_TRUE(page && page != list);
    EXPECT_EQ(page->presentedEntity(), a);
    EXPECT_TRUE(page->disableSearch());
    EXPECT_EQ(page->dataSourceChoice().className, "AudioEntityInformationDataSource");
    ASSERT_TRUE(page->dataSource());
    EXPECT_STREQ(page->dataSource()->className(), "AudioEntityInformationDataSource");
    // The bar shows the fixed word "About", while the data source's own title is the name of the
    // album, so the two must not be mixed up.
    EXPECT_EQ(page->dataSource()->navigationTitle(), "About");
    EXPECT_EQ(page->dataSource()->title(), a->nameValue()) << "the album segment presents the album";
}

}  // namespace
}  // namespace tonaric
