// Home over the real application state: its sections, with the app's rows that lead somewhere
// only, the rating lines, the
// server cell's three states and its spinner, and the offline switch kept in step with the
// forced offline mode wherever that changes.
#include "MainScreensFixture.h"

#include "AppStore/AppStoreInfo.h"
#include "AppStore/TipsAndTricksManager.h"
#include "Application/AppInformation.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Application.h"
#include "platform/ui/WebPageController.h"

#include "Model/objects/MediaProviderAddress.h"
#include "ViewControllers/Main/HomeCells.h"
#include "ViewControllers/Main/HomeMenuCell.h"
#include "ViewControllers/Main/HomeViewController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ValueControls.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::MainScreensFixture;

// Drives Home through the running app and reads the result from its table, tabs and cells. home()
// launches the app on first use, so a test that needs other defaults or services sets them before
// calling it. Section 0 holds the server and the offline switch, 1 the downloads, 2 the settings
// and 3 the app's own rows, whose number depends on what they can open. The later tests change the
// shared state and look at the cells, or tap a cell and look at the state. The rating texts are
// checked without a screen.
class HomeScreen : public MainScreensFixture {
protected:
    // Launches only when there are no tabs yet, then shows Home and lets a second pass for it to
    // appear. The result is null if the last tab's first screen is not Home.
    std::shared_ptr<HomeViewController> home() {
        if (!tabs) launch();
        tabs->showHome();
        EXPECT_TRUE(kit->driver().advance(1));
        return std::dynamic_pointer_cast<HomeViewController>(tabStack(tabs->viewControllers().size() - 1)->viewControllers().front());
    }
    // Null when the row has no cell or one of another type, so a test that goes on using the cell
    // asserts it first.
    template <class Cell>
    std::shared_ptr<Cell> cell(HomeViewController& screen, int section, int row) {
        return std::dynamic_pointer_cast<Cell>(screen.tableView()->cellForRow({section, row}));
    }
    std::vector<std::string> aboutTitles(HomeViewController& screen) {
        std::vector<std::string> titles;
        for (int row = 0; row < screen.tableView()->numberOfRows(3); ++row) titles.push_back(cell<HomeMenuCell>(screen, 3, row)->text());
        return titles;
    }
};

