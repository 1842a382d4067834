// The container list: its predicates in order, genres, decades, shuffle, playback windows,
// playlist reordering, deferred re-initialisation, the index-path steps, and a library
// harvested from the fake server arriving in an open list as row batches.
#include "DataSourceTestSupport.h"

#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"
#include "ViewControllers/DataSources/FetchedResultsHelpers.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/security/MemorySecretStore.h"
#include "support/lib/FakeSubsonicLibrary.h"

namespace tonaric {
namespace {

using Container = BrowseAudioEntityContainerDataSource;

// The table's side of a list screen: asks the list for counts, or, while `stale`, answers the
// counts it had (so that the table refuses the next batch).
class ForwardingTableSource final : public platform::ui::TableViewDataSource {
public:
    std::shared_ptr<BrowseViewControllerDataSource> list;
    bool stale = false;
    // The rows of each section as last read from the list. While stale is set the table gets
    // these, even if the list has moved on.
    std::vector<int> lastCounts;
    int numberOfSections(platform::ui::TableView&) override {
        if (!stale) snapshot();
        return static_cast<int>(lastCounts.size());
    }
    int numberOfRows(platform::ui::TableView&, int section) override {
        if (!stale) snapshot();
        // A section beyond the snapshot has no rows, so a table that asks for a section it does
        // not know yet gets 0 and not a read past the end.
        return section < static_cast<int>(lastCounts.size()) ? lastCounts[static_cast<std::size_t>(section)] : 0;
    }
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView&, const IndexPath&) override {
        return std::make_shared<platform::ui::TableViewCell>();
    }

private:
    // Rebuilt from nothing at each question, so sections that have disappeared do not leave old
    // counts behind.
    void snapshot() {
        lastCounts.clear();
        for (int s = 0; s < list->numberOfSections(); ++s) lastCounts.push_back(list->numberOfRowsInSection(s));
    }
};

class ContainerList : public test::DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        openLibrary();
    }
    // Makes the list but does not fetch, so a test can set search text, genres or shuffle first.
    // Without a table argument the list runs with no table at all.
    std::shared_ptr<Container> list(const AudioEntity::Ptr& container, const MediaFilterState& filter = {},
                                    std::shared_ptr<platform::ui::TableView> table = nullptr) {
        return Container::dataSourceForAudioEntity(container, table, delegate, filter);
    }
    // Walks sections and then rows, so the result is in the order shown. Reading a name loads its
    // row, which is why the test of unloaded rows counts by type instead.
    static std::vector<std::string> names(const BrowseViewControllerDataSource& l) {
        std::vector<std::string> out;
        for (int s = 0; s < l.numberOfSections(); ++s)
            for (int r = 0; r < l.numberOfRowsInSection(s); ++r) out.push_back(entityOf(l.objectAtIndexPath({s, r}))->nameValue());
        return out;
    }
};

TEST_F(ContainerList, FiltersJoinInTheirOrderAndSelectTheRightChildren) {
    // Each of the other albums fails at least one filter: "Blue Monday" is not cached, "Blue
    // Skies" is in folder 4, and "Kind of Blue" has no folder and does not contain "blue t". "Blue
    // Train" alone passes them all.
    auto a = album("1", "Blue Train");
    a->setOfflineAvailabilityCountValue(2);
    a->setMusicFolderId("3");
    auto b = album("2", "Blue Monday");  // not cached
    b->setMusicFolderId("3");
    auto c = album("3", "Blue Skies");  // cached, other folder
    c->setOfflineAvailabilityCountValue(1);
    c->setMusicFolderId("4");
    album("4", "Kind of Blue")->setOfflineAvailabilityCountValue(1);
    ASSERT_TRUE(ctx->save());

    MediaFilterState filter;
    filter.setMediaFolderId("3");
    auto l = list(server->albumsRoot(), filter);
    EXPECT_EQ(focused, (std::vector<AudioEntity::Ptr>{server->albumsRoot()})) << "a container list sets the browse focus";
    l->setOfflineMode(true);
    l->setSearchString("BLUE T");
    // Builds the request without running it, so the order of the joined predicates can be read
    // from its description.
    const auto request = l->makeFetchRequest(nullptr);
    const auto text = request.predicate->description();
    const auto own = server->albumsRoot()->fetchRequestForChildrenDefaultSorting().predicate->description();
    const auto at = [&](const std::string& part) { return text.find(part); };
    // A part that is not found gives npos, the largest position there is, and would compare as
    // coming last. The first two parts are therefore required to be present before their order is
    // compared.
    ASSERT_NE(at(own), std::string::npos) << text;
    ASSERT_NE(at("offlineAvailabilityCount"), std::string::npos) << text;
    EXPECT_LT(at(own), at("offlineAvailabilityCount")) << text;
    EXPECT_LT(at("offlineAvailabilityCount"), at("nameForSorting")) << text;
    EXPECT_LT(at("nameForSorting"), at("musicFolderId")) << text;
    EXPECT_NE(at("\"blue t\""), std::string::npos) << "the search text in lower case: " << text;
    ASSERT_TRUE(l->performFetch());
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Blue Train"}));
}

