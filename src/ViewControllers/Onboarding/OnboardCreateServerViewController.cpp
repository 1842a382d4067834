/*
 * Takes a server's address, name and login, tries them out, and on success adds the server to the
 * library and selects it. Connect leads through `startTest` to `testEnded`, which branches to
 * storing the server, a question about its certificate, a second login attempt or a message. The
 * connection test owns a draft record that lives across attempts and carries what earlier ones
 * learnt, until `finishWithSuccess` takes it over. Storing has a fixed order: draft into the main
 * context, main context saved, password stored, server selected, next screen.
 */
#include "ViewControllers/Onboarding/OnboardCreateServerViewController.h"

#include "Themes/ThemeChange.h"
#include "ViewControllers/Onboarding/OnboardingStyle.h"
#include "ViewControllers/Settings/ServerConnectionForm.h"

#include "Application/ServerConnectivityErrorHandler.h"
#include "Logging/Log.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/ActivityOverlay.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ValueControls.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

std::string onboardingWithTrailingSlash(const std::string& address) {
    return !address.empty() && address.back() == '/' ? address : address + "/";
}

// An address typed without its scheme ("nas.local:4040", which reads as the scheme "nas.local"
// and no host) gets "http://" before it, as the add-server form does; one that names a host
// already stays as it is.
std::string onboardingCompletedAddress(const std::string& address) {
    if (address.empty()) return address;
    // The host is looked at first, so an address with a host keeps whatever scheme it was typed
    // with.
    if (auto url = platform::Url::parse(address); url && !url->host().empty()) return address;
    // Keeps an address that has its web scheme but no host yet from getting a second scheme in
    // front.
    if (ServerConnectionForm::hasWebScheme(address)) return address;
    return "http://" + address;
}

bool onboardingIsPlainHttp(const std::string& address) {
    auto url = platform::Url::parse(address);
    if (!url) return false;
    return platform::text::lowercased(url->scheme()) == "http";
}

// What the connection test needs of onboarding's services.
ServerStatusServicesPtr onboardingTestServices(const OnboardingServerServices& services) {
    // Copies only the members the test works with; the others keep their defaults.
    auto test = std::make_shared<ServerStatusServices>();
    test->mainContext = services.mainContext;
    test->makeConnectivityManager = services.makeConnectivityManager;
    test->makeServerClient = services.makeServerClient;
    test->appDisplayName = services.appDisplayName;
    return test;
}

}  // namespace

// The test is built from the member `services_`, not from the parameter, which has been moved from
// by then. This needs `services_` to be declared before `test_`. The kept draft life is what lets
// a later attempt read the previous one's draft.
OnboardCreateServerViewController::OnboardCreateServerViewController(OnboardingServerServices services)
    : services_(std::move(services)),
      test_(std::make_shared<ServerConnectionTest>(onboardingTestServices(services_), ServerConnectionTest::DraftLife::Kept)) {}

// A test may still be under way when the screen goes, so it is cancelled with its owner.
OnboardCreateServerViewController::~OnboardCreateServerViewController() { test_->cancel(); }

const MediaProvider::Ptr& OnboardCreateServerViewController::mediaProvider() const { return test_->draft(); }

const std::shared_ptr<ServerConnectivityManager>& OnboardCreateServerViewController::serverConnectivityManager() const {
    return test_->manager();
}

void* OnboardCreateServerViewController::adoptedInterface(std::string_view name) {
    // The result loses its type on the way out, so it must be cast to the delegate base first:
    // with several bases that address can differ from `this`.
    if (name == ui::TextFieldDelegate::kInterfaceName) return static_cast<ui::TextFieldDelegate*>(this);
    return ViewController::adoptedInterface(name);
}

