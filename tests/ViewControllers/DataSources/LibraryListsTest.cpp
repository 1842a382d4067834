// The library lists: first sub types on a fresh install and the stored choice, the offered sets
// and their order, what works offline, folders of one item, the stored "Newest artists", the
// play-count list, the shuffle of the recently added albums, children reused without a fetch,
// bare instances and the run-time classes.
#include "DataSourceTestSupport.h"

#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/LibraryListDataSources.h"
#include "ViewControllers/DataSources/RecentlyAddedLists.h"

namespace tonaric {
namespace {

using Container = BrowseAudioEntityContainerDataSource;

// Makes the shuffle predictable. It returns next, cut down to the highest value the bound allows:
// with next at 49, a bound of 50 gives 49 and a bound of 10 gives 9.
class FixedRandom final : public RandomGenerator {
public:
    std::uint32_t next = 0;
    // The bounds in the order they were asked for. Tests read the front one, the first draw of a
    // request, so further draws do no harm.
    std::vector<std::uint32_t> bounds;
    std::uint32_t uniformBelow(std::uint32_t bound) override {
        bounds.push_back(bound);
        return std::min(next, bound - 1);
    }
};

// Lists are built against the real library of the base fixture, with the application replaced by
// members of this class. The environment's functions read those members when called, so a test can
// flip appOffline or assign capabilities midway without setting the environment again.
class LibraryLists : public test::DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        openLibrary();
        rootFolder = server->rootFolder();
        // A fatal failure in SetUp() makes the test framework skip the test body, so the tests can
        // use both roots without checking them.
        ASSERT_TRUE(rootFolder);
        ASSERT_TRUE(server->rootEntity());
        DataSourceEnvironment environment;
        environment.defaults = [d = defaults] { return d; };
        environment.offlineMode = [this] { return appOffline; };
        environment.libraryRoots = [this] {
            DataSourceEnvironment::LibraryRoots roots;
            roots.albumsRoot = server->albumsRoot();
            roots.tracksRoot = server->tracksRoot();
            roots.mediaRoot = server->rootEntity();
            roots.mediaRootFolder = rootFolder;
            return roots;
        };
        environment.serverCapabilities = [this] { return capabilities; };
        // Playback ends here: the names are noted and nothing is played.
        environment.loadAndPlayAudioEntity = [this](const AudioEntity::Ptr& a) { played.push_back(a->nameValue()); };
        DataSourceEnvironment::set(std::move(environment));
        // Must run before a test looks up a class through DataSourceClass::named().
        registerBuiltInDataSourceClasses();
    }
    // Builds a new list in the form that takes a table view, here an empty one. Since no instance
    // is reused, whatever a second make() remembers of the first must come from the stored
    // defaults.
    template <class T>
    std::shared_ptr<T> make() {
        return BrowseViewControllerDataSource::create<T>(std::weak_ptr<platform::ui::TableView>(), delegate, MediaFilterState());
    }
    // Expects entity rows only, because the result of entityOf() is used without a check.
    static std::vector<std::string> names(const BrowseViewControllerDataSource& l) {
        std::vector<std::string> out;
        for (const auto& o : l.allItems()) out.push_back(entityOf(o)->nameValue());
        return out;
    }
    bool appOffline = false;
    AudioEntity::Ptr rootFolder;
    // Null until a test assigns it, which stands for a server whose capabilities are not known.
    std::shared_ptr<ServerCapabilityProtocol> capabilities;
    std::vector<std::string> played;
};

