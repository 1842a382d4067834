/*
 * Drives the server forms by taps and typing, from the status screen through the server list to
 * the add form, or straight to the setup form, and checks what the user is told and what is handed
 * on for storing. Saving first checks the data, then runs a connection test, and a good test ends
 * in a switch request. The fixture swaps in services that record each stage: refused data lands in
 * errors, each client made for a test adds to passwordsSeen, and each switch adds to requests. The
 * helpers act on whichever screen is on top, so a test adds its servers, calls show() and then
 * opens a form.
 */
#include "FailingServers.h"
#include "ServerScreensFixture.h"

#include "Application/ServerConnectivityErrorHandler.h"
#include "Connectivity/ServerConnectivityManager.h"
#include "Connectivity/ServerStatus.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "ViewControllers/Settings/ServerConnectionForm.h"
#include "ViewControllers/Settings/ServerListForm.h"
#include "ViewControllers/Settings/ServerStatusViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ScriptedReachability.h"
#include "platform/net/TlsTrust.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/forms/FormValueCells.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/TestCertificates.h"

using namespace tonaric;
namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {

// A server client that never answers: the test only looks at what happens before it would.
class ServerFormsSilentClient : public MediaHarvesterBase {
public:
    explicit ServerFormsSilentClient(ProviderPtr provider) : MediaHarvesterBase(std::move(provider)) {}

protected:
    // Both hooks are dropped uncalled, so a connection test over this client reports neither
    // success nor failure and has to be ended from outside, as with cancel().
    void impl_ping(HookSuccess, HookFailure) override {}
};

// The status screen with the server forms' services: the switch records what it is asked
// to store, the test of the settings runs against a fake server on 127.0.0.1.
class ServerForms : public test::ServerScreensFixture {
protected:
    // The base SetUp must run first, because the services it makes are copied here. The copy keeps
    // those this fixture does not replace, and it is put in place only once all the replacements
    // are set.
    void SetUp() override {
        ServerScreensFixture::SetUp();
        auto s = std::make_shared<ServerStatusServices>(*services);
        s->findServer = [this](const std::string& address, const std::string& user) -> MediaProvider::Ptr {
            const std::string wanted = !address.empty() && address.back() == '/' ? address : address + "/";
            // Address and user must both match, and a record the user has deleted does not block
            // its address from being used again. Null means the pair is free.
            for (const auto& p : servers)
                if (p->address() == wanted && p->username() == user && !p->deletedByUserValue()) return p;
            return nullptr;
        };
        // The request is recorded before the outcome is chosen, so refused and failed switches
        // count too. A null return means the switch was not taken on, and then done is not called.
        // Otherwise done runs before this returns, so the caller hears the result before it holds
        // the operation.
        s->switchToServer = [this](const ServerSwitchRequest& r, std::function<void(bool)> done) -> std::shared_ptr<platform::Operation> {
            requests.push_back(r);
            if (switchRefuses) return nullptr;
            auto op = platform::BlockOperation::create();
            op->start();
            done(switchSaves);
            return op;
        };
        s->makeConnectivityManager = [this] { return ServerConnectivityManager::create(hub); };
        s->makeServerClient = [this](const MediaProvider::Ptr& p) -> std::shared_ptr<MediaHarvesterBase> {
            passwordsSeen.push_back(p->password().value_or("<none>"));
            if (silentClient) return std::make_shared<ServerFormsSilentClient>(p);
            return MediaHarvesterSubsonic::create(p, std::make_shared<platform::net::HttpClient>());
        };
        s->showErrorMessage = [this](const std::string& message) { errors.push_back(message); };
        services = s;
    }

    // The controller takes the services as they are now, so anything replaced in them has to be
    // set before this call.
    void show() {
        screen = std::make_shared<ServerStatusViewController>(services);
        navigation = std::make_shared<ui::NavigationController>(screen);
        kit = std::make_unique<ui::KitHarness>(navigation);
        kit->driver().settle();
    }
    // The cast is unchecked: the screen on top must be a form screen. The reference follows the
    // navigation only at the moment of the call, so ask again after a push or a pop.
    forms::FormViewController& top() { return static_cast<forms::FormViewController&>(*navigation->topViewController()); }
    // Settling before returning lets a push or pop started by the tap finish, so top() may name
    // another screen afterwards. A key without a row gives a failed status that names it.
    ui::DriverStatus tapKey(const std::string& key) {
        auto ip = top().formController()->indexPathForKey(key);
        if (!ip) return ui::DriverStatus::failure("no row " + key);
        auto status = kit->driver().tapRow(*top().tableView(), *ip);
        kit->driver().settle();
        return status;
    }
    // Server status screen > server list > add form.
    std::shared_ptr<AddServerForm> openAddForm() {
        // The first tap brings up the list and the second is looked up on that list, so their
        // order matters. Null means one of the rows could not be tapped.
        if (!tapKey("serverList") || !tapKey(ServerListForm::kAddServerKey)) return nullptr;
        return screen->serverStatusForm()->serverList->addServerForm;
    }
    // Types into a text row of the screen on top and leaves it, as a person does.
    void typeInto(const std::string& key, const std::string& text) {
        // A failed ASSERT in this helper ends only the helper; the test is marked as failed but
        // the caller carries on.
        auto ip = top().formController()->indexPathForKey(key);
        ASSERT_TRUE(ip) << key;
        ASSERT_TRUE(kit->driver().tapRow(*top().tableView(), *ip));
        auto cell = std::dynamic_pointer_cast<forms::FormTextFieldCell>(top().tableView()->cellForRow(*ip));
        ASSERT_TRUE(cell && cell->textField()->isFirstResponder()) << key;
        // The old text is emptied first, so the typed text replaces it instead of being added to
        // it. An empty argument therefore clears the row.
        cell->textField()->setText("");
        ASSERT_TRUE(kit->driver().type(text));
        // Return ends the editing, and leaving the row is what hands the text to the form and
        // completes an address.
        ASSERT_TRUE(kit->driver().pressReturn());
        kit->driver().settle();
    }
    // Taps the switch of a switch row of the screen on top, as a person does.
    void tapSwitch(const std::string& key) {
        auto ip = top().formController()->indexPathForKey(key);
        ASSERT_TRUE(ip) << key;
        // The row is brought to the middle before its cell is fetched, since a row further down
        // the form may have no cell and no switch to tap.
        top().tableView()->scrollToRow(*ip, ui::TableScrollPosition::Middle, false);
        kit->driver().settle();
        auto cell = std::dynamic_pointer_cast<forms::FormSwitchCell>(top().tableView()->cellForRow(*ip));
        ASSERT_TRUE(cell) << key << " is no switch row on screen";
        ASSERT_TRUE(kit->driver().tap(std::static_pointer_cast<ui::View>(cell->switchControl())));
        kit->driver().settle();
    }
    // A row that is absent or holds no text field gives a marker text, so a comparison fails with
    // something readable instead of a crash.
    std::string rowText(const std::string& key) {
        auto ip = top().formController()->indexPathForKey(key);
        auto cell = ip ? std::dynamic_pointer_cast<forms::FormTextFieldCell>(top().tableView()->cellForRow(*ip)) : nullptr;
        return cell ? cell->textField()->text() : "<no text row>";
    }
    // Follows the chain of presented controllers from the navigation controller and keeps the last
    // alert it meets, which is the one in front. The class name is checked before the static cast.
    std::shared_ptr<ui::AlertController> frontAlert() {
        std::shared_ptr<ui::AlertController> found;
        for (auto c = std::static_pointer_cast<ui::ViewController>(navigation); c; c = c->presentedViewController())
            if (c->isKindOfClass(ui::AlertController::kClassName)) found = std::static_pointer_cast<ui::AlertController>(c);
        return found;
    }
    // An alert without a message gives an empty text, while no alert at all gives the marker.
    std::string alertMessage() {
        auto a = frontAlert();
        return a ? a->message().value_or("") : "<no alert>";
    }
    // The result of a connection test arrives through the main run loop, so the loop has to run
    // until the alert is there. False means that none came.
    bool awaitAlert() {
        return platform::RunLoop::main().runUntil([&] { return frontAlert() != nullptr; });
    }
    // Writes to the form directly, without going through the rows. The & and = in the password
    // would split a query string if they were sent unescaped. The token, certificate and
    // basic-authentication fields are not touched, so values set by an earlier step stay.
    void fillAddForm(AddServerForm& form, const std::string& address) {
        form.setServerAddress(address);
        form.serverName = "Lab";
        form.username = "anna";
        form.password = "s3cret&=";
    }

    // The scripted network reports Wi-Fi throughout, so the results do not depend on the machine's
    // own connection. It must be declared before hub, because members are initialised in the order
    // of their declaration and hub is built from it.
    std::shared_ptr<platform::net::ScriptedReachability> network = [] {
        auto n = std::make_shared<platform::net::ScriptedReachability>();
        n->setAllStatuses(platform::net::NetworkStatus::ReachableViaWiFi);
        return n;
    }();
    std::shared_ptr<platform::net::Reachability> hub = std::make_shared<platform::net::Reachability>(network);
    std::shared_ptr<ServerStatusViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<ui::KitHarness> kit;
    std::vector<ServerSwitchRequest> requests;
    std::vector<std::string> errors, passwordsSeen;
    // switchSaves is the result passed to done, switchRefuses makes the switch return null without
    // calling it, and silentClient selects the client that does not answer.
    bool switchSaves = true, switchRefuses = false, silentClient = false;
};

}  // namespace

