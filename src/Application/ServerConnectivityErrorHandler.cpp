/*
 * Turns server status changes into what the user sees: a toast when offline, or a single action
 * sheet for errors. Each change enters through serverConnectivityStatusChanged, which updates the
 * sheet on screen, replaces it or makes a new one, depending on presentedActionSheet_. For a
 * certificate question the key and the server asked about are stored with the sheet, and the
 * button handler takes them out again before it answers the manager. The screen to present on is
 * found anew each time, by walking down from the window's root controller.
 */
#include "Application/ServerConnectivityErrorHandler.h"

#include <cctype>

#include "Connectivity/ServerConnectivityManager.h"
#include "Logging/Log.h"
#include "Model/objects/MediaProvider.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

constexpr const char* kConnectivityMessagesTag = "app";

// Replaces only the first %@, so "%@ too old" with the name "Demo" gives "Demo too old". A format
// without the mark comes back unchanged.
std::string connectivityMessageWithName(const std::string& format, const std::string& name) {
    auto at = format.find("%@");
    return at == std::string::npos ? format : format.substr(0, at) + name + format.substr(at + 2);
}

// The range test relies on the order of the status values: a status placed between
// ServerStatusServerNotFound and ServerStatusUnknownError counts as an error here.
bool connectivityStatusIsError(std::uint64_t status) {
    return status == ServerStatusOfflineDueToConnectionType || (status >= ServerStatusServerNotFound && status <= ServerStatusUnknownError);
}

std::string lowercasedConnectivityKey(std::string key) {
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace

ServerConnectivityErrorHandler::ServerConnectivityErrorHandler(std::function<std::shared_ptr<ToastPresenter>()> toasts,
                                                               std::string appDisplayName)
    : toasts_(std::move(toasts)), appDisplayName_(std::move(appDisplayName)) {}

ServerConnectivityErrorHandler::~ServerConnectivityErrorHandler() { cancelRemovalTimer(); }

// An empty result means the status has no sheet, and the caller then leaves a sheet already on
// screen as it is.
std::optional<std::string> ServerConnectivityErrorHandler::sheetTitleForStatus(std::uint64_t status,
                                                                               const std::string& appDisplayName) {
    switch (status) {
        case ServerStatusOfflineDueToConnectionType:
            return "Server connection disabled\nCurrent connection is cellular, and 'Use over cellular' is "
                   "disabled.\nGo to settings to enable 'Use over cellular'.";
        case ServerStatusServerNotFound:
            return "Server not found\nUnable to communicate or find server at the configured address.";
        case ServerStatusExpiredServerLicense:
            return "Server license expired\nServer reports expired license (server trial license expired?)";
        case ServerStatusAuthFailure:
        case ServerStatusAuthFailureTokenAuthUnsupported: return "Server login failed\nBad username and/or password.";
        case ServerStatusAuthFailureSSL: return kCertificateQuestionTitle;
        case ServerStatusServerMustUpgrade:
            return connectivityMessageWithName("Server too old\n%@ requires a newer version of the server to function.",
                                               appDisplayName);
        case ServerStatusClientMustUpgrade:
            return connectivityMessageWithName("%@ too old\nServer requires a newer version of this app.", appDisplayName);
        case ServerStatusUnknownError: return "Error communicating with server.";
        // Has a title but is not an error, so it only retitles a sheet that is already up and does
        // not open one.
        case ServerStatusOnline: return "Server is back online";
        default: return std::nullopt;
    }
}

// Groups the hex digits into upper-case byte pairs, eight to a line: "a1b2c3" becomes "A1:B2:C3",
// and the ninth pair (i = 16) follows a line break instead of a colon. A single digit left over at
// the end is dropped, and empty input gives an empty string.
std::string ServerConnectivityErrorHandler::formattedFingerprint(const std::string& hexSha256) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hexSha256.size(); i += 2) {
        if (i > 0) out += (i % 16 == 0) ? '\n' : ':';
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(hexSha256[i])));
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(hexSha256[i + 1])));
    }
    return out;
}

// ---- status changes

