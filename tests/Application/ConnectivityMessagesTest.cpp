// The messages about the selected server's connection, on a kit window with stand-in screens
// (a start screen presenting a tab bar controller whose tab is a navigation controller), the
// virtual clock, and the driver answering the sheets.

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>

#include <memory>
#include <string>
#include <vector>

#include "Application/NullServices.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "platform/store/ManagedObjectContext.h"
#include "Application/ServerConnectivityErrorHandler.h"
#include "Connectivity/ServerConnectivityManager.h"
#include "platform/foundation/Value.h"
#include "platform/net/Reachability.h"
#include "platform/net/ScriptedReachability.h"
#include "platform/net/UrlError.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

// A screen that shows server data and reloads when a message has gone.
class ReloadingScreen : public ui::ViewController, public ServerConnectivityErrorHandlerPlugin {
public:
    TONARIC_UI_CLASS("ReloadingScreen", ui::ViewController)
    int reloads = 0;
    void connectivityMessageRemoved() override { ++reloads; }
    // Interfaces are looked up by name and handed over as a bare pointer. The cast to the plugin
    // type must come before the conversion to void*: with two base classes the plugin part can lie
    // at another address than the object, and a caller casting back would otherwise get a wrong
    // pointer. Other names go to the base class.
    void* adoptedInterface(std::string_view name) override {
        if (name == ServerConnectivityErrorHandlerPlugin::kInterfaceName)
            return static_cast<ServerConnectivityErrorHandlerPlugin*>(this);
        return ViewController::adoptedInterface(name);
    }
};

// Writes down what the user decided about certificates.
class CertificateDecisions : public ServerConnectivityManagerDelegate {
public:
    // One line for each decision, in order of arrival, such as "allow 1" or "accept" followed by
    // the key. Comparing the whole list also shows that no other decision was reported.
    std::vector<std::string> calls;
    void connectivityManagerDidSetOfflineMode(ServerConnectivityManager&, bool) override {}
    void connectivityManagerDidChangeServerStatusFrom(ServerConnectivityManager&, ServerStatus, ServerStatus) override {}
    void connectivityManagerDidAllowInsecureCertificates(ServerConnectivityManager&, bool allow) override {
        calls.push_back(std::string("allow ") + (allow ? "1" : "0"));
    }
    void connectivityManagerDidAcceptServerCertificate(ServerConnectivityManager&, const std::string& key) override {
        calls.push_back("accept " + key);
    }
    void connectivityManagerDidUpdateRedirectionInfoForMediaProvider(ServerConnectivityManager&,
                                                                     const std::shared_ptr<MediaProvider>&,
                                                                     const std::string&, ConnectionStatus) override {}
};

