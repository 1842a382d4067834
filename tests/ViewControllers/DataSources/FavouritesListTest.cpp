// The Favourites list: its kinds with and without enhanced starring, the media folder honoured
// only for songs, albums and artists, the shared and persistent order of the starred lists,
// the sort button's kinds, the shuffle by kind, and "Frequently played" offline.
#include "DataSourceTestSupport.h"

#include "Application/UITweaks.h"
#include "DeepLinks/QuickActionsManager.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/FavouritesDataSource.h"
#include "ViewControllers/DataSources/RecentlyStarredDataSource.h"
#include "ViewControllers/DataSources/ServerBasedLists.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

using Container = BrowseAudioEntityContainerDataSource;

// Replaces chance with a chosen index. The result is capped at bound - 1 to stay in range: with
// next = 4, a bound of 5 gives 4 and a bound of 4 gives 3. The recorded bounds let a test check
// how many candidates the list drew from, not just which one it took.
class FixedPick final : public RandomGenerator {
public:
    std::uint32_t next = 0;
    std::vector<std::uint32_t> bounds;
    std::uint32_t uniformBelow(std::uint32_t bound) override {
        bounds.push_back(bound);
        return std::min(next, bound - 1);
    }
};

// Adds the favourites' surroundings to the base fixture: roots for the kinds the list can show,
// hooks that log quick actions and playback, and tweaks put back to zero around each test.
class Favourites : public test::DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        // Drops any shared tweaks left by an earlier test before sharedTweaks() is asked for
        // below, once this case's environment is in place.
        UITweaks::resetSharedForTesting();
        openLibrary();
        // libraryRoots hands out the genre and radio roots, so both have to exist before a list
        // asks for them.
        createGenresRootIfMissing(*ctx, *server);
        createRadioStationsRootIfMissing(*ctx, *server);
        // Built from scratch to take the place of the base fixture's environment, which is why
        // `defaults` is passed again. No browse-focus hook is given here, so `focused` isn't
        // filled by these tests.
        DataSourceEnvironment environment;
        environment.defaults = [d = defaults] { return d; };
        // Reads the field at each call, so a test can flip appOffline after SetUp has run.
        environment.offlineMode = [this] { return appOffline; };
        // The roots are gathered afresh on each call from `server`, which must therefore still be
        // set when a list asks.
        environment.libraryRoots = [this] {
            DataSourceEnvironment::LibraryRoots roots;
            roots.albumsRoot = server->albumsRoot();
            roots.tracksRoot = server->tracksRoot();
            roots.mediaRoot = server->rootEntity();
            roots.playlists = server->playlistContainer();
            roots.genresRoot = server->genresRoot();
            roots.radioStations = server->radioStations();
            return roots;
        };
        environment.performQuickAction = [this](std::uint64_t kind) { quickActions.push_back(kind); };
        environment.loadAndPlayAudioEntity = [this](const AudioEntity::Ptr& a) { played.push_back(a->nameValue()); };
        DataSourceEnvironment::set(std::move(environment));
        registerBuiltInDataSourceClasses();
        tweaks = UITweaks::sharedTweaks();
        // The sort order ends up in UserDefaults::standard(), as a test below reads back, so it
        // could carry over from one test to the next. Zeros are written on both sides of each test
        // to start from standard starring and order 0.
        tweaks->setStarringMode(0);
        tweaks->setFavouritesSortOrderConfig(0);
    }
    // The zeros go in while this fixture still holds the tweaks, then the shared instance is
    // dropped, and the base tears down the library last.
    void TearDown() override {
        tweaks->setStarringMode(0);
        tweaks->setFavouritesSortOrderConfig(0);
        UITweaks::resetSharedForTesting();
        DataSourceFixture::TearDown();
    }
    // Each call builds a separate list, which lets a test show what two lists share.
    std::shared_ptr<FavouritesDataSource> make(const MediaFilterState& filter = MediaFilterState()) {
        return FavouritesDataSource::dataSource({}, delegate, filter);
    }
    // `starred` is a point in time, so the larger number is the later star. An empty folder leaves
    // the music folder id untouched instead of storing an empty one. The caller saves.
    AudioEntity::Ptr starredAlbum(const std::string& id, const std::string& name, double starred,
                                  const std::string& folder = "") {
        auto a = album(id, name);
        a->setStarredDate(platform::Date(starred));
        if (!folder.empty()) a->setMusicFolderId(folder);
        return a;
    }
    // Keeps the list's own order, so comparisons with it check sorting too. Each item must resolve
    // to an entity, as the result is dereferenced unchecked.
    static std::vector<std::string> names(const BrowseViewControllerDataSource& l) {
        std::vector<std::string> out;
        for (const auto& o : l.allItems()) out.push_back(entityOf(o)->nameValue());
        return out;
    }
    std::shared_ptr<UITweaks> tweaks;
    bool appOffline = false;
    std::vector<std::uint64_t> quickActions;
    std::vector<std::string> played;
};

