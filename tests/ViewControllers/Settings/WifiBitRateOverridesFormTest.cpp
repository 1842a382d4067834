// The Wi-Fi bit-rate exceptions over a scripted connected network and the location
// permission's stand-in: the permission row alone until the permission is granted, the rows
// made again 0.3 s after it changes, limits stored and removed through the option lists, and
// nothing of a network's BSSID in the log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Logging/Log.h"
#include "Themes/BuiltInThemes.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/Settings/SettingsFormViewController.h"
#include "ViewControllers/Settings/WifiBitRateOverridesForm.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationPermission.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
namespace forms = platform::ui::forms;
using platform::location::AuthorizationStatus;
using platform::location::LocationPermission;

// Both addresses start with AA:BB:CC, so the search of the log for that one prefix covers them
// together.
constexpr const char* kHome = "AA:BB:CC:00:00:01";
constexpr const char* kCafe = "AA:BB:CC:00:00:02";

// `connected` is public so that a case can change or clear the network before it shows the form.
class ScriptedWifi final : public ConnectedWifiSource {
public:
    std::optional<ConnectedWifi> connectedWifi() override { return connected; }
    std::optional<std::string> wirelessInterfaceName() override { return std::string("wlan0"); }
    std::optional<ConnectedWifi> connected = ConnectedWifi{"wlan0", "Home", kHome};
};

// Puts the form over an in-memory network database holding one saved network, "Cafe" at 192 kbps,
// with "Home" connected but not saved. Cases call show(), pick rows by key or title, and move the
// driver's clock by hand to reach the delayed rebuild. The location permission is one shared
// object, so its storage is replaced for each case and detached afterwards.
class WifiExceptions : public ::testing::Test {
protected:
    void SetUp() override {
        // Fresh storage for each case, so that an answer given in one does not decide what the
        // next one shows.
        permission.setDefaults(platform::UserDefaults::inMemory());
        // The theme manager is shared as well; a theme is activated only when no earlier test has
        // left one.
        if (!TNThemeManager::shared()->activeTheme()) TNThemeManager::shared()->activateTheme(std::make_shared<TNDefaultTheme>());
        db = std::make_shared<WifiNetworkDatabase>(platform::UserDefaults::inMemory(), wifi);
        db->addNetwork(WifiNetworkInfo::newWithSsid("Cafe", kCafe, 192));
    }
    void TearDown() override {
        // The harness goes before the permission's storage is taken away, so no screen is being
        // driven when that happens.
        kit.reset();
        permission.setDefaults(nullptr);
    }

    void show() {
        form = WifiBitRateOverridesForm::make(db);
        screen = std::make_shared<SettingsFormViewController>();
        screen->setForm(form);
        navigation = std::make_shared<ui::NavigationController>(screen);
        kit = std::make_unique<ui::KitHarness>(navigation);
        kit->driver().settle();
    }
    forms::FormViewController& top() { return static_cast<forms::FormViewController&>(*navigation->topViewController()); }
    // Section headers with the keys of their rows, as the screen lists them.
    std::vector<std::pair<std::string, std::vector<std::string>>> layout() {
        std::vector<std::pair<std::string, std::vector<std::string>>> out;
        // Reads `screen`, not top(), so the form's own sections are listed even while an option
        // list is pushed over it.
        for (const auto& s : screen->formController()->sections()) {
            std::vector<std::string> keys;
            for (const auto& f : s.fields) keys.push_back(f.key());
            out.emplace_back(s.header.value_or(""), keys);
        }
        return out;
    }
    // The cell of the `nth` row with that key or title on the top screen.
    std::shared_ptr<forms::FormBaseCell> cell(const std::string& keyOrTitle, int nth = 0) {
        const auto& sections = top().formController()->sections();
        for (int s = 0; s < static_cast<int>(sections.size()); ++s)
            for (int r = 0; r < static_cast<int>(sections[s].fields.size()); ++r) {
                const auto& f = sections[s].fields[r];
                // The count goes down only on a match, because && skips `nth--` otherwise. With
                // `nth` 1 the first match is passed over and the second returned, which is needed
                // once the current network also has a saved row under the same BSSID.
                if ((f.key() == keyOrTitle || f.title() == keyOrTitle) && nth-- == 0) {
                    top().tableView()->scrollToRow({s, r}, ui::TableScrollPosition::None, false);
                    top().tableView()->layoutIfNeeded();
                    return std::dynamic_pointer_cast<forms::FormBaseCell>(top().tableView()->cellForRow({s, r}));
                }
            }
        return nullptr;
    }
    ::testing::AssertionResult tap(const std::string& keyOrTitle, int nth = 0) {
        auto c = cell(keyOrTitle, nth);
        // The path is taken from the cell and not looked up by key, since two rows can share a key
        // and a lookup could hit the wrong one.
        auto ip = c ? top().tableView()->indexPathForCell(*c) : std::nullopt;
        if (!ip) return ::testing::AssertionFailure() << "no row " << keyOrTitle;
        auto status = kit->driver().tapRow(*top().tableView(), *ip);
        kit->driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << status.error;
        return ::testing::AssertionSuccess();
    }
    // Picks a limit on a network row's option list and comes back.
    ::testing::AssertionResult choose(const std::string& bssid, const std::string& option, int nth = 0) {
        if (auto r = tap(bssid, nth); !r) return r;
        // top() is now the pushed option list, so this tap finds the option by its title there.
        if (auto r = tap(option); !r) return r;
        // Goes back to the form whether or not the list closed itself after the choice.
        navigation->popToRootViewController(false);
        kit->driver().settle();
        return ::testing::AssertionSuccess();
    }
    std::string title(const std::string& key, int nth = 0) {
        auto c = cell(key, nth);
        return c ? c->textLabel()->text() : "<none>";
    }
    std::string detail(const std::string& key, int nth = 0) {
        auto c = cell(key, nth);
        return c && c->detailTextLabel() ? c->detailTextLabel()->text() : "<none>";
    }
    std::shared_ptr<ui::AlertController> alert() {
        // Null when nothing is presented or when it is something other than an alert.
        return std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
    }
    // The rows are made again 0.3 s after the answer, not before.
    void expectRebuiltAfterTheDelay(std::size_t sectionsBefore, std::size_t sectionsAfter) {
        // 0.25 s lies before the 0.3 s mark, and the further 0.1 s makes 0.35 s, just past it.
        // When both counts are equal the check shows only that the number of sections stays the
        // same.
        ASSERT_TRUE(kit->driver().advance(0.25));
        EXPECT_EQ(screen->formController()->sections().size(), sectionsBefore) << "too early";
        ASSERT_TRUE(kit->driver().advance(0.1));
        EXPECT_EQ(screen->formController()->sections().size(), sectionsAfter);
    }

