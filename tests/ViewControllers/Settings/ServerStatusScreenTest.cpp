/*
 * Checks how the server status screen turns service answers into table rows, on a virtual clock
 * that the cases move by hand. A case sets the fixture's fields, shows the screen, then fires an
 * observer, flips a record's indexing flag or taps a row, advances the clock and reads the row
 * texts and the reload counter. Two delays shape the waits: a status change reloads after 0.2 s of
 * quiet, and counts are read once a second during a harvest or a scan. Advancing by too little or
 * too much between steps changes what an expectation proves.
 */
#include "ServerScreensFixture.h"

#include "Application/ApplicationServices.h"
#include "Connectivity/ServerStatus.h"
#include "Model/server/ServerScanController.h"
#include "ViewControllers/Settings/ServerStatusViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebPageController.h"
#include "Themes/TNThemeManager.h"
#include "platform/foundation/UserDefaults.h"

using namespace tonaric;
namespace ui = platform::ui;

namespace {

class ServerStatusScreen : public test::ServerScreensFixture {
protected:
    // Can be called again within a case: each call builds a new screen, so choices made at load,
    // such as whether the scan rows exist, are made afresh from the current fields.
    void show() {
        kit.reset();  // one window, on one virtual clock, at a time
        screen = std::make_shared<ServerStatusViewController>(services);
        navigation = std::make_shared<ui::NavigationController>(screen);
        kit = std::make_unique<ui::KitHarness>(navigation);
        kit->driver().settle();
    }
    std::string statusText() { return rowTexts(*screen, "connectionStatus").second; }

    std::shared_ptr<ServerStatusViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<ui::KitHarness> kit;
};

}  // namespace

// The status field stays at Offline throughout, while the observer is handed the new values. The
// row showing "Connecting" and later "Online" therefore proves that the screen uses the value
// passed to it and does not ask serverStatus again.
TEST_F(ServerStatusScreen, TheStatusRowFollowsTheServerWithOneReloadPerBurst) {
    addServer("Home", "http://music.example:4040/", "anna", true);
    status = ServerStatusOffline;
    show();
    EXPECT_EQ(screen->title(), "Home");
    EXPECT_EQ(rowTexts(*screen, "serverList").first, "Home");
    EXPECT_EQ(statusText(), "Offline");
    ASSERT_TRUE(statusObserver) << "the screen follows the status while it shows";
    // The number of reloads during loading is not fixed here, so the later checks count from this
    // base.
    const int before = screen->statusSectionReloads();

    statusObserver(ServerStatusResolving);
    ASSERT_TRUE(kit->driver().advance(0.3));
    EXPECT_EQ(statusText(), "Connecting");
    EXPECT_EQ(screen->statusSectionReloads(), before + 1);

    // A burst: each change inside 0.2 s of the last puts the reload off.
    statusObserver(ServerStatusResolving);
    // Taking the first change of the burst as time 0, its reload is due at 0.2. The second change
    // at 0.1 moves that to 0.3, so nothing has happened at 0.25, and at 0.35 there has been one
    // reload showing the later value. Without the postponement the check at 0.25 would already
    // find a second reload.
    ASSERT_TRUE(kit->driver().advance(0.1));
    statusObserver(ServerStatusOnline);
    ASSERT_TRUE(kit->driver().advance(0.15));
    EXPECT_EQ(screen->statusSectionReloads(), before + 1) << "still inside the burst";
    EXPECT_EQ(statusText(), "Connecting") << "the row shows what the last reload read";
    ASSERT_TRUE(kit->driver().advance(0.1));
    EXPECT_EQ(screen->statusSectionReloads(), before + 2);
    EXPECT_EQ(statusText(), "Online");

    statusObserver(ServerStatusAuthFailure);
    ASSERT_TRUE(kit->driver().advance(0.3));
    EXPECT_EQ(statusText(), "Bad username or password");
}