TEST_F(Favourites, StandardStarringOffersFiveKindsAndEnhancedStarringEight) {
    auto list = make();
    EXPECT_EQ(list->title(), std::optional<std::string>("Recently Starred"));
    EXPECT_TRUE(std::dynamic_pointer_cast<RecentlyStarredDataSource>(list->activeDataSource()));
    std::vector<std::string> titles;
    for (auto s : list->subTypesAvailable()) titles.push_back(list->titleForSubType(s));
    EXPECT_EQ(titles, (std::vector<std::string>{"Recently Starred", "Starred Songs", "Starred Albums", "Starred Artists",
                                                "Frequently played"}));
    // The same list object is asked again after the mode changes, so the offered kinds must be
    // worked out at each call and not fixed at construction. Playlists (4), radios (20) and genres
    // (5) join the five standard kinds.
    tweaks->setStarringMode(1);
    EXPECT_EQ(list->subTypesAvailable(), (std::vector<std::uint64_t>{14, 1, 2, 3, 4, 20, 5, 6}));
    EXPECT_EQ(list->titleForSubType(20), "Favourite Radios");
    EXPECT_EQ(list->audioEntityTypeForSubType(5), AudioEntityTypeGenre);
    EXPECT_EQ(list->audioEntityTypeForSubType(20), AudioEntityTypeRadioStation);
    // A number that is no kind of this list falls back to the root type instead of failing.
    EXPECT_EQ(list->audioEntityTypeForSubType(99), AudioEntityTypeRoot);
    EXPECT_EQ(list->imageNameForDataSourceSubType(14), std::optional<std::string>("recent-small"));
}

// First checks the filter each kind's child receives, then that the filter really narrows a fetch.
TEST_F(Favourites, TheFocusedFolderNarrowsSongsAlbumsAndArtistsOnly) {
    tweaks->setStarringMode(1);
    MediaFilterState focused;
    focused.setMediaFolderId(std::string("7"));
    auto list = make(focused);
    struct Case {
        std::uint64_t subType;
        bool folder;
        const char* footer;
    };
    // One row per starred kind: whether folder 7 should reach the child, and the text its empty
    // list shows. Songs, albums and artists keep the folder; playlists, radio stations and genres
    // must lose it.
    for (const auto& c : {Case{1, true, "When you 'star' tracks,\nthey will appear here..."},
                          Case{2, true, "When you 'star' albums,\nthey will appear here..."},
                          Case{3, true, "When you 'star' artists,\nthey will appear here..."},
                          Case{4, false, "When you 'star' playlists,\nthey will appear here..."},
                          Case{20, false, "When you 'star' radiostations,\nthey will appear here..."},
                          Case{5, false, "When you 'star' genres,\nthey will appear here..."}}) {
        list->setActiveSubType(c.subType);
        auto child = std::dynamic_pointer_cast<Container>(list->activeDataSource());
        ASSERT_TRUE(child) << c.subType;
        EXPECT_TRUE(child->starredItemsOnly()) << c.subType;
        EXPECT_EQ(list->refreshHint(), DataSourceRefreshHintStarredItems) << c.subType;
        EXPECT_EQ(child->mediaFilterState().mediaFolderId().has_value(), c.folder) << c.subType;
        EXPECT_EQ(child->noDataTableFooterMessage(), std::optional<std::string>(c.footer));
    }
    // And again when a child comes back.
    list->setActiveSubType(2);
    // Both children were already visited in the loop. Going from albums, which carry folder 7,
    // back to genres shows that the folder doesn't leak into a child that is used again.
    list->setActiveSubType(5);
    EXPECT_FALSE(list->activeDataSource()->mediaFilterState().mediaFolderId());

    // Both albums are starred, so only the folder can separate them: "7" matches the filter and
    // "8" doesn't.
    starredAlbum("a1", "Inside", 10, "7");
    starredAlbum("a2", "Outside", 20, "8");
    ASSERT_TRUE(ctx->save());
    list->setActiveSubType(2);
    list->reinitFetch();
    ASSERT_TRUE(list->performFetch());
    EXPECT_EQ(names(*list), std::vector<std::string>{"Inside"});
}