TEST_F(ServerForms, TheAddFormStartsFromThePatternAndCompletesTheAddressWhenTheRowIsLeft) {
    addServer("Home", "http://music.example:4040/", "anna", true);
    show();
    auto form = openAddForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(top().title(), "Add Server");
    EXPECT_EQ(rowText("serverAddress"), "http://host:port");
    EXPECT_EQ(top().formController()->fieldAt(*top().formController()->indexPathForKey("serverAddress"))->title(),
              "Server Address");

    const std::pair<std::string, std::string> cases[] = {
        {"music.example:4040", "http://music.example:4040"},
        {"127.0.0.1:4533", "http://127.0.0.1:4533"},
        {"https://music.example/sub", "https://music.example/sub"},
        {"HTTPS://Music.example", "HTTPS://Music.example"},  // the scheme's case does not matter
        {"Http://music.example", "Http://music.example"},
        {"no host here", ""},  // no address: nothing to complete
    };
    for (const auto& [typed, kept] : cases) {
        typeInto("serverAddress", typed);
        EXPECT_EQ(form->serverAddress(), kept) << typed;
        // After "no host here" the form's address is empty, and what the row itself shows then is
        // left open.
        if (!kept.empty()) { EXPECT_EQ(rowText("serverAddress"), kept) << "the row shows the completed address"; }
    }

    // What was typed stays with the list's add form when the row is opened again.
    typeInto("serverAddress", "nas.local:4040");
    typeInto("username", "ben");
    // The half-filled form is held by the server list's form and not by the screen being popped,
    // so the next tap must bring back the same object and not an equal copy.
    ASSERT_TRUE(navigation->popViewController(false));
    kit->driver().settle();
    ASSERT_TRUE(tapKey(ServerListForm::kAddServerKey));
    EXPECT_EQ(screen->serverStatusForm()->serverList->addServerForm, form);
    EXPECT_EQ(rowText("serverAddress"), "http://nas.local:4040");
    EXPECT_EQ(rowText("username"), "ben");
}