// Builds the whole form in code. The fields, the label, the switch and the button are put in the
// scroll view, and their frames come later from the layout closure.
void OnboardCreateServerViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
    scroll_ = std::make_shared<OnboardingScrollView>(root->bounds());
    scroll_->setAutoresizingMask(ui::kFlexibleWidth | ui::kFlexibleHeight);
    root->addSubview(scroll_);
    auto makeField = [&](const std::string& placeholder, const std::string& id) {
        auto field = std::make_shared<ui::TextField>();
        field->setPlaceholder(placeholder);
        field->setAccessibilityIdentifier(id);
        field->setAutocapitalizationType(ui::TextAutocapitalization::None);
        field->setAutocorrectionType(ui::TextAutocorrection::No);
        scroll_->addSubview(field);
        return field;
    };
    addressField_ = makeField("Server address", "serverAddress");
    addressField_->setKeyboardType(ui::KeyboardType::URL);
    nameField_ = makeField("Server name", "serverName");
    userField_ = makeField("User name", "username");
    passwordField_ = makeField("Password", "password");
    passwordField_->setSecureTextEntry(true);
    basicAuthLabel_ = std::make_shared<ui::Label>();
    basicAuthLabel_->setText("HTTP basic authentication");
    basicAuthLabel_->setNumberOfLines(0);
    scroll_->addSubview(basicAuthLabel_);
    basicAuthSwitch_ = std::make_shared<ui::Switch>();
    basicAuthSwitch_->setAccessibilityIdentifier("useBasicAuth");
    scroll_->addSubview(basicAuthSwitch_);
    connectButton_ = ui::Button::make(ui::ButtonType::System);
    connectButton_->setTitle("Connect");
    // The controller owns the button and the button owns this action, so a shared pointer captured
    // here would form a cycle and keep the screen alive.
    connectButton_->addAction(ui::kControlEventTouchUpInside, [this](ui::Control&, unsigned) { connectServerButtonClicked(); });
    scroll_->addSubview(connectButton_);
    scroll_->formEnd = connectButton_;
    std::weak_ptr<ui::ViewController> weak = sharedController();
    // Run by the scroll view for its layout. It holds the controller weakly for the same reason of
    // ownership, and does nothing once the controller is gone. The order of placing, address,
    // name, user, password, is also the order in which Return walks the fields.
    scroll_->layoutColumn = [weak](OnboardingScrollView& scroll) {
        auto self = std::static_pointer_cast<OnboardCreateServerViewController>(weak.lock());
        if (!self) return;
        const double control = OnboardingStyle::controlHeight();
        OnboardingColumn column(scroll);
        column.place(*self->addressField_, 0, control);
        for (const auto& field : {self->nameField_, self->userField_, self->passwordField_}) column.place(*field, 12, control);
        column.placeBeside(*self->basicAuthLabel_, *self->basicAuthSwitch_, 51, 16, 31);
        column.place(*self->connectButton_, 20, control, 200);
        column.finish(20);
    };
    setView(root);
}

void OnboardCreateServerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("Add a server");
    auto self = std::static_pointer_cast<OnboardCreateServerViewController>(sharedController());
    for (const auto& field : {nameField_, addressField_, userField_, passwordField_}) {
        field->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
        // The action belongs to the field, so it takes a plain pointer; a shared one would make
        // the field keep itself alive.
        ui::TextField* raw = field.get();
        field->addAction(ui::kControlEventEditingChanged, [this, raw](ui::Control&, unsigned) { textFieldDidChange(*raw); });
    }
    addressField_->setText("http://");
    // Text set from code is followed by explicit updates throughout this class. Here the address
    // is filled but the other three fields are empty, so the button starts disabled.
    updateSaveButtonState();
    onThemeChange<OnboardCreateServerViewController>(
        *this, [](OnboardCreateServerViewController& self, const TNThemePtr& theme, TNThemeChangeType) { self.applyTheme(theme); });
}

void OnboardCreateServerViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // The column follows the scroll view (its size, the keyboard): laid out there.
    if (scroll_) scroll_->setNeedsLayout();
}

void OnboardCreateServerViewController::applyTheme(const TNThemePtr& given) {
    // A change that brings no theme falls back to the onboarding style's current one.
    auto theme = given ? given : OnboardingStyle::theme();
    OnboardingStyle::page(*this, *theme);
    // Styling the fields comes before the address check below, because that check puts its own
    // text colour over the style's.
    for (const auto& field : {addressField_, nameField_, userField_, passwordField_}) OnboardingStyle::field(*field, *theme);
    // An address already checked keeps saying whether it is valid in its colour.
    if (addressChecked_) validateAddressTextField();
    OnboardingStyle::text(*basicAuthLabel_, *theme, OnboardingStyle::fonts().titleFont);
    OnboardingStyle::button(*connectButton_, *theme);
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
}

// --- editing ----------------------------------------------------------------------------------

void OnboardCreateServerViewController::updateSaveButtonState() {
    // Looks only for empty fields. Whether the address makes sense is the business of
    // `validateAddressTextField`.
    bool complete = !nameField_->text().empty() && !addressField_->text().empty() && !userField_->text().empty() &&
                    !passwordField_->text().empty();
    connectButton_->setEnabled(complete);
}

