/*
 * Owns the three built-in themes, remembers which are active and chosen for night, and keeps user
 * edits in the defaults. A built-in theme is created at first request and gets its stored edits
 * then; while a theme is active, each change to it is archived back under its UUID. Stored UUIDs
 * are brought to one canonical form before they are matched. Activating by choice writes the
 * defaults, while loading at start only reads them.
 */
#include "Themes/TNThemeManager.h"

#include <cctype>

#include "Themes/BuiltInThemes.h"
#include "platform/graphics/KitLog.h"

namespace tonaric {

TNThemeManager::TNThemeManager(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {
    dynamicTypeManager_.set(std::make_shared<TNThemeDynamicTypeManager>(defaults_));
}

namespace {
std::shared_ptr<TNThemeManager>& sharedThemeManagerSlot() {
    static std::shared_ptr<TNThemeManager> manager;
    return manager;
}
}  // namespace

std::shared_ptr<TNThemeManager> TNThemeManager::shared() {
    auto& slot = sharedThemeManagerSlot();
    // Created at first use with the standard defaults, unless setShared() has supplied a manager.
    // After setShared(nullptr) the next call creates a new one.
    if (!slot) slot = std::make_shared<TNThemeManager>(platform::UserDefaults::standard());
    return slot;
}

void TNThemeManager::setShared(std::shared_ptr<TNThemeManager> manager) { sharedThemeManagerSlot() = std::move(manager); }

// The slot is a reference to the manager's member, so the theme is kept and later calls return the
// same object, which activateTheme() needs for its pointer comparison. Edits are loaded before the
// new theme can be active, so loading does not save them again.
std::shared_ptr<TNTheme> TNThemeManager::builtIn(std::shared_ptr<TNTheme>& slot, std::shared_ptr<TNTheme> fresh) {
    if (!slot) {
        slot = std::move(fresh);
        loadUserModificationsForTheme(slot);
    }
    return slot;
}

std::shared_ptr<TNTheme> TNThemeManager::defaultDayTheme() { return builtIn(day_, std::make_shared<TNDefaultTheme>()); }
std::shared_ptr<TNTheme> TNThemeManager::darkTheme() { return builtIn(dark_, std::make_shared<TNDarkTheme>()); }
std::shared_ptr<TNTheme> TNThemeManager::pureBlackTheme() {
    return builtIn(pureBlack_, std::make_shared<TNPureBlackTheme>());
}

// Accepts 36 characters in the 8-4-4-4-12 layout, with dashes at indexes 8, 13, 18 and 23 and hex
// digits elsewhere, and returns them in upper case. The same digits without dashes are only 32
// long and fail at once.
std::optional<std::string> TNThemeManager::canonicalUuid(const std::string& text) {
    if (text.size() != 36) return std::nullopt;
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (dash ? c != '-' : !std::isxdigit(c)) return std::nullopt;
        out[i] = static_cast<char>(std::toupper(c));
    }
    return out;
}

// Expects a UUID already in canonical form; a lower-case one would match nothing. No UUID or an
// unknown one gives the pure black theme.
std::shared_ptr<TNTheme> TNThemeManager::themeFromUUID(const std::optional<std::string>& uuid) {
    if (uuid) {
        for (const auto& theme : {defaultDayTheme(), darkTheme(), pureBlackTheme()}) {
            if (theme->themeUuid() && canonicalUuid(*theme->themeUuid()) == uuid) return theme;
        }
    }
    return pureBlackTheme();
}

void TNThemeManager::loadActiveTheme() {
    std::optional<std::string> uuid;
    if (auto stored = defaults_->stringForKey(kActiveThemeKey)) uuid = canonicalUuid(*stored);
    // Not stored, so falling back for an unreadable or unknown UUID leaves the saved choice as it
    // was.
    activateThemeWithoutStoring(themeFromUUID(uuid));
}

void TNThemeManager::activateTheme(const std::shared_ptr<TNTheme>& theme) {
    if (!theme || theme == activeTheme_()) return;
    activateThemeWithoutStoring(theme);
    if (theme->themeUuid()) {
        defaults_->set(kActiveThemeKey, *theme->themeUuid());
        defaults_->synchronize();
    }
}

void TNThemeManager::activateThemeWithoutStoring(const std::shared_ptr<TNTheme>& theme) {
    // The outgoing theme stops being watched before anything else happens, so only the active
    // theme's edits are saved through this observation.
    modifications_.reset();
    // The new colours are in force before the observers of "activeTheme" hear of it.
    TNTheme::setActiveTheme(theme);
    activeTheme_.set(theme);
    if (!theme) return;
    // The theme holds the observer, so a strong capture would make it keep itself alive.
    std::weak_ptr<TNTheme> weakTheme = theme;
    modifications_ = theme->observe("themeChanged", [this, weakTheme](const platform::ObservedChange&) {
        if (auto edited = weakTheme.lock()) saveUserModificationsForTheme(edited);
    });
}

std::shared_ptr<TNTheme> TNThemeManager::defaultNightTheme() {
    // Resolved at first request and kept; the defaults are not written here.
    if (!defaultNightTheme_()) {
        std::optional<std::string> uuid;
        if (auto stored = defaults_->stringForKey(kDefaultNightThemeKey)) uuid = canonicalUuid(*stored);
        defaultNightTheme_.set(themeFromUUID(uuid));
    }
    return defaultNightTheme_();
}

void TNThemeManager::setDefaultNightTheme(const std::shared_ptr<TNTheme>& theme) {
    // A light theme is refused, and the previous choice stays.
    if (!theme || !theme->isDarkTheme()) return;
    defaultNightTheme_.set(theme);
    if (theme->themeUuid()) {
        defaults_->set(kDefaultNightThemeKey, *theme->themeUuid());
        defaults_->synchronize();
    }
}

std::optional<std::string> TNThemeManager::keyForTheme(const TNTheme& theme) {
    if (!theme.themeUuid()) return std::nullopt;
    return "theme:" + *theme.themeUuid();
}

void TNThemeManager::saveUserModificationsForTheme(const std::shared_ptr<TNTheme>& theme) {
    if (!theme) return;
    auto key = keyForTheme(*theme);
    // The archive holds the whole theme, not only the edited slots. A theme without a UUID has no
    // key and is not stored.
    auto bytes = theme->archive();
    if (!key || !bytes) return;
    defaults_->set(*key, platform::Data(bytes->begin(), bytes->end()));
    defaults_->synchronize();
}

void TNThemeManager::loadUserModificationsForTheme(const std::shared_ptr<TNTheme>& theme) {
    if (!theme) return;
    auto key = keyForTheme(*theme);
    if (!key) return;
    auto data = defaults_->dataForKey(*key);
    if (!data) return;
    std::string why;
    auto stored = TNTheme::unarchive(std::string(data->begin(), data->end()), &why);
    // An unreadable record is logged and skipped, which leaves the theme with its built-in values.
    if (!stored) {
        platform::kitLog(platform::KitLogLevel::Error,
                                   "stored edits of " + theme->description() + " are ignored: " + why);
        return;
    }
    // The built-in name stays: a stored record carries the name in the language of the day
    // it was stored, which must not replace the name of today's language.
    stored->setName(std::nullopt);
    // Only non-empty values are taken, so the name cleared above leaves the built-in one
    // untouched.
    theme->copyDataFromPrototype(stored.get());
}

}  // namespace tonaric
