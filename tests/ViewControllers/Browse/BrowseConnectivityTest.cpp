// The list screen following the app's connectivity: a list already in the app's mode is left
// alone, a list whose search exists only online drops its search (but not an editing or
// options bar), and going offline through the app's own connectivity manager leaves the lists
// that only the server can answer.
#include "BrowseScreenFixture.h"

#include "Application/ServerConnectivityErrorHandler.h"
#include "Connectivity/ServerConnectivityManager.h"
#include "ViewControllers/DataSources/ConnectivityAdaptingDataSource.h"
#include "platform/net/Reachability.h"
#include "platform/net/ScriptedReachability.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TabBarController.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::BrowseScreenFixture;

// The albums, counting how often the screen makes it follow connectivity and fetch.
class ConnectivityCountingList final : public BrowseAudioEntityContainerDataSource {
public:
    // The name is used both for registering the class and as className, so the two cannot drift
    // apart.
    static constexpr const char* kName = "ConnectivityCountingList";
    using BrowseAudioEntityContainerDataSource::BrowseAudioEntityContainerDataSource;
    const char* className() const override { return kName; }
    // Counts the call, then lets the base class do the real work, so the list does change mode and
    // the fetches that follow are genuine ones.
    void reinitForCurrentConnectivity() override {
        ++reinits;
        BrowseAudioEntityContainerDataSource::reinitForCurrentConnectivity();
    }
    bool performFetch(platform::Error* error = nullptr) override {
        ++fetches;
        return BrowseAudioEntityContainerDataSource::performFetch(error);
    }
    // Running totals since the list was made. Opening the screen may already fetch, so a test
    // compares against a count taken after opening.
    int reinits = 0, fetches = 0;
};

// The albums, searchable online; offline a child without search takes their place.
class SearchOnlineOnlyList final : public ConnectivityAdaptingDataSource {
public:
    static constexpr const char* kName = "SearchOnlineOnlyList";
    SearchOnlineOnlyList(AudioEntity::Ptr albums, TableViewRef table, DelegateRef delegate, const MediaFilterState& filter)
        : ConnectivityAdaptingDataSource(std::move(table), std::move(delegate), filter), albums_(std::move(albums)) {
        setInitialDataSourceSubType(DataSourceSubTypeAll);
    }
    const char* className() const override { return kName; }
    // Both children show the same albums and differ in the search flag alone, so any change in the
    // screen's bar comes from search and not from other contents.
    BrowseViewControllerDataSource::Ptr onlineDataSource() override { return child(online_, true); }
    BrowseViewControllerDataSource::Ptr offlineDataSource() override { return child(offline_, false); }

private:
    // Makes the child on first request and keeps it in its slot, so switching back and forth
    // returns the same object. The search flag is set once, at creation. The slot is a reference
    // to online_ or offline_, which is what makes the assignment last.
    BrowseViewControllerDataSource::Ptr child(BrowseViewControllerDataSource::Ptr& slot, bool search) {
        if (!slot) {
            slot = BrowseAudioEntityContainerDataSource::dataSourceForAudioEntity(albums_, tableView(), delegate(),
                                                                                 mediaFilterState());
            slot->setSupportsSearch(search);
        }
        return slot;
    }
    AudioEntity::Ptr albums_;
    BrowseViewControllerDataSource::Ptr online_, offline_;
};

// The albums, searchable only online, without a child of its own: nothing is activated when
// the mode changes, so only the screen's own follow-up can take the search away.
class OfflineSearchlessList final : public BrowseAudioEntityContainerDataSource {
public:
    static constexpr const char* kName = "OfflineSearchlessList";
    using BrowseAudioEntityContainerDataSource::BrowseAudioEntityContainerDataSource;
    const char* className() const override { return kName; }
    // Worked out afresh on every call, so the answer flips as soon as the list's mode does, with
    // no event of its own to announce it.
    bool supportsSearch() const override { return !offlineMode() && BrowseAudioEntityContainerDataSource::supportsSearch(); }
};

