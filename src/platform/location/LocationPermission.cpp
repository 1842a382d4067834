/*
 * Keeps one location answer in the user defaults, asks for it with an alert and spreads changes to
 * the registered managers. Both the question and the settings page go through `presentChoice`,
 * whose Allow and Don't Allow buttons end in `setStatus`; that stores the answer and posts the
 * news to the main run loop. The answer is read back from the defaults each time, so only the
 * pending-question flag, the prompt texts and the weak manager list live in memory.
 */
#include "platform/location/LocationPermission.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/KitLog.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform::location {

namespace ui = platform::ui;

LocationPermission& LocationPermission::shared() {
    // Never deleted, so code that runs during static destruction can still reach it.
    static LocationPermission* permission = new LocationPermission();
    return *permission;
}

LocationPermission::LocationPermission() {
    // The settings page is hooked up by the first call of `shared()`, since nothing else
    // constructs this object.
    ui::Application::shared().setSettingsPageHandler([] { LocationPermission::shared().showSettingsPage(); });
}

std::shared_ptr<UserDefaults> LocationPermission::defaults() const { return defaults_ ? defaults_ : UserDefaults::standard(); }

AuthorizationStatus LocationPermission::status() const {
    const auto stored = defaults()->integerForKey(kDefaultsKey);
    // Checked before the cast: a stored 7 or -1 reads as not determined, so the question can be
    // asked again.
    if (stored < 0 || stored > static_cast<int>(AuthorizationStatus::AuthorizedWhenInUse)) return AuthorizationStatus::NotDetermined;
    return static_cast<AuthorizationStatus>(stored);
}

void LocationPermission::setStatus(AuthorizationStatus status) {
    if (status == this->status()) return;
    const std::int64_t stored = static_cast<std::int64_t>(status);
    if (!defaults()->set(kDefaultsKey, stored))
        kitLog(KitLogLevel::Error, "location permission: the answer could not be kept");
    // Dead entries are dropped here because `addManager` only appends.
    std::erase_if(managers_, [](const auto& weak) { return weak.expired(); });
    // Posted, not called, so a delegate that makes another manager cannot disturb this loop; the
    // weak capture lets a manager die before its turn.
    for (const auto& weak : managers_)
        RunLoop::main().post([weak] {
            if (auto manager = weak.lock()) manager->authorizationDidChange();
        });
}

void LocationPermission::setPrompt(std::string title, std::string reason) {
    promptTitle_ = std::move(title);
    promptReason_ = std::move(reason);
}

void LocationPermission::addManager(const std::shared_ptr<LocationManager>& manager) { managers_.push_back(manager); }

bool LocationPermission::askWhenInUse() {
    // True also when no alert is shown: an answer exists or the question is already up, and a
    // second one must not stack on it.
    if (status() != AuthorizationStatus::NotDetermined || asking_) return true;
    return presentChoice(promptTitle_, promptReason_, false);
}

bool LocationPermission::showSettingsPage() {
    return presentChoice("Location", "Location access now: " + authorizationStatusText(status()), true);
}

bool LocationPermission::presentChoice(const std::string& title, const std::string& message, bool withCancel) {
    auto window = ui::Application::shared().keyWindow();
    auto front = window ? window->rootViewController() : nullptr;
    while (front && front->presentedViewController()) front = front->presentedViewController();
    if (!front) {
        kitLog(KitLogLevel::Error, "location permission: no screen to ask \"" + title + "\" on");
        return false;
    }
    auto alert = ui::AlertController::make(title, message.empty() ? std::nullopt : std::optional<std::string>(message),
                                           ui::AlertControllerStyle::Alert);
    auto answer = [](AuthorizationStatus status) {
        return [status](const ui::AlertAction&) {
            auto& permission = LocationPermission::shared();
            permission.asking_ = false;
            permission.setStatus(status);
        };
    };
    alert->addAction({kDontAllow, ui::AlertActionStyle::Default, answer(AuthorizationStatus::Denied)});
    alert->addAction({kAllow, ui::AlertActionStyle::Default, answer(AuthorizationStatus::AuthorizedWhenInUse)});
    if (withCancel) alert->addAction({"Cancel", ui::AlertActionStyle::Cancel, nullptr});
    if (auto error = front->present(alert, true)) {
        kitLog(KitLogLevel::Error, "location permission: the question could not be shown: " + error->description());
        return false;
    }
    // Only the question sets the flag, as both its buttons clear it. Cancel has no handler, so a
    // cancelled settings page would leave it set and block later questions.
    asking_ = !withCancel;
    return true;
}

std::string authorizationStatusText(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::NotDetermined: return "Ask Next Time";
        case AuthorizationStatus::Restricted: return "Restricted";
        case AuthorizationStatus::Denied: return "Never";
        case AuthorizationStatus::AuthorizedAlways: return "Always";
        case AuthorizationStatus::AuthorizedWhenInUse: return "While Using the App";
    }
    return "";
}

}  // namespace platform::location
