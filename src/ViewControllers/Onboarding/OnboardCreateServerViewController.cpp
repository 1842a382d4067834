#include "ViewControllers/Onboarding/OnboardCreateServerViewController.h"

#include <map>

#include "Application/ServerConnectivityErrorHandler.h"
#include "Logging/Log.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/ActivityOverlay.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ValueControls.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

std::string onboardingWithTrailingSlash(const std::string& address) {
    return !address.empty() && address.back() == '/' ? address : address + "/";
}

bool onboardingIsPlainHttp(const std::string& address) {
    auto url = platform::Url::parse(address);
    if (!url) return false;
    return platform::text::lowercased(url->scheme()) == "http";
}

std::string onboardingFormat(const std::string& format, const std::string& value) {
    auto at = format.find("%@");
    return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

}  // namespace

// The manager holds its delegate strongly; this one reaches the screen weakly, so a screen
// that goes away takes its test with it.
class OnboardCreateServerViewController::ManagerDelegate : public ServerConnectivityManagerDelegate {
public:
    explicit ManagerDelegate(std::weak_ptr<ui::ViewController> screen) : screen_(std::move(screen)) {}
    void connectivityManagerDidSetOfflineMode(ServerConnectivityManager&, bool) override {}
    void connectivityManagerDidChangeServerStatusFrom(ServerConnectivityManager&, ServerStatus from, ServerStatus to) override {
        if (auto s = screen_.lock()) static_cast<OnboardCreateServerViewController&>(*s).serverStatusChanged(from, to);
    }
    void connectivityManagerDidAllowInsecureCertificates(ServerConnectivityManager&, bool allow) override {
        if (!allow) return;
        if (auto s = screen_.lock()) static_cast<OnboardCreateServerViewController&>(*s).certificateAccepted("");
    }
    void connectivityManagerDidAcceptServerCertificate(ServerConnectivityManager&, const std::string& key) override {
        if (auto s = screen_.lock()) static_cast<OnboardCreateServerViewController&>(*s).certificateAccepted(key);
    }
    void connectivityManagerDidUpdateRedirectionInfoForMediaProvider(ServerConnectivityManager&, const std::shared_ptr<MediaProvider>&,
                                                                      const std::string&, ConnectionStatus) override {}

private:
    std::weak_ptr<ui::ViewController> screen_;
};

OnboardCreateServerViewController::OnboardCreateServerViewController(OnboardingServerServices services)
    : services_(std::move(services)) {}

OnboardCreateServerViewController::~OnboardCreateServerViewController() { dropManager(); }

void* OnboardCreateServerViewController::adoptedInterface(std::string_view name) {
    if (name == ui::TextFieldDelegate::kInterfaceName) return static_cast<ui::TextFieldDelegate*>(this);
    return ViewController::adoptedInterface(name);
}

void OnboardCreateServerViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 375, 667});
    root->setBackgroundColor(ui::Color::whiteColor());
    auto makeField = [&](const std::string& placeholder, double y, const std::string& id) {
        auto field = std::make_shared<ui::TextField>();
        field->setFrame({20, y, 335, 40});
        field->setPlaceholder(placeholder);
        field->setAccessibilityIdentifier(id);
        field->setAutocapitalizationType(ui::TextAutocapitalization::None);
        field->setAutocorrectionType(ui::TextAutocorrection::No);
        root->addSubview(field);
        return field;
    };
    addressField_ = makeField("Server address", 120, "serverAddress");
    addressField_->setKeyboardType(ui::KeyboardType::URL);
    nameField_ = makeField("Server name", 170, "serverName");
    userField_ = makeField("User name", 220, "username");
    passwordField_ = makeField("Password", 270, "password");
    passwordField_->setSecureTextEntry(true);
    basicAuthLabel_ = std::make_shared<ui::Label>(ui::Rect{20, 325, 260, 31});
    basicAuthLabel_->setText("HTTP basic authentication");
    root->addSubview(basicAuthLabel_);
    basicAuthSwitch_ = std::make_shared<ui::Switch>();
    basicAuthSwitch_->setFrame({304, 325, 51, 31});
    basicAuthSwitch_->setAccessibilityIdentifier("useBasicAuth");
    root->addSubview(basicAuthSwitch_);
    connectButton_ = ui::Button::make(ui::ButtonType::System);
    connectButton_->setTitle("Connect");
    connectButton_->setFrame({120, 380, 135, 44});
    connectButton_->addAction(ui::kControlEventTouchUpInside, [this](ui::Control&, unsigned) { connectServerButtonClicked(); });
    root->addSubview(connectButton_);
    setView(root);
}

void OnboardCreateServerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("Add a server");
    auto self = std::static_pointer_cast<OnboardCreateServerViewController>(sharedController());
    for (const auto& field : {nameField_, addressField_, userField_, passwordField_}) {
        field->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
        ui::TextField* raw = field.get();
        field->addAction(ui::kControlEventEditingChanged, [this, raw](ui::Control&, unsigned) { textFieldDidChange(*raw); });
    }
    addressField_->setText("http://");
    updateSaveButtonState();
}