TEST_F(LibraryLists, AFreshInstallOpensEachListOnItsFirstSubTypeAndThenOnTheUsersChoice) {
    EXPECT_EQ(make<SongsDataSource>()->activeSubType(), DataSourceSubTypeRandom);
    EXPECT_EQ(make<AlbumsDataSource>()->title(), std::optional<std::string>("All albums"));
    EXPECT_EQ(make<ArtistsDataSource>()->title(), std::optional<std::string>("All artists"));
    EXPECT_EQ(make<FoldersDataSource>()->title(), std::optional<std::string>("All Folders"));
    auto recent = make<RecentlyAddedAlbumsDataSource>();
    EXPECT_EQ(recent->title(), std::optional<std::string>("Recently added albums"));
    // The title alone would not tell which child is active; the cast makes sure it is the local
    // library's list.
    EXPECT_TRUE(std::dynamic_pointer_cast<LocalLibraryRecentlyAddedAlbumsDataSource>(recent->activeDataSource()));
    EXPECT_TRUE(recent->useRandomCollageHeaderImage());
    EXPECT_TRUE(recent->shouldShowHeader());

    // The list that receives the choice is gone at the end of this line, so the next instance can
    // know of it only from the stored default.
    make<AlbumsDataSource>()->setActiveSubType(DataSourceSubTypeStarred);
    EXPECT_EQ(make<AlbumsDataSource>()->title(), std::optional<std::string>("Starred albums"));
    EXPECT_EQ(make<RecentlyAddedAlbumsDataSource>()->activeSubType(), DataSourceSubTypeNewest)
        << "the recently added list keeps its own choice";
}

TEST_F(LibraryLists, OfferedSubTypesTheirOrderAndWhatWorksOffline) {
    auto albums = make<AlbumsDataSource>();
    // Compared as a sequence, so the order counts as well as the set. The titles at the end of
    // this test show 12 as the recently added folders and 6 as the frequently played albums.
    EXPECT_EQ(albums->subTypesAvailable(), (std::vector<std::uint64_t>{1, 2, 3, 4, 12, 6, 5, 7}));
    std::vector<std::uint64_t> unavailable;
    for (auto subType : albums->subTypesAvailable())
        if (!albums->isDataSourceSubTypeAvailableOffline(subType)) unavailable.push_back(subType);
    // These keep the order in which they are offered. The other five, 1, 2, 3, 4 and 7, must work
    // without a connection.
    EXPECT_EQ(unavailable, (std::vector<std::uint64_t>{12, 6, 5}));
    EXPECT_EQ(albums->imageNameForDataSourceSubType(12), std::optional<std::string>("folder-icon-new-added"));
    EXPECT_EQ(albums->audioEntityTypeForSubType(3), AudioEntityTypeAlbum);
    EXPECT_EQ(make<RecentlyAddedAlbumsDataSource>()->subTypesAvailable(), (std::vector<std::uint64_t>{4, 12}));
    // Songs put 2 first, where albums and artists begin with 1. The first entry matters because a
    // fresh install opens on it.
    EXPECT_EQ(make<SongsDataSource>()->subTypesAvailable(), (std::vector<std::uint64_t>{2, 4, 3, 7}));
    EXPECT_EQ(make<ArtistsDataSource>()->subTypesAvailable(), (std::vector<std::uint64_t>{1, 2, 3, 7}));

    // The titles a settings form reads from a bare instance, which has no sub type in force.
    auto bare = BrowseViewControllerDataSource::create<AlbumsDataSource>();
    // A bare list has no child and so no title of its own, yet titleForSubType() must still
    // answer, because it depends on the class and not on a child.
    EXPECT_FALSE(bare->activeDataSource());
    EXPECT_FALSE(bare->title());
    EXPECT_EQ(bare->titleForSubType(12), "Recently added folders");
    EXPECT_EQ(bare->titleForSubType(6), "Frequently played albums");
}

TEST_F(LibraryLists, AFolderOfOneItemOffersNoRandomItems) {
    auto one = createFolder(*ctx, platform::Value("f1"), rootFolder);
    one->setNameAndSortingForms("Single");
    // No child objects are created in this test. The offer follows the stored count alone: 1 drops
    // the random sub type, and 2 is the smallest count that brings it back.
    one->setChildCountValue(1);
    auto many = createFolder(*ctx, platform::Value("f2"), rootFolder);
    many->setChildCountValue(2);
    auto l = FolderDataSource::dataSourceForFolder(one, {}, delegate, MediaFilterState());
    EXPECT_EQ(l->subTypesAvailable(), (std::vector<std::uint64_t>{1, 3, 7}));
    EXPECT_EQ(l->title(), std::optional<std::string>("Single"));
    EXPECT_EQ(l->titleForSubType(7), "Cached Items");
    auto child = std::dynamic_pointer_cast<Container>(l->activeDataSource());
    ASSERT_TRUE(child);
    // The child must present the folder that was passed in, not the root folder above it.
    EXPECT_EQ(child->presentedEntity(), one) << "the folder's own contents";
    EXPECT_EQ(FolderDataSource::dataSourceForFolder(many, {}, delegate, MediaFilterState())->subTypesAvailable(),
              (std::vector<std::uint64_t>{1, 2, 3, 7}));
}