const std::string kLoginFailed = "Server login failed\nBad username and/or password.";
const std::string kNotFound = "Server not found\nUnable to communicate or find server at the configured address.";
const std::string kUntrusted = "Server SSL certificate untrusted.\nAllow in-secure certificates?";
const std::string kBackOnline = "Server is back online";
// 64 hex digits, which is 32 bytes, made of one 16-digit run repeated four times. Its formatted
// fingerprint therefore has four equal lines of eight bytes.
const std::string kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class ConnectivityMessages : public ::testing::Test {
protected:
    void SetUp() override {
        // The reachability script is left without a status. These tests do not wait for probes;
        // they hand each status to the handler themselves.
        manager = ServerConnectivityManager::create(
            std::make_shared<platform::net::Reachability>(std::make_shared<platform::net::ScriptedReachability>()));
        manager->setDelegate(decisions);
        // The lambda keeps its own copy of the shared pointer, so the handler and the test look at
        // the same recorder. The name passed last turns up in the message about a version that is
        // too old.
        handler = std::make_shared<ServerConnectivityErrorHandler>([t = toasts] { return t; }, "Tonaric");
        screen = std::make_shared<ReloadingScreen>();
        navigation = std::make_shared<ui::NavigationController>(screen);
        tabs = std::make_shared<ui::TabBarController>();
        // The tabs are built but not presented, so a test can first look at the state with nothing
        // but the start screen. Tests that need the main screens call showMainScreens().
        tabs->setViewControllers({navigation});
    }

    // The start screen presents the main screens, as at the end of the app's start.
    void showMainScreens() {
        ASSERT_FALSE(kit.root()->present(tabs, false));
        kit.driver().settle();
    }

    // Calls the handler directly, in place of the manager's report, and does not set the status in
    // the manager. Settling lets a sheet finish appearing or leaving, so titles() reads a stable
    // screen.
    void status(ServerStatus s) {
        handler->serverConnectivityStatusChanged(s, manager);
        kit.driver().settle();
    }

    // A refused handshake that showed this key, as the server client reports it.
    void refuseCertificate(const std::string& key) {
        // The error has to reach the manager before the status reaches the handler: the manager
        // takes the key from it, and the sheet is built with the fingerprint of that key.
        manager->mapMediaHarvesterErrorToServerStatus(platform::Error(
            platform::net::kUrlErrorDomain, platform::net::urlerror::kServerCertificateHasUnknownRoot,
            std::make_shared<const platform::Value>(
                platform::Value::dictionary({{platform::net::kServerKeySha256ErrorKey, platform::Value(key)}}))));
        status(ServerStatusAuthFailureSSL);
    }

    std::vector<std::string> titles() { return kit.driver().alertTitles(); }
    // Read from the handler's own sheet, while titles() reads what the driver finds on screen.
    // With no sheet the list is empty.
    std::vector<std::string> buttons() {
        std::vector<std::string> out;
        if (auto sheet = handler->presentedActionSheet())
            for (const auto& action : sheet->actions()) out.push_back(action.title);
        return out;
    }

    ui::KitHarness kit;
    std::shared_ptr<RecordingToastPresenter> toasts = std::make_shared<RecordingToastPresenter>();
    std::shared_ptr<CertificateDecisions> decisions = std::make_shared<CertificateDecisions>();
    std::shared_ptr<ServerConnectivityManager> manager;
    std::shared_ptr<ServerConnectivityErrorHandler> handler;
    std::shared_ptr<ReloadingScreen> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ui::TabBarController> tabs;
};

using Texts = std::vector<std::string>;

TEST_F(ConnectivityMessages, TheTopmostScreenIsTheSelectedTabsVisibleScreenOrWhatTheTabsPresent) {
    EXPECT_FALSE(ServerConnectivityErrorHandler::getTopmostViewController()) << "the start screen presents nothing";
    status(ServerStatusAuthFailure);
    EXPECT_TRUE(titles().empty()) << "without the main screens an error is dropped";
    EXPECT_FALSE(handler->presentedActionSheet());

    showMainScreens();
    EXPECT_EQ(ServerConnectivityErrorHandler::getTopmostViewController(), screen);
    auto pushed = std::make_shared<ReloadingScreen>();
    // Pushing moves the visible screen within the same tab, so the lookup has to follow the
    // navigation stack and not stop at its first screen.
    navigation->pushViewController(pushed, false);
    kit.driver().settle();
    EXPECT_EQ(ServerConnectivityErrorHandler::getTopmostViewController(), pushed);

    // A tab that is no navigation controller: the tab itself, or what the tabs present.
    auto plain = std::make_shared<ui::ViewController>();
    tabs->setViewControllers({plain});
    kit.driver().settle();
    EXPECT_EQ(ServerConnectivityErrorHandler::getTopmostViewController(), plain);
    auto modal = std::make_shared<ui::ViewController>();
    ASSERT_FALSE(tabs->present(modal, false));
    kit.driver().settle();
    EXPECT_EQ(ServerConnectivityErrorHandler::getTopmostViewController(), modal);

    // The next error after a dropped one is shown, over the topmost screen.
    status(ServerStatusServerNotFound);
    EXPECT_EQ(titles(), Texts{kNotFound});
    // The sheet hangs on the modal screen and not on the tabs beneath it, which are already
    // presenting that screen.
    EXPECT_EQ(handler->presentedActionSheet()->presentingViewController(), modal);
}

