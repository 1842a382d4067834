// The recently starred, recently added and frequently played lists: the starred order, offline
// starred items, the passes of album loads on the virtual clock, sections by device, and the
// frequently played list that exists only with meaningful play counts.
#include "DataSourceTestSupport.h"

#include "Model/repository/AudioEntityRepository.h"
#include "ViewControllers/DataSources/RecentlyAddedLists.h"
#include "ViewControllers/DataSources/RecentlyStarredDataSource.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

// The lists work on the real library, while the outside effects are held in members: album loads
// are noted in loaded, and the device, the capabilities and the offline state are read from the
// fixture at the time of each call.
class RecentLists : public test::DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        openLibrary();
        // Built from ctx and server, so it has to come after openLibrary().
        repository = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        DataSourceEnvironment environment;
        environment.defaults = [d = defaults] { return d; };
        environment.offlineMode = [this] { return appOffline; };
        environment.libraryRoots = [this] {
            DataSourceEnvironment::LibraryRoots roots;
            roots.albumsRoot = server->albumsRoot();
            roots.tracksRoot = server->tracksRoot();
            roots.playlists = server->playlistContainer();
            return roots;
        };
        environment.repository = [this] { return repository; };
        // Notes the id instead of loading, which makes both the order and the number of requests
        // visible.
        environment.loadAlbum = [this](const AudioEntity::Ptr& a) { loaded.push_back(a->providerIdValue()); };
        environment.hardwareFacts = [this] { return device; };
        environment.serverCapabilities = [this] { return capabilities; };
        DataSourceEnvironment::set(std::move(environment));
    }
    static std::vector<std::string> names(const BrowseViewControllerDataSource& l) {
        std::vector<std::string> out;
        for (const auto& o : l.allItems()) out.push_back(entityOf(o)->nameValue());
        return out;
    }
    AudioEntity::Ptr track(const std::string& id, const std::string& name) {
        auto t = createTrack(*ctx, platform::Value(id), server->tracksRoot());
        t->setNameAndSortingForms(name);
        return t;
    }
    // Returns a starred list whose categories have all answered. The false from performFetch()
    // means that the rows are still to come, so the main run loop turns until no fetch is pending.
    // EXPECT is used because the ASSERT macros can't be used in a function that returns a value.
    std::shared_ptr<RecentlyStarredDataSource> fetchedStarred() {
        auto l = RecentlyStarredDataSource::dataSource({}, delegate, MediaFilterState());
        EXPECT_FALSE(l->performFetch()) << "the rows come later";
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return l->pendingFetchCount() == 0; }));
        return l;
    }

    bool appOffline = false;
    AudioEntityRepository::Ptr repository;
    std::vector<std::string> loaded;
    HardwareFacts device;
    std::shared_ptr<ServerCapabilityProtocol> capabilities;
};

// A fixed base, so that tests need to write small offsets only: at(30) is 20 seconds later than
// at(10).
platform::Date at(double seconds) { return platform::Date(1.7e9 + seconds); }

TEST_F(RecentLists, StarredItemsOfEveryKindNewestFirstAndOneMomentInDescendingNames) {
    album("a1", "Blue Train")->setStarredDate(at(10));
    album("a2", "Abbey Road")->setStarredDate(at(30));
    album("a3", "Not Starred");
    track("t1", "Zebra")->setStarredDate(at(30));  // the same moment as "Abbey Road"
    track("t2", "Moanin")->setStarredDate(at(20));
    auto playlist = createPlaylist(*ctx, platform::Value("p1"), server->playlistContainer());
    playlist->setNameAndSortingForms("Sunday");
    playlist->setStarredDate(at(5));
    ASSERT_TRUE(ctx->save());

    auto l = fetchedStarred();
    // By moment the offsets are 30, 30, 20, 10, 5. The tie at 30 is settled by name in descending
    // order, so Zebra comes before Abbey Road, and the album without a date is missing.
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Zebra", "Abbey Road", "Moanin", "Blue Train", "Sunday"}));
    // The three kinds match the three roots given in SetUp(). Each is fetched on its own, and the
    // rows are merged across kinds.
    EXPECT_EQ(l->indexToSearchType(), (std::vector<std::int32_t>{AudioEntityTypeTrack, AudioEntityTypeAlbum,
                                                                 AudioEntityTypePlaylist}));
    EXPECT_EQ(delegate->count("didFinishSearch"), 1) << "once, when the last category answered";
    EXPECT_EQ(l->numberOfSections(), 1);
    // Five rows end at index 4, so index 5 is the first one outside and gives the empty
    // alternative.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(l->objectAtIndexPath({0, 5})));
    EXPECT_TRUE(l->allItemsInSection(1).empty());
    EXPECT_FALSE(l->playlistForItemsAtIndexPath({0, 0}, 1));
}

