#pragma once
// The theme-change callback: whatever draws with theme colours or fonts registers one
// callback, which runs at once (type 0), again after every theme switch or edit of a slot
// of the active theme (type 1), and after every change of the effective text size (type 2).
// It always receives the manager's active theme at the time of the call.
//
// A kit object's registration is attached to it and ends when the object is released or
// registers an empty callback. Other callers keep the returned token.
//
// Threads: main thread only.

#include <functional>
#include <memory>

#include "Themes/TNTheme.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/KitObject.h"

namespace tonaric {

class TNThemeManager;

using ThemeChangeCallback = std::function<void(const TNThemePtr& theme, TNThemeChangeType type)>;

// Observes the manager (the shared one when null); calls the callback with type 0 before it returns.
platform::ObserverToken observeThemeChanges(ThemeChangeCallback callback,
                                            std::shared_ptr<TNThemeManager> manager = nullptr);

// Registers the owner's callback; an empty callback ends the registration and calls nothing.
void onThemeChange(platform::ui::KitObject& owner,
                   std::function<void(platform::ui::KitObject& owner, const TNThemePtr&, TNThemeChangeType)> callback,
                   std::shared_ptr<TNThemeManager> manager = nullptr);

// The same with the owner's own type: onThemeChange<MyCell>(*cell, [](MyCell& c, ...) { ... }).
template <class Owner>
void onThemeChange(Owner& owner, std::function<void(Owner&, const TNThemePtr&, TNThemeChangeType)> callback,
                   std::shared_ptr<TNThemeManager> manager = nullptr) {
    if (!callback) {
        onThemeChange(static_cast<platform::ui::KitObject&>(owner), nullptr, std::move(manager));
        return;
    }
    onThemeChange(
        static_cast<platform::ui::KitObject&>(owner),
        [cb = std::move(callback)](platform::ui::KitObject& o, const TNThemePtr& theme, TNThemeChangeType type) {
            cb(static_cast<Owner&>(o), theme, type);
        },
        std::move(manager));
}

}  // namespace tonaric
