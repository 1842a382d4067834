// The library search against the scripted server client and the test's library database: the
// local counts per category (totals without a text, literal matching, re-counting only present
// rows for an extended text, cancelled passes), the server summary (nothing asked without a
// text, "50+" at exactly the limit and the category list paging on from there, a complete
// result, a failed search that ends the search), the Local/Server control offline and back,
// and the screen opening a category.
#include "BrowseScreenFixture.h"
#include "../DataSources/DataSourceTestSupport.h"

#include "ViewControllers/Cells/SearchCategoryTableViewCell.h"
#include "ViewControllers/DataSources/SearchSummaryDataSource.h"
#include "ViewControllers/DataSources/ServerBasedCategorySearchDataSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "Database/MediaDB.h"

#include <sqlite3.h>

namespace tonaric {
namespace {

using test::BrowseScreenFixture;
namespace ui = platform::ui;

// Drives the local and server search lists through the scripted client and a small saved library,
// then reads their rows back as short strings such as "3:7". The prefix is the category: 3 for
// songs, 2 for albums, 1 for artists. Local counts finish on the run loop, so a test starts a
// pass, waits with counted() and then compares. Server answers come from client->searchAnswer as
// {artists, albums, songs}, the reverse of the row order, and client->asked records the requests.
// One recording delegate is shared by the lists of a test, so the end of a search is checked as a
// rise in its "didFinishSearch" count.
class LibrarySearch : public BrowseScreenFixture {
protected:
    void SetUp() override {
        BrowseScreenFixture::SetUp();
        online();
        // Seven tracks contain "light" (0 to 6) and 53 are "Dark 7" to "Dark 59". The expected
        // counts below depend on these names, so a new track here can change several tests.
        for (int i = 0; i < 60; ++i) track("s" + std::to_string(i), (i < 7 ? "Light " : "Dark ") + std::to_string(i));
        // This pair tests literal matching: if % and _ acted as SQL wildcards, "100%_" would also
        // find "1000 Nights".
        track("odd", "100%_ Proof");
        track("odd2", "1000 Nights");
        auto first = insert(AudioEntityTypeAlbum, "al0", "First Light");
        first->addParent(state->albumsRoot());
        insert(AudioEntityTypeAlbum, "al1", "Night Songs")->addParent(state->albumsRoot());
        insert(AudioEntityTypeArtist, "ar0", "Lightning Bolt")->addParent(state->mediaRoot());
        // The counts run against the store's own table, so the objects have to be saved before a
        // test starts counting.
        ASSERT_TRUE(save());
        table = std::make_shared<ui::TableView>();
        table->setFrame({0, 0, 375, 600});
    }
    // Inserts without saving; a caller that wants the track counted has to call save() afterwards.
    AudioEntity::Ptr track(const std::string& id, const std::string& name) {
        auto t = insert(AudioEntityTypeTrack, id, name);
        t->addParent(state->tracksRoot());
        return t;
    }
    // Made without a table view, so these lists are tested through their rows and the delegate
    // alone. Each call gives a new list with no text.
    std::shared_ptr<LocalLibrarySearchSummaryDataSource> local() {
        return LocalLibrarySearchSummaryDataSource::dataSource({}, delegate, MediaFilterState());
    }
    std::shared_ptr<SearchSummaryDataSource> summary() {
        return SearchSummaryDataSource::dataSource(table, delegate, MediaFilterState());
    }
    // The rows as the screen would read them: "<type>:<count or hint>".
    static std::vector<std::string> rows(const BrowseViewControllerDataSource& list) {
        std::vector<std::string> out;
        for (int r = 0; r < list.numberOfRowsInSection(0); ++r) {
            auto object = list.objectAtIndexPath({0, r});
            auto* result = std::get_if<std::shared_ptr<LibrarySearchResult>>(&object);
            if (!result || !*result) {
                // A row holding something other than a search result reads "?", so it fails the
                // comparison of rows instead of being skipped and shifting the rows after it.
                out.push_back("?");
                continue;
            }
            // The display hint wins over the number: a result with the hint "50+" reads "3:50+",
            // one without a hint and a count of 19 reads "2:19".
            out.push_back(std::to_string((*result)->resultType()) + ":" +
                          (*result)->resultDisplayHint().value_or(std::to_string((*result)->resultCount())));
        }
        return out;
    }
    // Gives null when the row holds another kind of object. The pointer is copied out, so the
    // result outlives the local row object.
    static std::shared_ptr<LibrarySearchResult> resultAt(const BrowseViewControllerDataSource& list, int row) {
        auto object = list.objectAtIndexPath({0, row});
        auto* result = std::get_if<std::shared_ptr<LibrarySearchResult>>(&object);
        return result ? *result : nullptr;
    }
    // True as soon as no count is pending, which also holds before a pass has begun. Start the
    // search first, or the rows read afterwards are the old ones.
    bool counted(const LocalLibrarySearchSummaryDataSource& l) {
        return pump([&] { return l.pendingFetchCount() == 0; });
    }