TEST_F(ContainerList, GenresDecadesAndPodcastsShapeTheList) {
    // The years sit on both sides of each limit: 1979 and 1990 are just outside the decade, 1980
    // and 1989 are its first and last year.
    auto rock = album("1", "Rock Album", "A", 1979);
    rock->setGenre("Rock");
    auto jazz = album("2", "Jazz Album", "A", 1980);
    jazz->setGenre("jazz");
    auto pop = album("3", "Pop Album", "A", 1989);
    pop->setGenre("Pop");
    album("4", "Late Album", "A", 1990)->setGenre("Rock");
    ASSERT_TRUE(ctx->save());

    auto one = list(server->albumsRoot());
    one->setGenres({"Rock"});
    EXPECT_EQ(one->makeFetchRequest(nullptr).predicate->description().find("genre"), std::string::npos)
        << "a single entry in genres adds nothing";
    auto two = list(server->albumsRoot());
    // Two entries do filter. Their case differs from the stored "jazz" and "Pop" on purpose, to
    // show that it is ignored here.
    two->setGenres({"JAZZ", "pop"});
    ASSERT_TRUE(two->performFetch());
    auto got = names(*two);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"Jazz Album", "Pop Album"})) << "case-insensitive OR";
    auto exact = list(server->albumsRoot());
    // The stored genre is "Rock". Unlike the list of genres above, the single genre respects case,
    // so "rock" finds nothing.
    exact->setGenre("rock");
    ASSERT_TRUE(exact->performFetch());
    EXPECT_EQ(exact->numberOfItems(), 0u) << "one genre matches exactly";

    MediaFilterState eighties;
    // The first year is included and the last one is not: 1980 to 1990 keeps the albums of 1980
    // and 1989 and leaves out the one of 1990.
    eighties.setFromYear(1980);
    eighties.setToYear(1990);
    auto decade = list(server->albumsRoot(), eighties);
    ASSERT_TRUE(decade->performFetch());
    got = names(*decade);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"Jazz Album", "Pop Album"})) << "1980 to 1989";

    // The albums root is sectioned by index letter, with an index.
    ASSERT_TRUE(decade->shouldDisplaySections());
    // Sections exist only for letters that have rows, here J for "Jazz Album" and P for "Pop
    // Album". Section 2 is then the first one past the end and has no title.
    EXPECT_EQ(decade->sectionIndexTitles(), (std::vector<std::string>{"J", "P"}));
    EXPECT_EQ(decade->titleForHeaderInSection(1), "P");
    EXPECT_EQ(decade->titleForHeaderInSection(2), std::nullopt);

    // A podcast: by whether the server holds the episode, no index, no folder filter.
    _createPodcastsContainerIfMissing(*ctx, *server);
    auto podcast = createPodcast(*ctx, platform::Value("p"), server->podcastsContainer());
    for (int i = 0; i < 3; ++i) {
        auto e = createPodcastEpisode(*ctx, platform::Value("e" + std::to_string(i)), podcast);
        // True for the last of the three episodes alone, which gives two rows in the first section
        // and one in the second.
        e->setServerSideActionNeededValue(i == 2);
        // The episodes are in folder 9 while the filter below asks for folder 3. If the folder
        // filter applied to a podcast, the list would be empty.
        e->setMusicFolderId("9");
    }
    ASSERT_TRUE(ctx->save());
    MediaFilterState folder;
    folder.setMediaFolderId("3");
    auto episodes = list(podcast, folder);
    ASSERT_TRUE(episodes->performFetch());
    EXPECT_EQ(episodes->numberOfSections(), 2);
    EXPECT_EQ(episodes->numberOfRowsInSection(0), 2);
    EXPECT_EQ(episodes->titleForHeaderInSection(0), "Ready for playback");
    EXPECT_EQ(episodes->titleForHeaderInSection(1), "Available for download");
    EXPECT_FALSE(episodes->shouldDisplaySectionIndex());
    EXPECT_TRUE(episodes->sectionIndexTitles().empty());
}