TEST_F(LibraryLists, AStoredNewestArtistsChoiceShowsTheNewestArtistsFirst) {
    // The dates are mixed on purpose: neither the order of creation, nor the ids, nor the names in
    // either direction would give New, Mid, Old.
    for (auto [id, name, created] : {std::tuple{"1", "Old", 10.0}, std::tuple{"2", "New", 30.0}, std::tuple{"3", "Mid", 20.0}}) {
        auto a = createArtist(*ctx, platform::Value(id), server->rootEntity());
        a->setNameAndSortingForms(name);
        a->setCreatedTime(platform::Date(created));
    }
    ASSERT_TRUE(ctx->save());
    // Newest is not among the sub types that the artists list offers, but a stored choice must
    // still be honoured by the next instance.
    make<ArtistsDataSource>()->setDefaultSubType(DataSourceSubTypeNewest);
    auto l = make<ArtistsDataSource>();
    EXPECT_EQ(l->title(), std::optional<std::string>("Newest artists"));
    ASSERT_TRUE(l->performFetch());
    EXPECT_EQ(names(*l), (std::vector<std::string>{"New", "Mid", "Old"}));
}

TEST_F(LibraryLists, FrequentlyPlayedIsTheLocalPlayCountOrderOnlyWithTheCapability) {
    album("1", "Rare")->setPlayCountValue(1);
    album("2", "Often")->setPlayCountValue(9);
    ASSERT_TRUE(ctx->save());
    auto flags = SubsonicServerCapabilities::subsonic614();
    flags->flags.clientsideAlbumPlayCount = true;
    // capabilities and flags point to the same object. Changing flags->flags later therefore
    // changes what the environment reports, with no new assignment.
    capabilities = flags;
    auto l = make<AlbumsDataSource>();
    l->setActiveSubType(DataSourceSubTypeFrequentlyPlayed);
    // A container child means that the local library answers; a list based on the server fails
    // this cast.
    auto child = std::dynamic_pointer_cast<Container>(l->activeDataSource());
    ASSERT_TRUE(child);
    // The rows are read without a performFetch() here, because switching the sub type fetches by
    // itself.
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Often", "Rare"}));

    // Without it the server's list answers; where that list is missing the sub type shows nothing.
    flags->flags.clientsideAlbumPlayCount = false;
    auto other = make<ArtistsDataSource>();  // (a list of another class keeps its own children)
    auto albums = BrowseViewControllerDataSource::create<AlbumsDataSource>(std::weak_ptr<platform::ui::TableView>(),
                                                                          delegate, MediaFilterState());
    // The step above has stored the frequently played choice, so a new list may open on it. Going
    // to all albums first makes the next line a real switch, decided under the changed flag.
    albums->setActiveSubType(DataSourceSubTypeAll);
    albums->setActiveSubType(DataSourceSubTypeFrequentlyPlayed);
    // Both outcomes are accepted, depending on whether the server's class is registered. Without
    // it there is no child and no row; with it the child must be something other than the local
    // container.
    if (!DataSourceClass::named("ServerBasedFrequentlyPlayedAlbumsDataSource")) {
        EXPECT_FALSE(albums->activeDataSource());
        EXPECT_EQ(albums->numberOfItems(), 0u);
    } else {
        EXPECT_FALSE(std::dynamic_pointer_cast<Container>(albums->activeDataSource()));
    }
    EXPECT_TRUE(other->activeDataSource());
}