TEST_F(ConnectivityMessages, OfflineShowsOneToastAtATimeOrAMiniMessageEveryTimeWhenForced) {
    showMainScreens();
    status(ServerStatusOffline);
    status(ServerStatusOffline);
    ASSERT_EQ(toasts->shown.size(), 1u) << "the first toast is still on screen";
    EXPECT_EQ(toasts->shown[0].title, "");
    EXPECT_EQ(toasts->shown[0].subtitle, "Server is offline.");
    EXPECT_EQ(toasts->shown[0].seconds, 0.5);
    EXPECT_TRUE(handler->isShowingOfflineMessage());
    // Stands for the toast leaving the screen. Until it is called the handler counts its toast as
    // showing and swallows further ones.
    toasts->finishShown();
    EXPECT_FALSE(handler->isShowingOfflineMessage());
    status(ServerStatusOffline);
    EXPECT_EQ(toasts->shown.size(), 2u) << "after it has gone the next offline status shows another";
    // Three offline statuses were sent and two toasts shown, so the screen is told even when the
    // toast is held back.
    EXPECT_EQ(screen->reloads, 3) << "every offline status tells the screen";

    // The last toast has not been finished at this point. The forced mode still shows both of its
    // messages, so it does not wait for an earlier toast to go.
    toasts->shown.clear();
    manager->setForcedOfflineMode(true);
    status(ServerStatusOffline);
    status(ServerStatusOffline);
    ASSERT_EQ(toasts->shown.size(), 2u) << "the user chose to be offline: the one-line toast, every time";
    EXPECT_EQ(toasts->shown[1].subtitle, "Server is offline.");
    EXPECT_EQ(toasts->shown[1].seconds, 0);
    EXPECT_TRUE(titles().empty());
}

TEST_F(ConnectivityMessages, ALaterErrorRetitlesTheSheetAndTheAllClearClosesItHalfASecondLater) {
    showMainScreens();
    status(ServerStatusAuthFailure);
    // Both errors need just an "OK" button, so the sheet on screen can take the new text and need
    // not be replaced.
    status(ServerStatusServerNotFound);
    EXPECT_EQ(titles(), Texts{kNotFound}) << "one sheet, retitled";
    EXPECT_EQ(buttons(), Texts{"OK"});

    status(ServerStatusOnline);
    EXPECT_EQ(titles(), Texts{kBackOnline});
    // While the sheet still covers the screen, the all-clear does not make it reload.
    EXPECT_EQ(screen->reloads, 0);
    // The two steps stand on either side of the half second: at 0.45 s the sheet is still there,
    // at 0.55 s it has gone.
    ASSERT_TRUE(kit.driver().advance(0.45));
    EXPECT_EQ(titles(), Texts{kBackOnline});
    ASSERT_TRUE(kit.driver().advance(0.1));
    EXPECT_TRUE(titles().empty()) << "closed 0.5 s after the all-clear";
    EXPECT_FALSE(handler->presentedActionSheet());
    EXPECT_FALSE(handler->actionSheetDismissTimer());

    status(ServerStatusUnknownError);
    EXPECT_EQ(titles(), Texts{"Error communicating with server."}) << "a later error shows a new sheet";

    // An error within the half second cancels the removal.
    status(ServerStatusOnline);
    ASSERT_TRUE(kit.driver().advance(0.3));
    status(ServerStatusClientMustUpgrade);
    // 2.3 s have passed since the all-clear, far beyond the half second. A removal timer left
    // running would have closed the new error by now.
    ASSERT_TRUE(kit.driver().advance(2));
    EXPECT_EQ(titles(), Texts{"Tonaric too old\nServer requires a newer version of this app."});
    ASSERT_TRUE(kit.driver().answerAlert("OK"));
    EXPECT_TRUE(titles().empty());
    // The count covers the whole test: one reload, from the tap. The sheet that the timer closed
    // earlier added none.
    EXPECT_EQ(screen->reloads, 1) << "the tapped sheet tells the screen";
}