// Stands for a list paged from the server.
class ServerOnlyStandInList final : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kName = "ServerOnlyStandInList";
    using BrowseViewControllerDataSource::BrowseViewControllerDataSource;
    const char* className() const override { return kName; }
    // Marks the list as one that cannot be shown offline, which is the property the popping test
    // depends on.
    bool isServerBasedDataSource() const override { return true; }
    // Reports success without loading anything, so the list can sit in a navigation stack without
    // a request to the server.
    bool performFetch(platform::Error*) override { return true; }
};

// Adds four list classes to the registry under their names, so that the tests can open screens on
// them through DataSourceClass::named just as for the app's own lists.
class BrowseConnectivity : public BrowseScreenFixture {
protected:
    void SetUp() override {
        // The base fixture goes first because the factories below capture its application state.
        BrowseScreenFixture::SetUp();
        using Forms = std::map<DataSourceForm, DataSourceClass::Factory>;
        // This class is made from an entity, so a screen using it must be given one. The other
        // three are registered for the table view form and are opened without an entity.
        DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
            ConnectivityCountingList::kName,
            Forms{{DataSourceForm::ForAudioEntity, [](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                       return BrowseViewControllerDataSource::create<ConnectivityCountingList>(a.entity, a.tableView,
                                                                                              a.delegate, a.mediaFilter);
                   }}}));
        // The factories stay in the registry, so they hold the state weakly and do not prolong its
        // life. Should the state be gone when a list is made, the list receives a null album root
        // instead of a dangling one.
        std::weak_ptr<ApplicationState> weak = state;
        DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
            SearchOnlineOnlyList::kName,
            Forms{{DataSourceForm::WithTableView, [weak](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                       auto s = weak.lock();
                       return BrowseViewControllerDataSource::create<SearchOnlineOnlyList>(
                           s ? s->albumsRoot() : nullptr, a.tableView, a.delegate, a.mediaFilter);
                   }}}));
        DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
            OfflineSearchlessList::kName,
            Forms{{DataSourceForm::WithTableView, [weak](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                       auto s = weak.lock();
                       return BrowseViewControllerDataSource::create<OfflineSearchlessList>(
                           s ? s->albumsRoot() : nullptr, a.tableView, a.delegate, a.mediaFilter);
                   }}}));
        // Needs no state, since this list has no albums to show.
        DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
            ServerOnlyStandInList::kName,
            Forms{{DataSourceForm::WithTableView, [](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                       return BrowseViewControllerDataSource::create<ServerOnlyStandInList>(a.tableView, a.delegate,
                                                                                           a.mediaFilter);
                   }}}));
    }
    void TearDown() override {
        // The registry is not part of the fixture, so the names must be taken out again by hand.
        // This happens before the base fixture is torn down, while everything the factories refer
        // to is still there.
        for (const char* name : {ConnectivityCountingList::kName, SearchOnlineOnlyList::kName, OfflineSearchlessList::kName,
                                 ServerOnlyStandInList::kName})
            DataSourceClass::unregisterClass(name);
        BrowseScreenFixture::TearDown();
    }
    // Puts a further screen on top of the current navigation stack. The entity and the list class
    // are set before the push, because the screen needs them by the time it loads. A null entity
    // is for the classes that are made without one.
    std::shared_ptr<BrowseViewController> push(const AudioEntity::Ptr& entity, DataSourceClass::Ptr cls) {
        auto screen = make();
        if (entity) screen->setPresentedEntity(entity);
        screen->setDataSourceClass(std::move(cls));
        navigation->pushViewController(screen, false);
        kit->driver().settle();
        return screen;
    }
    // Describes the right-hand bar items as text so that whole bars can be compared. An item with
    // a custom view gives its accessibility label, and that view has to be a Button; any other
    // item gives the name of its system item.
    static std::vector<std::string> rightItems(BrowseViewController& screen) {
        std::vector<std::string> out;
        for (const auto& i : screen.navigationItem()->rightBarButtonItems())
            out.push_back(i->customView() ? std::dynamic_pointer_cast<ui::Button>(i->customView())->accessibilityLabel()
                                          : std::string(ui::systemBarItemName(i->systemItem())));
        return out;
    }
};