TEST_F(ServerForms, AddingRefusesAnAddressAndUserAlreadyUsedAndIncompleteData) {
    addServer("Home", "http://music.example:4040/", "anna", true);
    show();
    auto form = openAddForm();
    ASSERT_TRUE(form);

    // Each case spoils one thing in an otherwise complete form. The basic-authentication case has
    // to stay last: fillAddForm does not reset that user name, so a case after it would be refused
    // for the wrong reason.
    struct Case {
        const char* what;
        std::function<void(AddServerForm&)> change;
        const char* error;
    } cases[] = {
        {"the same address without its final /", [](AddServerForm& f) { f.setServerAddress("http://music.example:4040"); },
         "Server/user already used"},
        {"the same address with it", [](AddServerForm& f) { f.setServerAddress("http://music.example:4040/"); },
         "Server/user already used"},
        {"no password", [](AddServerForm& f) { f.password.clear(); }, "Missing or invalid data"},
        {"no user name", [](AddServerForm& f) { f.username.clear(); }, "Missing or invalid data"},
        {"the pattern itself", [](AddServerForm& f) { f.setServerAddress("http://host:port"); },
         "Missing or invalid data"},
        {"no web scheme", [](AddServerForm& f) { f.setServerAddress("ftp://music.example/"); },
         "Missing or invalid data"},
        {"half of basic authentication", [](AddServerForm& f) { f.httpBasicAuthUsername = "proxy"; },
         "Missing or invalid data"},
    };
    for (const auto& c : cases) {
        fillAddForm(*form, "http://other.example:4040");
        c.change(*form);
        errors.clear();
        ASSERT_TRUE(tapKey("save")) << c.what;
        EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.what;
        // passwordsSeen is not cleared between the cases, so it must stay empty through all of
        // them.
        EXPECT_TRUE(passwordsSeen.empty()) << c.what << ": no test runs";
        EXPECT_FALSE(screen->connectionTest()->isRunning()) << c.what;
    }
    EXPECT_TRUE(requests.empty());
}

