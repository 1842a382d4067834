// The list data-source base: the delayed search on the virtual clock, sub types and their
// keys, sub-type images, footers, activation and the row walk.
#include "DataSourceTestSupport.h"

#include "Themes/Views/TNTableViewInfoHeaderFooterView.h"

namespace tonaric {
namespace {

using test::DataSourceFixture;

// A list of names whose fetch the test counts.
class NameList : public BrowseViewControllerDataSource {
public:
    using BrowseViewControllerDataSource::BrowseViewControllerDataSource;
    // Serves as the prefix of the user defaults keys, as in "NameList_lastUsedSubType". Two lists
    // with the same name therefore share their stored sub types.
    const char* className() const override { return "NameList"; }
    std::vector<std::string> names;
    std::vector<std::uint64_t> offered;
    int fetches = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> switches;
    bool fetchSucceeds = true;

    // Stands in for a real fetch. The list is marked as fetched before the footer message is
    // worked out, and that happens for a failing fetch too. The names stay as the test set them.
    bool performFetch(platform::Error*) override {
        ++fetches;
        setDidPerformFetch(true);
        configureFooterMessage();
        return fetchSucceeds;
    }
    // No names means no sections at all. Otherwise there are two, the names and a second section
    // with the single row "tail", so that walks have a section border to cross.
    int numberOfSections() const override { return names.empty() ? 0 : 2; }
    int numberOfRowsInSection(int section) const override {
        return section == 0 ? static_cast<int>(names.size()) : section == 1 ? 1 : 0;
    }
    BrowseObject objectAtIndexPath(const IndexPath& p) const override {
        if (p.section == 1) return std::string("tail");
        return names.at(static_cast<std::size_t>(p.row));
    }
    std::vector<std::uint64_t> subTypesAvailable() const override { return offered; }
    // Playlists are the presented type, which is where "playlist-symbol" in the image test comes
    // from.
    std::int32_t presentedEntityType() const override { return AudioEntityTypePlaylist; }

protected:
    // Stores the new sub type first and the old one second, the order in which the expected pairs
    // are written.
    void switchToDataSourceSubType(std::uint64_t n, std::uint64_t o) override { switches.emplace_back(n, o); }
};

class DataSourceBase : public DataSourceFixture {
protected:
    std::shared_ptr<NameList> list(std::shared_ptr<platform::ui::TableView> table = nullptr) {
        return BrowseViewControllerDataSource::create<NameList>(table, delegate, MediaFilterState());
    }
};

TEST_F(DataSourceBase, SearchWaitsByTheTextLengthAndEachKeystrokeRestartsTheWait) {
    auto l = list();
    // Empty to empty starts nothing.
    l->setSearchString("");
    l->setSearchString("");
    // Two seconds is longer than the longest wait in this test, 1.0 s, so a search started by
    // mistake would have run by now.
    ASSERT_TRUE(advance(2));
    EXPECT_EQ(l->fetches, 0);

    // Three letters to none: a search 1.0 s later.
    l->setSearchString("abc");
    ASSERT_TRUE(advance(0.3));
    ASSERT_EQ(l->fetches, 1);
    l->setSearchString(std::nullopt);
    // One check just before the limit and one just after: at 0.99 s nothing has run, at 1.01 s the
    // search has.
    ASSERT_TRUE(advance(0.99));
    EXPECT_EQ(l->fetches, 1);
    ASSERT_TRUE(advance(0.02));
    EXPECT_EQ(l->fetches, 2);
    EXPECT_EQ(delegate->count("willBeginSearch"), 2);
    EXPECT_EQ(delegate->count("didFinishSearch"), 2);

    // Two quick letters: one search, 0.4 s after the second.
    l->setSearchString("r");
    ASSERT_TRUE(advance(0.1));
    l->setSearchString("ro");
    // This is 0.49 s after "r" but only 0.39 s after "ro". Still no search has run, and the next
    // 0.02 s bring exactly one.
    ASSERT_TRUE(advance(0.39));
    EXPECT_EQ(l->fetches, 2);
    ASSERT_TRUE(advance(0.02));
    EXPECT_EQ(l->fetches, 3);
    EXPECT_EQ(l->searchHint(), 0u) << "a waited search has no hint";

    // A searched four-letter text and a fifth letter: at once, within the previous results.
    l->setSearchString("rock");
    ASSERT_TRUE(advance(0.2));
    ASSERT_EQ(l->fetches, 4);
    // "rocks" extends the text just searched, which is what the hint of 1 stands for. The clock is
    // not moved before the checks, so the fetch has to happen inside the call.
    l->setSearchString("rocks");
    EXPECT_EQ(l->fetches, 5) << "five letters search at once";
    EXPECT_EQ(l->searchHint(), 1u);
    EXPECT_FALSE(l->hasPendingSearch());

    // A failed (still empty) asynchronous fetch sends no finish of its own.
    l->fetchSucceeds = false;
    l->setSearchString("rocksteady");
    // Six searches have begun: "abc", the cleared text, "ro", "rock", "rocks" and "rocksteady".
    // The last one failed with the list still empty, so the finishes stay at five.
    EXPECT_EQ(delegate->count("willBeginSearch"), 6);
    EXPECT_EQ(delegate->count("didFinishSearch"), 5);
}

TEST_F(DataSourceBase, SubTypesComeFromTheClassKeysAndOnlyAChangeRunsTheHook) {
    auto l = list();
    l->offered = {DataSourceSubTypeAll, DataSourceSubTypeNewest, DataSourceSubTypeRandom};
    EXPECT_EQ(l->initialSubType(), DataSourceSubTypeAll) << "no default, nothing used: the first offered";
    EXPECT_EQ(l->classSpecificUserDefaultsKey("lastUsedSubType"), "NameList_lastUsedSubType");

    l->setInitialDataSourceSubType(DataSourceSubTypeRandom);
    EXPECT_EQ(l->activeSubType(), DataSourceSubTypeRandom);
    EXPECT_TRUE(l->switches.empty());
    EXPECT_FALSE(defaults->object("NameList_lastUsedSubType").exists()) << "the initial sub type is not stored";
    // A sub type is active already, so a second initial value changes nothing.
    l->setInitialDataSourceSubType(DataSourceSubTypeAll);
    EXPECT_EQ(l->activeSubType(), DataSourceSubTypeRandom) << "only while none is active";

    l->setActiveSubType(DataSourceSubTypeRandom);
    EXPECT_TRUE(l->switches.empty()) << "an equal value runs no hook";
    EXPECT_FALSE(defaults->object("NameList_lastUsedSubType").exists()) << "and writes nothing";
    l->setActiveSubType(DataSourceSubTypeNewest);
    // Newest is 4 and Random is 2, the new value before the old. The same 4 is what the defaults
    // then hold.
    EXPECT_EQ(l->switches, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{4, 2}}));
    EXPECT_EQ(defaults->integerForKey("NameList_lastUsedSubType"), 4);