TEST_F(BrowseConnectivity, AListAlreadyInTheAppsModeIsNotFetchedAgain) {
    album("al", 2);
    ASSERT_TRUE(save());
    auto screen = open(state->albumsRoot(), DataSourceClass::named(ConnectivityCountingList::kName));
    auto list = std::dynamic_pointer_cast<ConnectivityCountingList>(screen->dataSource());
    ASSERT_TRUE(list);
    ASSERT_FALSE(list->offlineMode());
    // Baseline for the loop: fetches made while opening the screen are not counted against the
    // steps.
    const int fetchesAtOpen = list->fetches;

    // The two occasions on which the screen compares its list's mode with the app's: when it
    // appears, and when the connectivity message goes away.
    enum class Trigger { Appearance, MessageRemoved };
    struct Step {
        const char* what;
        bool appOffline;
        Trigger trigger;
        // A running total, not a count for the step. It rises to 1 at the first offline step,
        // stays there for the next two, and reaches 2 at the first step back online.
        int reinits;  // so far
    } steps[] = {
        {"online, appearing", false, Trigger::Appearance, 0},
        {"online, message gone", false, Trigger::MessageRemoved, 0},
        {"offline, message gone", true, Trigger::MessageRemoved, 1},
        {"offline, appearing", true, Trigger::Appearance, 1},
        {"offline, message gone again", true, Trigger::MessageRemoved, 1},
        {"online again, appearing", false, Trigger::Appearance, 2},
        {"online, message gone", false, Trigger::MessageRemoved, 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // The app's mode is set before the trigger. Where a step repeats the mode of the one
        // before, the trigger must find the list already in step and do nothing.
        state->connectivityManagerDidSetOfflineMode(s.appOffline);
        if (s.trigger == Trigger::Appearance)
            screen->viewWillAppear(false);
        else
            screen->connectivityMessageRemoved();
        kit->driver().settle();
        EXPECT_EQ(list->offlineMode(), s.appOffline);
        EXPECT_EQ(list->reinits, s.reinits);
        // Ties the two counters together: after five steps there has been one change of mode and
        // so one fetch, after all seven there have been two.
        EXPECT_EQ(list->fetches - fetchesAtOpen, s.reinits) << "a fetch only with each change of mode";
    }
    EXPECT_EQ(screen->dataSource(), list) << "the same list throughout";
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

TEST_F(BrowseConnectivity, AListThatLosesItsSearchOfflineLeavesSearchModeButKeepsAnEditingOrOptionsBar) {
    album("al", 2);
    ASSERT_TRUE(save());
    const std::string search = ui::systemBarItemName(ui::SystemBarItem::Search);
    const std::string done = ui::systemBarItemName(ui::SystemBarItem::Done);
    // What the bar is doing when the connection goes. The first two depend on search; editing and
    // options do not and must survive.
    enum class Start { Searching, SearchButton, Editing, Options };
    struct Case {
        const char* what;
        Start start;
        // The expected bar mode after going offline and again after coming back. A search in
        // progress returns as the plain search button, not as search mode.
        std::uint64_t modeOffline, modeOnlineAgain;
    } cases[] = {
        {"searching", Start::Searching, BrowseBarButtonModeNothing, BrowseBarButtonModeSearch},
        {"search button", Start::SearchButton, BrowseBarButtonModeNothing, BrowseBarButtonModeSearch},
        {"editing", Start::Editing, BrowseBarButtonModeDone, BrowseBarButtonModeDone},
        {"options", Start::Options, BrowseBarButtonModeOptions, BrowseBarButtonModeOptions},
    };
    // A list that switches to a child without search, and one that drops its search itself.
    for (const char* cls : {SearchOnlineOnlyList::kName, OfflineSearchlessList::kName}) {
        // Four starting points for each of the two lists, eight runs in all, each with its own
        // screen.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(cls) + ", " + c.what);
            // Puts the app online before the screen opens, so the list starts with its search
            // available.
            state->connectivityManagerDidSetOfflineMode(false);
            // No entity is passed: the registered factory supplies the albums itself.
            auto screen = open(nullptr, DataSourceClass::named(cls));
            auto list = screen->dataSource();
            ASSERT_TRUE(list);
            ASSERT_STREQ(list->className(), cls);
            // The common starting point. Without these checks, a list that never had a search
            // would pass the offline half for the wrong reason.
            ASSERT_TRUE(list->supportsSearch());
            ASSERT_EQ(screen->browseBarButtonMode(), BrowseBarButtonModeSearch);
            ASSERT_EQ(rightItems(*screen), std::vector<std::string>{search});
            switch (c.start) {
                case Start::Searching:
                    screen->enterSearchMode();
                    // Gives the search bar time to come in, so that it is really on the screen
                    // before text is typed.
                    ASSERT_TRUE(kit->driver().advance(1));
                    ASSERT_TRUE(screen->searchBar() && screen->searchBar()->superview());
                    // Typing makes this a search in progress and not merely an open, empty search
                    // bar.
                    screen->textDidChange(*screen->searchBar(), "Alb");
                    break;
                case Start::SearchButton: break;
                // For this test, editing and options are no more than the bar mode being set; no
                // rows are touched.
                case Start::Editing: screen->setBrowseBarButtonMode(BrowseBarButtonModeDone); break;
                case Start::Options: screen->setBrowseBarButtonMode(BrowseBarButtonModeOptions); break;
            }
            // Setting the mode alone need not redraw the bar, so it is brought up to date before
            // its items are recorded for comparison.
            screen->updateNavBarButtonUI();
            const auto barBefore = rightItems(*screen);
            // Keeps hold of the search bar, because the screen is expected to let go of its own.
            // The check below can then ask whether the bar has left the view tree. It is null when
            // no search was entered.
            auto bar = screen->searchBar();

            state->connectivityManagerDidSetOfflineMode(true);
            // The removal of the message is what makes the screen follow the new mode. The second
            // of kit time afterwards lets any search bar animation finish before the bar is
            // examined.
            screen->connectivityMessageRemoved();
            ASSERT_TRUE(kit->driver().advance(1));
            EXPECT_TRUE(list->offlineMode());
            EXPECT_FALSE(list->supportsSearch()) << "no search offline";
            EXPECT_EQ(screen->browseBarButtonMode(), c.modeOffline);
            // Nothing is expected exactly for the two search starts, so this separates the bars
            // that must be emptied from those that must be left alone.
            if (c.modeOffline == BrowseBarButtonModeNothing) {
                EXPECT_TRUE(rightItems(*screen).empty()) << "no search button";
                EXPECT_FALSE(screen->searchBar()) << "out of search mode";
                if (bar) { EXPECT_FALSE(bar->superview()) << "the search bar has gone from the screen"; }
            } else {
                EXPECT_EQ(rightItems(*screen), barBefore) << "the bar stays as it was";
                // For editing the recorded bar is also checked for its content, so that two
                // equally empty bars cannot pass as unchanged.
                if (c.start == Start::Editing) { EXPECT_EQ(barBefore, std::vector<std::string>{done}); }
            }

            // The return trip uses the same list object and the same trigger, so it shows that
            // losing the search was not permanent.
            state->connectivityManagerDidSetOfflineMode(false);
            screen->connectivityMessageRemoved();
            ASSERT_TRUE(kit->driver().advance(1));
            EXPECT_FALSE(list->offlineMode());
            EXPECT_EQ(screen->browseBarButtonMode(), c.modeOnlineAgain);
            if (c.modeOnlineAgain == BrowseBarButtonModeSearch) {
                EXPECT_EQ(rightItems(*screen), std::vector<std::string>{search}) << "the search button is back";
                EXPECT_FALSE(screen->searchBar()) << "without entering search mode by itself";
            } else {
                // Editing and options have now been through both changes of mode and still show
                // the bar recorded at the start.
                EXPECT_EQ(rightItems(*screen), barBefore);
            }
        }
    }
}

TEST_F(BrowseConnectivity, GoingOfflineThroughTheConnectivityManagerLeavesTheServerOnlyLists) {
    // The app's own connectivity manager on a Wi-Fi network that reaches the server.
    auto script = std::make_shared<platform::net::ScriptedReachability>();
    // The network status is scripted, so the result does not depend on the machine's own network.
    // The server itself still has to answer before it counts as online.
    script->setStatus("127.0.0.1", platform::net::NetworkStatus::ReachableViaWiFi);
    // The connectivity manager already in place is dropped before the server-based one is
    // installed.
    state->services().connectivityManager.reset();
    state->useServerConnectivityManager(std::make_shared<platform::net::Reachability>(script));
    // Tells the manager which server to probe; the wait below depends on it.
    state->connectivityManager()->setMediaProvider(server);
    ASSERT_TRUE(pump([&] {
        // The manager is fetched on each round and checked for null, so the wait can start before
        // it is available.
        auto manager = state->serverConnectivityManager();
        return manager && manager->serverStatus() == ServerStatusOnline;
    })) << "the server answers its probe";
    ASSERT_FALSE(state->offlineMode());

    auto a = album("al", 2);
    ASSERT_TRUE(save());
    // The start screen presents the tabs; the tab's stack is [albums, a server list, an album].
    auto root = make();
    root->setPresentedEntity(state->albumsRoot());
    root->setDataSourceClass(containerClass());
    // Replaces the fixture's navigation controller. push() works on that member, so the screens
    // pushed below land in the tab's stack.
    navigation = std::make_shared<ui::NavigationController>(root);
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({navigation});
    auto start = std::make_shared<ui::ViewController>();
    // The start screen has to be the window's root before it can present the tabs.
    kit->window().setRootViewController(start);
    ASSERT_FALSE(start->present(tabs, false));
    kit->driver().settle();
    auto serverList = push(nullptr, DataSourceClass::named(ServerOnlyStandInList::kName));
    // Confirms that the middle screen really is one that offline mode cannot keep; otherwise the
    // popping below would prove nothing.
    ASSERT_TRUE(serverList->dataSource() && serverList->dataSource()->isServerBasedDataSource());
    auto albumList = push(a, containerClass());
    ASSERT_EQ(navigation->viewControllers().size(), 3u);
    // The lookup must go from the start screen through the presented tabs and the selected stack
    // to the screen on top.
    ASSERT_EQ(ServerConnectivityErrorHandler::getTopmostViewController(), albumList);

    // Unlike the tests above, nothing here calls a method on a screen: the change has to reach the
    // lists through the manager.
    state->setForcedOfflineMode(true);  // as the offline switch and the settings link do
    ASSERT_TRUE(kit->driver().advance(1));
    EXPECT_TRUE(state->offlineMode());
    // The stack goes from three screens to one. The server list at index 1 has to go, and the
    // album above it goes too, although an album list alone could work offline. The albums at
    // index 0 are left.
    ASSERT_EQ(navigation->viewControllers().size(), 1u) << "popped below the server list";
    EXPECT_EQ(navigation->topViewController(), root);
    EXPECT_TRUE(root->dataSource()->offlineMode()) << "the list shown follows the app's mode";

    // Back online nothing is pushed back or popped further.
    state->setForcedOfflineMode(false);
    // Lifting the forced mode does not count as being online yet; the status has to become online
    // again first, so the test waits for it before looking at the stack.
    ASSERT_TRUE(pump([&] { return state->serverConnectivityManager()->serverStatus() == ServerStatusOnline; }));
    ASSERT_TRUE(kit->driver().advance(1));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
}

}  // namespace
}  // namespace tonaric