TEST_F(ServerForms, AFailedTestStoresNothingAndSaysWhyAGoodOneStoresTheServerAndShowsItsStatus) {
    testsupport::FakeSubsonicServer::Options options;
    options.user = "anna";
    options.password = "s3cret&=";
    testsupport::FakeSubsonicServer fake(options);
    addServer("Home", "http://music.example:4040/", "anna", true);
    show();
    auto form = openAddForm();
    ASSERT_TRUE(form);

    fillAddForm(*form, fake.address());
    // Set after fillAddForm, which would otherwise put the right password back.
    form->password = "wrong";
    ASSERT_TRUE(tapKey("save"));
    ASSERT_TRUE(awaitAlert());
    EXPECT_EQ(alertMessage(), "Server login failed\nBad username and/or password.");
    EXPECT_EQ(passwordsSeen, std::vector<std::string>{"wrong"}) << "the test's client gets the typed password";
    EXPECT_TRUE(requests.empty()) << "a failed test stores nothing";
    EXPECT_EQ(navigation->topViewController().get(), &top());
    ASSERT_TRUE(kit->driver().answerAlert("OK"));

    form->password = "s3cret&=";
    ASSERT_TRUE(tapKey("save"));
    // The test talks to a real local server, so the request arrives only while the run loop turns.
    // If it does not come, the failure prints the alert in front, which usually tells why.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !requests.empty(); })) << alertMessage();
    // This refers into requests, so it must not be read after the clear() further down.
    const auto& r = requests[0];
    EXPECT_EQ(r.url, fake.address());
    EXPECT_EQ(r.username, "anna");
    EXPECT_EQ(r.password, "s3cret&=");
    EXPECT_EQ(r.name, "Lab");
    EXPECT_TRUE(r.allowTokenBasedAuth);
    // The server speaks plain http, so there is no certificate key to pin.
    EXPECT_EQ(r.pinnedCertificateKeySha256, "");
    kit->driver().settle();
    EXPECT_EQ(navigation->topViewController(), screen) << "the status screen shows the new server";
    // The list lets go of the form once its server is stored. The next openAddForm() therefore
    // gives a fresh one, which has to be filled again in full.
    EXPECT_FALSE(screen->serverStatusForm()->serverList->addServerForm) << "nothing typed is kept once stored";

    // A switch that cannot save says so.
    form = openAddForm();
    ASSERT_TRUE(form);
    fillAddForm(*form, fake.address());
    form->username = "anna";
    form->serverName = "Again";
    // The connection test still succeeds; only the storing reports failure, through done(false).
    switchSaves = false;
    requests.clear();
    servers.clear();  // the fake server is not "already used"
    ASSERT_TRUE(tapKey("save"));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return frontAlert() != nullptr; }));
    EXPECT_EQ(alertMessage(), "The server could not be stored in the library database.");
    EXPECT_EQ(requests.size(), 1u);
}

