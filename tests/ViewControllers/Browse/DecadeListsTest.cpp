// The decade lists over the test's library: decades folded from album counts, the decades
// list's fetch (counting once, then only reloading, and counting again for a new media
// folder), the filter a decade row opens, the decade list's sub types and titles, its albums
// in year sections, its starred and random songs, and the artists of two decade lists at once.
#include "BrowseScreenFixture.h"
#include "../DataSources/DataSourceTestSupport.h"

#include "ViewControllers/DataSources/DecadeLists.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

using test::BrowseScreenFixture;
using Counts = AudioEntityRepository::YearCounts;

// Writes each decade as name:albums:end year, for example "1960s:3:1970". Missing counts and an
// empty list of decades both come out empty here, so a caller that cares must check for the value
// itself.
std::vector<std::string> decadesOf(const CollectionCalendarStats& stats) {
    std::vector<std::string> out;
    for (const auto& d : stats.decadesAvailable().value_or(std::vector<std::shared_ptr<DecadeModel>>{}))
        out.push_back(d->decadeName() + ":" + std::to_string(d->albumCount()) + ":" + std::to_string(d->toYear()));
    return out;
}

// Years are folded into tens and the end year is the first year of the next decade: 1967 with one
// album and 1969 with two give "1960s:3:1970". Year 0, negative years and years from 10000 up are
// left out, while 9999 still counts. The -5 matters because integer division in C++ rounds towards
// zero and would put it in the same decade as year 0.
TEST(CollectionCalendarStats, FoldsYearsIntoListedDecades) {
    struct Case {
        Counts counts;
        std::vector<std::string> decades;
    };
    const Case cases[] = {
        {{{1967, 1}, {1969, 2}, {1971, 1}}, {"1960s:3:1970", "1970s:1:1980"}},
        {{{0, 4}, {12000, 1}, {-1995, 2}, {-5, 1}, {2000, 1}}, {"2000s:1:2010"}},
        {{{9999, 1}, {9990, 1}, {10000, 1}}, {"9990s:2:10000"}},
        {{{0, 3}}, {}},
    };
    for (const auto& c : cases) {
        auto stats = CollectionCalendarStats::newWithAlbumCounts(std::make_shared<const Counts>(c.counts));
        // Tells "counted, but no decade to list", as with only year 0, from "nothing counted yet",
        // which the string helper cannot show.
        ASSERT_TRUE(stats->decadesAvailable());
        EXPECT_EQ(decadesOf(*stats), c.decades);
        // The counts themselves stay as given, including the years that the decades leave out.
        EXPECT_EQ(stats->albumCountPerYear(), c.counts);
    }
    EXPECT_FALSE(CollectionCalendarStats::newWithAlbumCounts(nullptr)->decadesAvailable()) << "nothing counted yet";
    EXPECT_EQ(DecadeModel::albumCountText(42), "42 Albums");
    EXPECT_EQ(DecadeModel::albumCountText(1), "1 Album");
}

