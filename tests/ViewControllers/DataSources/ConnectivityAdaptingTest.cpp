// The connectivity-adapting list: the child for the sub type and connectivity, the cached sub
// types' forced offline flag, switching order (no rows in between), the search text and genre
// handed on, connectivity changes and activation.
#include "DataSourceTestSupport.h"

#include <map>

#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"
#include "ViewControllers/DataSources/ConnectivityAdaptingDataSource.h"

namespace tonaric {
namespace {

using Container = BrowseAudioEntityContainerDataSource;

// A list over the albums root with one child per sub type (1: all, 7: cached) and, for sub
// type 2, a child of its own while offline.
class TwoFacedList final : public ConnectivityAdaptingDataSource {
public:
    // The albums root is kept so that children can be made later, one at a time, as a sub type or
    // the connectivity first calls for them.
    TwoFacedList(AudioEntity::Ptr albums, TableViewRef table, DelegateRef delegate)
        : ConnectivityAdaptingDataSource(std::move(table), std::move(delegate), MediaFilterState()),
          albums_(std::move(albums)) {
        // Gives the list a sub type before its first fetch. Without one there would be no key to
        // choose a child by, and the tests expect an active child straight after construction.
        setInitialDataSourceSubType(DataSourceSubTypeAll);
    }
    const char* className() const override { return "TwoFacedList"; }
    BrowseViewControllerDataSource::Ptr onlineDataSource() override { return child(activeSubType()); }
    // Random is the one sub type with two children: its own key while online and key 100 while
    // offline. For the other sub types both methods give the same object, so going offline there
    // changes what the child fetches and not which child is active.
    BrowseViewControllerDataSource::Ptr offlineDataSource() override {
        return activeSubType() == DataSourceSubTypeRandom ? child(100) : child(activeSubType());
    }
    std::map<std::uint64_t, std::shared_ptr<Container>> children;
    std::vector<bool> switches;

protected:
    void switchToDataSourceSubType(std::uint64_t, std::uint64_t) override {
        // switchToDataSource answers false when the chosen child is active already. The result is
        // recorded before the fetch, and the table is reloaded only after a real switch whose
        // fetch succeeded, so the new rows show without the test fetching by itself.
        const bool switched = switchToDataSource(offlineMode() ? offlineDataSource() : onlineDataSource());
        switches.push_back(switched);
        if (switched && performFetchIfNeeded(nullptr)) reloadTableViewData();
    }

private:
    // Makes a child on first use and returns the same object for the same key from then on. The
    // tests rely on this when they compare child pointers after switching away and back.
    std::shared_ptr<Container> child(std::uint64_t key) {
        // The lookup inserts an empty pointer for a new key, and the reference lets the next line
        // fill that slot in place.
        auto& c = children[key];
        if (!c) c = Container::dataSourceForAudioEntity(albums_, tableView(), delegate(), mediaFilterState());
        return c;
    }
    AudioEntity::Ptr albums_;
};

// Records the number of rows the table saw at each reload.
class CountingTableSource final : public platform::ui::TableViewDataSource {
public:
    // Weak, so that the table's source does not keep the list alive. A list that has gone is
    // recorded as -1, which cannot be mistaken for an empty list.
    std::weak_ptr<BrowseViewControllerDataSource> list;
    std::vector<int> seen;
    // The count is taken here because a table asks for its sections when it reloads. It covers the
    // whole list, not one section, so a single entry tells what was there at that moment.
    int numberOfSections(platform::ui::TableView&) override {
        auto l = list.lock();
        seen.push_back(l ? static_cast<int>(l->numberOfItems()) : -1);
        return l ? l->numberOfSections() : 0;
    }
    int numberOfRows(platform::ui::TableView&, int section) override {
        auto l = list.lock();
        return l ? l->numberOfRowsInSection(section) : 0;
    }
    platform::ui::TableViewCellPtr cellForRow(platform::ui::TableView&, const IndexPath&) override {
        return std::make_shared<platform::ui::TableViewCell>();
    }
};

class ConnectivityAdapting : public test::DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        openLibrary();
        DataSourceEnvironment environment;
        environment.defaults = [d = defaults] { return d; };
        // Reads the member at each call instead of copying it, so a test can go offline by setting
        // appOffline and then calling reinitForCurrentConnectivity.
        environment.offlineMode = [this] { return appOffline; };
        DataSourceEnvironment::set(std::move(environment));
        // A count above zero marks an album as cached. Albums 1 and 3 have one and album 2 does
        // not, so an offline list shows two rows and an online one three.
        album("1", "Cached One")->setOfflineAvailabilityCountValue(1);
        album("2", "Streamed Two");
        album("3", "Cached Three")->setOfflineAvailabilityCountValue(2);
        ASSERT_TRUE(ctx->save());
        // Makes the test delegate take the optional callbacks, without which "activated" and
        // "deactivated" would not be recorded.
        delegate->optional = true;
    }
    std::shared_ptr<TwoFacedList> makeList() {
        auto l = BrowseViewControllerDataSource::create<TwoFacedList>(server->albumsRoot(), table, delegate);
        // The source gets its list before the table gets the source, so a question from the table
        // never finds the list missing.
        source->list = l;
        table->setDataSource(source);
        return l;
    }
    // Sorted by name, so the comparisons check which items are listed and not their order.
    static std::vector<std::string> names(const BrowseViewControllerDataSource& l) {
        std::vector<std::string> out;
        for (const auto& o : l.allItems()) out.push_back(entityOf(o)->nameValue());
        std::sort(out.begin(), out.end());
        return out;
    }
    bool appOffline = false;
    std::shared_ptr<platform::ui::TableView> table = std::make_shared<platform::ui::TableView>();
    std::shared_ptr<CountingTableSource> source = std::make_shared<CountingTableSource>();
};