TEST_F(ContainerList, AShuffledListGivesEachChildOnceInANewOrderEachFetch) {
    for (int i = 0; i < 5; ++i) album(std::to_string(i), "Album " + std::to_string(i));
    ASSERT_TRUE(ctx->save());
    auto l = list(server->albumsRoot());
    l->setShuffle(true);
    std::set<std::vector<std::string>> orders;
    // Five albums can be arranged in 120 ways, so twelve fair shuffles that all agree are
    // practically impossible. One repeated order proves nothing, which is why the orders are
    // collected in a set.
    for (int round = 0; round < 12; ++round) {
        // Drops the previous result, so the fetch that follows has to make a new order and cannot
        // keep the old one.
        l->reinitFetch();
        ASSERT_TRUE(l->performFetch());
        EXPECT_EQ(l->numberOfSections(), 1);
        EXPECT_EQ(l->titleForHeaderInSection(0), std::nullopt);
        auto got = names(*l);
        // The sorted copy shows that no album is missing or doubled. The unsorted one goes into
        // the set, because the order is what should differ between rounds.
        auto sorted = got;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"Album 0", "Album 1", "Album 2", "Album 3", "Album 4"}));
        orders.insert(got);
    }
    EXPECT_GT(orders.size(), 1u) << "a new random order after a fetch";
    // Five albums fill rows 0 to 4, so row 5 is the first past the end and gives the empty
    // alternative.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(l->objectAtIndexPath({0, 5})));

    // A tap on row 1 plays the shuffled rows from there on, in the shown order.
    auto played = l->playlistForItemsAtIndexPath({0, 1}, 3);
    ASSERT_TRUE(played);
    ASSERT_EQ(played->count(), 3u);
    EXPECT_EQ(played->allItems()[0], entityOf(l->objectAtIndexPath({0, 1})));
}

