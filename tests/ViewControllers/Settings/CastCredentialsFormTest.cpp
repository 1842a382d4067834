// The output integrations form and the Google Cast credentials form: switches stored in the
// application's defaults at once, the Cast user name on the server record (saved at once), the
// password in the secret store under that name.
#include "ServerScreensFixture.h"

#include "Application/ApplicationState.h"
#include "ViewControllers/Settings/AudioRendererIntegrationsForm.h"
#include "ViewControllers/Settings/GoogleCastCredentialsForm.h"
#include "ViewControllers/Settings/ServerStatusViewController.h"
#include "ViewControllers/Settings/SettingsFormViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/forms/FormValueCells.h"

using namespace tonaric;
namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {

// Runs the integrations form and the Cast credentials form over real application state whose
// defaults and data folder lie beside the test database. SetUp joins that state's services to the
// server and context of the base fixture, and showScreen puts a screen under a fresh harness. The
// tests then tap and type by row key, and compare the server record, the secret store, the
// defaults and the collected error messages. A screen must be shown before any of the row helpers
// is used, since they work on whatever form is on top.
class CastForms : public test::ServerScreensFixture {
protected:
    void SetUp() override {
        ServerScreensFixture::SetUp();
        server = addServer("Home", "http://music.example/", "anna", true);
        const auto folder = std::filesystem::path(dbPath).parent_path();
        // The same defaults object goes into the environment below, so a test can read directly
        // what the application state writes.
        defaults = platform::UserDefaults::atPath(folder / "app.plist");
        ApplicationEnvironment env;
        env.defaults = defaults;
        env.dataFolder = folder / "data";
        env.preferredLanguages = {"en-GB"};
        state = ApplicationState::create(std::move(env));
        // The application's services, over this test's servers and database.
        auto s = std::make_shared<ServerStatusServices>(*serverStatusServices(state));
        // Here `services` is still the base fixture's set. Its server and context are taken over
        // before the member is replaced at the end, so the forms edit the record the tests look
        // at.
        s->selectedServer = services->selectedServer;
        s->mainContext = services->mainContext;
        // Messages are collected instead of shown, so a test can compare the whole list and notice
        // an extra or repeated one.
        s->showErrorMessage = [this](const std::string& m) { errors.push_back(m); };
        services = s;
    }

    void showScreen(std::shared_ptr<forms::FormViewController> screen) {
        // Drops the old harness first. Otherwise the assignment below would build the new one
        // while the old one was still alive.
        kit.reset();
        navigation = std::make_shared<ui::NavigationController>(screen);
        kit = std::make_unique<ui::KitHarness>(navigation);
        kit->driver().settle();
    }
    void showIntegrations() {
        integrations = std::make_shared<AudioRendererIntegrationsForm>(services);
        auto screen = std::make_shared<SettingsFormViewController>();
        screen->setForm(integrations);
        showScreen(screen);
    }
    // The cast is unchecked: the controller on top has to be a form screen.
    forms::FormViewController& top() { return static_cast<forms::FormViewController&>(*navigation->topViewController()); }
    std::shared_ptr<forms::FormBaseCell> cell(const std::string& key) {
        auto ip = top().formController()->indexPathForKey(key);
        if (!ip) return nullptr;
        // Scrolling and layout come before the lookup, because a table need not hold a cell for a
        // row that is out of view.
        top().tableView()->scrollToRow(*ip, ui::TableScrollPosition::None, false);
        top().tableView()->layoutIfNeeded();
        return std::dynamic_pointer_cast<forms::FormBaseCell>(top().tableView()->cellForRow(*ip));
    }
    ::testing::AssertionResult tapKey(const std::string& key) {
        // Besides checking that the row exists, cell() scrolls it into view for the tap. Its
        // success also means that the key has an index path, so the dereference below is valid.
        if (!cell(key)) return ::testing::AssertionFailure() << "no row " << key;
        auto status = kit->driver().tapRow(*top().tableView(), *top().formController()->indexPathForKey(key));
        kit->driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << key << ": " << status.error;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult typeInto(const std::string& key, const std::string& text) {
        // The tap puts the field into editing; the key presses that follow go to the driver and
        // name no field.
        if (auto r = tapKey(key); !r) return r;
        auto field = std::dynamic_pointer_cast<forms::FormTextFieldCell>(cell(key));
        if (!field) return ::testing::AssertionFailure() << key << " is no text row";
        // Removes the old text first, so that the new text replaces it instead of being added to
        // it. From here on `status` carries the first failure, and the later steps are skipped.
        auto status = kit->driver().deleteBackward(static_cast<int>(field->textField()->text().size()));
        // An empty text skips the typing, which leaves the field cleared.
        if (status.ok && !text.empty()) status = kit->driver().type(text);
        if (status.ok) status = kit->driver().pressReturn();
        kit->driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << key << ": " << status.error;
        return ::testing::AssertionSuccess();
    }
    std::string fieldText(const std::string& key) {
        auto c = std::dynamic_pointer_cast<forms::FormTextFieldCell>(cell(key));
        // The marker keeps a missing text row apart from a field that is merely empty.
        return c ? c->textField()->text() : "<none>";
    }
    // The Cast user name as a fresh start reads it from the database file.
    std::string storedCastUserName() {
        // Opens the file a second time with its own model, coordinator and context. A name that
        // was set on the live record but not yet saved is therefore not seen here.
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        EXPECT_EQ(model->finalize(), "");
        platform::Error error;
        auto reopened = platform::PersistentStoreCoordinator::open(model, dbPath, &error);
        // Failures come back as marked text, so the comparison in the test prints the reason
        // instead of an empty name.
        if (!reopened) return "<not opened: " + error.description() + ">";
        auto context = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, reopened);
        for (auto& o : context->fetch(platform::FetchRequest("MediaProvider")))
            if (o->stringValue("name") == "Home") return o->stringValue("googleCastUsername");
        return "<no server>";
    }

    MediaProvider::Ptr server;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<ApplicationState> state;
    std::shared_ptr<AudioRendererIntegrationsForm> integrations;
    std::shared_ptr<ui::NavigationController> navigation;
    // Declared after the navigation controller and the state, so it is destroyed before them.
    std::unique_ptr<ui::KitHarness> kit;
    std::vector<std::string> errors;
};

}  // namespace