// Sets up a small library whose answers differ by decade, by folder and by star. The 1980s have
// two albums and the 1990s three; folder mf2 holds only 1991 and 1995; "Long Career" has albums in
// both decades, and the undated album belongs to neither.
class DecadeLists : public BrowseScreenFixture {
protected:
    void SetUp() override {
        BrowseScreenFixture::SetUp();
        online();
        repository = state->audioEntityRepository();
        ASSERT_TRUE(repository);
        artist("ar80", "Eighties Band");
        artist("ar90", "Nineties Band");
        artist("arboth", "Long Career");
        albumOf("a1", "Synth Pop", 1984, "ar80", "mf1");
        albumOf("a2", "Grunge", 1991, "ar90", "mf2");
        albumOf("a3", "Britpop", 1995, "ar90", "mf2");
        albumOf("a4", "Debut", 1988, "arboth", "mf1");
        albumOf("a5", "Comeback", 1999, "arboth", "mf1");
        albumOf("a6", "Undated", 0, "arboth", "mf1");
        // Songs 0 and 1 are from 1992, songs 2 and 3 from 1985, and the even ones are starred.
        // Each combination of decade and star is thus met by exactly one song, so a list that
        // ignores either condition shows a wrong name.
        for (int i = 0; i < 4; ++i) {
            auto t = insert(AudioEntityTypeTrack, "t" + std::to_string(i), "Song " + std::to_string(i));
            t->addParent(state->tracksRoot());
            t->setYearValue(static_cast<std::int16_t>(i < 2 ? 1992 : 1985));
            if (i % 2 == 0) t->setStarredDate(platform::Date(1.7e9));
            // Marks the songs as available offline, for the test that lists them without the
            // server.
            t->setOfflineAvailabilityCountValue(1);
        }
        // Saved before counting, so that the counts the repository then keeps cover these albums.
        ASSERT_TRUE(save());
        recount();
    }
    void artist(const std::string& id, const std::string& name) {
        insert(AudioEntityTypeArtist, id, name)->addParent(state->mediaRoot());
    }
    // The album is tied to its artist by id alone, with the albums root as its parent. The artists
    // of a decade therefore have to be found through the albums' artist ids.
    void albumOf(const std::string& id, const std::string& name, int year, const std::string& artistId,
                 const std::string& folder) {
        auto a = insert(AudioEntityTypeAlbum, id, name);
        a->addParent(state->albumsRoot());
        a->setYearValue(static_cast<std::int16_t>(year));
        a->setArtistId(artistId);
        a->setMusicFolderId(folder);
    }
    // The count answers through a completion, so the run loop is pumped until it has arrived.
    // Tests can then start with counts already present.
    void recount() {
        bool done = false;
        repository->loadAlbumCountsPerYearWithCompletion([&](auto, auto) { done = true; });
        ASSERT_TRUE(pump([&] { return done; }));
    }
    std::shared_ptr<DecadesDataSource> decades(const MediaFilterState& filter = MediaFilterState()) {
        return DecadesDataSource::dataSource({}, delegate, filter);
    }
    // Builds the decade list from the filter its row hands out, the way a tap on the row would.
    // The decades list must have been fetched first, or there is no row to ask; row 0 is the 1980s
    // and row 1 the 1990s.
    std::shared_ptr<DecadeDataSource> decade(const DecadesDataSource& list, int row) {
        auto filter = list.mediaFilterForBrowsingItemAtIndexPath({0, row});
        EXPECT_TRUE(filter);
        return DecadeDataSource::dataSource({}, delegate, filter.value_or(MediaFilterState()));
    }
    // Sorted, so lists in random order or split into sections can be compared by content alone.
    // Objects that are not entities are skipped.
    static std::vector<std::string> names(const BrowseViewControllerDataSource& list) {
        std::vector<std::string> out;
        for (const auto& o : list.allItems())
            if (auto e = entityOf(o)) out.push_back(e->nameValue());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> rows(const DecadesDataSource& list) {
        std::vector<std::string> out;
        for (int r = 0; r < list.numberOfRowsInSection(0); ++r) {
            auto o = list.objectAtIndexPath({0, r});
            // Throws if a row holds anything but a decade, so a row of the wrong kind fails the
            // test instead of being passed over.
            auto d = std::get<std::shared_ptr<DecadeModel>>(o);
            out.push_back(d->decadeName() + " " + DecadeModel::albumCountText(d->albumCount()));
        }
        return out;
    }

    AudioEntityRepository::Ptr repository;
    // Shared by the lists a test makes, so its call counts add up across them.
    std::shared_ptr<test::RecordingListDelegate> delegate = std::make_shared<test::RecordingListDelegate>();
};

TEST_F(DecadeLists, TheListCountsOnceThenOnlyReloadsAndCountsAgainForANewFolder) {
    auto cached = decades();
    EXPECT_TRUE(cached->performFetch()) << "the repository's last counts are there";
    EXPECT_EQ(rows(*cached), (std::vector<std::string>{"1980s 2 Albums", "1990s 3 Albums"}));
    EXPECT_EQ(cached->title(), std::optional<std::string>("Decades"));
    EXPECT_FALSE(cached->supportsSearch());
    EXPECT_EQ(cached->dataSourceClassForBrowsingItemAtIndexPath({0, 0}), std::optional<std::string>("DecadeDataSource"));
    // Only rows 0 and 1 exist, and a row past the end gives no filter rather than an empty one,
    // which would open an unfiltered list.
    EXPECT_FALSE(cached->mediaFilterForBrowsingItemAtIndexPath({0, 2}));
    EXPECT_FALSE(cached->playlistForItemsAtIndexPath({0, 0}, 1));

    // Nothing counted yet: the list counts, busy meanwhile.
    repository->setAlbumCountsPerYear(nullptr);
    repository->setAlbumCountsPerYearForCurrentMusicFolder(nullptr);
    auto fresh = decades();
    // False means that the rows are still to come; the list reports the start now and the end once
    // the counts arrive. The first list found its counts ready and told the delegate nothing, so
    // the single call seen next is this list's own.
    EXPECT_FALSE(fresh->performFetchIfNeeded()) << "the counts are loading";
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"willBeginSearch"});
    EXPECT_EQ(fresh->numberOfRowsInSection(0), 0);
    ASSERT_TRUE(pump([&] { return delegate->count("didFinishSearch") == 1; }));
    EXPECT_EQ(rows(*fresh), (std::vector<std::string>{"1980s 2 Albums", "1990s 3 Albums"}));
    EXPECT_TRUE(fresh->performFetch()) << "the second fetch only reloads";
    // Still one: with the counts present, a fetch rebuilds the rows without starting another
    // count.
    EXPECT_EQ(delegate->count("willBeginSearch"), 1);

    // A folder chosen: the list counts again, for the folder's albums.
    repository->focusMediaFolder = [] { return OptionalId("mf2"); };
    MediaFilterState folder;
    folder.setMediaFolderId(std::string("mf2"));
    // The repository's focus folder is set before this call because the call starts the new count,
    // which has to be limited to that folder. Of the albums in mf2, 1991 and 1995 remain, so the
    // 1980s row disappears.
    fresh->updateMediaFilter(folder);
    ASSERT_TRUE(pump([&] { return delegate->count("didFinishSearch") == 2; }));
    EXPECT_EQ(rows(*fresh), std::vector<std::string>{"1990s 2 Albums"});
    // Cleared so that the last part does not count for mf2.
    repository->focusMediaFolder = nullptr;

    // A completion after the list is gone does nothing.
    repository->setAlbumCountsPerYear(nullptr);
    repository->setAlbumCountsPerYearForCurrentMusicFolder(nullptr);
    // The count is started and the list released before the run loop can deliver the answer. The
    // total staying at two shows that the late completion neither reaches the delegate nor needs
    // the list alive.
    auto gone = decades();
    gone->performFetch();
    gone.reset();
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(delegate->count("didFinishSearch"), 2);
}

