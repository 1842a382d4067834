#pragma once
// Tells the user about the selected server's connection state, in one place: a toast when the
// server goes offline, an action sheet for every failure (with the choice to accept a
// certificate that does not validate, showing the fingerprint of its key), and "Server is
// back online" on a sheet still on screen, which then closes by itself half a second later.
//
// One sheet at a time: a later message retitles the sheet on screen when it needs the same
// buttons, and replaces it when it needs others (the certificate question has two, every
// other message one). Screens that show server data hear when a message has gone.
//
// Threads: main thread only; timers run on the main run loop's clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Application/ApplicationServices.h"
#include "Connectivity/ServerStatus.h"

namespace platform {
class Timer;
}
namespace platform::ui {
class AlertController;
class NavigationController;
class TabBarController;
class ViewController;
}  // namespace platform::ui

namespace tonaric {

class ServerConnectivityManager;

// Answered by screens that want to know when a connectivity message has gone (they reload).
// Found through the kit's adopted interfaces under kInterfaceName.
class ServerConnectivityErrorHandlerPlugin {
public:
    static constexpr const char* kInterfaceName = "ServerConnectivityErrorHandlerPluginProtocol";
    virtual ~ServerConnectivityErrorHandlerPlugin() = default;
    virtual void connectivityMessageRemoved() = 0;
};

class ServerConnectivityErrorHandler final : public ConnectivityMessagesTarget,
                                             public std::enable_shared_from_this<ServerConnectivityErrorHandler> {
public:
    static constexpr const char* kOfflineText = "Server is offline.";
    static constexpr double kOfflineToastSeconds = 0.5;
    static constexpr double kBackOnlineSeconds = 0.5;
    static constexpr const char* kAcceptCertificateTitle = "Use insecure certificate";

    // `toasts` is asked for the presenter each time (it may come later than the handler);
    // `appDisplayName` names the app in the version messages.
    ServerConnectivityErrorHandler(std::function<std::shared_ptr<ToastPresenter>()> toasts, std::string appDisplayName);
    ~ServerConnectivityErrorHandler() override;

    void serverConnectivityStatusChanged(std::uint64_t status, const std::shared_ptr<ServerConnectivityManager>& manager);
    void setAutoDismissOfflineMessage(bool on) override { shouldAutoDismissOfflineMessage_ = on; }

    // A sheet button was tapped (`cancel`: the first one).
    void actionSheetDidDismissWithCAncelButton(bool cancel);
    // The removal timer fired: the sheet goes.
    void removeActionSheet();
    void notifyTopViewControllerOfConnectivityChange();

    // The topmost screen: the visible screen of the selected tab of the tab bar controller
    // that the key window's root presents, or what that tab bar controller presents.
    static std::shared_ptr<platform::ui::ViewController> getRootViewController();
    static std::shared_ptr<platform::ui::TabBarController> getTabBarController();
    static std::shared_ptr<platform::ui::NavigationController> getNavigationController();
    static std::shared_ptr<platform::ui::ViewController> getTopmostViewController();

    // The sheet's title for a status, or nothing for the statuses that show no sheet.
    static std::optional<std::string> sheetTitleForStatus(std::uint64_t status, const std::string& appDisplayName);
    // "AB:CD:..." in lines of eight bytes (narrow enough for a phone's sheet), from a hex SHA-256.
    static std::string formattedFingerprint(const std::string& hexSha256);
    // The text under the certificate question: the fingerprint of the key the server showed,
    // after a warning when a different key was accepted for the server before.
    static std::string certificateQuestionMessage(const std::string& presentedKeySha256,
                                                  const std::string& acceptedKeySha256);
    static constexpr const char* kCertificateQuestionTitle = "Server SSL certificate untrusted.\nAllow in-secure certificates?";

    const std::shared_ptr<platform::ui::AlertController>& presentedActionSheet() const { return presentedActionSheet_; }
    const std::shared_ptr<platform::Timer>& actionSheetDismissTimer() const { return actionSheetDismissTimer_; }
    std::uint64_t presentedServerStatus() const { return presentedServerStatus_; }
    std::shared_ptr<ServerConnectivityManager> serverConnectivityManager() const { return serverConnectivityManager_.lock(); }
    bool shouldAutoDismissOfflineMessage() const { return shouldAutoDismissOfflineMessage_; }
    bool isShowingOfflineMessage() const { return isShowingOfflineMessage_; }
    // The key whose certificate the sheet on screen asks about ("" for other sheets).
    const std::string& sheetCertificateKeySha256() const { return sheetCertificateKey_; }

private:
    void showOfflineToast(const ServerConnectivityManager* manager);
    void cancelRemovalTimer();
    // The message text under the certificate question: the key's fingerprint, and whether it
    // differs from the one accepted before.
    std::string certificateMessage(const ServerConnectivityManager* manager) const;
    std::shared_ptr<platform::ui::AlertController> makeSheet(const std::string& title, bool certificateQuestion,
                                                             const ServerConnectivityManager* manager);
    void presentSheet(const std::shared_ptr<platform::ui::AlertController>& sheet);

    std::function<std::shared_ptr<ToastPresenter>()> toasts_;
    std::string appDisplayName_;
    std::shared_ptr<platform::ui::AlertController> presentedActionSheet_;
    std::shared_ptr<platform::Timer> actionSheetDismissTimer_;
    std::uint64_t presentedServerStatus_ = ServerStatusUnknown;
    std::weak_ptr<ServerConnectivityManager> serverConnectivityManager_;
    bool shouldAutoDismissOfflineMessage_ = false;
    bool isShowingOfflineMessage_ = false;
    bool sheetIsCertificateQuestion_ = false;
    std::string sheetCertificateKey_;
    // The server whose certificate the sheet asks about: an answer given after a switch to
    // another server accepts nothing.
    std::weak_ptr<MediaProvider> sheetServer_;
};

}  // namespace tonaric
