#pragma once
// The server status screen: the hub of the selected server's settings. While it is on screen
// it follows the server status, the harvest flag and the server's scan; a burst of changes
// gives one reload of the status section 0.2 s after the last, and while the library is
// harvested or the server scans, the counts are read again once a second.
//
// It answers the "Save" rows of the server forms ("connectServer" of its setup form,
// "addServer" of the add form pushed from the server list): incomplete data is refused with
// "Missing or invalid data" (an address and user name already used by "Server/user already
// used"); a password that would cross plain http readable is put to the user first; then the
// settings are tested as typed, and only a test that reaches the server stores them and
// switches to the server. A certificate that does not validate is shown with the fingerprint
// of its key, and accepting pins that key. A failed test stores nothing and says why.
//
// A switch of the selected server while it exists makes it show the new server, and closes
// the pages opened from it about the one it showed.
//
// Threads: main thread only; the delayed reload and the count timer run on the main run loop.

#include <memory>

#include "ViewControllers/Settings/ServerConnectionForm.h"
#include "ViewControllers/Settings/ServerConnectionTest.h"
#include "ViewControllers/Settings/ServerStatusForm.h"
#include "ViewControllers/Settings/ServerStatusServices.h"
#include "ViewControllers/Settings/SettingsFormViewController.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Timer.h"

namespace tonaric {

class ServerStatusViewController : public SettingsFormViewController {
public:
    TONARIC_UI_CLASS("ServerStatusViewController", SettingsFormViewController)

    static constexpr double kReloadDelay = 0.2;
    static constexpr double kCountInterval = 1.0;

    explicit ServerStatusViewController(ServerStatusServicesPtr services,
                                        std::shared_ptr<TNThemeManager> themeManager = nullptr);
    ~ServerStatusViewController() override;

    std::shared_ptr<ServerStatusForm> serverStatusForm() const { return form_; }
    // Whether the count timer runs, and how often the status section was reloaded.
    bool isRefreshingCounts() const { return mediaRefreshTimer_ != nullptr; }
    int statusSectionReloads() const { return statusSectionReloads_; }

    // Asks for one reload of the status section, 0.2 s after the last request.
    void reloadMediaSection();
    // Starts the count timer while a harvest or a scan runs; stops it otherwise.
    void manageMediaRefreshTimer(bool wanted);
    // The timer's tick: takes the live counts and asks for a reload.
    void reloadMediaCounts();

    // The address the web page row opens: the server's, with "http://" before it when it
    // has no web scheme.
    static std::string webPageAddress(const std::string& serverAddress);
    // The web page row's action: the in-app browser sheet on that address, in the theme.
    void visitServerWebPage();

    static constexpr const char* kAlreadyUsed = "Server/user already used";
    static constexpr const char* kMissingData = "Missing or invalid data";
    static constexpr const char* kNotStored = "The server could not be stored in the library database.";

    // Fills the setup form from the selected server (done each time the screen is shown).
    void fillSetupForm();
    // Saves the settings of a connection form: false, doing nothing, when they are incomplete;
    // else true, and the warning, the test and the save follow (alerts on `presenter`).
    bool connectServerWithSetupForm(const std::shared_ptr<ServerConnectionForm>& form,
                                    platform::ui::ViewController& presenter);
    // The add form's Save.
    void addServer(platform::ui::ViewController& presenter);
    // The test of the settings being saved, while one runs or waits for the user.
    const std::shared_ptr<ServerConnectionTest>& connectionTest() const { return test_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    // Shows the selected server: title, rows, counts, setup form and what follows them.
    void showSelectedServer();
    void selectedServerChanged();
    void reloadStatusSectionNow();
    void takeLiveValues();
    bool setupFormMatchesSelectedServer(const ServerConnectionForm& form) const;
    void testAndSave(const std::shared_ptr<ServerConnectionForm>& form, bool adding,
                     std::weak_ptr<platform::ui::ViewController> presenter);
    void saveTested(const std::shared_ptr<ServerConnectionForm>& form, bool adding, const std::string& pinnedKey,
                    std::weak_ptr<platform::ui::ViewController> presenter);
    void askAboutCertificate(std::weak_ptr<platform::ui::ViewController> presenter);
    void showAlert(const std::string& message, std::weak_ptr<platform::ui::ViewController> presenter);
    void showError(const std::string& message);

    ServerStatusServicesPtr services_;
    std::shared_ptr<ServerStatusForm> form_;
    std::shared_ptr<ServerConnectionTest> test_;
    std::shared_ptr<platform::Timer> mediaRefreshTimer_;
    platform::ObserverTokenBag observations_;
    platform::ObserverToken selectedServerToken_;
    int statusSectionReloads_ = 0;
};

}  // namespace tonaric