void ServerConnectivityErrorHandler::serverConnectivityStatusChanged(
    std::uint64_t status, const std::shared_ptr<ServerConnectivityManager>& manager) {
    // Stored before anything is shown, because the button handler later checks this status and
    // asks this manager.
    presentedServerStatus_ = status;
    serverConnectivityManager_ = manager;

    // Offline is told by toast alone; a sheet already on screen stays untouched.
    if (status == ServerStatusOffline) {
        showOfflineToast(manager.get());
        notifyTopViewControllerOfConnectivityChange();
        return;
    }
    auto title = sheetTitleForStatus(status, appDisplayName_);
    if (!title) return;  // unknown, resolving, or a value outside the list
    const bool error = connectivityStatusIsError(status);
    const bool certificateQuestion = status == ServerStatusAuthFailureSSL;

    if (presentedActionSheet_) {
        // A sheet's buttons are set when it is made, so moving between a plain message and the
        // certificate question needs a new sheet. Going back online is no error and only changes
        // the title of the old one.
        if (error && certificateQuestion != sheetIsCertificateQuestion_) {
            // Other buttons: the sheet on screen goes and a new one takes its place.
            cancelRemovalTimer();
            // The new sheet takes the old one's place in presentedActionSheet_ before the
            // dismissal starts, so a status change arriving in between works on the new sheet.
            auto old = std::exchange(presentedActionSheet_, nullptr);
            auto sheet = makeSheet(*title, certificateQuestion, manager.get());
            presentedActionSheet_ = sheet;
            std::weak_ptr<ServerConnectivityErrorHandler> weak = weak_from_this();
            old->dismiss(false, [weak, sheet] {
                auto self = weak.lock();
                // Presented only once the old sheet is gone, and only if it is still the current
                // one: another change or a removal may have replaced it by then.
                if (self && self->presentedActionSheet_ == sheet) self->presentSheet(sheet);
            });
            return;
        }
        presentedActionSheet_->setTitle(*title);
        if (certificateQuestion) {
            // The question may now concern another key or server, so both are refreshed together
            // with the text; accepting then applies to what the sheet shows. The key must be
            // stored first, since certificateMessage reads it from the member.
            sheetCertificateKey_ = manager ? manager->presentedCertificateKeySha256() : std::string();
            sheetServer_ = manager ? manager->mediaProvider() : nullptr;
            presentedActionSheet_->setMessage(certificateMessage(manager.get()));
        }
        if (error) {
            // A sheet that had announced the server as back may be counting down; with a new error
            // it has to stay until the user answers.
            cancelRemovalTimer();
        } else {
            // A repeated online status starts the countdown again instead of leaving two timers
            // running.
            cancelRemovalTimer();
            std::weak_ptr<ServerConnectivityErrorHandler> weak = weak_from_this();
            actionSheetDismissTimer_ =
                platform::Timer::scheduled(platform::seconds(kBackOnlineSeconds), false, [weak](platform::Timer&) {
                    if (auto self = weak.lock()) self->removeActionSheet();
                });
        }
        return;
    }

    if (!error) {  // back online with nothing on screen
        notifyTopViewControllerOfConnectivityChange();
        return;
    }
    auto sheet = makeSheet(*title, certificateQuestion, manager.get());
    // Checked before the sheet is stored. A stored sheet that was never presented would make later
    // status changes update it unseen.
    if (!getTopmostViewController()) {
        TN_LOG(kConnectivityMessagesTag, kLogInfo, "no screen to tell about %s", serverStatusString(status).c_str());
        return;
    }
    // Set before presenting, because presentSheet clears it again when the sheet cannot be shown.
    presentedActionSheet_ = sheet;
    presentSheet(sheet);
}

void ServerConnectivityErrorHandler::showOfflineToast(const ServerConnectivityManager* manager) {
    // The presenter is asked for on each call instead of being kept; both an empty function and a
    // null result end in the log line below.
    auto toasts = toasts_ ? toasts_() : nullptr;
    if (!toasts) {
        TN_LOG(kConnectivityMessagesTag, kLogError, "[E] the server is offline, and no toast can say so");
        return;
    }
    // Forced offline mode gets the small message, which neither checks nor sets
    // isShowingOfflineMessage_.
    if (manager && manager->forcedOfflineMode()) {
        toasts->showMiniMessage(kOfflineText);
        return;
    }
    if (isShowingOfflineMessage_) return;  // one offline toast at a time
    isShowingOfflineMessage_ = true;
    TN_LOG(kConnectivityMessagesTag, kLogInfo, "the server is offline: telling the user");
    std::weak_ptr<ServerConnectivityErrorHandler> weak = weak_from_this();
    // The flag falls only when the toast reports completion, so offline changes that arrive before
    // that show no second toast.
    toasts->showErrorToastWithCompletion("", kOfflineText, kOfflineToastSeconds, [weak] {
        if (auto self = weak.lock()) self->isShowingOfflineMessage_ = false;
    });
}