bool OnboardCreateServerViewController::validateAddressTextField() {
    auto url = platform::Url::parse(addressField_->text());
    bool valid = url && !url->host().empty();
    addressChecked_ = true;
    // Black on a light page; the theme's text colour on a dark one.
    const auto theme = OnboardingStyle::theme();
    const ui::Color ok = theme->isDarkTheme() ? theme->titleColor() : ui::Color::blackColor();
    addressField_->setTextColor(valid ? ok : ui::Color::redColor());
    return valid;
}

void OnboardCreateServerViewController::textFieldDidChange(ui::TextField& field) {
    if (&field == addressField_.get() && !validateAddressTextField()) return;
    updateSaveButtonState();
}

void OnboardCreateServerViewController::textFieldDidEndEditing(ui::TextField& field) {
    if (&field != addressField_.get()) return;
    completeAddress();
    if (!nameField_->text().empty()) return;
    if (auto url = platform::Url::parse(addressField_->text()); url && !url->host().empty()) {
        nameField_->setText(std::string(url->host()));
        updateSaveButtonState();
    }
}

void OnboardCreateServerViewController::completeAddress() {
    const std::string completed = onboardingCompletedAddress(addressField_->text());
    // An address that needs nothing added is not written back, which spares the field a new text
    // and a second check.
    if (completed == addressField_->text()) return;
    addressField_->setText(completed);
    validateAddressTextField();
    updateSaveButtonState();
}

bool OnboardCreateServerViewController::textFieldShouldReturn(ui::TextField& field) {
    if (&field == addressField_.get())
        nameField_->becomeFirstResponder();
    else if (&field == nameField_.get())
        userField_->becomeFirstResponder();
    else if (&field == userField_.get())
        passwordField_->becomeFirstResponder();
    else
        field.resignFirstResponder();
    // The focus has been moved by now: address to name, name to user, user to password, and from
    // the password the keyboard goes away.
    return true;
}

// --- the test ---------------------------------------------------------------------------------

bool OnboardCreateServerViewController::sendsPasswordReadable() const {
    // True needs plain http and one of two causes: basic authentication switched on, or a draft
    // whose scheme value is 1, the fallback set in `loginFailed`. With the switch off and no draft
    // the answer is false.
    if (!onboardingIsPlainHttp(addressField_->text())) return false;
    const auto& draft = test_->draft();
    return basicAuthSwitch_->isOn() || (draft && draft->authSchemeValue() == 1);
}

// The continuation runs only from the Continue button. Cancel has no handler, so the attempt ends
// there with the form as it was. If the alert cannot be presented, the error is logged and the
// continuation does not run.
void OnboardCreateServerViewController::confirmReadablePassword(std::function<void()> go) {
    auto alert = ui::AlertController::make(
        services_.appDisplayName,
        "This server is reached over plain http: your password will cross the network readable by anyone on the way.",
        ui::AlertControllerStyle::Alert);
    alert->addAction({"Cancel", ui::AlertActionStyle::Cancel, nullptr});
    alert->addAction({"Continue", ui::AlertActionStyle::Destructive, [go = std::move(go)](const ui::AlertAction&) { go(); }});
    if (auto error = present(alert, true)) TN_LOG("ui", kLogError, "[E] onboarding: %s", error->description().c_str());
}

void OnboardCreateServerViewController::connectServerButtonClicked() {
    if (sendsPasswordReadable()) {
        confirmReadablePassword([this] { startTest(); });
        return;
    }
    startTest();
}

void OnboardCreateServerViewController::startTest() {
    completeAddress();
    std::string address = onboardingWithTrailingSlash(addressField_->text());
    addressField_->setText(address);
    // What earlier tests learnt stays with the draft: the authentication that worked around a
    // refused token, and a certificate the user accepted.
    const auto& draft = test_->draft();
    ServerConnectionTest::Settings settings;
    settings.address = std::move(address);
    settings.name = nameField_->text();
    settings.username = userField_->text();
    settings.password = passwordField_->text();
    settings.httpBasicAuth = basicAuthSwitch_->isOn();
    // Token authentication is the default, also without a draft. It is off only once the draft's
    // scheme value is 1.
    settings.tokenAuth = !(draft && draft->authSchemeValue() == 1);
    // Without a draft no self-signed certificate is allowed and the pinned key is empty.
    settings.allowSelfSignedCertificate = draft && draft->allowSelfSignedCertValue();
    settings.pinnedCertificateKeySha256 = draft ? draft->pinnedCertificateKeySha256() : std::string();
    settings.askAboutAnyUntrustedCertificate = true;
    // Shown before the test starts, because `testEnded` hides it; the other way round, an answer
    // that came at once would leave the overlay standing.
    ui::ActivityOverlay::show(*view());
    std::weak_ptr<ui::ViewController> weak = sharedController();
    // The test can outlast the screen, so its callback holds the controller weakly and drops the
    // outcome when the screen is gone.
    test_->start(std::move(settings), [weak](ServerConnectionTest::Outcome outcome, const std::string& message) {
        if (auto self = weak.lock()) static_cast<OnboardCreateServerViewController&>(*self).testEnded(outcome, message);
    });
}