TEST_F(HomeScreen, FourSectionsAndOnlyRowsThatLeadSomewhere) {
    // No tips page, no store page and no payments (a build's defaults): of the app's rows
    // only the feedback and the credits lead anywhere.
    auto screen = home();
    auto table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), 4);
    EXPECT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(table->numberOfRows(1), 1);
    EXPECT_EQ(table->numberOfRows(2), 1);
    // These are item numbers, not row numbers: item 3, the feedback, sits in row 0 here. With the
    // tips and the rating shown, items 0 and 1 come before it and it moves to row 2.
    EXPECT_EQ(screen->aboutItems(), (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(aboutTitles(*screen), (std::vector<std::string>{"Feedback", "Credits"}));
    EXPECT_EQ(cell<HomeMenuCell>(*screen, 1, 0)->text(), "Downloads");
    EXPECT_EQ(cell<HomeMenuCell>(*screen, 2, 0)->text(), "Settings");
    EXPECT_EQ(table->rectForRow({3, 1}).size.height, 56);
    EXPECT_TRUE(tabs->miniPlayerHidden()) << "no mini player over Home";
}

TEST_F(HomeScreen, TheTipsAndTheRatingShowWhereTheyHaveAPageToOpen) {
    // A tips page in the settings, and a cached store record whose page is on the store host
    // this build may open.
    defaults->set(TipsAndTricksManager::kPageUrlKey, std::string("https://tips.example/tonaric"));
    defaults->set(AppStoreInfo::kFetchDateKey, platform::Date::now());
    defaults->set(AppStoreInfo::kInfoKey,
                  platform::parseJson(R"({"resultCount":1,"results":[{"trackViewUrl":"https://store.example/app/42",)"
                                      R"("userRatingCountForCurrentVersion":3}]})"));
    // The screen's store information is read from the defaults filled above. The replacement has
    // to be in place before home() launches the app.
    state->services().controllers.appStoreInfo = [this] {
        return AppStoreInfo::newWithAppId("42", defaults, AppStoreLookupService{});
    };
    // The host goes into the standard defaults, which are shared beyond this test. The destructor
    // takes it out again even when an ASSERT leaves the test early, so the other tests keep a Home
    // without a rating row.
    struct StoreHost {
        StoreHost() { platform::UserDefaults::standard()->set(HomeViewController::kStorePageHostKey, std::string("store.example")); }
        ~StoreHost() { platform::UserDefaults::standard()->remove(HomeViewController::kStorePageHostKey); }
    } host;
    auto screen = home();
    EXPECT_EQ(screen->aboutItems(), (std::vector<std::uint64_t>{0, 1, 3, 4}));
    EXPECT_EQ(aboutTitles(*screen), (std::vector<std::string>{"Tips and Tricks", "Please Rate Tonaric", "Feedback", "Credits"}));
    EXPECT_EQ(cell<HomeMenuCell>(*screen, 3, 1)->subTitle(), "Only 3 people have rated v" + AppShortVersionString().value_or(""));

    // Each leads where it says: the tips page in the sheet, the store page to the system.
    const auto opened = ui::Application::shared().openedURLs().size();
    // The store page goes first because it leaves Home as it is, while the tips page opens as a
    // sheet over the tabs.
    ASSERT_TRUE(kit->driver().tapRow(*screen->tableView(), {3, 1}));
    // Compared with the count taken before the tap, since the application object is shared and may
    // hold addresses opened earlier.
    ASSERT_EQ(ui::Application::shared().openedURLs().size(), opened + 1);
    EXPECT_EQ(ui::Application::shared().openedURLs().back(), "https://store.example/app/42");
    ASSERT_TRUE(kit->driver().tapRow(*screen->tableView(), {3, 0}));
    ASSERT_TRUE(kit->driver().advance(1));
    auto page = std::dynamic_pointer_cast<ui::WebPageController>(tabs->presentedViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->url(), "https://tips.example/tonaric");
}

TEST(HomeRatingLine, CountsOfTheCurrentVersion) {
    // Wraps a count in the shape of a store answer: one result inside a results list.
    auto record = [](double count) {
        platform::Dictionary result;
        result.set("userRatingCountForCurrentVersion", count);
        platform::Dictionary answer;
        answer.set("resultCount", std::int64_t{1});
        answer.set("results", platform::Value(platform::Array{platform::Value(std::move(result))}));
        return platform::Value(std::move(answer));
    };
    // No record gives an empty line, which is not the same as a record with a count of 0; that one
    // invites the first rating.
    EXPECT_EQ(HomeViewController::ratingLine(platform::Value::null(), "2.1"), "");
    EXPECT_EQ(HomeViewController::ratingLine(record(0), "2.1"), "Be the first to rate Tonaric");
    EXPECT_EQ(HomeViewController::ratingLine(record(1), "2.1"), "Only 1 person have rated v2.1");
    EXPECT_EQ(HomeViewController::ratingLine(record(19), "2.1"), "Only 19 people have rated v2.1");
    // The word "Only" is dropped from 20 on: 19 still has it.
    EXPECT_EQ(HomeViewController::ratingLine(record(20), "2.1"), "20 people have rated v2.1");
}

TEST_F(HomeScreen, TheServerCellSaysOfflineTheReachableAddressesOrNotReachable) {
    auto screen = home();
    // The local name hides the fixture's server, which is why the model object is reached through
    // this-> below.
    auto server = cell<HomeCurrentServerTableViewCell>(*screen, 0, 0);
    ASSERT_TRUE(server);
    auto text = [&server] { return server->serverLabel()->text(); };
    EXPECT_NE(text().find("Home"), std::string::npos) << text();
    EXPECT_NE(text().find("Not reachable"), std::string::npos) << text();
    auto addresses = this->server->addresses();
    ASSERT_FALSE(addresses.empty());
    addresses.front()->setReachableValue(true);
    // The test asks for the redraw itself after marking the address reachable.
    server->updateViews();
    EXPECT_NE(text().find(addresses.front()->address()), std::string::npos) << text();
    // Here no redraw is asked for: the cell has to follow the offline mode by itself, in both
    // directions.
    state->connectivityManagerDidSetOfflineMode(true);
    EXPECT_NE(text().find("Offline"), std::string::npos) << text();
    state->connectivityManagerDidSetOfflineMode(false);
    EXPECT_EQ(text().find("Offline"), std::string::npos) << text();
}

TEST_F(HomeScreen, TheSpinnerRunsExactlyWhileTheServerIndexes) {
    auto screen = home();
    auto server = cell<HomeCurrentServerTableViewCell>(*screen, 0, 0);
    ASSERT_TRUE(server);
    EXPECT_FALSE(server->spinner()->isAnimating());
    this->server->setIndexingValue(true);
    // The spinner is given a moment of driver time to follow the model; nothing tells the cell
    // directly.
    ASSERT_TRUE(kit->driver().advance(0.2));
    EXPECT_TRUE(server->spinner()->isAnimating());
    this->server->setIndexingValue(false);
    ASSERT_TRUE(kit->driver().advance(0.2));
    EXPECT_FALSE(server->spinner()->isAnimating());
}

TEST_F(HomeScreen, TheOfflineSwitchAndTheForcedOfflineModeStayInStep) {
    auto screen = home();
    auto offline = cell<HomeOfflineModeMenuCell>(*screen, 0, 1);
    ASSERT_TRUE(offline);
    EXPECT_FALSE(offline->tnOfflineModeSwitch()->isOn());
    // No time passes between this call and the checks, so the switch and the tab icon must already
    // have changed when it returns.
    state->setForcedOfflineMode(true);  // as a deep link does
    EXPECT_TRUE(offline->tnOfflineModeSwitch()->isOn());
    EXPECT_EQ(tabs->tonaricTabIconName(), "tonaric-tabbar-offline");
    // The other direction: the tap turns the switch off, and that must clear the forced mode and
    // bring the online icon back.
    ASSERT_TRUE(kit->driver().tap(offline->tnOfflineModeSwitch()));
    EXPECT_FALSE(state->forcedOfflineMode());
    EXPECT_EQ(tabs->tonaricTabIconName(), "tonaric-tabbar-online");
}

TEST_F(HomeScreen, TheServerRowOpensTheStatusScreen) {
    auto screen = home();
    ASSERT_TRUE(kit->driver().tapRow(*screen->tableView(), {0, 0}));
    ASSERT_TRUE(kit->driver().advance(1));
    auto stack = tabStack(tabs->viewControllers().size() - 1)->viewControllers();
    // The status screen is pushed on Home's own stack, so there are two screens with the new one
    // at the back.
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_TRUE(stack.back()->isKindOfClass("ServerStatusViewController"));
}

}  // namespace
}  // namespace tonaric