TEST_F(ServerStatusScreen, DuringAHarvestTheCountsGrowOnceASecondAndTheTimerStopsAfterIt) {
    auto server = addServer("Home", "http://music.example/", "anna", true);
    status = ServerStatusOnline;
    artists = 2;
    albums = 3;
    show();
    EXPECT_EQ(rowTexts(*screen, "artistCount"), (std::pair<std::string, std::string>{"Artist Count", "2"}));
    EXPECT_EQ(rowTexts(*screen, "albumCount"), (std::pair<std::string, std::string>{"Album Count", "3"}));
    EXPECT_FALSE(screen->isRefreshingCounts()) << "nothing is harvested yet";

    // The record's observers run inside the setter, so the timer is already on in the next line
    // without any advance of the clock.
    server->setIndexingValue(true);
    EXPECT_TRUE(screen->isRefreshingCounts());
    // Lets a reload caused by the flag itself pass, so that the base taken next leaves only the
    // ticks to be counted.
    ASSERT_TRUE(kit->driver().advance(0.3));
    const int reloads = screen->statusSectionReloads();
    artists = 10;
    albums = 20;
    ASSERT_TRUE(kit->driver().advance(0.5));
    EXPECT_EQ(rowTexts(*screen, "artistCount").second, "2") << "counts are read on the second";
    // With the harvest starting at 0, the clock stood at 0.8 and now reaches 1.5: the tick at 1.0
    // read the counts and the reload followed 0.2 s later. The advance to 2.5 below covers the
    // tick at 2.0 in the same way, which makes two reloads in all.
    ASSERT_TRUE(kit->driver().advance(0.5 + 0.2));
    EXPECT_EQ(rowTexts(*screen, "artistCount").second, "10");
    EXPECT_EQ(rowTexts(*screen, "albumCount").second, "20");
    artists = 15;
    ASSERT_TRUE(kit->driver().advance(1.0));
    EXPECT_EQ(rowTexts(*screen, "artistCount").second, "15");
    EXPECT_EQ(screen->statusSectionReloads(), reloads + 2) << "one reload per tick";

    server->setIndexingValue(false);
    ASSERT_TRUE(kit->driver().advance(0.3));
    EXPECT_FALSE(screen->isRefreshingCounts()) << "the harvest is over";
    const int after = screen->statusSectionReloads();
    artists = 99;
    // Three seconds would hold three ticks if the timer were still running, and the 99 would then
    // show up in the row.
    ASSERT_TRUE(kit->driver().advance(3.0));
    EXPECT_EQ(screen->statusSectionReloads(), after);
    EXPECT_EQ(rowTexts(*screen, "artistCount").second, "15");

    // Leaving the screen ends its observations and its timer.
    server->setIndexingValue(true);
    EXPECT_TRUE(screen->isRefreshingCounts());
    // The server is still indexing when the other screen covers this one, so the timer can stop
    // only because the screen was left, not because the harvest ended.
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    kit->driver().settle();
    EXPECT_FALSE(screen->isRefreshingCounts());
    EXPECT_FALSE(statusObserver);
}

// A first library load that ends before the count timer's first tick: the end of the harvest
// reads the counts, so the new server does not show 0 artists and 0 albums for good.
TEST_F(ServerStatusScreen, AHarvestShorterThanATickEndsWithTheRealCountsShown) {
    auto server = addServer("Home", "http://music.example/", "anna", true);
    status = ServerStatusOnline;
    show();
    EXPECT_EQ(rowTexts(*screen, "artistCount").second, "0");
    // The second pass starts from 2 and 3 on screen and must reach 4 and 6, so an end of harvest
    // that is read only the first time would fail.
    for (int harvest = 1; harvest <= 2; ++harvest) {
        SCOPED_TRACE(harvest == 1 ? "the first load" : "Reload Media");
        server->setIndexingValue(true);
        // Shorter than the one-second tick, so the timer has not read any counts when the harvest
        // ends.
        ASSERT_TRUE(kit->driver().advance(0.4));
        // Set before the flag drops, because it is the end of the harvest that makes the screen
        // read them.
        artists = 2 * harvest;
        albums = 3 * harvest;
        server->setIndexingValue(false);
        EXPECT_FALSE(screen->isRefreshingCounts());
        ASSERT_TRUE(kit->driver().advance(0.3));
        EXPECT_EQ(rowTexts(*screen, "artistCount").second, std::to_string(2 * harvest));
        EXPECT_EQ(rowTexts(*screen, "albumCount").second, std::to_string(3 * harvest));
    }
}

