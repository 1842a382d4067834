#pragma once
// The onboarding screen that adds the first server: name, address, user name and password,
// and whether an HTTP basic-authentication proxy sits in front of the server. Connect tests
// the server with a connection test of the screen's own (ServerConnectionTest). An address
// typed without its scheme gets "http://" before it when the field is left and at Connect, as
// the add-server form does; one that still names no host is answered at once as not found.
//
// Nothing is stored until a test succeeds: the test drafts the record in a child context of
// the main context with its password kept by the draft alone, so a failed test leaves no
// server behind (a restart returns to onboarding); the next Connect updates the same draft.
// On success the draft is saved, its password goes to the secret store, the server becomes
// the selected one and the screen moves on with "serverConnectedSegue".
//
// A certificate that does not validate is put to the user with the fingerprint of its key;
// accepting pins exactly that key on the draft and tests again.
//
// A login that fails on a server that takes token authentication is tried once more with
// the password itself, without a message; sending a password readable over plain http (token
// authentication off, or basic authentication on) asks the user first.
//
// The screen wears the active theme and the text size in force, and lays its entries out in
// one column that follows the screen's size, upright or sideways, scrolling when they do not
// fit.
//
// Threads: main thread only; the connectivity manager calls back there.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Connectivity/ServerConnectivityManager.h"
#include "Model/objects/MediaProvider.h"
#include "Themes/TNTheme.h"
#include "ViewControllers/Settings/ServerConnectionTest.h"
#include "platform/ui/TextField.h"
#include "ViewControllers/Onboarding/OnboardingStyle.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
class Label;
class ScrollView;
class Switch;
}  // namespace platform::ui

namespace tonaric {

struct OnboardingServerServices {
    std::function<std::shared_ptr<platform::ManagedObjectContext>()> mainContext;
    std::function<void(std::function<void(bool saved)>)> saveMainContext;
    std::function<std::shared_ptr<ServerConnectivityManager>()> makeConnectivityManager;
    std::function<std::shared_ptr<MediaHarvesterBase>(const MediaProvider::Ptr&)> makeServerClient;
    // Makes the saved record the app's selected server.
    std::function<void(const MediaProvider::Ptr&)> selectServer;
    std::string appDisplayName = "Tonaric";
};

class OnboardCreateServerViewController : public platform::ui::ViewController, public platform::ui::TextFieldDelegate {
public:
    TONARIC_UI_CLASS("OnboardCreateServerViewController", platform::ui::ViewController)
    static constexpr const char* kSceneIdentifier = "OnboardCreateServerViewController";
    static constexpr const char* kConnectedSegue = "serverConnectedSegue";

    explicit OnboardCreateServerViewController(OnboardingServerServices services);
    ~OnboardCreateServerViewController() override;

    // --- the entries --------------------------------------------------------------------------
    std::shared_ptr<platform::ui::TextField> serverNameTextField() const { return nameField_; }
    std::shared_ptr<platform::ui::TextField> serverAddressTextField() const { return addressField_; }
    std::shared_ptr<platform::ui::TextField> usernameTextField() const { return userField_; }
    std::shared_ptr<platform::ui::TextField> passwordTextField() const { return passwordField_; }
    std::shared_ptr<platform::ui::Switch> useBasicAuthSwitch() const { return basicAuthSwitch_; }
    std::shared_ptr<platform::ui::Button> connectServerButton() const { return connectButton_; }

    // The draft record of the tests so far (null before the first Connect and after success).
    const MediaProvider::Ptr& mediaProvider() const;
    // The running test's connectivity manager (null when none runs).
    const std::shared_ptr<ServerConnectivityManager>& serverConnectivityManager() const;

    // --- actions ------------------------------------------------------------------------------
    void connectServerButtonClicked();
    bool validateAddressTextField();
    void updateSaveButtonState();
    void textFieldDidChange(platform::ui::TextField& field);

    // --- the test's outcome ------------------------------------------------------------------
    void serverStatusChanged(ServerStatus from, ServerStatus to);
    // The user accepted the certificate with this key (SHA-256, hex; "" when the server showed
    // none that could be identified).
    void certificateAccepted(const std::string& publicKeySha256);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void* adoptedInterface(std::string_view name) override;
    void textFieldDidEndEditing(platform::ui::TextField& field) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;

private:
    // The entries in the theme's colours and the text size's fonts.
    void applyTheme(const TNThemePtr& theme);
    void startTest();
    // Puts "http://" before an address typed without its scheme.
    void completeAddress();
    void testEnded(ServerConnectionTest::Outcome outcome, const std::string& message);
    void loginFailed();
    void showAlert(const std::string& message);
    void askAboutCertificate();
    // Asks before a password crosses plain http readable; `go` runs when the user goes on.
    void confirmReadablePassword(std::function<void()> go);
    bool sendsPasswordReadable() const;
    void finishWithSuccess();

    OnboardingServerServices services_;
    std::shared_ptr<ServerConnectionTest> test_;
    std::shared_ptr<platform::ui::TextField> nameField_, addressField_, userField_, passwordField_;
    std::shared_ptr<platform::ui::Switch> basicAuthSwitch_;
    std::shared_ptr<platform::ui::Label> basicAuthLabel_;
    std::shared_ptr<platform::ui::Button> connectButton_;
    std::shared_ptr<OnboardingScrollView> scroll_;
    bool addressChecked_ = false;
};

}  // namespace tonaric