TEST_F(CastForms, EachSwitchStoresItsDefaultWhenFlipped) {
    const std::pair<const char*, const char*> switches[] = {
        {"connectToLastUsedPlayer", "kConnectToLastUsedPlayer"},
        {"chromeCastEnabled", "kChromeCastEnabled"},
        {"serverJukeboxEnabled", "kJukeboxEnabled"},
    };
    showIntegrations();
    for (const auto& [row, key] : switches) {
        auto sw = std::dynamic_pointer_cast<forms::FormSwitchCell>(cell(row));
        ASSERT_TRUE(sw) << row;
        EXPECT_TRUE(sw->switchControl()->isOn()) << row << " starts from the registered default";
        ASSERT_TRUE(kit->driver().tap(std::static_pointer_cast<ui::View>(sw->switchControl())).ok) << row;
        kit->driver().settle();
        // Compares the raw stored object, so an explicit false is required; a key that was merely
        // absent would not match.
        EXPECT_EQ(defaults->object(key), platform::Value(false)) << key;
    }
    // The state reads the same defaults, so the flips must show here without a restart.
    EXPECT_FALSE(state->chromeCastEnabled());
    EXPECT_FALSE(state->subsonicJukeboxEnabled());
    EXPECT_FALSE(state->connectToLastUsedPlayer());
}

TEST_F(CastForms, TheUserNameIsSavedAtOnceAndTheOtherFormShowsItAndARenameKeepsThePassword) {
    showIntegrations();
    // The user name goes first because a password without one is refused.
    ASSERT_TRUE(typeInto("chromeCastUsername", "caster"));
    EXPECT_EQ(server->googleCastUsername(), "caster");
    EXPECT_EQ(storedCastUserName(), "caster") << "saved at once, not at some later save";
    ASSERT_TRUE(typeInto("chromeCastPassword", "s3cret"));
    EXPECT_EQ(server->googleCastPassword(), "s3cret");
    EXPECT_EQ(errors, std::vector<std::string>{});

    // The status screen's form, opened now for the first time, shows the stored account.
    auto status = std::make_shared<ServerStatusViewController>(services);
    showScreen(status);
    ASSERT_TRUE(tapKey("googleCastCredentialsForm"));
    ASSERT_TRUE(status->serverStatusForm()->googleCastCredentialsForm);
    EXPECT_EQ(fieldText("chromeCastUsername"), "caster");
    EXPECT_EQ(fieldText("chromeCastPassword"), "s3cret");
    EXPECT_TRUE(std::dynamic_pointer_cast<forms::FormTextFieldCell>(cell("chromeCastPassword"))->textField()->isSecureTextEntry());

    // A rename moves the password to the new name; nothing stays under the old one.
    const std::size_t secretsBefore = secrets->size();
    ASSERT_TRUE(typeInto("chromeCastUsername", "receiver"));
    EXPECT_EQ(storedCastUserName(), "receiver");
    EXPECT_EQ(server->googleCastPassword(), "s3cret");
    EXPECT_EQ(secrets->size(), secretsBefore);
}

TEST_F(CastForms, APasswordWithoutAUserNameIsRefusedAndNothingIsStored) {
    auto status = std::make_shared<ServerStatusViewController>(services);
    showScreen(status);
    ASSERT_TRUE(tapKey("googleCastCredentialsForm"));
    // Taken before the attempt, so the comparison does not depend on what the fixture has already
    // put into the store.
    const std::size_t secretsBefore = secrets->size();
    ASSERT_TRUE(typeInto("chromeCastPassword", "orphan"));
    EXPECT_EQ(errors, std::vector<std::string>{GoogleCastCredentialsForm::kEnterUserNameFirst});
    EXPECT_EQ(secrets->size(), secretsBefore);
    // A user name given afterwards finds no password waiting under an empty name.
    ASSERT_TRUE(typeInto("chromeCastUsername", "caster"));
    // nullopt, not an empty string: the refused "orphan" must not turn up once a name exists.
    EXPECT_EQ(server->googleCastPassword(), std::nullopt);

    // The secret store refusing the write is said, not swallowed.
    const auto failure = platform::makeSecretStoreError(platform::SecretStoreErrorCode::ioFailure);
    // Set only now that "caster" is stored. Without a user name the form would stop at its own
    // check and the write would not be tried.
    secrets->setWriteFailure(failure);
    ASSERT_TRUE(typeInto("chromeCastPassword", "s3cret"));
    // The list still begins with the refusal from the first attempt, as nothing clears it. The
    // full comparison shows that giving the user name in between reported nothing.
    EXPECT_EQ(errors, (std::vector<std::string>{GoogleCastCredentialsForm::kEnterUserNameFirst,
                                                "The password could not be stored: " + failure.description()}));
}