// Back or Save while a row still has the keyboard: the screen that shows next has none, the
// window keeps nothing of the form, and what was typed last counts.
TEST_F(ServerForms, BackAndSaveWithTheKeyboardUpLeaveNoKeyboardBehind) {
    testsupport::FakeSubsonicServer::Options options;
    options.user = "anna";
    options.password = "s3cret&=";
    testsupport::FakeSubsonicServer fake(options);
    addServer("Home", "http://music.example:4040/", "anna", true);
    show();
    auto keyboardShows = [] { return ui::Screen::main().keyboardFrame().height() > 0; };
    // Gives the row the keyboard and types, without leaving the row.
    auto typeAndStay = [&](const std::string& key, const std::string& text) {
        // The same steps as typeInto but without Return, so the row is still being edited when the
        // next tap comes.
        auto ip = top().formController()->indexPathForKey(key);
        ASSERT_TRUE(ip) << key;
        ASSERT_TRUE(kit->driver().tapRow(*top().tableView(), *ip));
        auto cell = std::dynamic_pointer_cast<forms::FormTextFieldCell>(top().tableView()->cellForRow(*ip));
        ASSERT_TRUE(cell && cell->textField()->isFirstResponder()) << key;
        cell->textField()->setText("");
        ASSERT_TRUE(kit->driver().type(text));
        ASSERT_TRUE(keyboardShows());
    };

    auto form = openAddForm();
    ASSERT_TRUE(form);
    typeAndStay("serverName", "Typed");
    // Back is tapped while the field is still first responder, so the typed name reaches the form
    // only if leaving the screen ends the editing.
    ASSERT_TRUE(kit->driver().tap(ui::ViewQuery::id("BackButton")));
    kit->driver().settle();
    EXPECT_EQ(top().title(), "Select Server");
    EXPECT_FALSE(keyboardShows()) << "over the server list after Back";
    // A field that stayed first responder would keep receiving keys although its form has gone.
    EXPECT_FALSE(kit->window().firstResponder());
    EXPECT_EQ(form->serverName, "Typed") << "the row left by Back keeps what was typed";

    ASSERT_TRUE(tapKey(ServerListForm::kAddServerKey));
    ASSERT_EQ(screen->serverStatusForm()->serverList->addServerForm, form);
    fillAddForm(*form, fake.address());
    // fillAddForm has just set the name to "Lab". Only an edit that is committed before the
    // settings are read makes the request say "Lab 2".
    typeAndStay("serverName", "Lab 2");
    ASSERT_TRUE(tapKey("save"));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !requests.empty(); })) << alertMessage();
    kit->driver().settle();
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_FALSE(keyboardShows()) << "over the new server's status after Save";
    EXPECT_FALSE(kit->window().firstResponder());
    EXPECT_EQ(requests[0].name, "Lab 2");
    // Moves the clock on by two seconds, so anything still scheduled runs now, with the form's
    // screen already gone.
    ASSERT_TRUE(kit->driver().advance(2));
}