TEST_F(ContainerList, RowTypesAreKnownWithoutLoadingTheRowsAndFollowChanges) {
    platform::ObjectID changed;
    for (int i = 0; i < 200; ++i) {
        // 37 and 200 share no factor, so the numbers 0 to 199 each appear once but not in the
        // order of creation. Album 7, for example, is named "Album 59", because 7 * 37 = 259 and
        // 259 % 200 = 59.
        auto a = album(std::to_string(i), "Album " + std::to_string(i * 37 % 200));
        // Keeps the ID and not the object, so the test itself does not hold on to the row it will
        // change later.
        if (i == 7) changed = a->objectID();
    }
    ASSERT_TRUE(ctx->save());
    auto l = list(server->albumsRoot());
    ASSERT_TRUE(l->performFetch());
    // Counts the rows that are no longer faults, that is, whose values have been read. Asking
    // whether an object is a fault does not load it, so this can be called before and after a
    // step.
    auto loadedRows = [&] {
        std::size_t n = 0;
        for (const auto& item : l->allItems()) n += entityOf(item)->isFault() ? 0 : 1;
        return n;
    };
    // Asks for the type of each index path as a screen would when it sizes its rows, without
    // touching the objects behind them.
    auto rowsOfType = [&](std::int32_t type) {
        std::size_t n = 0;
        for (int s = 0; s < l->numberOfSections(); ++s)
            for (int r = 0; r < l->numberOfRowsInSection(s); ++r) n += l->entityTypeAtIndexPath({s, r}) == type ? 1 : 0;
        return n;
    };
    // The types are asked for first and the loaded rows counted after, so the zero on the next
    // line covers the sizing of all 200 rows.
    EXPECT_EQ(rowsOfType(AudioEntityTypeAlbum), 200u);
    EXPECT_EQ(loadedRows(), 0u) << "sizing every row read rows";
    EXPECT_EQ(l->entityTypeAtIndexPath({l->numberOfSections(), 0}), std::nullopt);

    // A saved change of one row's type reaches the list with the change; what the change read
    // is the row's own and its neighbours' in the list (read with it as one group).
    auto folder = std::static_pointer_cast<AudioEntity>(ctx->existingObjectWithID(changed));
    ASSERT_TRUE(folder);
    folder->setEntityTypeValue(AudioEntityTypeFolder);
    ASSERT_TRUE(ctx->save());
    // Lets work still queued on the main run loop finish, so the counts below are taken after the
    // change has reached the list.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rowsOfType(AudioEntityTypeFolder), 1u);
    EXPECT_EQ(rowsOfType(AudioEntityTypeAlbum), 199u);
    EXPECT_LE(loadedRows(), platform::ManagedObjectContext::kFaultGroupSize);
}

TEST_F(ContainerList, ATrackTapHandsTheWholeListThePositionAndTheLimitToTheFactory) {
    auto alb = album("al", "Album");
    for (int i = 1; i <= 6; ++i) {
        auto t = createTrack(*ctx, platform::Value("t" + std::to_string(i)), alb);
        t->setNameAndSortingForms("Track " + std::to_string(i));
        // The track number gives the album its order, so row 3 is "Track 4": rows count from 0 and
        // tracks from 1.
        t->setTrackNoValue(i);
    }
    ASSERT_TRUE(ctx->save());
    auto l = list(alb);
    ASSERT_TRUE(l->performFetch());
    // The limit is far above the six tracks, so the whole album is handed over. The tapped row
    // becomes the current index and the tracks before it stay in the playlist.
    auto all = l->playlistForItemsAtIndexPath({0, 3}, 999999);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->count(), 6u);
    EXPECT_EQ(all->currentIndex(), 3u);
    // With a limit of 2 the playlist keeps two tracks, and the tapped one must be among them and
    // still be current.
    auto window = l->playlistForItemsAtIndexPath({0, 3}, 2);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->count(), 2u) << "the limit cuts a window";
    EXPECT_EQ(window->current()->nameValue(), "Track 4");
    // A refused move must leave the tracks untouched, hence the check for unsaved changes that
    // follows.
    EXPECT_FALSE(l->moveRowAtIndexPath({0, 0}, {0, 2})) << "an album is not reordered";
    EXPECT_FALSE(ctx->hasChanges());
}

TEST_F(ContainerList, MovingAPlaylistEntryRenumbersOnlyWhatItMust) {
    auto playlist = createPlaylist(*ctx, platform::Value("pl"), server->playlistContainer());
    std::vector<AudioEntity::Ptr> entries;
    for (int i = 1; i <= 5; ++i) {
        auto t = createTrack(*ctx, platform::Value("e" + std::to_string(i)), playlist);
        t->setNameAndSortingForms("Entry " + std::to_string(i));
        t->setTrackNoValue(i);
        entries.push_back(t);
    }
    ASSERT_TRUE(ctx->save());
    auto table = std::make_shared<platform::ui::TableView>();
    auto source = std::make_shared<ForwardingTableSource>();
    auto l = list(playlist, {}, table);
    source->list = l;
    table->setDataSource(source);
    ASSERT_TRUE(l->performFetch());
    // The table has to know the five rows before the move, because the batch that follows is
    // checked against the counts it had.
    table->reloadData();
    // Entry 3 goes from row 2 to the front. It gets a number one below that of the first entry, 1
    // - 1 = 0, so the other four keep theirs and need no write.
    ASSERT_TRUE(l->moveRowAtIndexPath({0, 2}, {0, 0}));
    std::vector<int> numbers;
    // Read in the order of creation, not of the list, so the third value is the new number of the
    // moved entry.
    for (const auto& e : entries) numbers.push_back(e->trackNoValue());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 0, 4, 5})) << "0 is below 1: nothing else moves";
    EXPECT_TRUE(playlist->needServerSync());
    EXPECT_FALSE(ctx->hasChanges()) << "saved";
    EXPECT_EQ(names(*l).front(), "Entry 3") << "the saved order reached the list";
    // The save led to one batch that the table accepted, and the generation counts accepted
    // batches.
    EXPECT_EQ(l->contentGeneration(), 1u);
}