TEST_F(LibraryLists, TheRecentlyAddedShufflePlaysOneOfTheFirstFifty) {
    std::vector<AudioEntity::Ptr> albums;
    for (int i = 1; i <= 120; ++i) {
        auto a = album(std::to_string(i), "Album " + std::to_string(i));
        // A higher number is an older album: Album 1 is the newest, and Album 50 stands at index
        // 49 of the list.
        a->setCreatedTime(platform::Date(100000.0 - i));
        albums.push_back(a);
    }
    ASSERT_TRUE(ctx->save());
    auto l = make<RecentlyAddedAlbumsDataSource>();
    ASSERT_TRUE(l->performFetch());
    FixedRandom random;
    // Passed as a pointer, so the test can go on setting next and reading bounds while the list
    // uses the generator.
    l->setRandomGenerator(&random);
    // 49 is the highest index that a bound of 50 allows, so this picks the last album that is
    // still eligible out of 120.
    random.next = 49;
    EXPECT_TRUE(l->handleShufflePlaybackRequest());
    ASSERT_EQ(played.size(), 1u);
    ASSERT_FALSE(random.bounds.empty());
    EXPECT_EQ(random.bounds.front(), 50u) << "the pick is among the first 50 only";
    EXPECT_EQ(played.back(), "Album 50") << "the 50th newest is the last that can be picked";

    // Ten albums: any of the ten.
    for (std::size_t i = 10; i < albums.size(); ++i) ctx->deleteObject(albums[i]);
    ASSERT_TRUE(ctx->save());
    auto ten = make<RecentlyAddedAlbumsDataSource>();
    ASSERT_TRUE(ten->performFetch());
    ASSERT_EQ(ten->numberOfItems(), 10u);
    // The generator is shared with the first half, whose bounds would otherwise still be at the
    // front.
    random.bounds.clear();
    // The last index of ten. The bound is now the number of rows, 10, because the limit of 50
    // applies only to longer lists.
    random.next = 9;
    ten->setRandomGenerator(&random);
    played.clear();
    EXPECT_TRUE(ten->handleShufflePlaybackRequest());
    ASSERT_FALSE(random.bounds.empty());
    EXPECT_EQ(random.bounds.front(), 10u);
    EXPECT_EQ(played, std::vector<std::string>{"Album 10"});

    // An empty list picks nothing and still handles the request.
    played.clear();
    auto empty = make<RecentlyAddedAlbumsDataSource>();
    // The ten albums still exist; it is this sub type that has no rows. The request must count as
    // handled all the same, with nothing sent to playback.
    empty->setActiveSubType(DataSourceSubTypeAllSecondary);
    EXPECT_TRUE(empty->handleShufflePlaybackRequest());
    EXPECT_TRUE(played.empty());
}

TEST_F(LibraryLists, BackToAllAlbumsReusesTheFirstChildWithoutAFetch) {
    album("1", "Alpha");
    album("2", "Beta");
    ASSERT_TRUE(ctx->save());
    auto l = make<AlbumsDataSource>();
    // Kept to compare identity later: going back must give this very object, not an equal list
    // built anew.
    auto first = l->activeDataSource();
    ASSERT_TRUE(l->performFetch());
    // didFinishSearch serves as the counter of fetches. It goes up by one on the switch to random
    // and must stand still on the way back.
    const auto fetches = delegate->count("didFinishSearch");
    l->setActiveSubType(DataSourceSubTypeRandom);
    EXPECT_NE(l->activeDataSource(), first);
    EXPECT_EQ(l->numberOfItems(), 2u) << "the random child was fetched on the switch";
    const auto afterRandom = delegate->count("didFinishSearch");
    EXPECT_EQ(afterRandom, fetches + 1);
    l->setActiveSubType(DataSourceSubTypeAll);
    EXPECT_EQ(l->activeDataSource(), first);
    EXPECT_EQ(l->numberOfItems(), 2u) << "its rows at once";
    EXPECT_EQ(delegate->count("didFinishSearch"), afterRandom) << "no new fetch";
    ASSERT_TRUE(l->dataSources());
    // Two children for eight offered sub types: a child is built when its sub type is first
    // chosen, and kept from then on.
    EXPECT_EQ(l->dataSources()->size(), 2u);
}