TEST_F(ServerForms, APasswordThatWouldCrossPlainHttpReadableIsPutToTheUserFirst) {
    addServer("Home", "http://music.example:4040/", "anna", true);
    show();
    auto form = openAddForm();
    ASSERT_TRUE(form);
    // A warning is due when the address is plain http and either token authentication is off or
    // basic authentication is in use. The fourth case shows that capitals in the scheme do not
    // hide it, and the last that https needs no question even with both set.
    struct Case {
        const char* address;
        bool tokenOff, basic, warns;
    } cases[] = {
        {"http://127.0.0.1:9", false, false, false},  // token authentication: no password on the wire
        {"http://127.0.0.1:9", true, false, true},
        {"http://127.0.0.1:9", false, true, true},
        {"HTTP://127.0.0.1:9", true, false, true},
        {"https://127.0.0.1:9", true, true, false},
    };
    // The client does not answer, so no result alert can be mistaken for the question, and
    // passwordsSeen shows only whether a test began.
    silentClient = true;
    for (const auto& c : cases) {
        fillAddForm(*form, c.address);
        form->disableTokenBasedAuth = c.tokenOff;
        // Both fields are written on every pass, because fillAddForm would leave the values of the
        // case before.
        form->httpBasicAuthUsername = c.basic ? "proxy" : "";
        form->httpBasicAuthPassword = c.basic ? "pp" : "";
        passwordsSeen.clear();
        ASSERT_TRUE(tapKey("save"));
        const std::string where = std::string(c.address) + (c.tokenOff ? " token off" : "") + (c.basic ? " basic" : "");
        if (!c.warns) {
            EXPECT_FALSE(frontAlert()) << where;
            EXPECT_EQ(passwordsSeen.size(), 1u) << where << ": the test runs at once";
            // The silent client cannot end this test, and one still running would reach into the
            // next case.
            screen->connectionTest()->cancel();
            continue;
        }
        ASSERT_TRUE(frontAlert()) << where;
        EXPECT_NE(alertMessage().find("plain http"), std::string::npos) << alertMessage();
        EXPECT_TRUE(passwordsSeen.empty()) << where << ": nothing is sent before the answer";
        ASSERT_TRUE(kit->driver().answerAlert("Cancel"));
        EXPECT_TRUE(passwordsSeen.empty()) << where;
        // Cancel is not remembered as an answer, so saving again puts the same question.
        ASSERT_TRUE(tapKey("save"));
        ASSERT_TRUE(kit->driver().answerAlert("Continue"));
        EXPECT_EQ(passwordsSeen.size(), 1u) << where << ": the user may go on";
        screen->connectionTest()->cancel();
    }
}

TEST_F(ServerForms, TheSetupFormShowsTheSelectedServerAndANameOnlyChangeUpdatesThatRecord) {
    testsupport::FakeSubsonicServer::Options options;
    options.user = "anna";
    options.password = "pw";
    testsupport::FakeSubsonicServer fake(options);
    auto home = addServer("Home", fake.address(), "anna", true);
    home->setHttpBasicAuthUsername("");
    show();
    ASSERT_TRUE(tapKey("serverSetup"));
    EXPECT_EQ(top().title(), "Server Setup");
    EXPECT_EQ(rowText("serverAddress"), fake.address());
    EXPECT_EQ(rowText("serverName"), "Home");
    EXPECT_EQ(rowText("username"), "anna");
    EXPECT_EQ(rowText("password"), "pw");

    // Saving it unchanged: nothing happens.
    ASSERT_TRUE(tapKey("save"));
    // With no change in the form no client is made, so saving does not even test the connection.
    EXPECT_TRUE(passwordsSeen.empty());
    EXPECT_TRUE(errors.empty());

    // The basic-authentication switch alone is no basic authentication.
    tapSwitch("enableHttpBasicAuth");
    ASSERT_TRUE(screen->serverStatusForm()->serverSetup->enableHttpBasicAuth) << "the switch reaches the form";
    typeInto("serverName", "Home NAS");
    ASSERT_TRUE(tapKey("save"));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !requests.empty(); })) << alertMessage();
    EXPECT_EQ(requests[0].name, "Home NAS");
    // The comparison is of pointers: the request's address and user lead back to the very record
    // that was selected, so a new name does not make a second server.
    EXPECT_EQ(services->findServer(requests[0].url, requests[0].username), home)
        << "the same address and user: the switch updates the selected record";
    // The switch is on but no user name was entered, so the request carries an empty one.
    EXPECT_EQ(requests[0].httpBasicUsername, "");
    kit->driver().settle();
    EXPECT_EQ(navigation->topViewController(), screen);

    // Incomplete data is said, not swallowed.
    ASSERT_TRUE(tapKey("serverSetup"));
    typeInto("password", "");
    errors.clear();
    ASSERT_TRUE(tapKey("save"));
    EXPECT_EQ(errors, std::vector<std::string>{"Missing or invalid data"});
}