TEST_F(ContainerList, AReinitDuringABatchWaitsForItsEndAndARefusedBatchIsNotCounted) {
    album("1", "Alpha");
    ASSERT_TRUE(ctx->save());
    auto table = std::make_shared<platform::ui::TableView>();
    auto source = std::make_shared<ForwardingTableSource>();
    auto l = list(server->albumsRoot(), {}, table);
    source->list = l;
    table->setDataSource(source);
    ASSERT_TRUE(l->performFetch());
    table->reloadData();

    // A re-initialisation asked for while the batch runs (as a search would) waits for its end.
    struct Reiniter final : BrowseViewControllerDataSourceProtocol {
        // Weak, because the list is given this object as its delegate and neither should keep the
        // other alive through this link.
        std::weak_ptr<Container> list;
        int reinitsInBatch = 0;
        void configureCell(platform::ui::TableViewCell*, const AudioEntity::Ptr&) override {}
        void dataSourceWillBeginSearch(BrowseViewControllerDataSource&) override {}
        void dataSourceDidFinishSearch(BrowseViewControllerDataSource&) override {}
        // The per-row callback is optional. Without this answer it would not be made and the
        // re-initialisation would never be asked for during a batch.
        bool implementsDidChangeObject() const override { return true; }
        void dataSourceDidChangeObject(BrowseViewControllerDataSource&, platform::ui::TableViewCell*, const IndexPath&) override {
            auto l = list.lock();
            EXPECT_TRUE(l->inFetchedResultsControllerTransaction());
            // The rest of the batch still needs the fetched results controller, so the request is
            // only noted here and the controller must remain until the end.
            l->reinitFetch();
            EXPECT_TRUE(l->hasFetchedResultsController()) << "not while the batch runs";
            ++reinitsInBatch;
        }
    };
    auto reiniter = std::make_shared<Reiniter>();
    reiniter->list = l;
    l->setDelegate(reiniter);
    album("2", "Beta");
    ASSERT_TRUE(ctx->save());
    // Shows that the callback ran. The expectations inside it would otherwise be skipped without a
    // failure.
    EXPECT_EQ(reiniter->reinitsInBatch, 1);
    EXPECT_FALSE(l->reinitRequested());
    EXPECT_TRUE(l->didPerformFetch()) << "fetched again at the batch's end";
    EXPECT_EQ(l->numberOfItems(), 2u);
    // "Alpha" and "Beta" fall under different letters, so the two rows are spread over sections 0
    // and 1.
    EXPECT_EQ(table->numberOfRows(0) + table->numberOfRows(1), 2);
    EXPECT_EQ(l->contentGeneration(), 1u);

    // A batch the table refuses is logged and not counted; the list stays usable.
    l->setDelegate(delegate);
    // From here the source repeats the counts from before the insertion. The table is told of a
    // new row but finds the old total, and so refuses the batch.
    source->stale = true;
    album("3", "Gamma");
    ASSERT_TRUE(ctx->save());
    EXPECT_TRUE(table->lastUpdateError());
    EXPECT_EQ(l->contentGeneration(), 1u);
    EXPECT_FALSE(l->inFetchedResultsControllerTransaction());
    source->stale = false;
    // A full reload brings the table back in line with the list, including "Gamma" from the
    // refused batch. Only then can the next insertion add up, and the generation goes from 1 to 2.
    table->reloadData();
    album("4", "Delta");
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(l->contentGeneration(), 2u);
}