TEST_F(DecadeLists, ADecadeOpensOnItsArtistsWithItsTitlesAndYearSections) {
    auto list = decades();
    list->performFetch();
    auto nineties = decade(*list, 1);
    const auto& filter = nineties->mediaFilterState();
    EXPECT_EQ(filter.fromYear(), 1990u);
    // The end year is exclusive: 1999 is the last year of the decade, and an album from 2000
    // belongs to the next.
    EXPECT_EQ(filter.toYear(), 2000u);
    ASSERT_TRUE(nineties->decadeModel());
    EXPECT_EQ(nineties->decadeModel()->albumCount(), 3u);
    EXPECT_EQ(nineties->activeSubType(), 12u);
    EXPECT_EQ(nineties->title(), std::optional<std::string>("All 1990s Artists"));
    EXPECT_EQ(nineties->subtitleForListHeader(), std::optional<std::string>(""));
    EXPECT_EQ(nineties->subTypesAvailable(), (std::vector<std::uint64_t>{12, 13, 14, 1, 2, 3, 19, 20}));
    const std::pair<std::uint64_t, const char*> titles[] = {
        {13, "Random 1990s Artists"}, {14, "Starred 1990s Artists"}, {1, "All 1990s Albums"}, {2, "Random 1990s Albums"},
        {3, "Starred 1990s Albums"},  {19, "Random 1990s Songs"},    {20, "Starred 1990s Songs"}};
    // Sub type 12 is missing here because it is the active one, and its title was checked above
    // through the list's own title.
    for (const auto& [subType, title] : titles) EXPECT_EQ(nineties->titleForSubType(subType), title);
    EXPECT_EQ(nineties->shortTitleForSubType(1), std::optional<std::string>("All Albums"));
    EXPECT_EQ(nineties->audioEntityTypeForSubType(19), AudioEntityTypeTrack);
    // An unknown sub type falls back to the root type and an empty title instead of failing.
    EXPECT_EQ(nineties->audioEntityTypeForSubType(99), AudioEntityTypeRoot);
    EXPECT_EQ(nineties->titleForSubType(99), "");

    nineties->performFetchIfNeeded();
    // "Long Career" is here for its 1999 album alone, and "Nineties Band" appears once although it
    // has two albums in the decade.
    ASSERT_TRUE(pump([&] { return names(*nineties) == std::vector<std::string>{"Long Career", "Nineties Band"}; }));

    nineties->setActiveSubType(1);
    // Changing the sub type is enough to load the albums; no further fetch is asked for.
    ASSERT_TRUE(pump([&] { return nineties->numberOfItems() == 3; }));
    EXPECT_EQ(nineties->title(), std::optional<std::string>("All 1990s Albums"));
    // The three albums are from 1991, 1995 and 1999, so each gets a section of its own, the
    // earliest first.
    EXPECT_EQ(nineties->numberOfSections(), 3) << "one section per year";
    EXPECT_EQ(nineties->titleForHeaderInSection(0), std::optional<std::string>("1991"));
    EXPECT_FALSE(nineties->shouldDisplaySectionIndex());
}