TEST_F(ConnectivityMessages, OnlineWithNoSheetOnlyTellsTheScreenAndQuietStatusesSayNothing) {
    showMainScreens();
    for (auto quiet : {ServerStatusUnknown, ServerStatusResolving}) status(quiet);
    // Passed as a bare number because the handler takes an int. Like the two statuses before it,
    // it brings no sheet, no toast and no reload.
    handler->serverConnectivityStatusChanged(13, manager);
    EXPECT_EQ(screen->reloads, 0);
    status(ServerStatusOnline);
    EXPECT_EQ(screen->reloads, 1);
    EXPECT_TRUE(titles().empty());
    EXPECT_TRUE(toasts->shown.empty());
    // The cellular text reads as a sentence.
    status(ServerStatusOfflineDueToConnectionType);
    // Asserted, not merely expected, because the next line indexes the first title.
    ASSERT_EQ(titles().size(), 1u);
    EXPECT_NE(titles()[0].find("'Use over cellular' is disabled."), std::string::npos) << titles()[0];
}

TEST_F(ConnectivityMessages, AcceptingTheCertificateTrustsTheKeyTheSheetShowed) {
    showMainScreens();
    refuseCertificate(kKey);
    EXPECT_EQ(titles(), Texts{kUntrusted});
    EXPECT_EQ(buttons(), (Texts{"No", "Use insecure certificate"}));
    auto sheet = handler->presentedActionSheet();
    ASSERT_TRUE(sheet);
    // The order matters to the code that follows: the refusal comes first with the cancel style,
    // the acceptance second and marked destructive.
    EXPECT_EQ(sheet->actions()[0].style, ui::AlertActionStyle::Cancel);
    EXPECT_EQ(sheet->actions()[1].style, ui::AlertActionStyle::Destructive);
    EXPECT_EQ(sheet->message().value_or(""),
              "SHA-256 fingerprint of the server's key:\n"
              "01:23:45:67:89:AB:CD:EF\n01:23:45:67:89:AB:CD:EF\n"
              "01:23:45:67:89:AB:CD:EF\n01:23:45:67:89:AB:CD:EF");

    ASSERT_TRUE(kit.driver().answerAlert("Use insecure certificate"));
    // Accepting reports the key alone. The manager's permission is switched on as well, yet no
    // "allow 1" arrives beside it.
    EXPECT_EQ(decisions->calls, Texts{"accept " + kKey});
    EXPECT_TRUE(manager->allowInsecureCertificates());
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(screen->reloads, 1);

    // "No" decides nothing.
    refuseCertificate(kKey);
    ASSERT_TRUE(kit.driver().answerAlert("No"));
    // Still the one call from the first answer: the refusal adds neither an "accept" nor an "allow
    // 0".
    EXPECT_EQ(decisions->calls.size(), 1u);
}