TEST_F(Favourites, TheOrderIsOneLastingSettingOfferedOnlyForStarredLists) {
    // The star dates are chosen so that the two orders differ. By name the result is Alpha, Beta,
    // Gamma; by date, newest first, it is Alpha (30), Gamma (20), Beta (10). The fourth album has
    // no star and must appear in neither.
    starredAlbum("a1", "Alpha", 30);
    starredAlbum("a2", "Beta", 10);
    starredAlbum("a3", "Gamma", 20);
    album("a4", "Unstarred");
    ASSERT_TRUE(ctx->save());
    auto list = make();
    EXPECT_TRUE(list->sortOrderAvailable().empty()) << "not for Recently Starred";
    list->setActiveSubType(DataSourceSubTypeFrequentlyPlayed);
    EXPECT_TRUE(list->sortOrderAvailable().empty()) << "nor for Frequently played";
    // The sub-type constants are shared between lists and their names don't describe this one:
    // here Random selects the starred albums, as the title below confirms.
    list->setActiveSubType(DataSourceSubTypeRandom);
    EXPECT_EQ(list->title(), std::optional<std::string>("Starred Albums"));
    EXPECT_EQ(list->sortOrderAvailable(), (std::vector<std::uint64_t>{0, 1}));
    ASSERT_TRUE(list->performFetch());
    EXPECT_EQ(names(*list), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    list->setSortOrder(1);
    // Setting the order is followed by reinitFetch and then performFetch before the names are
    // read, so the result comes from a fetch set up with the new order.
    list->reinitFetch();
    ASSERT_TRUE(list->performFetch());
    EXPECT_EQ(names(*list), (std::vector<std::string>{"Alpha", "Gamma", "Beta"})) << "most recently starred first";
    EXPECT_EQ(platform::UserDefaults::standard()->integerForKey("k_favouritesSortOrderConfig"), 1) << "kept in the user defaults";

    // Nobody calls setSortOrder on this second list; the 1 can only have come from the shared
    // setting.
    auto another = make();
    EXPECT_EQ(another->sortOrder(), 1u) << "one setting for every favourites list";
    another->setActiveSubType(DataSourceSubTypeRandom);
    ASSERT_TRUE(another->performFetch());
    EXPECT_EQ(names(*another).front(), "Alpha");

    list->setSortOrder(0);
    list->reinitFetch();
    ASSERT_TRUE(list->performFetch());
    EXPECT_EQ(names(*list), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(Favourites, AStarThatArrivesEndsTheEmptyListsHint) {
    // Saved without a star, so the starred lists begin empty and have a reason to show their hint.
    auto granite = album("a1", "Granite");
    ASSERT_TRUE(ctx->save());
    // The first kind, all that was starred, says what would appear too.
    auto recent = make();
    recent->setActiveSubType(DataSourceSubTypeStarredSecondary);
    recent->performFetch();
    // This kind's fetch isn't taken as finished when performFetch returns. The main run loop is
    // turned until the child reports the fetch as done, and only then does the footer mean
    // "nothing found".
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return recent->activeDataSource()->didPerformFetch(); }));
    EXPECT_EQ(recent->tableFooterMessage(),
              std::optional<std::string>("When you 'star' songs, albums or artists, they will appear here..."));

    auto list = make();
    list->setActiveSubType(DataSourceSubTypeRandom);
    // The list has to be fetched while still empty, because the star that follows must reach it as
    // a change and not through a first fetch.
    ASSERT_TRUE(list->performFetch());
    EXPECT_EQ(list->tableFooterMessage(), std::optional<std::string>("When you 'star' albums,\nthey will appear here..."));
    granite->setStarredDate(platform::Date(50));
    ASSERT_TRUE(ctx->save());
    // Lets pending change notices be delivered. There is no second performFetch, so Granite can
    // only appear because the list follows the store, and the hint must go with it.
    platform::RunLoop::main().runUntilIdle();
    ASSERT_EQ(names(*list), std::vector<std::string>{"Granite"});
    EXPECT_FALSE(list->tableFooterMessage());
}