TEST_F(RecentLists, StarredOfflineShowsOnlyWhatPlaysOfflineAndANewPassDropsTheOldOne) {
    // The three albums cover the combinations: cached but not starred, both, and starred but not
    // cached. Only the one that is both may show.
    album("a1b", "Cached Not Starred")->setOfflineAvailabilityCountValue(1);
    auto cached = album("a2", "On Disk");
    cached->setStarredDate(at(2));
    cached->setOfflineAvailabilityCountValue(1);
    album("a3", "Streamed")->setStarredDate(at(3));
    ASSERT_TRUE(ctx->save());

    auto l = RecentlyStarredDataSource::dataSource({}, delegate, MediaFilterState());
    // Set before the first fetch, so both passes run offline.
    l->setOfflineMode(true);
    l->performFetch();
    // A second pass before the first answered: the first pass's answers are dropped.
    l->performFetch();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return l->pendingFetchCount() == 0; }));
    // The loop goes on after the count has reached zero, to let a late answer of the first pass
    // arrive. If it were not dropped, it would show as a doubled row or a second didFinishSearch.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(names(*l), std::vector<std::string>{"On Disk"});
    EXPECT_EQ(delegate->count("didFinishSearch"), 1);
}

TEST_F(RecentLists, NewSongsLoadTheirAlbumsThreeEveryFifteenSecondsAtMostTwentyOne) {
    for (int i = 1; i <= 30; ++i) {
        auto a = album("al" + std::to_string(i), "Album " + std::to_string(i));
        a->setCreatedTime(at(1000 - i));  // album 1 is the newest
    }
    ASSERT_TRUE(ctx->save());
    auto l = RecentlyAddedSongsDataSource::recentlyAddedSongsDataSource({}, delegate, MediaFilterState());
    l->performFetch();
    // All 30 albums are queued; the limit of 21 applies to the loading and not to the queue.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return l->albumToRefresh().size() == 30; }));

    // Time here is the virtual clock, which moves only through advance(). 14.9 s is just short of
    // the first pass, and the next 0.2 s takes it to 15.1 s, just beyond.
    advance(14.9);
    EXPECT_TRUE(loaded.empty()) << "nothing before 15 s";
    advance(0.2);
    EXPECT_EQ(loaded, (std::vector<std::string>{"al1", "al2", "al3"}));
    // Six more passes after the first make seven, and seven times three albums is 21.
    for (int pass = 2; pass <= 7; ++pass) advance(15);
    ASSERT_EQ(loaded.size(), 21u);
    EXPECT_EQ(std::vector<std::string>(loaded.end() - 3, loaded.end()), (std::vector<std::string>{"al19", "al20", "al21"}));
    // Time enough for four more passes, and nine albums are still waiting, so only the limit can
    // stop them.
    advance(60);
    EXPECT_EQ(loaded.size(), 21u) << "nothing more until the next fetch";
    EXPECT_EQ(l->refreshCount(), 21u);

    // A re-initialisation cancels the pass; a new fetch starts over at 0.
    l->reinitFetch();
    l->performFetch();
    // Waiting for the counter at 0 and a full queue proves that the new pass was really set up.
    // Without this the cancel below could succeed merely because nothing had started.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return l->refreshCount() == 0 && l->albumToRefresh().size() == 30; }));
    l->reinitFetch();
    // Long enough for two passes, which would have brought the total to 27.
    advance(30);
    EXPECT_EQ(loaded.size(), 21u) << "cancelled";
}

