#pragma once
// The server status screen: the hub of the selected server's settings. While it is on screen
// it follows the server status, the harvest flag and the server's scan; a burst of changes
// gives one reload of the status section 0.2 s after the last, and while the library is
// harvested or the server scans, the counts are read again once a second.
//
// Threads: main thread only; the delayed reload and the count timer run on the main run loop.

#include <memory>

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

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void reloadStatusSectionNow();
    void takeLiveValues();

    ServerStatusServicesPtr services_;
    std::shared_ptr<ServerStatusForm> form_;
    std::shared_ptr<platform::Timer> mediaRefreshTimer_;
    platform::ObserverTokenBag observations_;
    int statusSectionReloads_ = 0;
};

}  // namespace tonaric