TEST_F(ServerStatusScreen, ScanRowsShowOnlyForAServerThatReportsItsScan) {
    addServer("Home", "http://music.example/", "anna", true);
    show();
    EXPECT_EQ(calls, (std::vector<std::string>{"updateScanStatus"})) << "the scan status is asked for at load";
    EXPECT_EQ(rowTexts(*screen, "trackCount").first, "<no row>");
    EXPECT_EQ(rowTexts(*screen, "startServerScan").first, "<no row>");

    scanCapable = true;
    scanCount = 120;
    show();
    EXPECT_EQ(rowTexts(*screen, "trackCount"), (std::pair<std::string, std::string>{"Server Scan Count", "120"}));
    auto row = screen->formController()->indexPathForKey("startServerScan");
    ASSERT_TRUE(row);
    // The second show asked for the scan status again at load; clearing leaves just what the tap
    // causes.
    calls.clear();
    // Set before the tap, so that a screen which checks the status in response finds a scan
    // running and keeps its timer on.
    scanStatus = ScanStatusScanning;
    ASSERT_TRUE(kit->driver().tapRow(*screen->tableView(), *row));
    EXPECT_EQ(calls, (std::vector<std::string>{"startServerScan"}));
    EXPECT_TRUE(screen->isRefreshingCounts()) << "the count follows the scan";
    scanCount = 180;
    ASSERT_TRUE(scanObserver);
    scanObserver();
    ASSERT_TRUE(kit->driver().advance(0.3));
    EXPECT_EQ(rowTexts(*screen, "trackCount").second, "180");
    scanStatus = ScanStatusNotScanning;
    // No observer is called this time: the timer's own tick has to notice that the scan has ended
    // and stop itself.
    ASSERT_TRUE(kit->driver().advance(1.0));
    EXPECT_FALSE(screen->isRefreshingCounts()) << "the scan is over";

    ASSERT_TRUE(kit->driver().tapRow(*screen->tableView(), *screen->formController()->indexPathForKey("reloadMedia")));
    EXPECT_EQ(calls.back(), "reloadMedia");
}

TEST_F(ServerStatusScreen, TheWebPageRowOpensTheAddressWithAWebScheme) {
    const std::pair<std::string, std::string> cases[] = {
        {"music.example:4040/", "http://music.example:4040/"},
        {"music.example/", "http://music.example/"},
        {"https://music.example/", "https://music.example/"},
        {"HTTP://music.example/", "HTTP://music.example/"},
    };
    for (const auto& [address, opens] : cases) EXPECT_EQ(ServerStatusViewController::webPageAddress(address), opens) << address;

    addServer("Home", "https://music.example:4443/", "anna", true);
    show();
    EXPECT_EQ(rowTexts(*screen, "serverWebPage").first, "https://music.example:4443/");
    // An ASSERT inside the lambda returns from the lambda alone and the case goes on, so each use
    // is followed by a check that the sheet is really there.
    auto tapWebPage = [&] {
        ASSERT_TRUE(kit->driver().tapRow(*screen->tableView(), *screen->formController()->indexPathForKey("serverWebPage")));
        kit->driver().settle();
    };
    tapWebPage();
    // The in-app browser sheet, on the server's address, offered by the renderer as a link.
    auto sheet = std::dynamic_pointer_cast<ui::WebPageController>(navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->url(), "https://music.example:4443/");
    auto address = kit->driver().find(ui::ViewQuery::id("WebAddress"));
    ASSERT_TRUE(address);
    EXPECT_EQ(static_cast<ui::Label&>(*address).text(), "https://music.example:4443/");
    const auto dump = kit->driver().dumpJson(false);
    const auto page = dump.find(R"("webPage":{)");
    ASSERT_NE(page, std::string::npos);
    // Both searches start at the webPage key. Equal positions mean that the first url after it is
    // the expected address and not a match further on in the dump.
    EXPECT_EQ(dump.find(R"("url":"https://music.example:4443/")", page), dump.find(R"("url":)", page)) << "the sheet's page";
    auto done = kit->driver().tap(ui::ViewQuery::label("Done"));
    ASSERT_TRUE(done) << done.error;
    kit->driver().settle();
    EXPECT_FALSE(navigation->presentedViewController());

    // Themed: the night theme gives a dark sheet.
    auto themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    themes->activateTheme(themes->pureBlackTheme());
    // The old window is released before its screen and navigation controller are replaced; the new
    // screen gets its theme manager through the constructor.
    kit.reset();
    screen = std::make_shared<ServerStatusViewController>(services, themes);
    navigation = std::make_shared<ui::NavigationController>(screen);
    kit = std::make_unique<ui::KitHarness>(navigation);
    kit->driver().settle();
    tapWebPage();
    sheet = std::dynamic_pointer_cast<ui::WebPageController>(navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->view()->effectiveUserInterfaceStyle(), ui::UserInterfaceStyle::Dark);
    EXPECT_EQ(sheet->view()->backgroundColor(), ui::Color::blackColor());
    EXPECT_EQ(static_cast<ui::Label&>(*kit->driver().find(ui::ViewQuery::id("WebAddress"))).textColor(),
              ui::Color::whiteColor());
}