TEST_F(RecentLists, NewSongsOfflineAskTheServerForNothing) {
    album("al1", "Album");
    ASSERT_TRUE(ctx->save());
    auto l = RecentlyAddedSongsDataSource::recentlyAddedSongsDataSource({}, delegate, MediaFilterState());
    l->setOfflineMode(true);
    l->performFetch();
    // Nothing is expected to happen, so there is no condition to wait for; the loop simply runs
    // until it has no work left.
    platform::RunLoop::main().runUntilIdle();
    // Eight times the 15 s interval, so a pass started by mistake would show.
    advance(120);
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(l->albumToRefresh().empty());
}

TEST_F(RecentLists, NewAlbumsAreNewestFirstInSectionsOnlyWhereTheDeviceHasRoom) {
    auto a = album("1", "Older");
    a->setCreatedTime(at(0));
    auto b = album("2", "Newer");
    // Five days apart, so that the two albums fall under different dates and give two sections
    // where sections are on.
    b->setCreatedTime(at(5 * 86400));
    ASSERT_TRUE(ctx->save());
    struct Case {
        SystemProductType type;
        int rank;
        bool sections;
    };
    // For an iPhone the line runs between rank 18 and 19. The iPad and the simulator have sections
    // even at the lowest ranks tried, and the iPod has none even at 30.
    for (const auto& c : {Case{SystemProductTypeIPhone, 18, false}, Case{SystemProductTypeIPhone, 19, true},
                          Case{SystemProductTypeIPad, 1, true}, Case{SystemProductTypeSimulator, 0, true},
                          Case{SystemProductTypeIPod, 30, false}}) {
        device.productType = c.type;
        device.rank = c.rank;
        // Built anew for every case, after device was changed, so no list carries over the answer
        // for the previous device.
        auto l = LocalLibraryRecentlyAddedAlbumsDataSource::recentlyAddedDataSource({}, delegate, MediaFilterState());
        ASSERT_TRUE(l->performFetch());
        EXPECT_EQ(l->shouldDisplaySections(), c.sections) << c.type << " " << c.rank;
        // Without sections the rows still sit in one section, not in none. Their order is the same
        // either way.
        EXPECT_EQ(l->numberOfSections(), c.sections ? 2 : 1) << c.type << " " << c.rank;
        EXPECT_FALSE(l->shouldDisplaySectionIndex());
        EXPECT_EQ(names(*l), (std::vector<std::string>{"Newer", "Older"}));
        EXPECT_EQ(l->refreshHint(), DataSourceRefreshHintAlbums);
        if (c.sections) {
            EXPECT_TRUE(l->titleForHeaderInSection(0)) << "a relative date";
        }
    }
}

TEST_F(RecentLists, FrequentlyPlayedExistsOnlyWithPlayCountsAndOrdersByThem) {
    album("1", "Rarely")->setPlayCountValue(2);
    album("2", "Often")->setPlayCountValue(40);
    album("3", "Sometimes")->setPlayCountValue(9);
    ASSERT_TRUE(ctx->save());
    // No capabilities are set yet, and the factory answers with null instead of an empty list, so
    // callers must check the result.
    EXPECT_FALSE(LocalLibraryFrequentlyPlayedDataSource::frequentlyPlayedDataSource({}, delegate, MediaFilterState()));
    auto flags = SubsonicServerCapabilities::subsonic614();
    flags->flags.clientsideAlbumPlayCount = false;
    capabilities = flags;
    // Capabilities that are known but lack the flag count the same as none at all.
    EXPECT_FALSE(LocalLibraryFrequentlyPlayedDataSource::frequentlyPlayedDataSource({}, delegate, MediaFilterState()));
    // Reaches the environment through the shared object, with no new assignment to capabilities.
    flags->flags.clientsideAlbumPlayCount = true;
    auto l = LocalLibraryFrequentlyPlayedDataSource::frequentlyPlayedDataSource({}, delegate, MediaFilterState());
    ASSERT_TRUE(l);
    ASSERT_TRUE(l->performFetch());
    // Sorted by count, 40, 9, 2. This matches neither the order of creation nor the order of the
    // names.
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Often", "Sometimes", "Rarely"}));
    EXPECT_EQ(l->title(), std::optional<std::string>("Frequently played albums"));
    EXPECT_EQ(l->navigationTitle(), std::optional<std::string>("Frequently played albums"));
    EXPECT_FALSE(l->shouldDisplaySections());
}

}  // namespace
}  // namespace tonaric