// Each decade list looks up its own artists: two lists fetched together, in either order and
// before either look-up has answered, each show the artists their decade's albums name, and
// keep showing them while the other fetches again or comes to the front.
TEST_F(DecadeLists, TwoDecadeListsEachShowTheirOwnArtistsWhenInFront) {
    auto list = decades();
    list->performFetch();
    const std::vector<std::string> eightiesArtists{"Eighties Band", "Long Career"};
    const std::vector<std::string> ninetiesArtists{"Long Career", "Nineties Band"};
    // Both orders are tried, with new lists each time, since a mix-up might show only when a
    // certain list asks last.
    for (const bool eightiesFirst : {true, false}) {
        SCOPED_TRACE(eightiesFirst ? "the eighties first" : "the nineties first");
        auto eighties = decade(*list, 0);
        auto nineties = decade(*list, 1);
        auto first = eightiesFirst ? eighties : nineties, second = eightiesFirst ? nineties : eighties;
        first->performFetchIfNeeded();
        second->performFetchIfNeeded();
        // Both lists are checked in one condition, so a moment when only one of them is right does
        // not end the wait.
        auto own = [&] { return names(*eighties) == eightiesArtists && names(*nineties) == ninetiesArtists; };
        ASSERT_TRUE(pump(own)) << testing::PrintToString(names(*eighties)) << " / " << testing::PrintToString(names(*nineties));

        // The first fetches again while the second comes to the front.
        first->reinitFetch();
        first->performFetch();
        // No run loop turn lies between this and the next check, so the names must already be in
        // the list and must have survived the other's restart.
        second->activateWithTableView({});
        EXPECT_EQ(names(*second), eightiesFirst ? ninetiesArtists : eightiesArtists) << "untouched by the other's fetch";
        ASSERT_TRUE(pump(own));
        // Lets any answer still on its way arrive before the last look, as a late one could
        // replace the names after they were right.
        platform::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(own()) << "and so they stay";
    }
}

TEST_F(DecadeLists, StarredSongsAreTheDecadesAndRandomSongsAskTheServerOrShuffleOffline) {
    auto list = decades();
    list->performFetch();
    auto nineties = decade(*list, 1);
    nineties->setActiveSubType(20);
    nineties->performFetchIfNeeded();
    // Song 2 is starred but from 1985, and Song 1 is from 1992 but not starred, so both conditions
    // are needed to leave Song 0 alone.
    ASSERT_TRUE(pump([&] { return names(*nineties) == std::vector<std::string>{"Song 0"}; }));
    EXPECT_EQ(nineties->refreshHint(), 1u);

    nineties->setActiveSubType(19);
    platform::RunLoop::main().runUntilIdle();
    // The request names the last year itself, 1999, where the filter holds the exclusive 2000. The
    // whole record is searched because other requests may stand beside it.
    EXPECT_NE(std::find(client->asked.begin(), client->asked.end(), "random 20 * 1990-1999"), client->asked.end());

    // Offline: the decade's own songs, shuffled, and nothing asked of the server.
    state->connectivityManagerDidSetOfflineMode(true);
    // Taken before the offline list is made, so a request made while opening or fetching it would
    // show in the final comparison.
    const auto asked = client->asked.size();
    auto offline = decade(*list, 1);
    offline->setActiveSubType(19);
    offline->performFetchIfNeeded();
    ASSERT_TRUE(pump([&] { return names(*offline) == (std::vector<std::string>{"Song 0", "Song 1"}); }));
    // Two layers down: the decade list's active source adapts to connectivity, and that one's
    // active source is the container list doing the shuffling. The flag is checked there, since
    // the sorted names say nothing about order.
    auto random = std::dynamic_pointer_cast<ConnectivityAdaptingDataSource>(offline->activeDataSource());
    ASSERT_TRUE(random);
    auto shuffled = std::dynamic_pointer_cast<BrowseAudioEntityContainerDataSource>(random->activeDataSource());
    ASSERT_TRUE(shuffled);
    EXPECT_TRUE(shuffled->shuffle());
    EXPECT_EQ(client->asked.size(), asked);
}

}  // namespace
}  // namespace tonaric