// --- editing ----------------------------------------------------------------------------------

void OnboardCreateServerViewController::updateSaveButtonState() {
    bool complete = !nameField_->text().empty() && !addressField_->text().empty() && !userField_->text().empty() &&
                    !passwordField_->text().empty();
    connectButton_->setEnabled(complete);
}

bool OnboardCreateServerViewController::validateAddressTextField() {
    auto url = platform::Url::parse(addressField_->text());
    bool valid = url && !url->host().empty();
    addressField_->setTextColor(valid ? ui::Color::blackColor() : ui::Color::redColor());
    return valid;
}

void OnboardCreateServerViewController::textFieldDidChange(ui::TextField& field) {
    if (&field == addressField_.get() && !validateAddressTextField()) return;
    updateSaveButtonState();
}

void OnboardCreateServerViewController::textFieldDidEndEditing(ui::TextField& field) {
    if (&field != addressField_.get() || !nameField_->text().empty()) return;
    if (auto url = platform::Url::parse(addressField_->text()); url && !url->host().empty()) {
        nameField_->setText(std::string(url->host()));
        updateSaveButtonState();
    }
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
    return true;
}

// --- the test ---------------------------------------------------------------------------------

bool OnboardCreateServerViewController::sendsPasswordReadable() const {
    if (!onboardingIsPlainHttp(addressField_->text())) return false;
    return basicAuthSwitch_->isOn() || (draft_ && draft_->authSchemeValue() == 1);
}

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
    auto main = services_.mainContext ? services_.mainContext() : nullptr;
    if (!main) {
        showAlert("The library database is not open, so no server can be added.");
        return;
    }
    ui::ActivityOverlay::show(*view());
    if (!draft_) {
        draftContext_ = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::MainQueue, main);
        draftContext_->name = "onboarding draft";
        draft_ = createMediaProviderNamed(*draftContext_, "", 1);
        draftPasswords_ = std::make_shared<platform::MemorySecretStore>();  // in memory until the server is saved
        draft_->setSecretStore(draftPasswords_);
    }
    draft_->setName(nameField_->text());
    draft_->setUsername(userField_->text());
    draft_->setSelectedValue(true);
    draft_->setHttpBasicAuthEnabledValue(basicAuthSwitch_->isOn());
    std::string address = onboardingWithTrailingSlash(addressField_->text());
    addressField_->setText(address);
    if (draft_->addressObject())
        draft_->setAddress(address);
    else
        addProviderAddress(*draftContext_, address, "", *draft_);
    if (!passwordField_->text().empty()) draft_->setPassword(passwordField_->text());
    runTest();
}

void OnboardCreateServerViewController::runTest() {
    dropManager();
    manager_ = services_.makeConnectivityManager ? services_.makeConnectivityManager() : ServerConnectivityManager::create();
    manager_->setDelegate(std::make_shared<ManagerDelegate>(sharedController()));
    manager_->setEnableUseOverCellularConnection(true);
    TN_LOG("ui", kLogInfo, "Testing server: name=%s, host=%s, id=%s", draft_->name().c_str(),
           std::string(platform::Url::parse(draft_->address()) ? platform::Url::parse(draft_->address())->host() : "").c_str(),
           draft_->uuid().c_str());
    client_ = services_.makeServerClient ? services_.makeServerClient(draft_) : nullptr;
    if (!client_) {
        ui::ActivityOverlay::hide(*view());
        showAlert("No server client can be made for this server.");
        return;
    }
    manager_->setMediaHarvester(client_);
    manager_->setMediaProvider(draft_);
}

void OnboardCreateServerViewController::dropManager() {
    if (!manager_) return;
    manager_->setDelegate(nullptr);
    manager_->setMediaProvider(nullptr);
    manager_.reset();
}

void OnboardCreateServerViewController::showAlert(const std::string& message) {
    auto alert = ui::AlertController::make(services_.appDisplayName, message, ui::AlertControllerStyle::Alert);
    alert->addAction({"OK", ui::AlertActionStyle::Cancel, nullptr});
    if (auto error = present(alert, true)) TN_LOG("ui", kLogError, "[E] onboarding: %s", error->description().c_str());
}

void OnboardCreateServerViewController::askAboutCertificate() {
    const std::string key = manager_ ? manager_->presentedCertificateKeySha256() : std::string();
    const std::string accepted = draft_ ? draft_->pinnedCertificateKeySha256() : std::string();
    auto sheet = ui::AlertController::make(ServerConnectivityErrorHandler::kCertificateQuestionTitle,
                                           ServerConnectivityErrorHandler::certificateQuestionMessage(key, accepted),
                                           ui::AlertControllerStyle::ActionSheet);
    sheet->addAction({"No", ui::AlertActionStyle::Cancel, nullptr});
    std::weak_ptr<ServerConnectivityManager> manager = manager_;
    sheet->addAction({ServerConnectivityErrorHandler::kAcceptCertificateTitle, ui::AlertActionStyle::Destructive,
                      [manager, key](const ui::AlertAction&) {
                          // The test's own manager: a later Connect has replaced it when it is gone.
                          auto m = manager.lock();
                          if (!m) return;
                          if (key.empty())
                              m->setAllowInsecureCertificates(true);
                          else
                              m->acceptServerCertificate(key);
                      }});
    if (auto v = view()) {
        sheet->popoverAnchor().sourceView = v;
        sheet->popoverAnchor().sourceRect = {v->bounds().midX(), v->bounds().midY(), 0, 0};
    }
    if (auto error = present(sheet, true)) TN_LOG("ui", kLogError, "[E] onboarding: %s", error->description().c_str());
}