    // A reference to the shared object, not a copy, hence the clean-up in TearDown().
    LocationPermission& permission = LocationPermission::shared();
    std::shared_ptr<ScriptedWifi> wifi = std::make_shared<ScriptedWifi>();
    std::shared_ptr<WifiNetworkDatabase> db;
    std::shared_ptr<WifiBitRateOverridesForm> form;
    std::shared_ptr<SettingsFormViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<ui::KitHarness> kit;
};

using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;

TEST_F(WifiExceptions, AllowingShowsTheCurrentNetworkWhoseLimitsAreStoredAndRemoved) {
    const auto logs = std::filesystem::path(std::getenv("TONARIC_HOME") ? std::getenv("TONARIC_HOME") : "/tmp") / "WifiExceptionLogs";
    // Text left by an earlier run would otherwise be part of the search at the end.
    std::filesystem::remove_all(logs);
    LogSettings settings;
    settings.folder = logs;
    // Logging starts before the form is made, so lines from its construction are searched too.
    zzInitLogging(settings);

    show();
    // "Cafe" is already saved, yet it stays hidden until the permission is granted.
    EXPECT_EQ(layout(), (Layout{{"Location Permissions", {"authorizationStatus"}}}));
    EXPECT_EQ(title("authorizationStatus"), "Grant permission");
    EXPECT_EQ(detail("authorizationStatus"), "");
    // rfind() with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(screen->formController()->sections()[0].footer.value_or("").rfind("WiFi bitrate exceptions requires", 0), 0u);

    ASSERT_TRUE(tap("authorizationStatus"));
    auto question = alert();
    ASSERT_TRUE(question);
    ASSERT_EQ(question->actions().size(), 2u);
    EXPECT_EQ(question->actions()[0].title, "Don't Allow");
    EXPECT_EQ(question->actions()[1].title, "Allow");
    ASSERT_TRUE(kit->driver().answerAlert("Allow"));
    EXPECT_EQ(permission.status(), AuthorizationStatus::AuthorizedWhenInUse);
    // From the permission section alone to three: permission, current network and saved networks.
    expectRebuiltAfterTheDelay(1, 3);
    EXPECT_EQ(layout(), (Layout{{"Location Permissions", {"authorizationStatus"}}, {"Current network", {kHome}}, {"Saved networks", {kCafe}}}));
    EXPECT_EQ(title("authorizationStatus"), "Change/revoke permissions");
    EXPECT_EQ(detail("authorizationStatus"), "When in use");
    EXPECT_EQ(title(kHome), "Home");
    EXPECT_EQ(detail(kHome), "Use default") << "a network without a record of its own";
    EXPECT_EQ(detail(kCafe), "192 kbps");
    // The row for "Home" comes from the connected network, so no record may exist until a limit is
    // chosen.
    EXPECT_FALSE(db->networkWithBSSID(kHome)) << "showing the current network stores nothing";

    // A limit for the current network makes it a saved one at the next rebuild.
    ASSERT_TRUE(tap(kHome));
    std::vector<std::string> offered;
    for (const auto& f : top().formController()->sections().at(0).fields) offered.push_back(f.title());
    EXPECT_EQ(offered, (std::vector<std::string>{"64 kbps", "96 kbps", "128 kbps", "160 kbps", "192 kbps", "256 kbps", "320 kbps",
                                                 "No limit", "Use default"}));
    // Leaves the list without a choice; the next step opens it again through choose().
    navigation->popToRootViewController(false);
    ASSERT_TRUE(choose(kHome, "256 kbps"));
    ASSERT_TRUE(db->networkWithBSSID(kHome));
    EXPECT_EQ(db->networkWithBSSID(kHome)->bitRateLimit, 256u);
    // The record takes the name from the connected network, as the option list supplies only a
    // limit.
    EXPECT_EQ(db->networkWithBSSID(kHome)->ssid, "Home");
    EXPECT_EQ(detail(kHome), "256 kbps");
    // Setting the same form again makes the rows anew, so the sections follow what the database
    // holds now.
    screen->setForm(form);
    EXPECT_EQ(layout(), (Layout{{"Location Permissions", {"authorizationStatus"}}, {"Current network", {kHome}}, {"Saved networks", {kCafe, kHome}}}));

    ASSERT_TRUE(choose(kCafe, "No limit"));
    // "No limit" is a stored 0 and the record stays, unlike "Use default", which removes it.
    EXPECT_EQ(db->networkWithBSSID(kCafe)->bitRateLimit, 0u);
    EXPECT_EQ(detail(kCafe), "No limit");

    // "Use default" on the saved row removes the record; the network stays the current one.
    ASSERT_TRUE(choose(kHome, "Use default", 1));
    EXPECT_FALSE(db->networkWithBSSID(kHome));
    screen->setForm(form);
    EXPECT_EQ(layout(), (Layout{{"Location Permissions", {"authorizationStatus"}}, {"Current network", {kHome}}, {"Saved networks", {kCafe}}}));
    EXPECT_EQ(detail(kHome), "Use default");

    // Lines still buffered would be missing from the files read next.
    zzFlushLog();
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(logs)) {
        std::ifstream in(f.path());
        std::stringstream text;
        text << in.rdbuf();
        log += text.str();
    }
    zzShutdownLogging();
    // Proves that the change was logged at all and by network name; against an empty log the check
    // below would pass for nothing.
    EXPECT_NE(log.find("Home => 256 kbps"), std::string::npos) << log;
    EXPECT_EQ(log.find("AA:BB:CC"), std::string::npos) << "a BSSID reached the log:\n" << log;
}