    std::shared_ptr<test::RecordingListDelegate> delegate = std::make_shared<test::RecordingListDelegate>();
    std::shared_ptr<ui::TableView> table;
};

TEST_F(LibrarySearch, WithoutATextTheLocalRowsAreTheTotalsAndTheServerIsNotAsked) {
    auto l = local();
    EXPECT_FALSE(l->performFetch()) << "the rows come with the counts";
    ASSERT_TRUE(counted(*l));
    auto shown = rows(*l);
    ASSERT_GE(shown.size(), 3u);
    // 62 songs are the 60 numbered tracks plus the two odd ones. The list goes on with further
    // categories, so the comparison stops after the three that SetUp fills.
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3), (std::vector<std::string>{"3:62", "2:2", "1:1"}));
    EXPECT_EQ(delegate->count("didFinishSearch"), 1);
    EXPECT_EQ(resultAt(*l, 0)->container(), state->tracksRoot());
    EXPECT_EQ(resultAt(*l, 0)->searchType(), LibrarySearchResult::Local);
    EXPECT_FALSE(l->playlistForItemsAtIndexPath({0, 0}, 1));

    auto server = ServerBasedSearchSummaryDataSource::dataSource({}, delegate, MediaFilterState());
    server->performFetch();
    EXPECT_EQ(rows(*server), (std::vector<std::string>{"3:0", "2:0", "1:0"}));
    // rfind with position 0 tests for a prefix. Requests of other kinds may have been recorded, so
    // the last one just must not begin with "search".
    EXPECT_TRUE(client->asked.empty() || client->asked.back().rfind("search", 0) != 0) << "no request without a text";
}