std::string ServerConnectivityErrorHandler::certificateQuestionMessage(const std::string& presentedKeySha256,
                                                                      const std::string& acceptedKeySha256) {
    if (presentedKeySha256.empty()) return "The server did not show a certificate that could be identified.";
    std::string text;
    // The warning needs an earlier accepted key that differs from the new one. Letter case is
    // ignored, so "AB12" and "ab12" are the same key, and a first question carries no warning.
    if (!acceptedKeySha256.empty() &&
        lowercasedConnectivityKey(acceptedKeySha256) != lowercasedConnectivityKey(presentedKeySha256))
        text = "This is not the certificate you accepted before.\n";
    return text + "SHA-256 fingerprint of the server's key:\n" + formattedFingerprint(presentedKeySha256);
}

// Compares the key stored for the sheet with the one pinned for the manager's current provider;
// without a provider there is no accepted key to compare with.
std::string ServerConnectivityErrorHandler::certificateMessage(const ServerConnectivityManager* manager) const {
    auto provider = manager ? manager->mediaProvider() : nullptr;
    return certificateQuestionMessage(sheetCertificateKey_, provider ? provider->pinnedCertificateKeySha256() : std::string());
}

std::shared_ptr<ui::AlertController> ServerConnectivityErrorHandler::makeSheet(const std::string& title,
                                                                               bool certificateQuestion,
                                                                               const ServerConnectivityManager* manager) {
    sheetIsCertificateQuestion_ = certificateQuestion;
    // Both members are set for every sheet, so a plain message clears the key and server of an
    // earlier certificate question.
    sheetCertificateKey_ = certificateQuestion && manager ? manager->presentedCertificateKeySha256() : std::string();
    sheetServer_ = certificateQuestion && manager ? manager->mediaProvider() : nullptr;
    std::optional<std::string> message;
    // Must come after the members above are set, as the message is built from
    // sheetCertificateKey_.
    if (certificateQuestion) message = certificateMessage(manager);
    auto sheet = ui::AlertController::make(title, message, ui::AlertControllerStyle::ActionSheet);
    // The button handlers hold this object weakly. It owns the sheet, and the sheet owns its
    // actions, so a strong capture would keep all of them alive in a circle.
    std::weak_ptr<ServerConnectivityErrorHandler> weak = weak_from_this();
    sheet->addAction({certificateQuestion ? "No" : "OK", ui::AlertActionStyle::Cancel, [weak](const ui::AlertAction&) {
                          if (auto self = weak.lock()) self->actionSheetDidDismissWithCAncelButton(true);
                      }});
    if (certificateQuestion)
        sheet->addAction({kAcceptCertificateTitle, ui::AlertActionStyle::Destructive, [weak](const ui::AlertAction&) {
                              if (auto self = weak.lock()) self->actionSheetDidDismissWithCAncelButton(false);
                          }});
    return sheet;
}

void ServerConnectivityErrorHandler::presentSheet(const std::shared_ptr<ui::AlertController>& sheet) {
    // Looked up again here, since this can run after another sheet's dismissal, when the screens
    // may have changed.
    auto top = getTopmostViewController();
    if (!top) {
        // The screens went in the meantime; the next status change tries again.
        if (presentedActionSheet_ == sheet) presentedActionSheet_.reset();
        return;
    }
    // Where sheets are popovers they point at the middle of the screen.
    if (auto view = top->view()) {
        // An empty rectangle at the centre serves as the anchor: a 400 by 800 view gives the point
        // (200, 400).
        auto bounds = view->bounds();
        sheet->popoverAnchor().sourceView = view;
        sheet->popoverAnchor().sourceRect = {bounds.width() / 2, bounds.height() / 2, 0, 0};
    }
    // A refused sheet is forgotten so that the next error makes a fresh one, but only if no newer
    // sheet has taken its place.
    if (auto refused = top->present(sheet, true)) {
        TN_LOG(kConnectivityMessagesTag, kLogError, "[E] the connectivity message could not be shown: %s",
               refused->description().c_str());
        if (presentedActionSheet_ == sheet) presentedActionSheet_.reset();
    }
}

// ---- the sheet's buttons and its removal

void ServerConnectivityErrorHandler::cancelRemovalTimer() {
    if (actionSheetDismissTimer_) actionSheetDismissTimer_->invalidate();
    actionSheetDismissTimer_.reset();
}