TEST_F(WifiExceptions, DenyingLeavesThePermissionRowAloneAndTheSettingsPageOffersTheChoiceAgain) {
    // Cleared before the form is shown, so there is no current network to list at any point in
    // this case.
    wifi->connected.reset();
    show();
    ASSERT_TRUE(tap("authorizationStatus"));
    ASSERT_TRUE(kit->driver().answerAlert("Don't Allow"));
    // One section before and after: a refusal changes only the texts of the permission row.
    expectRebuiltAfterTheDelay(1, 1);
    EXPECT_EQ(title("authorizationStatus"), "Change/revoke permissions");
    EXPECT_EQ(detail("authorizationStatus"), "Denied");

    // Once answered, the row leads to the app's settings page, which shows the answer.
    ASSERT_TRUE(tap("authorizationStatus"));
    const auto& opened = ui::Application::shared().openedURLs();
    // A fatal check, because back() below needs at least one entry.
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), ui::Application::kOpenSettingsUrl);
    auto page = alert();
    ASSERT_TRUE(page);
    EXPECT_NE(page->message().value_or("").find("Never"), std::string::npos) << page->message().value_or("");
    ASSERT_TRUE(kit->driver().answerAlert("Allow"));
    // No Wi-Fi: the saved networks without a current one.
    expectRebuiltAfterTheDelay(1, 2);
    EXPECT_EQ(layout(), (Layout{{"Location Permissions", {"authorizationStatus"}}, {"Saved networks", {kCafe}}}));

    // A BSSID that is neither saved nor the current network's reads "No limit" and takes nothing.
    EXPECT_EQ(form->valueForUndefinedKey("11:22:33:44:55:66"), platform::Value::fromUnsigned(0));
    form->setValueForUndefinedKey("11:22:33:44:55:66", platform::Value::fromUnsigned(128));
    // Still "Cafe" alone: there is no network name to store for the unknown BSSID, so the 128 is
    // dropped.
    EXPECT_EQ(db->allNetworks().size(), 1u);

    // The restricted and always-granted answers read as the system gives them.
    const std::pair<AuthorizationStatus, const char*> texts[] = {{AuthorizationStatus::Restricted, "Restricted"},
                                                                 {AuthorizationStatus::AuthorizedAlways, "Always"}};
    for (const auto& [status, text] : texts) {
        // Set directly, without an alert; the rows still follow after the same delay, so the clock
        // moves 0.3 s for each status.
        permission.setStatus(status);
        ASSERT_TRUE(kit->driver().advance(0.3));
        EXPECT_EQ(detail("authorizationStatus"), text);
        EXPECT_EQ(title("authorizationStatus"), "Change/revoke permissions");
    }
}

}  // namespace
}  // namespace tonaric