TEST_F(LibraryLists, TheChildrenCarryTheirFlags) {
    struct Case {
        std::uint64_t subType;
        // What the child must report. The application stays online in this test, so a true offline
        // flag can come only from the sub type.
        bool shuffle, starred, offline;
        std::uint64_t hint;
        std::optional<std::string> footer;
    };
    // Each sub type sets at most one flag: 2 shuffles, 3 keeps starred items only, 7 is offline.
    // The hint is 2 for the first two, 1 for starred and 0 for offline, and only the offline child
    // has a footer text of its own.
    for (const auto& c : {Case{1, false, false, false, 2, std::nullopt}, Case{2, true, false, false, 2, std::nullopt},
                          Case{3, false, true, false, 1, std::nullopt},
                          Case{7, false, false, true, 0, std::string("No cached items")}}) {
        auto l = make<AlbumsDataSource>();
        l->setActiveSubType(c.subType);
        auto child = std::dynamic_pointer_cast<Container>(l->activeDataSource());
        ASSERT_TRUE(child) << c.subType;
        EXPECT_EQ(child->shuffle(), c.shuffle) << c.subType;
        EXPECT_EQ(child->starredItemsOnly(), c.starred) << c.subType;
        EXPECT_EQ(child->offlineMode(), c.offline) << c.subType;
        EXPECT_EQ(l->refreshHint(), c.hint) << c.subType;
        EXPECT_EQ(child->noDataTableFooterMessage(), c.footer)
            << c.subType;
    }
    // Starred folders explain themselves when empty, unlike the starred albums above, which leave
    // the footer unset.
    auto folders = make<FoldersDataSource>();
    folders->setActiveSubType(DataSourceSubTypeStarred);
    EXPECT_EQ(folders->activeDataSource()->noDataTableFooterMessage(),
              std::optional<std::string>("When you 'star' items,\nthey will appear here..."));
}

TEST_F(LibraryLists, TheListsAreRunTimeClasses) {
    for (const char* name : {"SongsDataSource", "AlbumsDataSource", "RecentlyAddedAlbumsDataSource", "ArtistsDataSource",
                             "FoldersDataSource", "RandomSongsConnectivityAdaptingDataSource"}) {
        auto cls = DataSourceClass::named(name);
        ASSERT_TRUE(cls) << name;
        EXPECT_TRUE(cls->offers(DataSourceForm::Bare)) << name;
        EXPECT_TRUE(cls->offers(DataSourceForm::WithTableView)) << name;
        // Only the delegate is filled in. The table view stays at its default, and making the list
        // must still work.
        DataSourceArguments arguments;
        arguments.delegate = delegate;
        auto made = cls->make(DataSourceForm::WithTableView, arguments);
        ASSERT_TRUE(made) << name;
        // The instance has to report the name it was looked up by, so the registered name and
        // className() must be changed together.
        EXPECT_STREQ(made->className(), name);
    }
    // A folder list needs its folder, hence a form of its own. Only the offer is checked here;
    // nothing is made.
    EXPECT_TRUE(DataSourceClass::named("FolderDataSource")->offers(DataSourceForm::ForFolder));
}

TEST_F(LibraryLists, RandomSongsKeepTheirTwoChildrenAcrossConnectivityChanges) {
    auto l = make<RandomSongsConnectivityAdaptingDataSource>();
    EXPECT_EQ(l->title(), std::optional<std::string>("Random songs"));
    EXPECT_FALSE(l->supportsSearch());
    // Changing the flag alone does nothing to a list that exists already.
    // reinitForCurrentConnectivity() is what makes it ask the environment again.
    appOffline = true;
    l->reinitForCurrentConnectivity();
    auto offline = l->stickyOfflineDataSource();
    ASSERT_TRUE(offline);
    EXPECT_EQ(l->activeDataSource(), offline);
    EXPECT_TRUE(std::dynamic_pointer_cast<Container>(offline)->shuffle());
    // Online and back offline: the second offline spell must find the same child, so its random
    // choice of songs isn't replaced by a new list.
    appOffline = false;
    l->reinitForCurrentConnectivity();
    appOffline = true;
    l->reinitForCurrentConnectivity();
    EXPECT_EQ(l->stickyOfflineDataSource(), offline) << "built once";
}

}  // namespace
}  // namespace tonaric
