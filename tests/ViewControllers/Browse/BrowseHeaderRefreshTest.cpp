// The list screen's header (text, buttons by list, taps and toasts) and what it asks of the
// server when it appears, goes offline or hears that a connectivity message has gone.
#include "BrowseScreenFixture.h"

#include "Model/objects/LibraryFactories.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::BrowseScreenFixture;

// A list that stands for the lists paged from the server.
class ServerPagedTestDataSource final : public BrowseViewControllerDataSource {
public:
    using BrowseViewControllerDataSource::BrowseViewControllerDataSource;
    static constexpr const char* kName = "ServerPagedTestDataSource";
    const char* className() const override { return kName; }
    // This answer is what sets the list apart for the offline check, which pops the screens from
    // such a list upwards.
    bool isServerBasedDataSource() const override { return true; }
    // Reports success without loading anything, so the list needs no server behind it.
    bool performFetch(platform::Error*) override { return true; }
};

class BrowseHeaderRefresh : public BrowseScreenFixture {
protected:
    void SetUp() override {
        BrowseScreenFixture::SetUp();
        // Kept for the length of one test: TearDown unregisters it by the same name.
        DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
            ServerPagedTestDataSource::kName,
            std::map<DataSourceForm, DataSourceClass::Factory>{
                {DataSourceForm::WithTableView, [](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                     // This form carries no entity, matching the test that opens and pushes the
                     // class with nullptr.
                     return BrowseViewControllerDataSource::create<ServerPagedTestDataSource>(a.tableView, a.delegate,
                                                                                             a.mediaFilter);
                 }}}));
    }
    void TearDown() override {
        DataSourceClass::unregisterClass(ServerPagedTestDataSource::kName);
        BrowseScreenFixture::TearDown();
    }
    // Builds the album whose values the header text is checked against: 3 children become "3
    // tracks" and 600 seconds become "10:00", next to the year and the artist's name. The album is
    // not saved here; callers run save() themselves.
    AudioEntity::Ptr granite(std::vector<AudioEntity::Ptr>* tracks = nullptr) {
        auto artist = insert(AudioEntityTypeArtist, "ar", "Basalt");
        artist->addParent(state->mediaRoot());
        std::vector<AudioEntity::Ptr> made;
        auto a = album("al", 3, &made);
        a->setNameAndSortingForms("Granite");
        a->setYear(2019);
        // What the server client stores with an album it has loaded.
        a->setChildCount(3);
        a->setDuration(600);
        a->setFullyLoaded(true);
        a->addParent(artist);
        // No resume point, so Play starts the album at once; one test sets a position later to get
        // the other path.
        for (const auto& t : made) t->setPlaybackPosition(0);
        if (tracks) *tracks = made;
        return a;
    }
    // Adds a screen on top of the stack held in navigation, so an open() has to come first. A null
    // entity is allowed, for a data source class that needs none. The push is unanimated and then
    // settled, so the screen is in place on return.
    std::shared_ptr<BrowseViewController> push(const AudioEntity::Ptr& entity, DataSourceClass::Ptr cls) {
        auto screen = make();
        if (entity) screen->setPresentedEntity(entity);
        screen->setDataSourceClass(std::move(cls));
        navigation->pushViewController(screen, false);
        kit->driver().settle();
        return screen;
    }
    // Returns the commands as the user sees them, left to right: the order of the strip's subviews
    // need not match their places, so each button is paired with its left edge and sorted by it.
    // Subviews that are not buttons are skipped.
    static std::vector<std::string> labels(const TNStretchyHeaderView& header) {
        std::vector<std::pair<double, std::string>> placed;
        for (const auto& v : const_cast<TNStretchyHeaderView&>(header).commandStripView()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v)) placed.push_back({b->frame().minX(), b->accessibilityLabel()});
        std::sort(placed.begin(), placed.end());
        std::vector<std::string> out;
        for (auto& p : placed) out.push_back(p.second);
        return out;
    }
};

TEST_F(BrowseHeaderRefresh, AnAlbumOpensUnderItsCoverWithItsFactsAndCommands) {
    auto a = granite();
    ASSERT_TRUE(save());
    auto list = open(a, containerClass());
    auto header = list->stretchyHeader();
    ASSERT_TRUE(header);
    EXPECT_TRUE(stretchyHeaderView(*list->tableView()) == header) << "the table's header";
    const auto text = list->headerLabel()->text();
    for (const char* part : {"Granite", "Basalt", "2019", "3 tracks", "10:00"}) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
    EXPECT_EQ(labels(*header), (std::vector<std::string>{"Info", "Play", "Shuffle", "Add to play-queue", "Context Menu"}));
    EXPECT_DOUBLE_EQ(header->frame().height(), header->frame().width()) << "upright: a square";
    // The same screen appearing again keeps its header and its buttons.
    list->viewWillAppear(false);
    EXPECT_EQ(list->stretchyHeader(), header);
    // Five again, not ten: a second appearance must not add the commands once more.
    EXPECT_EQ(labels(*header).size(), 5u);
}