// A certificate question answered after the user switched to another server accepts
// nothing: the key it showed was the first server's.
TEST_F(ConnectivityMessages, AnAnswerAboutAServerNoLongerSelectedAcceptsNothing) {
    const char* home = std::getenv("TONARIC_HOME");
    auto model = std::make_shared<platform::ManagedObjectModel>();
    describeLibraryModel(*model);
    // An empty string means the model was finalised without an error, and the store is opened on
    // that model. Media providers are records of this store, so this test needs a real one where
    // the others do without.
    ASSERT_EQ(model->finalize(), "");
    platform::Error error;
    auto store = platform::PersistentStoreCoordinator::open(
        model, (std::filesystem::path(home ? home : "/tmp") / "SwitchDB.sqlite3").string(), &error);
    ASSERT_TRUE(store) << error.description();
    auto ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
    auto first = createMediaProviderNamed(*ctx, "First", 1);
    auto second = createMediaProviderNamed(*ctx, "Second", 1);

    showMainScreens();
    manager->setMediaProvider(first);
    refuseCertificate(kKey);
    EXPECT_EQ(titles(), Texts{kUntrusted});
    // The switch clears the manager's key but leaves the question on screen. The tap that follows
    // therefore comes from a sheet about the first server while the second is selected, and must
    // not pin anything.
    manager->setMediaProvider(second);
    EXPECT_EQ(manager->presentedCertificateKeySha256(), "") << "the key was the first server's";
    ASSERT_TRUE(kit.driver().answerAlert("Use insecure certificate"));
    EXPECT_TRUE(decisions->calls.empty());
    EXPECT_FALSE(manager->allowInsecureCertificates());

    // Asked again about the server now selected, the answer counts.
    refuseCertificate(kKey);
    // Shows that the stale answer did not block the handler: a fresh refusal brings a fresh
    // question, and its key is accepted as usual.
    ASSERT_TRUE(kit.driver().answerAlert("Use insecure certificate"));
    EXPECT_EQ(decisions->calls, Texts{"accept " + kKey});
}

TEST_F(ConnectivityMessages, TheAcceptButtonAfterALaterStatusOnlyClosesTheSheet) {
    showMainScreens();
    refuseCertificate(kKey);
    // Resolving leaves the sheet and its buttons as they are but counts as a later status. The
    // accept button is still there to be tapped, and the tap must not be taken as an answer about
    // the connection as it now stands.
    status(ServerStatusResolving);
    EXPECT_EQ(titles(), Texts{kUntrusted}) << "resolving says nothing";
    ASSERT_TRUE(kit.driver().answerAlert("Use insecure certificate"));
    EXPECT_TRUE(decisions->calls.empty());
    EXPECT_FALSE(manager->allowInsecureCertificates());
    EXPECT_TRUE(titles().empty());
}

TEST_F(ConnectivityMessages, ASheetWhoseButtonsMustChangeIsReplaced) {
    showMainScreens();
    status(ServerStatusAuthFailure);
    auto first = handler->presentedActionSheet();
    refuseCertificate(kKey);
    EXPECT_EQ(titles(), Texts{kUntrusted}) << "one sheet on screen";
    // The login error has one button and the certificate question two, so retitling is not enough
    // and a new sheet object takes the place of the old one.
    EXPECT_NE(handler->presentedActionSheet(), first);
    EXPECT_EQ(buttons(), (Texts{"No", "Use insecure certificate"})) << "the question after another error can be accepted";
    ASSERT_TRUE(kit.driver().answerAlert("Use insecure certificate"));
    EXPECT_EQ(decisions->calls, Texts{"accept " + kKey});

    refuseCertificate(kKey);
    // The opposite direction: from two buttons back to one. Had the sheet been retitled, a login
    // message would offer to accept a certificate.
    status(ServerStatusAuthFailure);
    EXPECT_EQ(titles(), Texts{kLoginFailed});
    EXPECT_EQ(buttons(), Texts{"OK"}) << "no accept button under another message";

    // The all-clear keeps the buttons: it only retitles.
    status(ServerStatusOnline);
    EXPECT_EQ(buttons(), Texts{"OK"});
    EXPECT_EQ(titles(), Texts{kBackOnline});
}

// Digits are upper-cased and paired with colons, and a new line starts after eight bytes. Eighteen
// digits make nine bytes: a full line, then one byte alone on the second. Empty input gives empty
// text.
TEST_F(ConnectivityMessages, FingerprintsReadAsByteGroups) {
    struct Case {
        std::string hex, shown;
    };
    for (const auto& c : std::vector<Case>{
             {"", ""},
             {"ab", "AB"},
             {"a1b2c3", "A1:B2:C3"},
             {std::string(18, 'f'), "FF:FF:FF:FF:FF:FF:FF:FF\nFF"},
         })
        EXPECT_EQ(ServerConnectivityErrorHandler::formattedFingerprint(c.hex), c.shown) << c.hex;
}

}  // namespace
}  // namespace tonaric::test