    // Another instance of the class shares the keys; a default wins over the last used.
    auto other = list();
    other->offered = l->offered;
    // This instance never chose a sub type. It reads the 4 that the first one stored.
    EXPECT_EQ(other->initialSubType(), DataSourceSubTypeNewest);
    other->setDefaultSubType(DataSourceSubTypeRandom);
    // The default was set on the other instance, yet the first one sees it, and it wins over the
    // stored Newest.
    EXPECT_EQ(l->initialSubType(), DataSourceSubTypeRandom);
    EXPECT_TRUE(l->shouldEnableDataSourceFilter());
    // With a single sub type on offer there is nothing to choose between, so the filter is
    // switched off.
    l->offered = {DataSourceSubTypeAll};
    EXPECT_FALSE(l->shouldEnableDataSourceFilter());
}

TEST_F(DataSourceBase, SubTypeImagesFollowTheTypeOrTheSubType) {
    auto l = BrowseViewControllerDataSource::create<NameList>();
    // Shared and cached have images of their own, while All, its secondary form and the unknown 99
    // fall back to the symbol of the presented type. With the flag set, frequently played keeps
    // its own image and Random gets the type's symbol.
    struct Case {
        std::uint64_t subType;
        bool typeDetermines;
        std::optional<std::string> image;
    } cases[] = {
        {DataSourceSubTypeShared, false, "shared"},   {DataSourceSubTypeAll, false, "playlist-symbol"},
        {DataSourceSubTypeAllSecondary, false, "playlist-symbol"}, {99, false, "playlist-symbol"},
        {DataSourceSubTypeCachedSecondary, false, "download-action-small"},
        {DataSourceSubTypeFrequentlyPlayed, true, "frequent-small"}, {DataSourceSubTypeRandom, true, "playlist-symbol"},
    };
    for (const auto& c : cases) {
        l->setAudioEntityTypeForSubTypeDeterminesFilterImage(c.typeDetermines);
        EXPECT_EQ(l->imageNameForDataSourceSubType(c.subType), c.image) << c.subType << " " << c.typeDetermines;
    }
    EXPECT_EQ(l->titleForSubType(DataSourceSubTypeAll), "(None)");
}