TEST_F(BrowseHeaderRefresh, ButtonsByList) {
    auto playlist = insert(AudioEntityTypePlaylist, "pl", "Mix");
    playlist->addParent(state->mediaPlaylistContainer());
    auto artist = insert(AudioEntityTypeArtist, "ar2", "Quartz");
    artist->addParent(state->mediaRoot());
    auto podcast = insert(AudioEntityTypePodcast, "pc", "Show");
    podcast->addParent(state->podcastsRoot());
    ASSERT_TRUE(save());
    struct Case {
        AudioEntity::Ptr item;
        // Expected commands from left to right, as labels() returns them, so the right set in the
        // wrong order fails too.
        std::vector<std::string> buttons;
    } cases[] = {
        {playlist, {"Play", "Shuffle", "Add to play-queue", "Context Menu"}},
        {podcast, {"Info", "Play", "Add to play-queue", "Toggle sort order", "Context Menu"}},
        {artist, {"Info", "Play", "Shuffle", "Play Top Tracks", "Radio", "Context Menu"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->nameValue());
        auto list = open(c.item, containerClass());
        if (!list->showHeader()) continue;  // a list without a header has no commands
        ASSERT_TRUE(list->stretchyHeader());
        EXPECT_EQ(labels(*list->stretchyHeader()), c.buttons);
        auto options = list->stretchyHeader()->existingButton(HeaderCommand::ContextMenu);
        ASSERT_TRUE(options);
        EXPECT_DOUBLE_EQ(options->imageEdgeInsets().left, 6) << "a phone other than the 736-point one";
    }
}

TEST_F(BrowseHeaderRefresh, PlayStartsTheAlbumWithAToastUnlessItHasAResumePoint) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = granite(&tracks);
    ASSERT_TRUE(save());
    auto list = open(a, containerClass());
    auto header = list->stretchyHeader();
    ASSERT_TRUE(header);
    ASSERT_TRUE(kit->driver().tap(header->playButton()).ok);
    // The list reaches the player some time after the tap, hence the pump; the toast is counted
    // once it is there.
    ASSERT_TRUE(pump([&] { return player->list != nullptr; }));
    EXPECT_EQ(player->list->allItems(), BasePlaylist::Items(tracks.begin(), tracks.end()));
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].subtitle, "Playing") << "a mini message";

    // The first track has a saved position: the playback-point menu is about the album; no toast.
    player->list.reset();
    toasts->shown.clear();
    tracks[0]->setPlaybackPosition(40);
    ASSERT_TRUE(save());
    auto resumable = open(a, containerClass());
    ASSERT_TRUE(kit->driver().tap(resumable->stretchyHeader()->playButton()).ok);
    kit->driver().settle();
    EXPECT_EQ(resumable->selectedEntity(), a);
    EXPECT_TRUE(toasts->shown.empty());
    EXPECT_FALSE(player->list) << "nothing plays";

    // Queueing does not stop at the resume point: the same album, saved position and all, goes
    // into the queue and gets its toast.
    ASSERT_TRUE(kit->driver().tap(resumable->stretchyHeader()->enqueueButton()).ok);
    ASSERT_TRUE(pump([&] { return !player->queued.empty(); }));
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].subtitle, "Added to playqueue");
}

TEST_F(BrowseHeaderRefresh, EachAppearanceWhileOnlineRefreshesTheAlbum) {
    online();
    auto a = granite();
    ASSERT_TRUE(save());
    // Drops any requests made during set-up, so the count of one belongs to the opening alone.
    client->asked.clear();
    auto list = open(a, containerClass());
    EXPECT_EQ(std::count(client->asked.begin(), client->asked.end(), "browseAlbum"), 1);
    // Every appearance asks; the server client answers again once its minute has passed.
    list->viewWillAppear(false);
    EXPECT_EQ(std::count(client->asked.begin(), client->asked.end(), "browseAlbum"), 1) << "within the minute";
    // One second past the minute on the test clock. The log is not cleared in between, so the
    // counts are totals: 1, still 1, then 2.
    kit->clock().advance(std::chrono::seconds(61));
    list->viewWillAppear(false);
    EXPECT_EQ(std::count(client->asked.begin(), client->asked.end(), "browseAlbum"), 2) << "after the minute";

    // Offline, the data source follows the app and nothing is asked.
    state->connectivityManagerDidSetOfflineMode(true);
    // Cleared after the switch to offline, so that only what the next appearance asks is counted.
    client->asked.clear();
    list->viewWillAppear(false);
    EXPECT_TRUE(list->dataSource()->offlineMode());
    EXPECT_TRUE(client->asked.empty());
}

TEST_F(BrowseHeaderRefresh, GoingOfflinePopsBelowTheFirstServerPagedList) {
    online();
    auto a = granite();
    ASSERT_TRUE(save());
    auto root = open(state->albumsRoot(), containerClass());
    auto paged = push(nullptr, DataSourceClass::named(ServerPagedTestDataSource::kName));
    ASSERT_TRUE(paged->dataSource() && paged->dataSource()->isServerBasedDataSource());
    auto albumList = push(a, containerClass());
    // The stack from the bottom: albums list, server-paged list, album. The paged one is second,
    // so it and the album above it go, and one screen is left.
    ASSERT_EQ(navigation->viewControllers().size(), 3u);

    EXPECT_FALSE(albumList->checkShouldPopViewControllerBecauseOfConnectivity()) << "online: nothing";
    state->connectivityManagerDidSetOfflineMode(true);
    // The top screen is the one told, though the list that forces the pop lies one below it.
    albumList->connectivityMessageRemoved();
    kit->driver().settle();
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(navigation->topViewController(), root);

    // A server-paged list at the root pops nothing.
    auto pagedRoot = open(nullptr, DataSourceClass::named(ServerPagedTestDataSource::kName));
    auto above = push(a, containerClass());
    // The app is still offline here, so the false comes from the stack: the paged list is at the
    // bottom and no screen lies below it to return to. Both screens stay.
    EXPECT_FALSE(above->checkShouldPopViewControllerBecauseOfConnectivity());
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    // The screen answers the connectivity handler under the plug-in's name.
    EXPECT_EQ(ui::adopts<ServerConnectivityErrorHandlerPlugin>(above.get()),
              static_cast<ServerConnectivityErrorHandlerPlugin*>(above.get()));
}

}  // namespace
}  // namespace tonaric
