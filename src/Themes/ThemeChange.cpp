/*
 * Ties one callback to a manager's theme and text-size notifications. observeThemeChanges
 * subscribes to both keys, then makes the first call itself and returns one token that ends both
 * subscriptions. onThemeChange builds on it for kit objects: it attaches that token to the owner
 * under a single key, so a new registration replaces the last one.
 */
#include "Themes/ThemeChange.h"

#include "Themes/TNThemeManager.h"

namespace tonaric {

namespace {

constexpr const char* kThemeChangeAttachmentKey = "tonaric.onThemeChange";

// Both observations of one registration; several registrants share nothing.
struct ThemeChangeObservations {
    platform::ObserverToken themeToken;
    platform::ObserverToken textSizeToken;
};

}  // namespace

platform::ObserverToken observeThemeChanges(ThemeChangeCallback callback, std::shared_ptr<TNThemeManager> manager) {
    // The manager is settled once, here: a registration stays with it even if setShared installs
    // another later.
    if (!manager) manager = TNThemeManager::shared();
    auto shared = std::make_shared<ThemeChangeCallback>(std::move(callback));
    auto observations = std::make_shared<ThemeChangeObservations>();
    observations->themeToken = manager->observe("activeTheme.themeChanged", [shared, manager](const platform::ObservedChange&) {
        (*shared)(manager->activeTheme(), kThemeChangeTheme);
    });
    observations->textSizeToken =
        manager->observe("dynamicTypeManager.effectiveFontSize", [shared, manager](const platform::ObservedChange&) {
            (*shared)(manager->activeTheme(), kThemeChangeTextSize);
        });
    (*shared)(manager->activeTheme(), kThemeChangeRegistration);
    return platform::ObserverToken([observations]() mutable {
        observations->themeToken.reset();
        observations->textSizeToken.reset();
    });
}

void onThemeChange(platform::ui::KitObject& owner,
                   std::function<void(platform::ui::KitObject&, const TNThemePtr&, TNThemeChangeType)> callback,
                   std::shared_ptr<TNThemeManager> manager) {
    owner.removeAttachedValue(kThemeChangeAttachmentKey);
    if (!callback) return;
    // The owner outlives its attached token, so the callbacks may reach it by reference.
    platform::ui::KitObject* ownerPtr = &owner;
    ThemeChangeCallback call = [ownerPtr, cb = std::move(callback)](const TNThemePtr& theme, TNThemeChangeType type) {
        cb(*ownerPtr, theme, type);
    };
    // Attached before the first call, so a callback that ends its own registration works.
    auto token = std::make_shared<platform::ObserverToken>();
    // The attached token is still empty during the first call. If the callback ends the
    // registration there, only this local pointer still holds the token, and the observations
    // assigned to it end on return.
    owner.setAttachedValue(kThemeChangeAttachmentKey, token);
    *token = observeThemeChanges(std::move(call), std::move(manager));
}

}  // namespace tonaric
