// The buttons a left swipe on a list row shows: which ones for which item in which state, their
// colours by position, what they do, and the requests of a row's edit menu.
#include "BrowseScreenFixture.h"

#include "Application/AppUseTracker.h"
#include "Application/UITweaks.h"
#include "Model/server/ServerCapabilities.h"
#include "Model/server/SubsonicUser.h"
#include "Themes/AppColors.h"
#include "ViewControllers/Swipes/SwipeActionChoice.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;
using K = SwipeActionKind;

// Two routes lead to the buttons. The first test feeds hand-built fact sets straight into
// swipeActionsForEntityType and compares the kinds it returns, in order. The other tests insert
// items in the fixture's library, open a list screen on a folder or playlist holding them, and ask
// that screen for the row's actions. They then run the returned handlers and read the effect from
// what the client and player recorded or from the playlist itself. Where an effect may arrive
// later, the kit's driver is settled or pumped before the check.
TEST(SwipeActionChoice, ActionsFollowTheItemTypeTheServerTheUserAndTheStarringMode) {
    SwipeActionFacts online{.topSongs = true, .similarSongs = true};
    SwipeActionFacts bare{};
    // The server abilities stay on here, so the offline artist case shows that being offline
    // outweighs them: Star and Play, without Top songs or Radio.
    SwipeActionFacts offline{.offline = true, .topSongs = true, .similarSongs = true};
    SwipeActionFacts enhanced{.enhancedStarring = true};
    SwipeActionFacts resumable{.hasResumePoint = true};
    // Playing outweighs the resume point: the episode with these facts gets Play, while the
    // podcast with only a resume point gets Resume.
    SwipeActionFacts playingResumable{.playing = true, .hasResumePoint = true};
    SwipeActionFacts episodeOnlyOnFeed{.podcastRole = true, .serverSideActionNeeded = true};
    SwipeActionFacts episodeNoRole{.serverSideActionNeeded = true};
    // A resume point changes an album's button only together with the audioBook fact; the
    // "resumable" set on the same type still yields Play.
    SwipeActionFacts audioBook{.audioBook = true, .hasResumePoint = true};
    struct Case {
        const char* what;
        std::int32_t type;
        SwipeActionFacts facts;
        // Listed left to right as the user sees them, the reverse of the order editActionsForRow
        // hands to the table. The vectors are compared in order, because position also decides the
        // colour.
        std::vector<K> expected;
    };
    // No row here gets more than three buttons. With enhanced starring a playlist gains Star in
    // front and loses Queue, going from Download, Play, Queue to Star, Download, Play.
    const Case cases[] = {
        {"artist online, full server", AudioEntityTypeArtist, online, {K::Star, K::TopSongs, K::Radio}},
        {"artist offline", AudioEntityTypeArtist, offline, {K::Star, K::Play}},
        {"artist, server without top songs", AudioEntityTypeArtist, SwipeActionFacts{.similarSongs = true}, {K::Star, K::Play, K::Radio}},
        {"artist, bare server", AudioEntityTypeArtist, bare, {K::Star, K::Play}},
        {"album", AudioEntityTypeAlbum, bare, {K::Star, K::Download, K::Play}},
        {"album offline", AudioEntityTypeAlbum, offline, {K::Star, K::Play}},
        {"audio book with a resume point", AudioEntityTypeAlbum, audioBook, {K::Star, K::Download, K::Resume}},
        {"album with a resume point is no audio book", AudioEntityTypeAlbum, resumable, {K::Star, K::Download, K::Play}},
        {"track", AudioEntityTypeTrack, bare, {K::Star, K::Download, K::Queue}},
        {"link", AudioEntityTypeSymlink, offline, {K::Star, K::Queue}},
        {"folder online", AudioEntityTypeFolder, online, {K::Star, K::Play, K::Radio}},
        {"folder offline", AudioEntityTypeFolder, offline, {K::Star, K::Play}},
        {"playlist, standard starring", AudioEntityTypePlaylist, bare, {K::Download, K::Play, K::Queue}},
        {"playlist, enhanced starring", AudioEntityTypePlaylist, enhanced, {K::Star, K::Download, K::Play}},
        {"genre", AudioEntityTypeGenre, bare, {K::Play}},
        {"genre, enhanced starring", AudioEntityTypeGenre, enhanced, {K::Star, K::Play}},
        {"podcast with a resume point", AudioEntityTypePodcast, resumable, {K::Download, K::Resume}},
        {"playing episode with a resume point", AudioEntityTypePodcastEpisode, playingResumable, {K::Download, K::Play}},
        {"episode not on the server, podcast role", AudioEntityTypePodcastEpisode, episodeOnlyOnFeed, {K::ServerDownload}},
        {"episode not on the server, no role", AudioEntityTypePodcastEpisode, episodeNoRole, {}},
        {"bookmark", AudioEntityTypeBookmark, bare, {K::Resume, K::DeleteBookmark}},
        {"radio station", AudioEntityTypeRadioStation, enhanced, {K::Star, K::Play, K::Queue}},
        {"root", AudioEntityTypeRoot, online, {}},
        {"play queue", AudioEntityTypePlayQueue, online, {}},
        {"search results", AudioEntityTypeLibrarySearchResults, online, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(swipeActionsForEntityType(c.type, c.facts), c.expected);
    }
    // The role and the needed server action stay set in this copy, so the empty result can come
    // only from being offline.
    SwipeActionFacts offlineEpisode = episodeOnlyOnFeed;
    offlineEpisode.offline = true;
    EXPECT_TRUE(swipeActionsForEntityType(AudioEntityTypePodcastEpisode, offlineEpisode).empty())
        << "the server download needs the server";
}

class SwipeActions : public BrowseScreenFixture {
protected:
    // A row action also carries a handler, so the tests compare this reduced form of title and
    // colour.
    struct Shown {
        std::string title;
        ui::Color color;
        bool operator==(const Shown&) const = default;
        // GoogleTest finds this for its failure messages. It prints the title only, so a mismatch
        // in colour alone shows the same titles on both sides.
        friend void PrintTo(const Shown& s, std::ostream* os) { *os << s.title; }
    };
    // The row's buttons left to right as the user sees them (the table lays the list out from
    // the trailing edge).
    std::vector<Shown> shown(const std::vector<ui::TableRowAction>& actions) {
        std::vector<Shown> out;
        // Walks the list backwards: a table order of Play, Star comes out as Star, Play. An action
        // without a colour gets a default Color instead of reading an empty optional.
        for (auto it = actions.rbegin(); it != actions.rend(); ++it) out.push_back({it->title, it->backgroundColor.value_or(ui::Color())});
        return out;
    }
    // A folder listing the one item, shown in a list screen.
    std::shared_ptr<BrowseViewController> listing(const AudioEntity::Ptr& item) {
        // The counter gives each folder its own id, "box1", then "box2", so one test can call this
        // several times.
        auto box = insert(AudioEntityTypeFolder, "box" + std::to_string(++boxes_), "Box");
        box->addParent(state->mediaRootFolder() ? state->mediaRootFolder() : state->mediaRoot());
        item->addParent(box);
        // Saved before the screen opens. EXPECT is used because the ASSERT macros return without a
        // value and can't stand in a function that returns one.
        EXPECT_TRUE(save());
        auto list = open(box, containerClass());
        EXPECT_EQ(list->tableView()->numberOfRows(0), 1);
        return list;
    }
    // Asks the screen directly, as the table would, without opening the buttons in the table. The
    // path is section 0 and the given row.
    std::vector<ui::TableRowAction> swipe(BrowseViewController& list, int row = 0) {
        return list.editActionsForRow(*list.tableView(), {0, row});
    }
    // The count lives in a shared tracker that may already hold earlier menus, so callers compare
    // a before and an after value, not a fixed number.
    static std::int64_t swipeMenus() {
        return aut_valueForIntegerMetric(AppUseTracker::defaultTracker().metricsForCurrentVersion(), "didShowSwipeMenuCount");
    }
    // The result points into the given vector, so the caller must keep that vector alive and
    // unchanged while using it. It is null when no title matches.
    static const ui::TableRowAction* titled(const std::vector<ui::TableRowAction>& actions, const std::string& title) {
        for (const auto& a : actions)
            if (a.title == title) return &a;
        return nullptr;
    }
    int boxes_ = 0;
};

// Play shows that colour belongs to the place, not the action: it is third and takes the right
// colour online, but second and takes the middle colour once Download is gone. Delete breaks the
// pattern, being red in second place.
TEST_F(SwipeActions, ButtonsTakeTheirColourByPositionAndTheBookmarksDeleteIsRed) {
    const auto left = tonaric_leftActionColor(), middle = tonaric_middleActionColor(), right = tonaric_rightActionColor();
    auto al = album("al", 1);
    al->setStarredDate(platform::Date::now());
    auto track = insert(AudioEntityTypeTrack, "bt", "Marked");
    track->addParent(state->tracksRoot());
    auto mark = insert(AudioEntityTypeBookmark, "bm", "Marked");
    mark->addParent(state->bookmarksRoot());

    EXPECT_EQ(shown(swipe(*listing(al))), (std::vector<Shown>{{"Unstar", left}, {"Download", middle}, {"Play", right}}))
        << "a starred album offers to unstar it";
    EXPECT_EQ(shown(swipe(*listing(mark))), (std::vector<Shown>{{"Resume", left}, {"Delete", ui::Color::systemRed()}}));

    // Switched only after the first two lists were checked, since going offline earlier would
    // remove Download from the first one.
    state->connectivityManagerDidSetOfflineMode(true);
    auto offlineAlbum = album("off", 1);
    offlineAlbum->setOfflineAvailabilityCountValue(1);  // something cached: offline lists show it
    EXPECT_EQ(shown(swipe(*listing(offlineAlbum))), (std::vector<Shown>{{"Star", left}, {"Play", middle}}))
        << "no download offline, and no gap where it was";
}

TEST_F(SwipeActions, AnArtistOffersTopSongsAndRadioByWhatTheServerAnswers) {
    online();
    client->capabilities = SubsonicServerCapabilities::subsonic614();
    // Makes sure the chosen capabilities include both abilities, so that a missing button below
    // would point to the row's choice and not to the server's description.
    ASSERT_TRUE(client->capabilities->topSongs() && client->capabilities->similarSongs());
    auto artist = insert(AudioEntityTypeArtist, "ar", "Basalt");
    auto list = listing(artist);
    auto actions = swipe(*list);
    std::vector<std::string> titles;
    for (const auto& s : shown(actions)) titles.push_back(s.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Star", "Top songs", "Radio"}));

    const auto* top = titled(actions, "Top songs");
    ASSERT_TRUE(top);
    // Called with the action and its index path, as the table does on a tap. The request is
    // checked right after, with no settling, so the handler has to issue it before returning.
    top->handler(*top, {0, 0});
    EXPECT_EQ(client->asked.back(), "top Basalt 50") << "the artist's top songs are asked for";
}

// The handler gets only an index path and finds the item when it runs. Row 0 queues the track
// "al-0"; row 5 of this one-row list finds nothing and leaves the player alone.
TEST_F(SwipeActions, HandlersActOnTheSwipedRowsItemAndEndTheSwipe) {
    std::vector<AudioEntity::Ptr> tracks;
    album("al", 1, &tracks);
    auto list = listing(tracks[0]);
    auto table = list->tableView();
    // Opens the buttons in the table itself. Without this there would be no open swipe for the
    // later isEditing check to see closed.
    ASSERT_TRUE(table->showRowActions({0, 0})) << "the table shows the row's buttons";
    auto actions = swipe(*list);
    const auto* queue = titled(actions, "Queue");
    ASSERT_TRUE(queue);
    queue->handler(*queue, {0, 0});
    // Queuing may finish after the handler returns. The assertion also guards the back() call on
    // the next line against an empty list.
    ASSERT_TRUE(pump([&] { return !player->queued.empty(); }));
    EXPECT_EQ(ids(player->queued.back().list->allItems()), (std::vector<std::string>{"al-0"}));
    EXPECT_FALSE(table->isEditing());

    // A row that went away meanwhile: nothing happens.
    const auto* play = titled(actions, "Play");
    EXPECT_FALSE(play) << "a track offers Queue, not Play";
    // Taken after the first queuing, so only calls caused by the vanished row would change the
    // count.
    const auto calls = player->calls.size();
    queue->handler(*queue, {0, 5});
    kit->driver().settle();
    EXPECT_EQ(player->calls.size(), calls);
}

// The counter grows each time a row is asked for its actions, even when the answer is an empty
// list, as it is for a root item.
TEST_F(SwipeActions, TheSwipeMenuIsCountedAlsoWhenItIsEmpty) {
    auto root = insert(AudioEntityTypeRoot, "r", "Somewhere");  // a row type that offers nothing
    auto list = listing(root);
    // Read after the screen has opened, so the swipe alone lies between the two readings.
    const auto before = swipeMenus();
    EXPECT_TRUE(swipe(*list).empty());
    EXPECT_EQ(swipeMenus(), before + 1);
}

// The same track stands in the playlist twice, so removal must go by position. Removing by id
// would take both t0 entries or the wrong one.
TEST_F(SwipeActions, RemovingARowOfAPlaylistBeingEditedRemovesThatEntryOnly) {
    auto p = insert(AudioEntityTypePlaylist, "p", "Loop");
    p->addParent(state->mediaPlaylistContainer());
    std::vector<AudioEntity::Ptr> t;
    for (int i = 0; i < 2; ++i) {
        t.push_back(insert(AudioEntityTypeTrack, "t" + std::to_string(i)));
        // Two tracks of 100 fill three entries, hence the total of 300 below and 200 after one
        // entry is removed.
        t.back()->setDuration(100);
        t.back()->addParent(state->tracksRoot());
    }
    p->setChildIdsCSV("t0,t1,t0");
    p->setDurationValue(300);
    p->setFullyLoadedValue(true);
    ASSERT_TRUE(save());
    auto list = open(p);
    auto table = list->tableView();
    ASSERT_EQ(table->numberOfRows(0), 3);
    // Edit mode has to be on before the swipe, because it replaces the usual playlist-row buttons
    // with a single Remove.
    list->setPlaylistEditMode(true);
    auto actions = swipe(*list, 2);
    ASSERT_EQ(shown(actions), (std::vector<Shown>{{"Remove", ui::Color::systemRed()}}));
    // Row 2 is the second t0. Taking it out of t0, t1, t0 leaves t0, t1.
    actions[0].handler(actions[0], {0, 2});
    kit->driver().settle();
    EXPECT_EQ(p->playlist_trackIds(), (std::vector<std::string>{"t0", "t1"})) << "the first t0 stays";
    EXPECT_EQ(p->durationValue(), 200);
    EXPECT_TRUE(p->needServerSync());
    EXPECT_TRUE(list->playlistEditMode()) << "editing goes on";

    // The delete control of a row in editing does the same.
    ASSERT_EQ(table->numberOfRows(0), 2);
    // Calls the data source the way the table does for its delete control. Row 0 is now the
    // remaining t0, so only t1 is left.
    table->dataSource()->commitEditing(*table, ui::TableCellEditingStyle::Delete, {0, 0});
    kit->driver().settle();
    EXPECT_EQ(p->playlist_trackIds(), (std::vector<std::string>{"t1"}));
}

TEST_F(SwipeActions, TheEditMenuOffersTheFiveRowRequestsAndTheRadioRequestDoesNothing) {
    std::vector<AudioEntity::Ptr> tracks;
    album("al", 1, &tracks);
    auto list = listing(tracks[0]);
    auto& table = *list->tableView();
    // Each request is looked up by its action name; "copy" is refused below, so the screen does
    // not accept just any menu action.
    for (const char* a : {"browseListTableViewCellPlayRequest", "browseListTableViewCellAddToPlayQueueRequest",
                          "browseListTableViewCellDownloadRequest", "browseListTableViewCellStarRequest",
                          "browseListTableViewCellRadioRequest"})
        EXPECT_TRUE(list->canPerformAction(table, a, {0, 0})) << a;
    EXPECT_FALSE(list->canPerformAction(table, "copy", {0, 0}));

    auto cell = cellAt(*list, 0);
    ASSERT_TRUE(cell);
    // Opening the list may already have asked the client something, so this is compared as a
    // difference. Nothing earlier in the test uses the player, so its calls must be empty.
    const auto asked = client->asked.size();
    list->radioBrowseListCell(*cell);
    kit->driver().settle();
    EXPECT_EQ(client->asked.size(), asked);
    EXPECT_TRUE(player->calls.empty());
}

}  // namespace
}  // namespace tonaric::test