TEST_F(ServerForms, AnUntrustedCertificateIsShownWithItsFingerprintAndAcceptingPinsIt) {
    // TONARIC_HOME must be set, because a path cannot be built from a null pointer.
    testsupport::TestPki pki((std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki-forms").string());
    auto cert = pki.selfSigned("nas", {}, {"127.0.0.1"});
    // The hash is worked out from the certificate file and not taken from the connection, so it
    // can check both the fingerprint shown and the key pinned.
    const std::string key = platform::net::publicKeySha256FromPem(cert.certPem);
    testsupport::FakeSubsonicServer::Options options;
    options.user = "anna";
    options.password = "s3cret&=";
    options.tls = testsupport::FakeHttpServer::Tls{cert.certPath, cert.keyPath};
    testsupport::FakeSubsonicServer fake(options);
    addServer("Home", "http://music.example:4040/", "anna", true);
    show();
    auto form = openAddForm();
    ASSERT_TRUE(form);

    // Without the switch the user learns what to do; nothing is trusted.
    fillAddForm(*form, fake.address());
    ASSERT_TRUE(tapKey("save"));
    ASSERT_TRUE(awaitAlert());
    EXPECT_NE(alertMessage().find("Accept Self Signed Certificates"), std::string::npos) << alertMessage();
    ASSERT_TRUE(kit->driver().answerAlert("OK"));

    form->allowSelfSignedCertificate = true;
    ASSERT_TRUE(tapKey("save"));
    const std::string title = ServerConnectivityErrorHandler::kCertificateQuestionTitle;
    ASSERT_TRUE(awaitAlert());
    EXPECT_EQ(frontAlert()->alertTitle().value_or(""), title);
    // The sheet shows the fingerprint in its formatted form, while the request below carries the
    // plain hash.
    EXPECT_NE(alertMessage().find(ServerConnectivityErrorHandler::formattedFingerprint(key)), std::string::npos)
        << alertMessage();
    // Two saves have been tried by now, and neither may have got past the TLS handshake to an HTTP
    // request.
    EXPECT_TRUE(fake.requests().empty()) << "nothing reached the untrusted server";
    ASSERT_TRUE(kit->driver().answerAlert(ServerConnectivityErrorHandler::kAcceptCertificateTitle, title));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !requests.empty(); })) << alertMessage();
    EXPECT_EQ(requests[0].pinnedCertificateKeySha256, key) << "exactly the key the sheet showed is pinned";
    EXPECT_TRUE(requests[0].allowSelfSignedCerts);
    // Once the key is accepted the test does run, so a ping must have arrived before the settings
    // were handed on.
    EXPECT_FALSE(fake.requests("ping").empty());
}

// Every way a server under test can fail reaches the server status the connectivity manager
// gives it, and so the message of that status; and nothing of the test reaches the store,
// although the server's answer (even "wrong password") tells the client its API level.
TEST_F(ServerForms, EachFailureKindGivesItsStatusAndMessageAndLeavesTheStoredServersAsTheyWere) {
    addServer("Home", "http://music.example:4040/", "anna", true);
    // The expected state is one text for each server on file, as name, user and address. It is
    // read once here and compared again after every failure.
    const auto before = serversOnFile();
    ASSERT_EQ(before, std::vector<std::string>{"Home / anna / http://music.example:4040/"});
    show();
    auto form = openAddForm();
    ASSERT_TRUE(form);
    for (const auto& kind : test::failingServers(std::getenv("TONARIC_HOME"))) {
        SCOPED_TRACE(kind.what);
        // The holder keeps this kind's server alive and is declared inside the loop, so each
        // server lasts until its alert has been answered and checked.
        test::FailingServerHolder holder;
        const std::string address = kind.start(holder);
        fillAddForm(*form, address);
        form->serverName = "Second box";
        ASSERT_TRUE(tapKey("save"));
        ASSERT_TRUE(awaitAlert());
        // Compared as texts, so a mismatch prints the names of the statuses and not bare numbers.
        EXPECT_EQ(serverStatusString(screen->connectionTest()->lastStatus()), serverStatusString(kind.status));
        // An untrusted certificate gets advice on the switch to turn on, so only that part of its
        // message is looked for; the other kinds must match their message exactly.
        if (kind.status == ServerStatusAuthFailureSSL)
            EXPECT_NE(alertMessage().find("Accept Self Signed Certificates"), std::string::npos) << alertMessage();
        else
            EXPECT_EQ(alertMessage(), test::failingServerMessage(kind, address));
        ASSERT_TRUE(kit->driver().answerAlert("OK"));
        EXPECT_TRUE(requests.empty()) << "nothing asked to be stored";
        EXPECT_EQ(serversOnFile(), before);
        EXPECT_FALSE(main->hasChanges()) << "nothing waits in the main context for someone else's save";
    }

    // The same through the setup form, whose changed address and user would make a new record.
    testsupport::FakeSubsonicServer::Options options;
    options.user = "bob";
    options.password = "the real one";
    testsupport::FakeSubsonicServer second(options);
    (void)navigation->popToRootViewController(false);
    // The add form was still on top after the loop, and the setup row is on the status screen
    // below it.
    kit->driver().settle();
    ASSERT_TRUE(tapKey("serverSetup"));
    auto setup = screen->serverStatusForm()->serverSetup;
    setup->setServerAddress(second.address());
    setup->serverName = "Second box";
    setup->username = "bob";
    setup->password = "wrong";
    ASSERT_TRUE(tapKey("save"));
    ASSERT_TRUE(awaitAlert());
    EXPECT_EQ(alertMessage(), "Server login failed\nBad username and/or password.");
    // The refusal came from the server itself, so the client has had an answer to learn from, and
    // still nothing may be stored.
    EXPECT_FALSE(second.requests().empty()) << "the server answered";
    EXPECT_EQ(serversOnFile(), before);
}