TEST(FetchedResultsSteps, StepsCrossEmptySectionsBothWays) {
    using Info = platform::FetchedResultsController::SectionInfo;
    // Two rows, none, one, none. The objects can be null because the steps work on positions and
    // counts alone.
    FetchedSections sections{Info{"A", {nullptr, nullptr}}, Info{"B", {}}, Info{"C", {nullptr}}, Info{"D", {}}};
    // Going back from the first row of C passes the empty B and lands on the last row of A.
    EXPECT_EQ(kwx_indexPathBefore(sections, {2, 0}), (platform::IndexPath{0, 1}));
    EXPECT_EQ(kwx_indexPathBefore(sections, {0, 0}), std::nullopt);
    // Row 1 lies just past the single row of C. A step back from there stays in the section.
    EXPECT_EQ(kwx_indexPathBefore(sections, {2, 1}), (platform::IndexPath{2, 0}));
    EXPECT_EQ(kwx_indexPathAfter(sections, {0, 1}), (platform::IndexPath{2, 0}));
    // Only the empty D follows C, so there is no next row and the answer is empty, not a position
    // in D.
    EXPECT_EQ(kwx_indexPathAfter(sections, {2, 0}), std::nullopt);
}

// The albums list is open while a harvest from the fake server stores 500 albums.
class HarvestIntoOpenList : public ContainerList {};

TEST_F(HarvestIntoOpenList, StoredAlbumsArriveAsRowBatchesNeverAReload) {
    testsupport::FakeSubsonicServer fake;
    testsupport::FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = 40, .albums = 500});
    server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
    server->setUsername("admin");
    server->setPassword("sesame");
    addProviderAddress(*ctx, fake.address(), "home", *server);
    ASSERT_TRUE(ctx->save());

    auto table = std::make_shared<platform::ui::TableView>();
    table->setFrame({0, 0, 375, 700});
    auto source = std::make_shared<ForwardingTableSource>();
    auto l = list(server->albumsRoot(), {}, table);
    source->list = l;
    table->setDataSource(source);
    ASSERT_TRUE(l->performFetch());
    table->reloadData();
    ASSERT_EQ(l->numberOfItems(), 0u);
    // The opening fetch has already been counted. The same number after the harvest means that the
    // list was not fetched again.
    const int fetches = delegate->count("didFinishSearch");

    auto client = MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
    bool pinged = false;
    // The answer comes later through the run loop, so the test turns the loop until the last
    // argument has reported success before it starts to harvest.
    client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return pinged; }));
    auto repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
    // The repository is connected as the receiver before getMedia starts, so it is in place for
    // the first albums to arrive.
    client->setBrowseMediaConsumer(repo);
    client->getMedia(repo);
    // Waits for both sides, because the repository may still be storing after the client has
    // stopped. The idle run that follows lets changes already queued reach the list.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !client->isHarvesting() && !repo->isHarvesting(); }));
    platform::RunLoop::main().runUntilIdle();

    EXPECT_EQ(l->numberOfItems(), 500u);
    // Added up from the table's own sections, not from the list, so a batch that the list applied
    // and the table did not would show as a difference.
    int rows = 0;
    for (int s = 0; s < table->numberOfSections(); ++s) rows += table->numberOfRows(s);
    EXPECT_EQ(rows, 500) << "the table took every batch";
    EXPECT_GE(l->contentGeneration(), 1u);
    EXPECT_FALSE(table->lastUpdateError());
    EXPECT_EQ(delegate->count("didFinishSearch"), fetches) << "no fetch again, no reload";
    // The recorded steps are searched as text, so a reload hidden among the insertions would be
    // found even though the final counts are right.
    for (const auto& update : table->recordedUpdates())
        EXPECT_EQ(update.find("reload"), std::string::npos) << update;
}

}  // namespace
}  // namespace tonaric