TEST_F(ConnectivityAdapting, ACachedSubTypeShowsOnlyCachedItemsWhileOnlineAndTheOthersFollowTheApp) {
    auto l = makeList();
    ASSERT_TRUE(l->activeDataSource()) << "a child is active from construction on";
    EXPECT_EQ(l->numberOfItems(), 0u) << "nothing before the first fetch";
    EXPECT_TRUE(l->performFetch());
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Cached One", "Cached Three", "Streamed Two"}));
    EXPECT_FALSE(l->activeDataSource()->offlineMode());

    // The change of sub type runs the hook, which switches to the child with key 7 and fetches it.
    // That is why the names can be read without another performFetch.
    l->setActiveSubType(DataSourceSubTypeCached);
    EXPECT_TRUE(l->activeDataSource()->offlineMode()) << "cached: offline although the app is online";
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Cached One", "Cached Three"}));

    l->setActiveSubType(DataSourceSubTypeAll);
    EXPECT_FALSE(l->activeDataSource()->offlineMode());
    EXPECT_EQ(l->numberOfItems(), 3u);
    // One entry for each change of sub type, All to Cached and back. Both are true because the two
    // sub types have different children.
    EXPECT_EQ(l->switches, (std::vector<bool>{true, true}));

    // Sub type 21 is a cached one as well.
    l->setActiveSubType(DataSourceSubTypeCachedSecondary);
    EXPECT_TRUE(l->offlineModeForCurrentDataSource());
}

TEST_F(ConnectivityAdapting, GoingOfflineSwitchesToTheOfflineChildFetchesItAndComesBack) {
    auto l = makeList();
    l->setActiveSubType(DataSourceSubTypeRandom);
    auto online = l->activeDataSource();
    ASSERT_TRUE(l->performFetch());
    // Drops the calls made so far, so that the counts of one below belong to the change of
    // connectivity alone.
    delegate->calls.clear();

    appOffline = true;
    l->reinitForCurrentConnectivity();
    ASSERT_NE(l->activeDataSource(), online);
    // Key 100 is used by offlineDataSource alone, so this shows which of the two methods supplied
    // the child.
    EXPECT_EQ(l->activeDataSource(), l->children[100]);
    EXPECT_TRUE(l->offlineMode());
    EXPECT_TRUE(l->didPerformFetch()) << "the offline child was fetched";
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Cached One", "Cached Three"}));
    EXPECT_EQ(delegate->count("deactivated"), 1);
    EXPECT_EQ(delegate->count("activated"), 1);

    appOffline = false;
    l->reinitForCurrentConnectivity();
    EXPECT_EQ(l->activeDataSource(), online);
    EXPECT_EQ(l->numberOfItems(), 3u);

    // The same child across a connectivity change is fetched again: its content depends on it.
    l->setActiveSubType(DataSourceSubTypeAll);
    ASSERT_TRUE(l->performFetchIfNeeded());
    auto all = l->activeDataSource();
    appOffline = true;
    l->reinitForCurrentConnectivity();
    // All has one child for both states. The pointer stays the same while the rows go from three
    // to two, so the difference comes from a new fetch and not from a switch.
    EXPECT_EQ(l->activeDataSource(), all);
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Cached One", "Cached Three"}));
}

TEST_F(ConnectivityAdapting, SwitchingToTheActiveChildOnlyRefreshesItsOfflineFlag) {
    auto l = makeList();
    ASSERT_TRUE(l->performFetch());
    table->reloadData();
    const auto reloads = source->seen.size();
    auto child = l->activeDataSource();
    // Set by hand to disagree with the list, which is online. The refused switch must still put
    // the flag back.
    child->setOfflineMode(true);
    EXPECT_FALSE(l->switchToDataSource(child));
    EXPECT_FALSE(child->offlineMode()) << "refreshed from the list's own flag";
    EXPECT_EQ(source->seen.size(), reloads) << "nothing reloaded";
}