// Both buttons end here, with `cancel` false only for accepting. The sheet, timer, key and server
// are cleared first, so the answer works on local copies and nothing of this question carries over
// to the next sheet.
void ServerConnectivityErrorHandler::actionSheetDidDismissWithCAncelButton(bool cancel) {
    presentedActionSheet_.reset();
    cancelRemovalTimer();
    const std::string key = std::exchange(sheetCertificateKey_, std::string());
    const auto askedAbout = std::exchange(sheetServer_, std::weak_ptr<MediaProvider>()).lock();
    // Accepting counts only while the latest status is still the certificate failure; if it
    // changed while the sheet was open, the tap just closes it.
    if (!cancel && presentedServerStatus_ == ServerStatusAuthFailureSSL) {
        auto manager = serverConnectivityManager_.lock();
        // The user may have switched servers while the sheet was open. The provider remembered
        // with the question must be the manager's current one, or the answer would be applied to a
        // different server.
        if (manager && manager->mediaProvider() != askedAbout) {
            TN_LOG(kConnectivityMessagesTag, kLogWarning,
                   "[W] the certificate question was about another server than the selected one: nothing is accepted");
        } else if (manager) {
            TN_LOG(kConnectivityMessagesTag, kLogInfo, "the user accepts the server's certificate");
            if (key.empty())
                manager->setAllowInsecureCertificates(true);
            else
                manager->acceptServerCertificate(key);
        }
    }
    // Runs for either button, also when nothing was accepted, because the message has left the
    // screen in each case.
    notifyTopViewControllerOfConnectivityChange();
}

// Used by the countdown after the server came back. It does not go through the button handler, so
// nothing is accepted on this path.
void ServerConnectivityErrorHandler::removeActionSheet() {
    auto sheet = std::exchange(presentedActionSheet_, nullptr);
    cancelRemovalTimer();
    sheetCertificateKey_.clear();
    if (sheet) sheet->dismiss(true);
}

void ServerConnectivityErrorHandler::notifyTopViewControllerOfConnectivityChange() {
    auto top = getTopmostViewController();
    if (!top) return;
    // A screen takes part by adopting the interface under this name. The cast relies on
    // adoptedInterface handing back a pointer of exactly that type for it; a null result means the
    // screen is not told.
    if (auto* plugin = static_cast<ServerConnectivityErrorHandlerPlugin*>(
            top->adoptedInterface(ServerConnectivityErrorHandlerPlugin::kInterfaceName)))
        plugin->connectivityMessageRemoved();
}

// ---- the topmost screen

std::shared_ptr<ui::ViewController> ServerConnectivityErrorHandler::getRootViewController() {
    auto scene = ui::Application::shared().phoneScene();
    auto window = scene ? scene->safeKeyWindow() : nullptr;
    return window ? window->rootViewController() : nullptr;
}

std::shared_ptr<ui::TabBarController> ServerConnectivityErrorHandler::getTabBarController() {
    auto root = getRootViewController();
    // The tab bar is expected as the controller presented by the root, not as the root itself.
    auto presented = root ? root->presentedViewController() : nullptr;
    if (!presented || !presented->isKindOfClass(ui::TabBarController::kClassName)) return nullptr;
    return std::static_pointer_cast<ui::TabBarController>(presented);
}

std::shared_ptr<ui::NavigationController> ServerConnectivityErrorHandler::getNavigationController() {
    auto asNavigation = [](const std::shared_ptr<ui::ViewController>& c) -> std::shared_ptr<ui::NavigationController> {
        if (!c || !c->isKindOfClass(ui::NavigationController::kClassName)) return nullptr;
        return std::static_pointer_cast<ui::NavigationController>(c);
    };
    // The navigation controller of the selected tab comes first. Only when there is none is the
    // controller presented by the root tried as a navigation controller itself.
    if (auto tabs = getTabBarController()) {
        if (auto nav = asNavigation(tabs->selectedViewController())) return nav;
    }
    auto root = getRootViewController();
    return asNavigation(root ? root->presentedViewController() : nullptr);
}

// Gives null until the root has presented something, which callers treat as no screen to show
// anything on. A navigation controller wins with the last entry of its stack; otherwise a tab bar
// gives what it presents, or else its selected tab.
std::shared_ptr<ui::ViewController> ServerConnectivityErrorHandler::getTopmostViewController() {
    auto root = getRootViewController();
    if (!root || !root->presentedViewController()) return nullptr;
    if (auto nav = getNavigationController()) {
        const auto& stack = nav->viewControllers();
        return stack.empty() ? nullptr : stack.back();
    }
    if (auto tabs = getTabBarController()) {
        if (auto presented = tabs->presentedViewController()) return presented;
        return tabs->selectedViewController();
    }
    return nullptr;
}

}  // namespace tonaric
