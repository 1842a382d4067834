/*
 * Drives the two onboarding screens, the server form and the library load screen, in a test window
 * and checks what the user sees and what reaches the database and the secret store. The form tests
 * share a fixture whose service callbacks count and record what the screen asks for. A
 * connection's outcome is either handed to the screen through serverStatusChanged or, with
 * realServerClient set, comes from a local server over HTTP. The load screen tests need no
 * database: they feed a HarvestProgressSource from local variables and call the captured notify
 * callback after changing them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/ProviderPasswords.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/MediaHarvesterDelegate.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/ServerCapabilities.h"
#include "ViewControllers/Onboarding/OnboardingScenes.h"
#include "Application/ServerConnectivityErrorHandler.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ScriptedReachability.h"
#include "platform/net/TlsTrust.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/security/SecretStore.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ActivityOverlay.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ValueControls.h"
#include "support/lib/FakeSubsonicServer.h"
#include "../Settings/FailingServers.h"
#include "support/lib/TestCertificates.h"
#include "support/lib/TestFolder.h"

using namespace tonaric;
namespace ui = platform::ui;

namespace {

// A server client that never answers; the test hands the screen its outcomes.
class OnboardingSilentClient : public MediaHarvesterBase {
public:
    // The flag is fixed when the client is made; it decides nothing but the API level reported
    // below.
    OnboardingSilentClient(ProviderPtr provider, bool tokenAuth) : MediaHarvesterBase(std::move(provider)), tokenAuth_(tokenAuth) {}
    // Whether the server takes tokens is told through its API level: Subsonic has token
    // authentication from 1.13.0 on, so 1.16.1 has it and 1.12.0 does not.
    std::shared_ptr<ServerCapabilityProtocol> serverCapabilities() override {
        return SubsonicServerCapabilities::subsonicServerCapabilitiesForApiLevel(tokenAuth_ ? "1.16.1" : "1.12.0");
    }

protected:
    // Neither hook is called, so no ping result can get ahead of the status that a test hands to
    // the screen.
    void impl_ping(HookSuccess, HookFailure) override {}

private:
    bool tokenAuth_;
};

// The screen in a navigation controller, with a library database (in a fresh folder), a secret
// store and a storyboard of its own.
class OnboardingFixture : public ::testing::Test {
protected:
    // The order matters: the secret store is shared before any provider can be given a password,
    // the main context needs the open store, and the scenes must be registered before the first
    // one is instantiated.
    void SetUp() override {
        platform::SecretStore::setShared(secrets);
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        ASSERT_EQ(model->finalize(), "");
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(model, (testsupport::freshTestFolder() / "MediaDB.sqlite3").string(), &error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // null store.
        ASSERT_TRUE(store) << error.description();
        main = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);

        // The callbacks capture the fixture and read its members when they are called, so a test
        // may still set tokenAuth, realServerClient or saveMain after SetUp.
        OnboardingServerServices services;
        services.mainContext = [this] { return main; };
        // By default the save runs at once and its result is passed to done before the call
        // returns. A test that sets saveMain takes over both the saving and the answer.
        services.saveMainContext = [this](std::function<void(bool)> done) {
            if (saveMain) return saveMain(std::move(done));
            platform::Error error;
            done(main->save(&error));
        };
        // A silent login retry shows no alert, so the tests recognise it by this count going up.
        services.makeConnectivityManager = [this] {
            ++managersMade;
            return ServerConnectivityManager::create(hub);
        };
        // The password is noted at the moment the client is made, which shows that the draft
        // already carries what was typed, before anything is stored.
        services.makeServerClient = [this](const MediaProvider::Ptr& p) -> std::shared_ptr<MediaHarvesterBase> {
            ++clientsMade;
            passwordsSeen.push_back(p->password().value_or("<none>"));
            if (realServerClient) return MediaHarvesterSubsonic::create(p, std::make_shared<platform::net::HttpClient>());
            return std::make_shared<OnboardingSilentClient>(p, tokenAuth);
        };
        services.selectServer = [this](const MediaProvider::Ptr& p) { selected = p; };
        services.appDisplayName = "Tonaric";
        // The completion callback is the one set here; the load screen that the form moves on to
        // has to come up with the rest of the source left at its defaults.
        HarvestProgressSource progress;
        progress.completeOnboarding = [this] { ++completions; };
        storyboard = std::make_shared<ui::Storyboard>("OnboardingTest");
        registerOnboardingScenes(*storyboard, services, progress);
        // The cast is unchecked and relies on the scene identifier being registered for this
        // class.
        screen = std::static_pointer_cast<OnboardCreateServerViewController>(
            storyboard->instantiate(OnboardCreateServerViewController::kSceneIdentifier));
        // The form is the root of the stack, so a test can see from topViewController whether the
        // screen stayed or moved on.
        navigation = std::make_shared<ui::NavigationController>(screen);
        kit = std::make_unique<ui::KitHarness>(navigation);
    }
    // The shared slot belongs to the whole process; the next test must not find this one's
    // passwords in it.
    void TearDown() override { platform::SecretStore::setShared(nullptr); }

    // Fills the form in code rather than by typing, so the state of the Connect button is brought
    // up to date by hand at the end.
    void fill(const std::string& address, const std::string& name = "Home") {
        screen->serverAddressTextField()->setText(address);
        screen->serverNameTextField()->setText(name);
        screen->usernameTextField()->setText("anna");
        // The & and = have a meaning in a query string, so a client that did not escape them would
        // send a different password.
        screen->passwordTextField()->setText("s3cret&=");
        screen->updateSaveButtonState();
    }
    // The alert on screen: presented from the screen's presentation context.
    std::shared_ptr<ui::ViewController> presented() {
        // An alert may hang on the screen itself or on the navigation controller around it; the
        // screen is asked first, and null means that neither presents anything.
        if (auto p = screen->presentedViewController()) return p;
        return navigation->presentedViewController();
    }
    // The marker "<no alert>" keeps the absence of an alert apart from an alert without a message,
    // which gives an empty string. The waits below poll for it to change.
    std::string alertMessage() {
        auto p = presented();
        // The class is checked before the cast, since the presented controller need not be an
        // alert.
        if (!p || !p->isKindOfClass(ui::AlertController::kClassName)) return "<no alert>";
        return static_cast<ui::AlertController&>(*p).message().value_or("");
    }
    // Does nothing but settle when no alert is up, so loops can call it after every case. Settling
    // lets the dismissal finish before the next alert is looked for.
    void dismissAlert() {
        if (auto p = presented()) p->dismiss(false);
        kit->driver().settle();
    }
    // Counts through the main context, the one the screen itself works in; serversOnFile below
    // gives the other view.
    std::size_t storedServers() {
        platform::FetchRequest request;
        request.entityName = MediaProvider::entityName();
        return main->fetch(request).size();
    }
    // Servers in the database file, as the next run reads them.
    std::size_t serversOnFile() {
        // A new context knows none of the main context's unsaved objects, so whatever it fetches
        // has really been saved.
        auto fresh = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        platform::FetchRequest request;
        request.entityName = MediaProvider::entityName();
        return fresh->fetch(request).size();
    }
    // Connect, and the server answers.
    void connectToAnOnlineServer() {
        fill("https://music.example.org");
        screen->connectServerButtonClicked();
        screen->serverStatusChanged(ServerStatusResolving, ServerStatusOnline);
        kit->driver().settle();
    }

    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> main;
    // The network is there; the server's answers are the test's to give.
    std::shared_ptr<platform::net::ScriptedReachability> network = [] {
        // Reachable over Wi-Fi from the start, so a connection manager has no reason to report a
        // missing network.
        auto n = std::make_shared<platform::net::ScriptedReachability>();
        n->setAllStatuses(platform::net::NetworkStatus::ReachableViaWiFi);
        return n;
    }();
    // Must stay below network: members are initialised in the order of declaration, and this one
    // is built from it.
    std::shared_ptr<platform::net::Reachability> hub = std::make_shared<platform::net::Reachability>(network);
    std::shared_ptr<ui::Storyboard> storyboard;
    std::shared_ptr<OnboardCreateServerViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<ui::KitHarness> kit;
    // Read when a client is made, so a change takes effect at the next Connect or retry, not for a
    // client that already exists.
    bool tokenAuth = true;
    bool realServerClient = false;  // the Subsonic client over real HTTP instead of the silent one
    // Running totals over the whole test, not reset between Connects: the expected numbers in a
    // test add up from its start.
    int managersMade = 0, clientsMade = 0, completions = 0;
    std::vector<std::string> passwordsSeen;
    // Stays null until the screen selects a server, which makes it the signal that the tests with
    // a real client wait for.
    MediaProvider::Ptr selected;
    // Replaces the save of the main context (a plain save when empty).
    std::function<void(std::function<void(bool)>)> saveMain;
    // The stored passwords (the shared secret store while the test runs).
    std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
};

}  // namespace

TEST_F(OnboardingFixture, TheEntriesGovernConnectAndTheAddressNamesTheServer) {
    // The scheme is filled in beforehand, but on its own it is not enough to enable Connect.
    EXPECT_EQ(screen->serverAddressTextField()->text(), "http://");
    EXPECT_FALSE(screen->connectServerButton()->isEnabled());
    fill("https://music.example.org:4040", "");
    EXPECT_FALSE(screen->connectServerButton()->isEnabled()) << "the name is still empty";
    screen->textFieldDidEndEditing(*screen->serverAddressTextField());
    EXPECT_EQ(screen->serverNameTextField()->text(), "music.example.org");
    EXPECT_TRUE(screen->connectServerButton()->isEnabled());

    screen->serverAddressTextField()->setText("no host here");
    // The validation both returns its verdict and colours the text, so a bad address is checked
    // for both effects.
    EXPECT_FALSE(screen->validateAddressTextField());
    EXPECT_EQ(screen->serverAddressTextField()->textColor(), ui::Color::redColor());
    screen->serverAddressTextField()->setText("HTTPS://Music.example.org");
    EXPECT_TRUE(screen->validateAddressTextField()) << "the scheme is read without regard to case";
}

// While the keyboard shows, the field being typed into and the Connect button below it stay
// clear of it, upright and sideways (where both do not fit, the field does); without the
// keyboard the form sits in the middle again.
TEST_F(OnboardingFixture, TheFieldBeingTypedIntoAndConnectStayClearOfTheKeyboard) {
    auto& driver = kit->driver();
    auto inWindow = [](const std::shared_ptr<ui::View>& v) { return v->frameInWindow(); };
    // Without a keyboard everything counts as clear. Otherwise the view's lower edge may reach the
    // keyboard's upper edge, with half a point allowed for rounding in the layout.
    auto clearOfKeyboard = [&](const std::shared_ptr<ui::View>& v) {
        const ui::Rect keyboard = ui::Screen::main().keyboardFrame();
        return keyboard.height() == 0 || inWindow(v).maxY() <= keyboard.minY() + 0.5;
    };
    // The opposite limit: a form scrolled too far would be clear of the keyboard but hide the
    // field under the navigation bar.
    auto belowTheBar = [&](const std::shared_ptr<ui::View>& v) {
        return inWindow(v).minY() >= navigation->navigationBar()->frameInWindow().maxY() - 0.5;
    };
    for (bool sideways : {false, true}) {
        SCOPED_TRACE(sideways ? "sideways" : "upright");
        if (sideways) ui::Screen::main().configure(ui::ScreenConfiguration::phoneLandscape());
        driver.settle();
        // Measured before any field is tapped, as the position that the form has to return to once
        // the keyboard is gone.
        const double middleWithout = inWindow(screen->serverAddressTextField()).y();
        // The first tap brings the keyboard up and the second moves the focus while it is up, so
        // the form has to make room in both situations.
        for (const auto& field : {screen->serverAddressTextField(), screen->passwordTextField()}) {
            ASSERT_TRUE(driver.tap(field));
            driver.settle();
            // Without this the checks below would prove nothing, since clearOfKeyboard accepts any
            // position while the keyboard has no height.
            ASSERT_GT(ui::Screen::main().keyboardFrame().height(), 0);
            EXPECT_TRUE(clearOfKeyboard(field)) << field->accessibilityIdentifier();
            EXPECT_TRUE(belowTheBar(field)) << field->accessibilityIdentifier();
            if (!sideways) { EXPECT_TRUE(clearOfKeyboard(screen->connectServerButton())) << "Connect, below " << field->accessibilityIdentifier(); }
        }
        screen->passwordTextField()->resignFirstResponder();
        driver.settle();
        EXPECT_EQ(ui::Screen::main().keyboardFrame().height(), 0);
        // Upright the form fits: it is back in the middle. Sideways it is taller than the
        // screen and stays where it was scrolled to.
        if (!sideways) { EXPECT_NEAR(inWindow(screen->serverAddressTextField()).y(), middleWithout, 1) << "back in the middle"; }
    }
    // The screen configuration is global, so the upright phone is put back for the tests that
    // follow.
    ui::Screen::main().configure(ui::ScreenConfiguration::phonePortrait());
}

// Typed as a person does, through the driver: an address without its scheme gets "http://"
// when the field is left (so its host names the server), the name typed stays as the user
// moves on, and an address that names no host at all ends the test at once with the "not
// found" answer instead of spinning for ever.
TEST_F(OnboardingFixture, AnAddressWithoutItsSchemeIsCompletedAndOneWithoutAHostIsAnsweredAtOnce) {
    auto& driver = kit->driver();
    ASSERT_TRUE(driver.tap(screen->serverAddressTextField()));
    ASSERT_TRUE(driver.deleteBackward(7));
    ASSERT_TRUE(driver.type("localhost:34973"));
    ASSERT_TRUE(driver.pressReturn());
    // Leaving the field adds the scheme but no closing slash; the slash comes at Connect, as the
    // next address shows.
    EXPECT_EQ(screen->serverAddressTextField()->text(), "http://localhost:34973");
    EXPECT_EQ(screen->serverAddressTextField()->textColor(), ui::Color::blackColor());
    EXPECT_EQ(screen->serverNameTextField()->text(), "localhost");
    // Return moves on to the name field, which has just been filled with the host.
    EXPECT_TRUE(screen->serverNameTextField()->isFirstResponder());
    // Removes the nine characters of "localhost", so that the name is the user's own from here on.
    ASSERT_TRUE(driver.deleteBackward(9));
    ASSERT_TRUE(driver.type("Den"));
    ASSERT_TRUE(driver.pressTab());
    ASSERT_TRUE(driver.type("anna"));
    ASSERT_TRUE(driver.tap(screen->passwordTextField()));
    ASSERT_TRUE(driver.type("s3cret"));
    ASSERT_TRUE(driver.pressReturn());
    // Checked after moving through the other fields: a name that is no longer empty must not be
    // replaced by the host again.
    EXPECT_EQ(screen->serverNameTextField()->text(), "Den");
    EXPECT_EQ(screen->usernameTextField()->text(), "anna");
    ASSERT_TRUE(screen->connectServerButton()->isEnabled());

    // Completed at Connect too, when the field was never left.
    screen->serverAddressTextField()->setText("nas.local:4040");
    // The address was set in code and its editing never ended, so Connect has to complete it:
    // "nas.local:4040" gains both the scheme and the closing slash.
    ASSERT_TRUE(driver.tap(screen->connectServerButton()));
    EXPECT_EQ(screen->serverAddressTextField()->text(), "http://nas.local:4040/");
    EXPECT_EQ(screen->mediaProvider()->address(), "http://nas.local:4040/");
    // Ends this attempt by hand, since the silent client would leave it open, and clears its alert
    // before the next address is tried.
    screen->serverStatusChanged(ServerStatusResolving, ServerStatusOffline);
    driver.settle();
    dismissAlert();

    // No host: the overlay goes with an answer, without any status from a server.
    screen->serverAddressTextField()->setText("http://");
    ASSERT_TRUE(driver.tap(screen->connectServerButton()));
    // No status is handed over here; the alert has to come from the screen's own handling, and it
    // may come a little after the tap.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return alertMessage() != "<no alert>"; }));
    EXPECT_EQ(alertMessage(), "Subsonic server not found at http://");
    // The spinner has to go together with the answer, or it would keep covering the form.
    EXPECT_FALSE(ui::ActivityOverlay::overlay(*screen->view()));
    EXPECT_EQ(storedServers(), 0u);
}

TEST_F(OnboardingFixture, EachOutcomeOfTheTestGivesItsMessageAndAFailedTestStoresNothing) {
    fill("https://music.example.org:4040");
    screen->connectServerButtonClicked();
    // The click creates the draft provider that the test runs against; it exists before anything
    // is stored.
    ASSERT_TRUE(screen->mediaProvider());
    EXPECT_EQ(screen->serverAddressTextField()->text(), "https://music.example.org:4040/");
    EXPECT_EQ(passwordsSeen, (std::vector<std::string>{"s3cret&="})) << "the test's client gets the typed password";
    // The two rows at the end expect no alert: resolving is not an outcome yet, and being offline
    // because of the connection type is not reported by this screen.
    const std::pair<ServerStatus, std::string> cases[] = {
        {ServerStatusOffline, "Subsonic server not found at https://music.example.org:4040/"},
        {ServerStatusUnknownError, "Subsonic server not found at https://music.example.org:4040/"},
        {ServerStatusServerNotFound, "Server not found\nUnable to communicate or find server at https://music.example.org:4040/"},
        {ServerStatusExpiredServerLicense, "Server license expired\nServer reports expired license (server trial license expired?)"},
        {ServerStatusServerMustUpgrade, "Server too old\nTonaric requires a newer version of the server to function."},
        {ServerStatusClientMustUpgrade, "Tonaric too old\nServer requires a newer version of this app."},
        {ServerStatusResolving, "<no alert>"},
        {ServerStatusOfflineDueToConnectionType, "<no alert>"},
    };
    for (const auto& [status, message] : cases) {
        // Every row starts from the unknown status, so none depends on the status of the row
        // before.
        screen->serverStatusChanged(ServerStatusUnknown, status);
        kit->driver().settle();
        EXPECT_EQ(alertMessage(), message) << serverStatusString(status);
        // An alert left standing would be read as the answer to the next row.
        dismissAlert();
    }
    EXPECT_EQ(storedServers(), 0u) << "nothing is stored before a test succeeds";
    // Passwords are filed under a service name made from the kind and the provider's uuid, with
    // the user name as the account, so the draft's uuid is enough to look for one.
    auto service = ProviderPasswords::serviceFor(PasswordKind::Server, screen->mediaProvider()->uuid());
    EXPECT_FALSE(platform::SecretStore::shared()->password(service, "anna")) << "nor is the password";

    // The next Connect reuses the same draft.
    auto draft = screen->mediaProvider();
    screen->connectServerButtonClicked();
    EXPECT_EQ(screen->mediaProvider(), draft);
    // Connecting again must overwrite the draft's address; adding to it would leave the provider
    // with two.
    EXPECT_EQ(draft->addresses().size(), 1u);
}

TEST_F(OnboardingFixture, AFailedLoginIsTriedOnceMoreWithThePasswordThenReported) {
    fill("https://music.example.org/");
    screen->connectServerButtonClicked();
    // A login can fail because of the token scheme alone, so the first refusal switches the draft
    // to scheme 1 and tests again without telling the user.
    screen->serverStatusChanged(ServerStatusResolving, ServerStatusAuthFailure);
    kit->driver().settle();
    EXPECT_EQ(alertMessage(), "<no alert>") << "the first failure retries silently";
    EXPECT_EQ(screen->mediaProvider()->authSchemeValue(), 1);
    // One manager for the Connect and one for the silent retry.
    EXPECT_EQ(managersMade, 2);
    screen->serverStatusChanged(ServerStatusResolving, ServerStatusAuthFailure);
    kit->driver().settle();
    EXPECT_EQ(alertMessage(), "Server login failed\nBad username and/or password.");
    // The second refusal is final: it is reported, the scheme goes back to 0 and no third manager
    // is made, so the retry cannot go round in circles.
    EXPECT_EQ(screen->mediaProvider()->authSchemeValue(), 0);
    EXPECT_EQ(managersMade, 2);
}

// The silent retry without token authentication is for servers that take tokens: a refusal
// from one that does not (whichever way it refuses) is reported at once, and a retry that
// would send the password readable over plain http asks first.
TEST_F(OnboardingFixture, ARefusedLoginIsRetriedWithThePasswordOnlyOnAServerThatTakesTokens) {
    // From here the client reports API level 1.12.0, for which a retry without tokens would change
    // nothing.
    tokenAuth = false;
    fill("https://music.example.org/");
    screen->connectServerButtonClicked();
    screen->serverStatusChanged(ServerStatusResolving, ServerStatusAuthFailureTokenAuthUnsupported);
    kit->driver().settle();
    EXPECT_EQ(alertMessage(), "Server login failed\nBad username and/or password.");
    EXPECT_EQ(screen->mediaProvider()->authSchemeValue(), 0);
    EXPECT_EQ(managersMade, 1) << "no retry on a server without tokens";
    dismissAlert();

    // Set before the click, because the client made by the click takes its API level from it.
    tokenAuth = true;
    screen->connectServerButtonClicked();
    screen->serverStatusChanged(ServerStatusResolving, ServerStatusAuthFailureTokenAuthUnsupported);
    kit->driver().settle();
    EXPECT_EQ(alertMessage(), "<no alert>") << "a refused token is retried silently";
    EXPECT_EQ(screen->mediaProvider()->authSchemeValue(), 1);
    // The total so far is one for the server without tokens, one for this Connect and one for its
    // retry.
    EXPECT_EQ(managersMade, 3);
    EXPECT_EQ(passwordsSeen.size(), 3u);
    screen->serverStatusChanged(ServerStatusResolving, ServerStatusAuthFailureTokenAuthUnsupported);
    kit->driver().settle();
    EXPECT_EQ(alertMessage(), "Server login failed\nBad username and/or password.");
    EXPECT_EQ(screen->mediaProvider()->authSchemeValue(), 0) << "the next Connect starts with tokens again";
    dismissAlert();

    // Over plain http the password itself would cross the network readable: the user decides.
    screen->serverAddressTextField()->setText("http://192.168.1.20:4040/");
    screen->connectServerButtonClicked();
    kit->driver().settle();
    EXPECT_EQ(alertMessage(), "<no alert>") << "token authentication sends no readable password";
    // The fourth client is the one this Connect made with tokens, over plain http and without a
    // question.
    EXPECT_EQ(clientsMade, 4);
    // This refusal would lead to the retry with the password itself, and on an http address that
    // is the point where the question comes in.
    screen->serverStatusChanged(ServerStatusResolving, ServerStatusAuthFailure);
    kit->driver().settle();
    // Looks for a single word of the warning, so the rest of its text may change without breaking
    // the test.
    ASSERT_NE(alertMessage().find("readable"), std::string::npos) << alertMessage();
    EXPECT_EQ(clientsMade, 4) << "nothing is sent before the user goes on";
    ASSERT_TRUE(kit->driver().answerAlert("Continue"));
    kit->driver().settle();
    // The answer, not the refusal, makes the fifth client, and it does so with scheme 1 on the
    // unchanged address.
    EXPECT_EQ(clientsMade, 5);
    EXPECT_EQ(screen->mediaProvider()->authSchemeValue(), 1);
    EXPECT_EQ(screen->mediaProvider()->address(), "http://192.168.1.20:4040/");
}

TEST_F(OnboardingFixture, SendingAPasswordReadableOverPlainHttpAsksFirst) {
    fill("http://192.168.1.20:4040/");
    // Basic authentication sends the password merely encoded in Base64, so here the first request
    // would already reveal it. The question therefore comes before any client is made, not at a
    // retry.
    screen->useBasicAuthSwitch()->setOn(true);
    screen->connectServerButtonClicked();
    kit->driver().settle();
    EXPECT_EQ(clientsMade, 0) << "nothing is sent before the user goes on";
    ASSERT_NE(alertMessage().find("readable"), std::string::npos) << alertMessage();
    ASSERT_TRUE(kit->driver().answerAlert("Continue"));
    kit->driver().settle();
    EXPECT_EQ(clientsMade, 1);
    // Going on must keep the user's choice; the draft still has basic authentication switched on.
    EXPECT_TRUE(screen->mediaProvider()->httpBasicAuthEnabledValue());
}

TEST_F(OnboardingFixture, ASuccessfulTestStoresSelectsAndMovesOnToTheLoadScreen) {
    fill("https://music.example.org");
    screen->connectServerButtonClicked();
    // Read before the status is handed over, since the screen gives up its draft on success.
    auto id = screen->mediaProvider()->uuid();
    screen->serverStatusChanged(ServerStatusResolving, ServerStatusOnline);
    kit->driver().settle();
    EXPECT_EQ(storedServers(), 1u);
    ASSERT_TRUE(selected);
    // The selected server is the tested draft itself, recognised by its uuid, not a second record
    // made from the form.
    EXPECT_EQ(selected->uuid(), id);
    EXPECT_EQ(selected->address(), "https://music.example.org/");
    EXPECT_TRUE(selected->selectedValue());
    EXPECT_EQ(selected->password().value_or(""), "s3cret&=");
    // Both are let go after success, so a late status or another Connect cannot touch the server
    // that is now stored.
    EXPECT_FALSE(screen->mediaProvider());
    EXPECT_FALSE(screen->serverConnectivityManager());
    auto top = navigation->topViewController();
    ASSERT_TRUE(top);
    // The class name is a C string, so its characters are compared rather than the pointer.
    EXPECT_STREQ(top->className(), "OnboardLoadMediaViewController");
}

// Connect tapped while the password field still has the keyboard: the load screen comes
// without it, and the window keeps nothing of the form it left.
TEST_F(OnboardingFixture, TheLoadScreenComesWithoutTheKeyboardOfTheFormsLastField) {
    auto& driver = kit->driver();
    fill("https://music.example.org");
    // Emptied again so that the password can be typed through the driver, which is what brings up
    // the keyboard this test is about.
    screen->passwordTextField()->setText("");
    ASSERT_TRUE(driver.tap(screen->passwordTextField()));
    ASSERT_TRUE(driver.type("s3cret&="));
    ASSERT_GT(ui::Screen::main().keyboardFrame().height(), 0);
    ASSERT_TRUE(driver.tap(screen->connectServerButton()));
    screen->serverStatusChanged(ServerStatusResolving, ServerStatusOnline);
    driver.settle();
    ASSERT_STREQ(navigation->topViewController()->className(), "OnboardLoadMediaViewController");
    EXPECT_EQ(ui::Screen::main().keyboardFrame().height(), 0);
    EXPECT_FALSE(kit->window().firstResponder());
    EXPECT_FALSE(screen->passwordTextField()->isFirstResponder());
    // The text typed last is stored in full, although the tap on Connect came while the field was
    // still being edited.
    EXPECT_EQ(selected ? selected->password().value_or("") : "<none>", "s3cret&=");
}

TEST_F(OnboardingFixture, AnUntrustedCertificateIsAskedAboutWithItsFingerprintAndAcceptingPinsIt) {
    // The tests that use this folder need TONARIC_HOME to be set: a path cannot be built from the
    // null that getenv returns otherwise.
    testsupport::TestPki pki((std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki").string());
    auto cert = pki.selfSigned("nas", {}, {"127.0.0.1"});
    // The hash covers the public key, not the whole certificate. It is worked out here from the
    // PEM text, independently of the connection, and then compared with both the sheet and the
    // pin.
    const std::string key = platform::net::publicKeySha256FromPem(cert.certPem);
    testsupport::FakeSubsonicServer::Options options;
    options.user = "anna";
    options.password = "s3cret&=";
    options.tls = testsupport::FakeHttpServer::Tls{cert.certPath, cert.keyPath};
    testsupport::FakeSubsonicServer fake(options);
    realServerClient = true;
    const std::string title = "Server SSL certificate untrusted.\nAllow in-secure certificates?";
    // Waits for this very question by its title, so another alert, such as "not found", does not
    // count as success. The caller has to check the result, as the wait can end without it.
    auto awaitQuestion = [&] {
        return platform::RunLoop::main().runUntil([&] {
            auto p = presented();
            return p && p->isKindOfClass(ui::AlertController::kClassName) &&
                   static_cast<ui::AlertController&>(*p).alertTitle().value_or("") == title;
        });
    };

    fill(fake.address());
    screen->connectServerButtonClicked();
    ASSERT_TRUE(awaitQuestion()) << "the test ends in the certificate question, not in "
                                 << (screen->serverConnectivityManager()
                                         ? serverStatusString(screen->serverConnectivityManager()->serverStatus())
                                         : "no test")
                                 << " with the alert " << alertMessage();
    // The cast relies on awaitQuestion, which returned true only after checking the class of the
    // presented controller.
    auto sheet = std::static_pointer_cast<ui::AlertController>(presented());
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
    EXPECT_NE(alertMessage().find(ServerConnectivityErrorHandler::formattedFingerprint(key)), std::string::npos)
        << alertMessage();
    EXPECT_TRUE(fake.requests().empty()) << "nothing reached the untrusted server";

    // "No": nothing is trusted and nothing stored.
    ASSERT_TRUE(kit->driver().answerAlert("No", title));
    EXPECT_TRUE(screen->mediaProvider()->pinnedCertificateKeySha256().empty());
    EXPECT_EQ(storedServers(), 0u);

    // The refusal is not remembered, so the same draft runs into the same question again.
    screen->connectServerButtonClicked();
    ASSERT_TRUE(awaitQuestion()) << "the next Connect asks again";
    ASSERT_TRUE(kit->driver().answerAlert("Use insecure certificate", title));
    // After the acceptance the real client tests again by itself; the selection is the last step
    // to wait for.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return selected != nullptr; })) << alertMessage();
    EXPECT_EQ(selected->pinnedCertificateKeySha256(), key) << "exactly the key the sheet showed is pinned";
    EXPECT_TRUE(selected->allowSelfSignedCertValue());
    // Before the answer no request had arrived. A ping now shows that the pin is really used for
    // the connection.
    EXPECT_FALSE(fake.requests("ping").empty());
    EXPECT_EQ(serversOnFile(), 1u);
}

// Every way a server can fail gives the message of the status the connectivity manager gives
// it, and leaves nothing stored, although most answers told the client the server's API level;
// the next Connect against a good server then stores exactly one server, with that level.
TEST_F(OnboardingFixture, EachFailureKindGivesItsMessageAndStoresNothingUntilAGoodServerIsStoredOnce) {
    realServerClient = true;
    for (const auto& kind : test::failingServers(std::getenv("TONARIC_HOME"))) {
        SCOPED_TRACE(kind.what);
        // Made anew in each round, so a failing server lives as long as its own round and no
        // longer.
        test::FailingServerHolder holder;
        const std::string address = kind.start(holder);
        // The same screen goes through all the failures, so something left over from one round
        // would show up in the next.
        fill(address);
        screen->connectServerButtonClicked();
        // Waits for any alert, since the first may be the question about a readable password
        // instead of the result.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return alertMessage() != "<no alert>"; }));
        // The retry of a refused login without tokens sends the password readable over http.
        if (alertMessage().find("readable") != std::string::npos) {
            // Answering takes the question away, so the second wait runs until the actual outcome
            // is shown.
            ASSERT_TRUE(kit->driver().answerAlert("Continue"));
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return alertMessage() != "<no alert>"; }));
        }
        // An untrusted certificate ends in a question, not in a plain message, and is declined so
        // that this round stores nothing either.
        if (kind.status == ServerStatusAuthFailureSSL) {
            EXPECT_NE(alertMessage().find("SHA-256"), std::string::npos) << alertMessage();
            ASSERT_TRUE(kit->driver().answerAlert("No"));
        } else {
            EXPECT_EQ(alertMessage(), test::failingServerMessage(kind, address));
            // Otherwise the next round's wait would end at once on this old alert.
            dismissAlert();
        }
        EXPECT_EQ(serversOnFile(), 0u);
        // The API level learned from an answer must not stay behind as an unsaved change, or a
        // later save for another purpose would write it.
        EXPECT_FALSE(main->hasChanges());
        EXPECT_FALSE(selected);
    }
    testsupport::FakeSubsonicServer::Options options;
    options.user = "anna";
    options.password = "s3cret&=";
    // A level of its own, so that finding it in the record shows it was learned from this server.
    options.version = "1.15.0";
    testsupport::FakeSubsonicServer good(options);
    fill(good.address());
    screen->connectServerButtonClicked();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return selected != nullptr; })) << alertMessage();
    EXPECT_EQ(serversOnFile(), 1u);
    EXPECT_EQ(selected->serverApiLevel(), "1.15.0") << "the level the test learned is stored with the record";
    // Read through a new context, because the object in the main context would show the level even
    // if it had not been saved.
    auto fresh = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
    auto onFile = std::dynamic_pointer_cast<MediaProvider>(fresh->existingObjectWithID(selected->objectID()));
    ASSERT_TRUE(onFile);
    EXPECT_EQ(onFile->serverApiLevel(), "1.15.0");
    EXPECT_EQ(onFile->address(), good.address());
}

// A server that answers a byte every half second never lets a request go idle; the overlay
// still ends, at the test's 180 s on the clock, with the "not found" answer, and nothing stored.
TEST_F(OnboardingFixture, AServerThatDripsBytesGetsTheNotFoundAnswerAt180Seconds) {
    testsupport::FakeHttpServer dripping;
    dripping.setHandler([](const testsupport::FakeRequest&) {
        // The leading spaces are valid JSON and make the reply long: 4002 bytes at half a second
        // each take 2001 s, far more than the 180 s limit.
        auto reply = testsupport::FakeReply::json(std::string(4000, ' ') + "{}");
        reply.trickle = std::chrono::milliseconds(500);
        return reply;
    });
    realServerClient = true;
    fill(dripping.baseUrl());
    screen->connectServerButtonClicked();
    // The overlay is up as soon as the click returns, before the run loop has had a turn.
    ASSERT_TRUE(ui::ActivityOverlay::overlay(*screen->view()));
    // The request is on its way, and trickling, in real time.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return dripping.requestCount() > 0; }));
    // Moves the driver's clock instead of waiting. The two steps of 179 s and 1 s pin the limit
    // from both sides: still waiting after the first, answered after the second.
    ASSERT_TRUE(kit->driver().advance(179));
    EXPECT_TRUE(ui::ActivityOverlay::overlay(*screen->view())) << "still waiting at 179 s";
    EXPECT_EQ(alertMessage(), "<no alert>");
    ASSERT_TRUE(kit->driver().advance(1));
    EXPECT_FALSE(ui::ActivityOverlay::overlay(*screen->view()));
    // The limit is reported with the same message as a server that is offline.
    EXPECT_EQ(alertMessage(), "Subsonic server not found at " + dripping.baseUrl());
    EXPECT_EQ(serversOnFile(), 0u);
    dismissAlert();
    dripping.stop();
}

// After a good test the record is saved, then its password written. When either fails the
// server is not added: the main context does not keep the record for a later save, nothing is
// selected, and the screen stays with a message naming what failed. The next Connect, with the
// failure gone, adds the server once.
class OnboardingStoreFailure : public OnboardingFixture {
protected:
    // Expects the caller to have set one failure beforehand. The first half checks that the failed
    // attempt left no trace in the main context, the file or the secret store; the second half
    // repeats it without the failure.
    void expectNotAddedThenAddedOnRetry(const std::string& message) {
        connectToAnOnlineServer();
        EXPECT_NE(alertMessage().find(message), std::string::npos) << alertMessage();
        EXPECT_EQ(storedServers(), 0u);
        EXPECT_FALSE(main->hasChanges()) << "the record waits in the main context for someone else's save";
        EXPECT_EQ(serversOnFile(), 0u);
        EXPECT_FALSE(selected);
        EXPECT_EQ(secrets->size(), 0u);
        EXPECT_EQ(navigation->topViewController(), screen) << "the screen stays";

        dismissAlert();
        // Both failures are cleared, whichever was set, so one helper serves both tests.
        saveMain = nullptr;
        secrets->setWriteFailure(std::nullopt);
        // The form is not filled again: its entries must have survived the failure for this
        // Connect to work.
        screen->connectServerButtonClicked();
        screen->serverStatusChanged(ServerStatusResolving, ServerStatusOnline);
        kit->driver().settle();
        // Exactly one, so the first attempt neither left a record behind nor stopped the second
        // from being stored.
        EXPECT_EQ(serversOnFile(), 1u);
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->password().value_or(""), "s3cret&=");
    }
};

TEST_F(OnboardingStoreFailure, AFailedLibrarySaveAddsNoServer) {
    // Reports the failure without touching the main context, so a new record would still be
    // waiting there unless the screen takes it out itself.
    saveMain = [](std::function<void(bool)> done) { done(false); };
    expectNotAddedThenAddedOnRetry("The server could not be stored in the library database.");
}

TEST_F(OnboardingStoreFailure, AFailedPasswordWriteAddsNoServerAndNamesTheCause) {
    const auto failure = platform::makeSecretStoreError(platform::SecretStoreErrorCode::ioFailure);
    // The library save is left working here, so the record gets into the database before the
    // password fails. The helper's count of 0 servers on file therefore means that the screen
    // removed it again.
    secrets->setWriteFailure(failure);
    expectNotAddedThenAddedOnRetry("The server's password could not be stored, so the server was not added.\n" +
                                   failure.description());
}

namespace {

// The first screen: where onboarding unwinds to.
class OnboardingUnwindTarget : public ui::ViewController {
public:
    int unwinds = 0;
    // Accepts just the load screen's own action, so an unwind under any other name does not end
    // here.
    bool canPerformUnwindAction(const std::string& action, ui::ViewController&, ui::KitObject*) override {
        return action == OnboardLoadMediaViewController::kUnwindAction;
    }
    void performUnwindAction(const std::string&, ui::StoryboardSegue&) override { ++unwinds; }
};

}  // namespace

TEST(OnboardLoadMediaTest, TheBarCountsKindsOfRecordsAndTheLabelNamesTheLatest) {
    using Progress = std::map<std::uint64_t, std::int64_t>;
    struct Case {
        std::uint64_t last;
        Progress progress;
        std::string text;
        double fraction;
    };
    // Each kind of record in the map adds a tenth to the bar, even with a count of 0, so kinds 1
    // and 2 give 0.2. Kinds 5 and 10 add nothing: the third row has four entries and still gives
    // 0.2. Finished gives 1.0 whatever the map holds. The label leaves out a count of 0, hence
    // "Importing artists" without a number.
    const Case cases[] = {
        {MediaHarvesterNotificationTypeBegin, {{0, 0}}, "Initializing", 0.1},
        {MediaHarvesterNotificationTypeAlbumsFound, {{1, 12}, {2, 30}}, "Fetching albums: 30", 0.2},
        {MediaHarvesterNotificationTypePlaylistFound, {{1, 12}, {2, 30}, {5, 1}, {10, 1}}, "Fetching playlist: 1", 0.2},
        {MediaHarvesterNotificationTypeArtistsStored, {{6, 0}}, "Importing artists", 0.1},
        {MediaHarvesterNotificationTypeFinished, {{1, 12}}, "", 1.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OnboardLoadMediaViewController::progressText(c.last, c.progress), c.text) << c.last;
        EXPECT_DOUBLE_EQ(OnboardLoadMediaViewController::progressFraction(c.last, c.progress), c.fraction) << c.last;
    }
}

TEST(OnboardLoadMediaTest, TheScreenFollowsTheHarvestAndDoneEndsOnboarding) {
    // The source's callbacks refer to these locals, so they are declared before the harness and
    // outlive the screen that reads them.
    std::map<std::uint64_t, std::int64_t> progress{{1, 4}, {2, 9}};
    std::uint64_t last = 2;
    bool harvesting = true;
    std::function<void()> notify;
    int completions = 0;
    HarvestProgressSource source;
    source.progress = [&] { return progress; };
    source.lastNotificationType = [&] { return last; };
    source.harvesting = [&] { return harvesting; };
    // Keeps the screen's callback so that the test can announce changes. Releasing the token
    // clears it, so a non-empty notify means that the screen is still observing.
    source.observe = [&](std::function<void()> changed) {
        notify = std::move(changed);
        return platform::ObserverToken([&notify] { notify = nullptr; });
    };
    source.completeOnboarding = [&] { ++completions; };
    source.library = [] { return HarvestProgressSource::Library{2, 3, 8, 1}; };

    auto storyboard = std::make_shared<ui::Storyboard>("LoadTest");
    // The load screen takes what it shows from the progress source, so the server services can
    // stay empty.
    registerOnboardingScenes(*storyboard, {}, source);
    auto first = std::make_shared<OnboardingUnwindTarget>();
    ui::KitHarness kit(first);
    auto load = storyboard->instantiate(OnboardLoadMediaViewController::kSceneIdentifier);
    auto navigation = std::make_shared<ui::NavigationController>(load);
    // Presented over the first controller, because the unwind at the end needs a screen below to
    // return to.
    ASSERT_FALSE(first->present(navigation, false));
    kit.driver().settle();
    auto& screen = static_cast<OnboardLoadMediaViewController&>(*load);
    // The last type is 2, whose count is 9, and two kinds have been seen, which gives the label
    // and the 0.2 on the bar.
    EXPECT_EQ(screen.progressLabel()->text(), "Fetching albums: 9");
    EXPECT_DOUBLE_EQ(screen.progressView()->progress(), 0.2);
    EXPECT_TRUE(screen.activityIndicator()->isAnimating());
    // The server is already stored at this stage, so there is no way back to the form.
    EXPECT_TRUE(load->navigationItem()->hidesBackButton());
    EXPECT_TRUE(screen.doneButton()->isHidden()) << "nothing to be done with while loading";
    // The driver refuses to tap a hidden button, so the onboarding cannot be completed early.
    EXPECT_FALSE(kit.driver().tap(screen.doneButton()));
    EXPECT_EQ(completions, 0);

    // Type 11 is the last notification. Changing the variables alone shows nothing; the screen
    // reads them again when notify is called.
    progress[11] = 0;
    last = 11;
    harvesting = false;
    ASSERT_TRUE(notify);
    notify();
    // With the load ended, the label changes from the latest step to the summary made from the
    // library callback.
    EXPECT_EQ(screen.progressLabel()->text(), "Your library: 2 artists, 3 albums, 8 songs and 1 playlist.");
    EXPECT_FALSE(screen.doneButton()->isHidden());
    EXPECT_DOUBLE_EQ(screen.progressView()->progress(), 1.0);
    EXPECT_EQ(screen.tapDoneHintLabel()->text(), "\nDone !");
    EXPECT_FALSE(screen.activityIndicator()->isAnimating());

    ASSERT_TRUE(kit.driver().tap(screen.doneButton()));
    kit.driver().settle();
    // One tap completes once and unwinds once; the dismissal must not report the completion a
    // second time.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(first->unwinds, 1);
    EXPECT_FALSE(first->presentedViewController()) << "the sequence is dismissed by the unwind";
}

// The screen never says two things at once: until the load has ended the hint is empty and
// the label names the latest step ("Initializing" before any); once it has ended, by its last
// notification or by the harvesting being over without one, the screen is done.
TEST(OnboardLoadMediaTest, DoneShowsOnlyOnceTheLoadHasEnded) {
    std::map<std::uint64_t, std::int64_t> progress;
    // Zero is also a type that can really be reported, so it is the empty map, not this value,
    // that says nothing has come in yet.
    std::uint64_t last = 0;
    bool harvesting = false;
    std::function<void()> notify;
    HarvestProgressSource source;
    source.progress = [&] { return progress; };
    source.lastNotificationType = [&] { return last; };
    source.harvesting = [&] { return harvesting; };
    source.observe = [&](std::function<void()> changed) {
        notify = std::move(changed);
        return platform::ObserverToken([&notify] { notify = nullptr; });
    };
    auto storyboard = std::make_shared<ui::Storyboard>("LoadDoneTest");
    registerOnboardingScenes(*storyboard, {}, source);
    auto load = std::static_pointer_cast<OnboardLoadMediaViewController>(
        storyboard->instantiate(OnboardLoadMediaViewController::kSceneIdentifier));
    ui::KitHarness kit(std::make_shared<ui::NavigationController>(load));
    kit.driver().settle();
    // What the user sees at one moment, taken together so that a label and a hint that contradict
    // each other are caught.
    struct Look {
        std::string label, hint;
        double bar;
        bool spinning;
    };
    auto look = [&] {
        return Look{load->progressLabel()->text(), load->tapDoneHintLabel()->text(), load->progressView()->progress(),
                    load->activityIndicator()->isAnimating()};
    };
    auto expect = [&](const char* when, const Look& want) {
        SCOPED_TRACE(when);
        const Look got = look();
        EXPECT_EQ(got.label, want.label);
        EXPECT_EQ(got.hint, want.hint);
        EXPECT_DOUBLE_EQ(got.bar, want.bar);
        EXPECT_EQ(got.spinning, want.spinning);
    };

    // Not harvesting is no proof of an end here: the screen has not seen the load running yet, so
    // it keeps waiting.
    expect("no notification yet, the load not begun", {"Initializing", "", 0.0, true});
    harvesting = true;
    notify();
    expect("harvesting, nothing reported yet", {"Initializing", "", 0.0, true});
    // The same label as before, but the reported type 0 now counts as one kind and moves the bar
    // from 0.0 to 0.1.
    progress = {{0, 0}};
    notify();
    expect("type 0 while harvesting", {"Initializing", "", 0.1, true});
    // Four kinds have been seen, so the bar is at 0.4, and the label takes its number from type 6.
    progress = {{0, 0}, {1, 2}, {2, 3}, {6, 2}};
    last = 6;
    notify();
    expect("importing", {"Importing artists: 2", "", 0.4, true});
    EXPECT_TRUE(load->doneButton()->isHidden());
    // The last type is still 6. The change from harvesting to not harvesting is what ends the
    // load, and the label is empty because this source gives no library to sum up.
    harvesting = false;  // ended (or failed) without its last notification
    notify();
    expect("the harvest over", {"", "\nDone !", 1.0, false});
    EXPECT_FALSE(load->doneButton()->isHidden());
    // The opposite case: type 11 decides even though the source still says it is harvesting.
    harvesting = true;
    last = 11;
    notify();
    expect("the last notification", {"", "\nDone !", 1.0, false});
}

// A load that failed between two looks of the screen (never seen harvesting, nothing
// reported) ends the screen with its reason, and Done leads on.
TEST(OnboardLoadMediaTest, ALoadThatFailedAtOnceEndsTheScreenWithItsReason) {
    std::optional<std::string> problem;
    std::function<void()> notify;
    HarvestProgressSource source;
    // Progress, type and harvesting stay the same throughout, so the problem is the one thing that
    // can end this screen.
    source.progress = [] { return std::map<std::uint64_t, std::int64_t>{}; };
    source.lastNotificationType = [] { return std::uint64_t{0}; };
    source.harvesting = [] { return false; };
    source.problem = [&] { return problem; };
    source.observe = [&](std::function<void()> changed) {
        notify = std::move(changed);
        return platform::ObserverToken([&notify] { notify = nullptr; });
    };
    auto storyboard = std::make_shared<ui::Storyboard>("LoadFailedTest");
    registerOnboardingScenes(*storyboard, {}, source);
    auto load = std::static_pointer_cast<OnboardLoadMediaViewController>(
        storyboard->instantiate(OnboardLoadMediaViewController::kSceneIdentifier));
    ui::KitHarness kit(std::make_shared<ui::NavigationController>(load));
    kit.driver().settle();
    // Without a problem this state looks just like a load that has not begun, so the screen has to
    // wait.
    EXPECT_EQ(load->progressLabel()->text(), "Initializing");
    EXPECT_TRUE(load->doneButton()->isHidden());
    problem = "the server answered HTTP 404";
    ASSERT_TRUE(notify);
    notify();
    EXPECT_EQ(load->progressLabel()->text(), "The library could not be loaded: the server answered HTTP 404");
    // The "Done !" hint would contradict the reason, so it stays empty, while the button still
    // appears and the user is not stuck.
    EXPECT_EQ(load->tapDoneHintLabel()->text(), "");
    EXPECT_FALSE(load->activityIndicator()->isAnimating());
    EXPECT_FALSE(load->doneButton()->isHidden());
}

TEST(OnboardLoadMediaTest, TheEndSaysWhatTheLibraryHolds) {
    using L = HarvestProgressSource::Library;
    // Kinds with a count of 0 are left out, a count of 1 takes the singular, and the last two
    // parts are joined by "and" without a comma. If nothing is left, a sentence of its own says
    // so.
    const std::pair<L, const char*> cases[] = {
        {L{2, 3, 8, 1}, "Your library: 2 artists, 3 albums, 8 songs and 1 playlist."},
        {L{1, 1, 1, 0}, "Your library: 1 artist, 1 album and 1 song."},
        {L{0, 0, 12, 0}, "Your library: 12 songs."},
        {L{}, "The server's library is empty."},
    };
    for (const auto& [library, text] : cases) EXPECT_EQ(OnboardLoadMediaViewController::loadedText(library), text);
}