TEST_F(LibrarySearch, LocalCountsMatchTheTextLiterallyAndKeepZeroRows) {
    struct Case {
        std::string text;
        std::vector<std::string> firstThree;
    };
    const Case cases[] = {
        {"light", {"3:7", "2:1", "1:1"}},
        {"LIGHT", {"3:7", "2:1", "1:1"}},
        {"100%_", {"3:1", "2:0", "1:0"}},  // not "any text", not "1000 Nights"
        {"night", {"3:1", "2:1", "1:0"}},
        {"zzz", {"3:0", "2:0", "1:0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new list per text: in a reused one, a text that extends the previous one would
        // re-count just the rows already present.
        auto l = local();
        l->setSearchString(c.text);
        // Starts the pass here whatever the length of the text, so that short ones such as "zzz"
        // are counted as well.
        l->doTheSearch();
        ASSERT_TRUE(counted(*l));
        auto shown = rows(*l);
        ASSERT_GE(shown.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3), c.firstThree);
    }
}

// Works by reading pendingFetchCount() straight after the text is set, before the run loop can
// finish a count. That number shows how many categories the new pass chose to count.
TEST_F(LibrarySearch, AnExtendedTextRecountsOnlyPresentRowsAndANewPassDropsTheOldOne) {
    // A library without genres at first: that category has no row.
    auto roots = DataSourceEnvironment::roots();
    auto environment = DataSourceEnvironment::current();
    auto withoutGenres = roots;
    withoutGenres.genresRoot = nullptr;
    bool genres = false;
    // The flag is captured by reference, so setting genres to true later changes the roots the
    // lists see without installing the environment again.
    environment.libraryRoots = [&] { return genres ? roots : withoutGenres; };
    DataSourceEnvironment::set(environment);
    // Without a genres root in the fixture, both variants would be the same and the checks on the
    // missing row would prove nothing.
    ASSERT_TRUE(roots.genresRoot);

    auto l = local();
    l->setSearchString(std::string("light"));  // five letters: at once
    ASSERT_TRUE(counted(*l));
    const auto before = l->numberOfRowsInSection(0);
    EXPECT_EQ(l->searchResults().count(AudioEntityTypeGenre), 0u);

    genres = true;
    // "lights" extends "light", so the categories with rows suffice. Genres has a root by now but
    // had no row, and therefore stays out of this pass.
    l->setSearchString(std::string("lights"));
    EXPECT_EQ(l->searchHint(), 1u);
    EXPECT_EQ(l->pendingFetchCount(), static_cast<std::size_t>(before)) << "only the categories with rows";
    ASSERT_TRUE(counted(*l));
    EXPECT_EQ(l->searchResults().count(AudioEntityTypeGenre), 0u);

    // "dark 1" does not continue "lights", so the earlier rows say nothing about it and every
    // category is counted, this time with genres: one more than before.
    l->setSearchString(std::string("dark 1"));
    EXPECT_EQ(l->searchHint(), 0u);
    EXPECT_EQ(l->pendingFetchCount(), static_cast<std::size_t>(before + 1)) << "all nine again";
    // A keystroke while the counts run: they are cancelled and the pass starts over.
    l->setSearchString(std::string("dark 12"));
    // The number is the same as for the pass just replaced, not twice as high, so the cancelled
    // counts have left the pending set.
    EXPECT_EQ(l->pendingFetchCount(), static_cast<std::size_t>(before + 1));
    const auto finishedBefore = delegate->count("didFinishSearch");
    ASSERT_TRUE(counted(*l));
    // Lets anything still queued run before the checks, so a late report of the cancelled pass
    // would be noticed. "dark 1" matches ten tracks, Dark 10 to Dark 19, while "dark 12" matches
    // one.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(rows(*l).front(), "3:1") << "the count of the newest text only";
    EXPECT_EQ(delegate->count("didFinishSearch"), finishedBefore + 1) << "the cancelled pass reports nothing";
    EXPECT_EQ(l->searchResults().count(AudioEntityTypeGenre), 1u);
}

TEST_F(LibrarySearch, ExactlyFiftySongsArePreliminaryAndTheCategoryPagesOnFromFifty) {
    client->searchAnswer = [](const MediaHarvesterBase::SearchRequest& r) -> std::array<int, 3> {
        // Tells the summary's request from the paging one: the first asks for 50 songs from 0 and
        // gets a full 50, the later one starts at 50.
        if (r.songIndex == 0 && r.songCount == 50) return {10, 19, 50};
        return {0, 0, 10};  // the songs after the first fifty
    };
    auto server = ServerBasedSearchSummaryDataSource::dataSource({}, delegate, MediaFilterState());
    server->setSearchString(std::string("light"));
    ASSERT_TRUE(pump([&] { return server->numberOfRowsInSection(0) == 3; }));
    // A category that fills its limit is preliminary: 50 of 50 songs and 10 of 10 artists get a
    // "+", while 19 of 20 albums is a complete result.
    EXPECT_EQ(rows(*server), (std::vector<std::string>{"3:50+", "2:19", "1:10+"}));
    EXPECT_EQ(client->asked.back(), "search light * ar10@0 al20@0 s50@0");
    auto songs = resultAt(*server, 0);
    EXPECT_FALSE(songs->searchComplete());
    EXPECT_EQ(songs->searchType(), LibrarySearchResult::Server);
    EXPECT_EQ(songs->container(), state->tracksRoot());
    EXPECT_TRUE(resultAt(*server, 1)->searchComplete());

    auto category = ServerBasedCategorySearchDataSource::dataSource({}, delegate, songs, MediaFilterState());
    EXPECT_EQ(category->searchType(), AudioEntityTypeTrack);
    ASSERT_TRUE(pump([&] { return category->numberOfItems() == 50; })) << "the summary's hits first";
    // The same text the hits were found with, so they stay and paging goes on at offset 50. That
    // page brings 10 songs where 20 were asked, which ends the data.
    category->setSearchString(std::string("light"));
    ASSERT_TRUE(pump([&] { return category->endOfData(); }));
    EXPECT_EQ(client->asked.back(), "search light * ar0@0 al0@0 s20@50") << "the next page after the fifty";

    // Forty-nine are all there is: nothing more is asked.
    client->searchAnswer = [](const MediaHarvesterBase::SearchRequest&) -> std::array<int, 3> { return {0, 0, 49}; };
    server->setSearchString(std::string("lights"));
    ASSERT_TRUE(pump([&] { return rows(*server).front() == "3:49"; }));
    auto complete = ServerBasedCategorySearchDataSource::dataSource({}, delegate, resultAt(*server, 0), MediaFilterState());
    // Taken after the summary's own request, so any rise from here on would come from the category
    // list.
    const auto asked = client->asked.size();
    complete->setSearchString(std::string("lights"));
    ASSERT_TRUE(pump([&] { return complete->numberOfItems() == 49; }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(complete->endOfData());
    EXPECT_EQ(client->asked.size(), asked);
}

TEST_F(LibrarySearch, AFailedServerSearchEndsTheSearchWithThreeEmptyRows) {
    client->searchAnswer = [](const MediaHarvesterBase::SearchRequest&) -> std::array<int, 3> { return {1, 1, 1}; };
    auto server = ServerBasedSearchSummaryDataSource::dataSource({}, delegate, MediaFilterState());
    server->setSearchString(std::string("light"));
    ASSERT_EQ(rows(*server), (std::vector<std::string>{"3:1", "2:1", "1:1"}));
    client->searchFails = true;
    // The first search has already reported its end to the same delegate, so the failed one is
    // measured against this count.
    const auto finished = delegate->count("didFinishSearch");
    server->setSearchString(std::string("lights"));
    EXPECT_EQ(rows(*server), (std::vector<std::string>{"3:0", "2:0", "1:0"}));
    EXPECT_EQ(delegate->count("didFinishSearch"), finished + 1) << "the list's busy footer goes";

    // A newer search replaces one still running: the older answer is dropped.
    client->searchFails = false;
    client->holdSearches = true;
    server->setSearchString(std::string("lightsa"));
    server->setSearchString(std::string("lightsab"));
    ASSERT_EQ(client->heldSearches.size(), 2u);
    // The newer search is answered first; the older one follows under a different script, so that
    // its rows, if taken, could be told from the ones shown.
    client->heldSearches[1]();
    EXPECT_EQ(rows(*server), (std::vector<std::string>{"3:1", "2:1", "1:1"}));
    client->searchAnswer = [](const MediaHarvesterBase::SearchRequest&) -> std::array<int, 3> { return {0, 0, 9}; };
    client->heldSearches[0]();
    EXPECT_EQ(rows(*server), (std::vector<std::string>{"3:1", "2:1", "1:1"}));
}

// A count the store cannot run (here its table is gone under it) leaves its row as it was and
// still ends the pass: the list's busy footer goes.
TEST_F(LibrarySearch, ACountTheStoreCannotRunStillEndsTheLocalSearch) {
    auto l = local();
    l->setSearchString(std::string("light"));
    l->doTheSearch();
    ASSERT_TRUE(counted(*l));
    const auto before = rows(*l);
    const auto finished = delegate->count("didFinishSearch");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(MediaDB::sharedDB().storeURL().string().c_str(), &db), SQLITE_OK);
    // The library has its own connection to this file. The timeout makes this one wait up to 30
    // seconds for a lock instead of failing at once.
    sqlite3_busy_timeout(db, 30000);
    // ASSERT_EQ leaves just this lambda: a failed statement fails the test, but the code after the
    // call still runs.
    auto exec = [&](const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
    exec("ALTER TABLE \"ZAudioEntity\" RENAME TO \"ZAudioEntityAway\"");
    l->setSearchString(std::string("lights"));
    l->doTheSearch();
    // Kept in a variable and asserted after the table has its name back, because an ASSERT here
    // would leave the test with the table still renamed.
    const bool ended = counted(*l);
    exec("ALTER TABLE \"ZAudioEntityAway\" RENAME TO \"ZAudioEntity\"");
    sqlite3_close(db);
    ASSERT_TRUE(ended) << "a failed count stayed pending";
    EXPECT_EQ(delegate->count("didFinishSearch"), finished + 1);
    EXPECT_EQ(rows(*l), before);
}

TEST_F(LibrarySearch, TheControlChoosesTheChildAndTurnsGreyOnLocalOffline) {
    auto s = summary();
    EXPECT_EQ(s->navigationTitle(), std::optional<std::string>("Search"));
    EXPECT_TRUE(s->shouldStartInSearchMode());
    EXPECT_FALSE(s->shouldEnableDataSourceFilter());
    EXPECT_EQ(s->activeDataSource(), s->localSearchDataSource()) << "Local on first use";
    auto header = s->viewForHeaderInSection(0);
    ASSERT_TRUE(header);
    EXPECT_EQ(s->viewForHeaderInSection(1), header);
    EXPECT_EQ(s->heightForHeaderInSection(0), 40);
    auto control = s->searchTypeSegmentedControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->titleForSegment(0), "Local");
    EXPECT_EQ(control->titleForSegment(1), "Server");
    EXPECT_EQ(control->selectedSegmentIndex(), 0);

    client->searchAnswer = [](const MediaHarvesterBase::SearchRequest&) -> std::array<int, 3> { return {2, 3, 4}; };
    s->setSearchString(std::string("light"));
    ASSERT_TRUE(counted(*s->localSearchDataSource()));
    // Selecting a segment from code acts like a tap: it switches the child and hands it the text
    // typed under Local. The segment index and searchType are 1 here, the sub type is 2.
    control->setSelectedSegmentIndex(1);
    EXPECT_EQ(s->searchType(), 1u);
    EXPECT_EQ(s->activeDataSource(), s->serverSearchDataSource());
    EXPECT_EQ(s->activeSubType(), 2u);
    EXPECT_EQ(rows(*s), (std::vector<std::string>{"3:4", "2:3", "1:2"})) << "the server searched the text at once";
    EXPECT_EQ(s->lastUsedSubType(), 2u) << "kept for the next search list";
    // A second list made now starts on Server, so the choice is kept outside the single list.
    EXPECT_EQ(summary()->searchType(), 1u);

    state->connectivityManagerDidSetOfflineMode(true);
    // The control and the active child follow the connection in this call. The display falls back
    // to Local, but searchType keeps 1 so that the return online can restore Server.
    s->reinitForCurrentConnectivity();
    EXPECT_FALSE(control->isEnabled());
    EXPECT_EQ(control->selectedSegmentIndex(), 0);
    EXPECT_EQ(control->ownTintColor(), platform::graphics::Color::lightGrayColor());
    EXPECT_EQ(s->activeDataSource(), s->localSearchDataSource());
    EXPECT_EQ(s->searchType(), 1u) << "the choice waits for the server";
    // A tap on the disabled control changes nothing.
    control->setSelectedSegmentIndex(1);
    // Going back to 0 is the half that matters: were it taken, it would overwrite the remembered
    // 1. The index is already 0 offline, so 1 has to be selected first to make a real change.
    control->setSelectedSegmentIndex(0);
    EXPECT_EQ(s->searchType(), 1u);

    state->connectivityManagerDidSetOfflineMode(false);
    s->reinitForCurrentConnectivity();
    EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(control->selectedSegmentIndex(), 1);
    EXPECT_EQ(s->activeDataSource(), s->serverSearchDataSource());
    EXPECT_EQ(rows(*s).front(), "3:4") << "the server child kept its results";
}

TEST_F(LibrarySearch, TheScreenShowsCategoryRowsOpensACategoryAndDropsTheSpinnerAfterAFailure) {
    auto list = open(nullptr, DataSourceClass::named(SearchSummaryDataSource::kClassName));
    ASSERT_TRUE(list->dataSource());
    list->navigationItem()->rightBarButtonItems().front()->performAction();
    // The kit's clock is moved by hand; the search bar is looked up after this time has passed and
    // the screen has settled.
    kit->clock().advance(std::chrono::milliseconds(400));
    kit->driver().settle();
    auto search = list->searchBar();
    ASSERT_TRUE(search);
    list->textDidChange(*search, "light");
    auto summaryList = std::dynamic_pointer_cast<SearchSummaryDataSource>(list->dataSource());
    ASSERT_TRUE(summaryList);
    ASSERT_TRUE(counted(*summaryList->localSearchDataSource()));
    kit->driver().settle();
    auto songs = std::dynamic_pointer_cast<SearchCategoryTableViewCell>(list->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(songs);
    EXPECT_EQ(songs->categoryLabel()->text(), "Songs (7)");
    ASSERT_TRUE(kit->driver().find(ui::ViewQuery::id("searchTypeControl")));

    // Albums opens the container list filtered by the text.
    auto albums = resultAt(*summaryList, 1);
    ASSERT_EQ(albums->resultType(), AudioEntityTypeAlbum);
    list->didSelectRow(*list->tableView(), {0, 1});
    kit->clock().advance(std::chrono::seconds(2));
    kit->driver().settle();
    auto opened = std::dynamic_pointer_cast<BrowseViewController>(navigation->topViewController());
    // Comparing with the first list proves that a new screen was pushed, since the top controller
    // would otherwise still be that list.
    ASSERT_TRUE(opened && opened != list);
    ASSERT_TRUE(opened->dataSource());
    EXPECT_EQ(opened->dataSource()->searchString(), std::optional<std::string>("light"));
    // One of the two albums contains "light", so a single item shows that the text filters the
    // opened list.
    ASSERT_TRUE(pump([&] { return opened->dataSource()->numberOfItems() == 1; }));
    EXPECT_EQ(entityOf(opened->dataSource()->objectAtIndexPath({0, 0}))->nameValue(), "First Light");
    navigation->popViewController(false);
    kit->driver().settle();

    // Server, failing: the rows read 0 and no spinner stays in the footer.
    client->searchFails = true;
    // Picked through the driver as a user would, which is why the opened album list was popped
    // first: the control belongs to the search screen.
    auto picked = kit->driver().pickSegment(*summaryList->searchTypeSegmentedControl(), 1);
    ASSERT_TRUE(picked) << picked.error;
    kit->driver().settle();
    EXPECT_EQ(summaryList->searchType(), 1u);
    EXPECT_EQ(rows(*summaryList), (std::vector<std::string>{"3:0", "2:0", "1:0"}));
    auto footer = list->tableView()->tableFooterView();
    // Stays false when there is no footer or it holds no spinner, so the check fails just for a
    // spinner that is still turning.
    bool spinning = false;
    if (footer)
        for (const auto& v : footer->subviews())
            if (auto spinner = std::dynamic_pointer_cast<ui::ActivityIndicatorView>(v)) spinning |= spinner->isAnimating();
    EXPECT_FALSE(spinning);
}

}  // namespace
}  // namespace tonaric