TEST_F(ConnectivityAdapting, TheTableHasNoRowsWhileTheChildrenChangePlaces) {
    auto l = makeList();
    ASSERT_TRUE(l->performFetch());
    table->reloadData();
    // Forgets the first reload with its three rows, so the first entry left is what the table saw
    // during the switch.
    source->seen.clear();
    l->setActiveSubType(DataSourceSubTypeCached);
    // The switch empties the table; the new child's fetch then shows its rows.
    ASSERT_GE(source->seen.size(), 2u);
    EXPECT_EQ(source->seen.front(), 0);
    EXPECT_EQ(source->seen.back(), 2);
}

TEST_F(ConnectivityAdapting, TheSearchTextAndTheGenreReachTheChildOnTheNextFetch) {
    auto l = makeList();
    ASSERT_TRUE(l->performFetch());
    l->setGenre(std::string("Jazz"));
    // Five characters or more search at once: re-initialise (the child is dropped), fetch.
    l->setSearchString(std::string("cached"));
    auto child = l->activeDataSource();
    ASSERT_TRUE(child);
    // Six characters are enough to search at once, so the child can be examined here without
    // moving the clock.
    EXPECT_EQ(child->searchString(), std::optional<std::string>("cached"));
    EXPECT_EQ(child->genre(), std::optional<std::string>("Jazz"));
    // The test gives its albums no genre, so "Jazz" has to be cleared before rows can match. The
    // list is online here: "Streamed Two" is missing because of the search text, not because it is
    // not cached.
    l->setGenre(std::nullopt);
    ASSERT_TRUE(l->performFetch());
    EXPECT_EQ(names(*l), (std::vector<std::string>{"Cached One", "Cached Three"})) << "the child's rows are shown";
}

// The screen sizes its rows by their type: the child keeps the types beside its rows, so a
// list of a whole library is sized without loading one row.
TEST_F(ConnectivityAdapting, TheRowsTypesComeFromTheChildWithoutLoadingARow) {
    auto l = makeList();
    ASSERT_TRUE(l->performFetch());
    std::size_t albums = 0, rows = 0;
    // The inner loop's step also counts the row. An empty type compares unequal to the album type,
    // so a row without a known type would leave albums below rows.
    for (int s = 0; s < l->numberOfSections(); ++s)
        for (int r = 0; r < l->numberOfRowsInSection(s); ++r, ++rows) albums += l->entityTypeAtIndexPath({s, r}) == AudioEntityTypeAlbum;
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(albums, rows);
    // The check comes after the types were asked for, so it would catch a row loaded on the way.
    // The message uses the object ID because reading a name would itself load the row.
    for (const auto& item : l->allItems()) EXPECT_TRUE(entityOf(item)->isFault()) << entityOf(item)->objectID().uriRepresentation();
    EXPECT_EQ(l->entityTypeAtIndexPath({l->numberOfSections(), 0}), std::nullopt) << "past the end";
}

TEST_F(ConnectivityAdapting, WithoutAChildEverythingAnswersNothing) {
    // The adapting list is created directly, with no sub type and no subclass to supply children.
    // Each call that is normally passed on to the child therefore has to give an empty answer of
    // its own.
    auto l = BrowseViewControllerDataSource::create<ConnectivityAdaptingDataSource>(table, delegate, MediaFilterState());
    EXPECT_FALSE(l->activeDataSource());
    EXPECT_FALSE(l->performFetch());
    EXPECT_EQ(l->numberOfSections(), 0);
    EXPECT_EQ(l->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(l->title());
    EXPECT_FALSE(l->supportsSearch());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(l->objectAtIndexPath({0, 0})));
    EXPECT_EQ(l->entityTypeAtIndexPath({0, 0}), std::nullopt);
    EXPECT_FALSE(l->tableFooterView());
}

TEST_F(ConnectivityAdapting, ActivationMovesTheTableToTheChild) {
    auto l = makeList();
    auto child = l->activeDataSource();
    // The child's pointer was taken before this, so the test can see that the table is taken from
    // the child and later given back to the same object.
    l->deactivate();
    EXPECT_FALSE(child->tableView());
    l->activateWithTableView(table);
    EXPECT_EQ(child->tableView(), table);
    // Re-initialising drops the child; the next fetch chooses it again (the list caches it).
    l->reinitFetch();
    EXPECT_FALSE(l->activeDataSource());
    EXPECT_TRUE(l->performFetch());
    EXPECT_EQ(l->activeDataSource(), child);
}

}  // namespace
}  // namespace tonaric