TEST_F(DataSourceBase, FootersSayWhyAListIsEmptyAndAreNeverWiderThan280Points) {
    auto table = std::make_shared<platform::ui::TableView>();
    table->setFrame({0, 0, 375, 600});
    auto l = list(table);
    l->setOfflineMode(true);
    // The list has no names, so the fetch chooses a footer message. Being offline is reason enough
    // for one, whereas online a message has to be set first.
    l->performFetch(nullptr);
    EXPECT_EQ(l->tableFooterMessage(), "No items available in offline mode");
    l->setOfflineMode(false);
    l->performFetch(nullptr);
    EXPECT_EQ(l->tableFooterMessage(), std::nullopt) << "no message of its own";
    EXPECT_EQ(l->tableFooterView(), nullptr);
    l->setNoDataTableFooterMessage("No cached items");
    l->reloadTableViewData();
    // The message is chosen during the fetch and the footer view is put in place by the reload, so
    // the new text needs this fetch and then another reload before it can be seen on the table.
    l->performFetch(nullptr);
    l->reloadTableViewData();
    auto footer = std::dynamic_pointer_cast<TNTableViewInfoHeaderFooterView>(table->tableFooterView());
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->msgLabel()->text(), "No cached items");
    EXPECT_LE(footer->frame().size.width, 280);
    l->names = {"a"};
    l->performFetch(nullptr);
    EXPECT_EQ(l->tableFooterMessage(), std::nullopt) << "a list with items has no footer message";
    // The table is now narrower than 280 points, so its own width of 200 becomes the limit.
    table->setFrame({0, 0, 200, 600});
    EXPECT_LE(l->tableFooterViewWithMessage("x")->frame().size.width, 200);
}

TEST_F(DataSourceBase, ActivationRowWalkAndHeadlessUse) {
    auto l = list();
    // Set before activation, so that activating passes the hint on to the delegate right after
    // "activated".
    l->setRefreshHint(DataSourceRefreshHintAlbums);
    l->activateWithTableView({});
    EXPECT_TRUE(delegate->calls.empty()) << "optional callbacks go only to a delegate that implements them";
    delegate->optional = true;
    l->activateWithTableView({});
    l->deactivate();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"activated", "refreshHint 2", "deactivated"}));

    l->names = {"a", "b", "c"};
    // "a" fails the test, and "b" passes and also asks to stop. The row that stops the walk still
    // counts as a hit, while "c" and "tail", which would pass as well, are not visited.
    auto hits = l->indexPathsOfObjectsPassingTest([](const BrowseObject& o, bool& stop) {
        const auto* s = std::get_if<std::string>(&o);
        if (s && *s == "b") stop = true;
        return s && *s != "a";
    });
    EXPECT_EQ(hits, (std::vector<IndexPath>{{0, 1}})) << "the walk ends after the row that stopped it";
    hits = l->indexPathsOfObjectsPassingTest([](const BrowseObject&, bool&) { return true; });
    // Three names and the one row of the second section.
    EXPECT_EQ(hits.size(), 4u) << "every row of every section";

    // Without table and delegate nothing is called and nothing fails.
    auto headless = BrowseViewControllerDataSource::create<NameList>();
    // Six characters search at once, so the single fetch counted below comes from this call and
    // the reload adds none.
    headless->setSearchString("abcdef");
    headless->reloadTableViewData();
    EXPECT_EQ(headless->fetches, 1);
    EXPECT_NE(headless->debugDescription().find("online"), std::string::npos);
}

}  // namespace
}  // namespace tonaric
