#pragma once
// The theme manager: owns the three built-in themes, knows the active theme and the dark
// theme used at night, stores the user's edits of the active theme as archives in the user
// defaults, restores the active theme at start-up and owns the text-size manager.
//
// Observable keys: "activeTheme" (so "activeTheme.themeChanged" hears both switches and slot
// edits), "defaultNightTheme" and "dynamicTypeManager" (so "dynamicTypeManager.effectiveFontSize").
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>

#include "Themes/TNTheme.h"
#include "Themes/TextSizes.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/UserDefaults.h"

namespace tonaric {

class TNThemeManager : public platform::Observable {
public:
    static constexpr const char* kActiveThemeKey = "kActiveTheme";
    static constexpr const char* kDefaultNightThemeKey = "kDefaultNightTheme";

    explicit TNThemeManager(std::shared_ptr<platform::UserDefaults> defaults);

    // The process's manager: the one the app installed, else one made on first use over the
    // standard user defaults.
    static std::shared_ptr<TNThemeManager> shared();
    static void setShared(std::shared_ptr<TNThemeManager> manager);

    std::shared_ptr<TNTheme> defaultDayTheme();
    std::shared_ptr<TNTheme> darkTheme();
    std::shared_ptr<TNTheme> pureBlackTheme();
    // The built-in theme with that UUID; the pure black theme for any other or none.
    std::shared_ptr<TNTheme> themeFromUUID(const std::optional<std::string>& uuid);
    // The canonical (upper-case) form of a UUID string, or nothing for a string that is not one.
    static std::optional<std::string> canonicalUuid(const std::string& text);

    std::shared_ptr<TNTheme> activeTheme() const { return activeTheme_(); }
    // Activates the stored active theme without writing it back.
    void loadActiveTheme();
    // Activates another theme and stores its UUID; the active theme itself changes nothing.
    void activateTheme(const std::shared_ptr<TNTheme>& theme);

    std::shared_ptr<TNTheme> defaultNightTheme();
    // Only a dark theme is taken.
    void setDefaultNightTheme(const std::shared_ptr<TNTheme>& theme);

    std::shared_ptr<TNThemeDynamicTypeManager> dynamicTypeManager() const { return dynamicTypeManager_(); }

    static std::optional<std::string> keyForTheme(const TNTheme& theme);
    void saveUserModificationsForTheme(const std::shared_ptr<TNTheme>& theme);
    void loadUserModificationsForTheme(const std::shared_ptr<TNTheme>& theme);

    const std::shared_ptr<platform::UserDefaults>& userDefaults() const { return defaults_; }

private:
    void activateThemeWithoutStoring(const std::shared_ptr<TNTheme>& theme);
    std::shared_ptr<TNTheme> builtIn(std::shared_ptr<TNTheme>& slot, std::shared_ptr<TNTheme> fresh);

    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observed<std::shared_ptr<TNTheme>> activeTheme_{this, "activeTheme"};
    platform::Observed<std::shared_ptr<TNTheme>> defaultNightTheme_{this, "defaultNightTheme"};
    platform::Observed<std::shared_ptr<TNThemeDynamicTypeManager>> dynamicTypeManager_{this, "dynamicTypeManager"};
    std::shared_ptr<TNTheme> day_, dark_, pureBlack_;
    platform::ObserverToken modifications_;
};

}  // namespace tonaric