TEST_F(Favourites, TheShuffleRunsTheKindsQuickActionOrPlaysOneOfTheFirstFifty) {
    tweaks->setStarringMode(1);
    auto list = make();
    // Pairs of sub-type and expected quick action. The numbers don't run in parallel (songs, 1,
    // give action 3), so the list has to map them. Genres are left out because they take the other
    // path, tested next.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> actions{{1, 3}, {2, 2}, {3, 1}, {4, 5}, {20, 4}};
    for (auto [subType, action] : actions) {
        list->setActiveSubType(subType);
        EXPECT_TRUE(list->handleShufflePlaybackRequest());
        ASSERT_FALSE(quickActions.empty());
        EXPECT_EQ(quickActions.back(), action) << subType;
    }

    for (int i = 0; i < 60; ++i) {
        auto g = createGenre(*ctx, platform::Value("g" + std::to_string(i)), server->genresRoot());
        // The zero padding makes name order equal number order; without it "Genre 10" would sort
        // before "Genre 2". With order 0 in force, index 49 is therefore "Genre 49". Sorted by
        // star date, newest first, index 49 would be "Genre 10".
        g->setNameAndSortingForms("Genre " + std::string(i < 10 ? "0" : "") + std::to_string(i));
        g->setStarredDate(platform::Date(100.0 + i));
    }
    ASSERT_TRUE(ctx->save());
    // In this list the constant selects the starred genres, the kind that has no quick action of
    // its own.
    list->setActiveSubType(DataSourceSubTypeRecentlyPlayed);
    ASSERT_TRUE(list->performFetch());
    ASSERT_EQ(list->numberOfItems(), 60u);
    FixedPick pick;
    // 49 is the last index allowed by a bound of 50. Ten more genres exist, so a bound of 60 would
    // show that the limit wasn't applied.
    pick.next = 49;
    // The list takes a plain pointer, so `pick` must stay alive for as long as the list may draw a
    // number.
    list->setRandomGenerator(&pick);
    EXPECT_TRUE(list->handleShufflePlaybackRequest());
    ASSERT_FALSE(pick.bounds.empty());
    EXPECT_EQ(pick.bounds.front(), 50u) << "among the first 50";
    EXPECT_EQ(played, std::vector<std::string>{"Genre 49"});

    // Recently starred picks a favourites action; the radios only with enhanced starring.
    list->setActiveSubType(DataSourceSubTypeStarredSecondary);
    // Index 4 is the fifth and last candidate, where the radios stand with enhanced starring.
    pick.next = 4;
    pick.bounds.clear();
    EXPECT_EQ(list->pickRandomQuickAction(), QuickActionFavouriteRadios);
    EXPECT_EQ(pick.bounds.front(), 5u) << "five kinds with enhanced starring";
    tweaks->setStarringMode(0);
    // Covers every index below 4, then n = 4, which the generator caps at 3. With standard
    // starring the radios must not come up for any of them.
    for (std::uint32_t n = 0; n < 5; ++n) {
        pick.next = n;
        pick.bounds.clear();
        EXPECT_NE(list->pickRandomQuickAction(), QuickActionFavouriteRadios);
        EXPECT_EQ(pick.bounds.front(), 4u);
    }
    // Emptied so that the size check counts this one request: a single shuffle must run exactly
    // one action.
    quickActions.clear();
    EXPECT_TRUE(list->handleShufflePlaybackRequest());
    EXPECT_EQ(quickActions.size(), 1u);
}

TEST_F(Favourites, FrequentlyPlayedStaysTheServersListAndExplainsItselfOffline) {
    // Set before the list is made, so the list is offline from the start and has no moment at
    // which it could have loaded items.
    appOffline = true;
    auto list = make();
    list->setActiveSubType(DataSourceSubTypeFrequentlyPlayed);
    auto child = std::dynamic_pointer_cast<ServerBasedFrequentlyPlayedAlbumsDataSource>(list->activeDataSource());
    ASSERT_TRUE(child) << "the server's list also offline";
    EXPECT_TRUE(list->isDataSourceSubTypeAvailableOffline(DataSourceSubTypeFrequentlyPlayed));
    // The result isn't asserted; what counts is that the list stays empty and its footer gives the
    // reason.
    list->performFetch();
    EXPECT_EQ(list->numberOfItems(), 0u);
    EXPECT_EQ(list->tableFooterMessage(), std::optional<std::string>("No items available in offline mode"));
    played.clear();
    // True means the request was dealt with, not that something plays. An empty list has no index
    // to draw, so playback must not be called.
    EXPECT_TRUE(list->handleShufflePlaybackRequest()) << "handled, with nothing to pick";
    EXPECT_TRUE(played.empty());
}

TEST_F(Favourites, TheSettingsAndTheScreenFindTheListByName) {
    auto cls = DataSourceClass::named("FavouritesDataSource");
    ASSERT_TRUE(cls);
    EXPECT_TRUE(cls->offers(DataSourceForm::Bare));
    // Made without delegate or table view, so no kind is chosen and title() is empty. Titles by
    // number still work, as they need no active child.
    auto bare = cls->make(DataSourceForm::Bare, {});
    EXPECT_FALSE(bare->title()) << "a bare list has no kind in force";
    EXPECT_EQ(bare->titleForSubType(6), "Frequently played");
    DataSourceArguments arguments;
    arguments.delegate = delegate;
    auto made = cls->make(DataSourceForm::WithTableView, arguments);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->useRandomCollageHeaderImage());
    EXPECT_TRUE(made->shouldShowHeader());
}

}  // namespace
}  // namespace tonaric