// The API level the test learned goes with the settings to be stored.
TEST_F(ServerForms, AGoodTestHandsTheServersApiLevelOnWithTheSettings) {
    testsupport::FakeSubsonicServer::Options options;
    options.user = "anna";
    options.password = "s3cret&=";
    // Given explicitly so that the level in the request can be traced to this server's answer.
    options.version = "1.15.0";
    testsupport::FakeSubsonicServer fake(options);
    addServer("Home", "http://music.example:4040/", "anna", true);
    show();
    auto form = openAddForm();
    ASSERT_TRUE(form);
    fillAddForm(*form, fake.address());
    ASSERT_TRUE(tapKey("save"));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !requests.empty(); })) << alertMessage();
    EXPECT_EQ(requests[0].serverApiLevel, "1.15.0");
    EXPECT_EQ(serversOnFile(), std::vector<std::string>{"Home / anna / http://music.example:4040/"})
        << "the switch stores it, not the test";
}

// The forms' test is bounded as onboarding's: a server that drips its answer gets "not found"
// at 180 s on the clock, and the test's requests carry that bound too.
TEST_F(ServerForms, AServerThatDripsBytesGetsTheNotFoundAnswerAt180Seconds) {
    testsupport::FakeHttpServer dripping;
    dripping.setHandler([](const testsupport::FakeRequest&) {
        // White space before the braces is valid JSON, so the body is long but well formed: the
        // answer is slow, not wrong.
        auto reply = testsupport::FakeReply::json(std::string(4000, ' ') + "{}");
        reply.trickle = std::chrono::milliseconds(500);
        return reply;
    });
    addServer("Home", "http://music.example:4040/", "anna", true);
    show();
    auto form = openAddForm();
    ASSERT_TRUE(form);
    fillAddForm(*form, dripping.baseUrl());
    ASSERT_TRUE(tapKey("save"));
    // The request has to reach the server in real time before the clock is moved, so that the
    // deadline runs out on a test that is under way.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return dripping.requestCount() > 0; }));
    ASSERT_TRUE(screen->connectionTest()->isRunning());
    EXPECT_EQ(screen->connectionTest()->manager()->mediaHarvester()->requestDeadlineSeconds(), 180);
    // The two steps add up to 180 seconds on the driver's clock: at 179.9 there must be no alert
    // yet, and the last tenth must bring it, without a wait of three real minutes.
    ASSERT_TRUE(kit->driver().advance(179.9));
    EXPECT_FALSE(frontAlert()) << "still waiting";
    ASSERT_TRUE(kit->driver().advance(0.1));
    ASSERT_TRUE(frontAlert());
    EXPECT_EQ(alertMessage(), "Subsonic server not found at " + dripping.baseUrl());
    EXPECT_EQ(serverStatusString(screen->connectionTest()->lastStatus()), serverStatusString(ServerStatusOffline));
    EXPECT_TRUE(requests.empty());
    // The reply may still be dripping here, so the server is stopped before the test's other
    // objects go.
    dripping.stop();
}