void OnboardCreateServerViewController::certificateAccepted(const std::string& publicKeySha256) {
    if (!draft_ || !manager_) return;
    TN_LOG("ui", kLogInfo, "Certificate accepted for server id=%s", draft_->uuid().c_str());
    draft_->setAllowSelfSignedCertValue(true);
    // Only the key the user saw is trusted; without one the next test asks again.
    if (!publicKeySha256.empty()) draft_->setPinnedCertificateKeySha256(publicKeySha256);
    if (view()) ui::ActivityOverlay::show(*view());
    // On the next turn: the manager that reported the acceptance is still inside its call.
    std::weak_ptr<ui::ViewController> weak = sharedController();
    platform::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) static_cast<OnboardCreateServerViewController&>(*self).runTest();
    });
}

void OnboardCreateServerViewController::serverStatusChanged(ServerStatus, ServerStatus to) {
    if (view()) ui::ActivityOverlay::hide(*view());
    const std::string address = addressField_->text();
    switch (to) {
        case ServerStatusOffline:
        case ServerStatusUnknownError:
            showAlert(onboardingFormat("Subsonic server not found at %@", address));
            return;
        case ServerStatusServerNotFound:
            showAlert(onboardingFormat("Server not found\nUnable to communicate or find server at %@", address));
            return;
        case ServerStatusExpiredServerLicense:
            showAlert("Server license expired\nServer reports expired license (server trial license expired?)");
            return;
        case ServerStatusAuthFailure:
        case ServerStatusAuthFailureTokenAuthUnsupported: {
            auto capabilities = client_ ? client_->serverCapabilities() : nullptr;
            if (draft_ && capabilities && capabilities->authByMd5OfPassworAndSalt() && draft_->authSchemeValue() != 1) {
                draft_->setAuthSchemeValue(1);
                // The password itself goes to the server now: over plain http the user decides.
                if (sendsPasswordReadable()) {
                    confirmReadablePassword([this] { startTest(); });
                    return;
                }
                startTest();
                return;
            }
            if (draft_) draft_->setAuthSchemeValue(0);
            showAlert("Server login failed\nBad username and/or password.");
            return;
        }
        case ServerStatusAuthFailureSSL:
            askAboutCertificate();
            return;
        case ServerStatusServerMustUpgrade:
            showAlert(onboardingFormat("Server too old\n%@ requires a newer version of the server to function.",
                                       services_.appDisplayName));
            return;
        case ServerStatusClientMustUpgrade:
            showAlert(onboardingFormat("%@ too old\nServer requires a newer version of this app.", services_.appDisplayName));
            return;
        case ServerStatusOnline:
            finishWithSuccess();
            return;
        case ServerStatusUnknown:
        case ServerStatusOfflineDueToConnectionType:
        case ServerStatusResolving:
            return;
    }
    TN_LOG("ui", kLogError, "[E] onboarding: unknown server status %s", serverStatusString(to).c_str());
}

void OnboardCreateServerViewController::finishWithSuccess() {
    const std::string password = passwordField_->text();
    auto draft = draft_;
    auto draftContext = draftContext_;
    dropManager();
    client_.reset();
    draft_.reset();
    draftContext_.reset();
    draftPasswords_.reset();
    if (!draft || !draftContext) return;

    // The draft goes into the main context, which is then saved; if anything fails the record
    // leaves the main context again, so no half-added server is saved later by someone else.
    platform::Error error;
    if (!draftContext->saveOneLevel(&error)) {
        TN_LOG("ui", kLogError, "[E] onboarding: the server could not be stored: %s", error.description().c_str());
        showAlert("The server could not be stored in the library database.\n" + error.description());
        return;
    }
    auto main = draftContext->parent();
    auto record = std::dynamic_pointer_cast<MediaProvider>(main->existingObjectWithID(draft->objectID(), &error));
    if (!record) {
        TN_LOG("ui", kLogError, "[E] onboarding: the drafted server is not in the main context: %s",
               error.description().c_str());
        showAlert("The server could not be stored in the library database.\nThe new record was lost on its way.");
        return;
    }
    std::weak_ptr<ui::ViewController> weak = sharedController();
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
        if (services.selectServer) services.selectServer(record);
        if (self && self->navigationController()) (void)self->performSegue(kConnectedSegue, self.get());
    };
    if (services_.saveMainContext) {
        services_.saveMainContext(saved);
    } else {
        const bool ok = main->save(&error);
        if (!ok) TN_LOG("ui", kLogError, "[E] onboarding: %s", error.description().c_str());
        saved(ok);
    }
}

}  // namespace tonaric