void OnboardCreateServerViewController::showAlert(const std::string& message) {
    auto alert = ui::AlertController::make(services_.appDisplayName, message, ui::AlertControllerStyle::Alert);
    alert->addAction({"OK", ui::AlertActionStyle::Cancel, nullptr});
    if (auto error = present(alert, true)) TN_LOG("ui", kLogError, "[E] onboarding: %s", error->description().c_str());
}

void OnboardCreateServerViewController::askAboutCertificate() {
    // The key is copied when the question is asked and handed back with the answer, so the user
    // accepts exactly the key the message was about.
    const std::string key = test_->presentedCertificateKeySha256();
    const std::string accepted = test_->draft() ? test_->draft()->pinnedCertificateKeySha256() : std::string();
    auto sheet = ui::AlertController::make(ServerConnectivityErrorHandler::kCertificateQuestionTitle,
                                           ServerConnectivityErrorHandler::certificateQuestionMessage(key, accepted),
                                           ui::AlertControllerStyle::ActionSheet);
    sheet->addAction({"No", ui::AlertActionStyle::Cancel, nullptr});
    std::weak_ptr<ui::ViewController> weak = sharedController();
    sheet->addAction({ServerConnectivityErrorHandler::kAcceptCertificateTitle, ui::AlertActionStyle::Destructive,
                      [weak, key](const ui::AlertAction&) {
                          if (auto self = weak.lock()) static_cast<OnboardCreateServerViewController&>(*self).certificateAccepted(key);
                      }});
    // On a wide screen an action sheet appears as a popover and needs an anchor: an empty
    // rectangle in the middle of the view.
    if (auto v = view()) {
        sheet->popoverAnchor().sourceView = v;
        sheet->popoverAnchor().sourceRect = {v->bounds().midX(), v->bounds().midY(), 0, 0};
    }
    if (auto error = present(sheet, true)) TN_LOG("ui", kLogError, "[E] onboarding: %s", error->description().c_str());
}

void OnboardCreateServerViewController::certificateAccepted(const std::string& publicKeySha256) {
    // The question belongs to the test that asked it: none runs after a later Connect failed.
    if (!test_->draft() || !test_->isRunning()) return;
    // `testEnded` took the overlay down to ask the question, so it goes up again while the test
    // carries on with the accepted key.
    if (view()) ui::ActivityOverlay::show(*view());
    test_->acceptCertificate(publicKeySha256);
}

// Only the new status matters to the test; the previous one is ignored.
void OnboardCreateServerViewController::serverStatusChanged(ServerStatus, ServerStatus to) { test_->serverStatusChanged(to); }

void OnboardCreateServerViewController::testEnded(ServerConnectionTest::Outcome outcome, const std::string& message) {
    // Comes first for each outcome, so no alert or sheet is shown with the overlay still up.
    if (view()) ui::ActivityOverlay::hide(*view());
    switch (outcome) {
        case ServerConnectionTest::Outcome::Online:
            finishWithSuccess();
            return;
        // Not an end of the test: `certificateAccepted` expects it to be still running, so one
        // start can bring more than one outcome here.
        case ServerConnectionTest::Outcome::UntrustedCertificate:
            askAboutCertificate();
            return;
        case ServerConnectionTest::Outcome::Failed:
            // Both refusals of the login go to `loginFailed`, which may try again without a word;
            // other failures show the test's own message.
            if (test_->lastStatus() == ServerStatusAuthFailure || test_->lastStatus() == ServerStatusAuthFailureTokenAuthUnsupported) {
                loginFailed();
                return;
            }
            showAlert(message);
            return;
    }
}

// A login refused with token authentication on a server that takes tokens is tried once more
// with the password itself, without a message; a second refusal is the user's to fix.
void OnboardCreateServerViewController::loginFailed() {
    const auto& draft = test_->draft();
    if (draft && test_->serverTakesTokenAuth() && draft->authSchemeValue() != 1) {
        // Set before the check below, which reads the scheme from the draft. `startTest` then
        // turns the 1 into `tokenAuth` false. It also ends the retrying: a second refusal finds
        // the value at 1 and falls through to the message. If the user cancels the question, the 1
        // stays, and the next Connect over plain http asks again.
        draft->setAuthSchemeValue(1);
        // The password itself goes to the server now: over plain http the user decides.
        if (sendsPasswordReadable()) {
            confirmReadablePassword([this] { startTest(); });
            return;
        }
        startTest();
        return;
    }
    // Back to 0, so the next Connect, perhaps with a corrected password, begins with token
    // authentication again.
    if (draft) draft->setAuthSchemeValue(0);
    showAlert("Server login failed\nBad username and/or password.");
}

void OnboardCreateServerViewController::finishWithSuccess() {
    // Read now because the save may finish later, when the field could have changed or gone with
    // the screen.
    const std::string password = passwordField_->text();
    // The context comes along with the draft, since the draft must be saved through it and its
    // parent is needed below.
    auto [draftContext, draft] = test_->takeDraft();
    if (!draft || !draftContext) return;
    draft->setSelectedValue(true);

    // The draft goes into the main context, which is then saved; if anything fails the record
    // leaves the main context again, so no half-added server is saved later by someone else.
    platform::Error error;
    // Moves the draft one step up, into the parent context. Nothing is written to the file until
    // the main context is saved further down.
    if (!draftContext->saveOneLevel(&error)) {
        TN_LOG("ui", kLogError, "[E] onboarding: the server could not be stored: %s", error.description().c_str());
        showAlert("The server could not be stored in the library database.\n" + error.description());
        return;
    }
    auto main = draftContext->parent();
    // A managed object belongs to its own context, so the work goes on with the main context's
    // object of the same ID rather than with the draft.
    auto record = std::dynamic_pointer_cast<MediaProvider>(main->existingObjectWithID(draft->objectID(), &error));
    if (!record) {
        TN_LOG("ui", kLogError, "[E] onboarding: the drafted server is not in the main context: %s",
               error.description().c_str());
        showAlert("The server could not be stored in the library database.\nThe new record was lost on its way.");
        return;
    }
    std::weak_ptr<ui::ViewController> weak = sharedController();
    // Finishes the job whichever way the save was done. Context, record, password and services are
    // captured by value, so storing is completed even if the screen has been closed; only the
    // alerts and the segue need the screen, and both check for it.
    auto saved = [weak, main, record, password, services = services_](bool ok) {
        auto self = weak.lock();
        auto* screen = static_cast<OnboardCreateServerViewController*>(self.get());
        // Takes the record out of the library again (also from the file when it got there).
        auto withdraw = [&] {
            main->deleteObject(record);
            platform::Error cleanup;
            if (!main->save(&cleanup))
                TN_LOG("ui", kLogError, "[E] onboarding: the server record could not be withdrawn: %s",
                       cleanup.description().c_str());
        };
        if (!ok) {
            TN_LOG("ui", kLogError, "[E] onboarding: the server could not be saved");
            withdraw();
            if (screen) screen->showAlert("The server could not be stored in the library database.");
            return;
        }
        platform::Error passwordError;
        // Comes after the save succeeded, so a failed save leaves no stored password behind. If
        // the password itself fails, the saved record is withdrawn, as a server without its
        // password would be no use.
        if (!record->setPassword(password, &passwordError)) {
            TN_LOG("ui", kLogError, "[E] onboarding: the password of server id=%s could not be stored: %s",
                   record->uuid().c_str(), passwordError.description().c_str());
            withdraw();
            if (screen)
                screen->showAlert("The server's password could not be stored, so the server was not added.\n" +
                                  passwordError.description());
            return;
        }
        TN_LOG("ui", kLogInfo, "Server added: name=%s, id=%s", record->name().c_str(), record->uuid().c_str());
        // The selection waits until record and password are both stored, so whoever reacts to it
        // finds a complete server.
        if (services.selectServer) services.selectServer(record);
        // Skipped when the screen is gone or outside a navigation controller; the server stays
        // added either way.
        if (self && self->navigationController()) (void)self->performSegue(kConnectedSegue, self.get());
    };
    // A save supplied by the services may report later through the closure. Without one the
    // context is saved here and the same closure is called directly, so success and clean-up
    // follow a single path.
    if (services_.saveMainContext) {
        services_.saveMainContext(saved);
    } else {
        const bool ok = main->save(&error);
        if (!ok) TN_LOG("ui", kLogError, "[E] onboarding: %s", error.description().c_str());
        saved(ok);
    }
}

}  // namespace tonaric
