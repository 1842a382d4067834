/*
 * Draws the theme rows from the live theme manager and application state. Each cell reaches both
 * through the form behind its controller, looked up anew on every update. A theme change calls
 * `update` on the theme rows, while the automatic switch observes the stored setting itself.
 */
#include "ViewControllers/Settings/ThemeCells.h"

#include "Application/ApplicationState.h"
#include "Themes/TNThemeManager.h"
#include "Themes/ThemeChange.h"
#include "platform/ui/forms/FormController.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using platform::ui::TableViewCellAccessoryType;

const AppearanceSettingsEnvironment* appearanceEnvironmentOf(const forms::FormBaseCell& cell) {
    auto controller = cell.controller();
    // A missing form casts to null as well. The result points at what the form's
    // `appearanceEnvironment` refers to, so use it at once and don't keep it.
    auto* source = controller ? dynamic_cast<const AppearanceSettingsSource*>(controller->form().get()) : nullptr;
    return source ? &source->appearanceEnvironment() : nullptr;
}

std::string TNThemeCell::themeNameInUse(const AppearanceSettingsEnvironment& env) {
    // The automatic switch wins over the active theme: with it on and the dark theme active, the
    // answer is "Auto".
    if (env.state && env.state->automaticDayNightThemeSwitch()) return "Auto";
    auto& manager = env.themeManager;
    auto active = manager ? manager->activeTheme() : nullptr;
    // The test for null keeps a missing active theme from matching a missing dark theme; it falls
    // through to "Day Theme".
    if (active && active == manager->darkTheme()) return "Dark Theme";
    if (active && active == manager->pureBlackTheme()) return "Black Theme";
    return "Day Theme";
}

void TNThemeCell::setUp() {
    setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    onThemeChange<TNThemeCell>(*this, [](TNThemeCell& cell, const TNThemePtr&, TNThemeChangeType) { cell.update(); });
}

void TNThemeCell::update() {
    textLabel()->setText(field().title());
    const auto* env = appearanceEnvironmentOf(*this);
    if (auto detail = detailTextLabel()) detail->setText(env ? themeNameInUse(*env) : "");
    setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
}

void ThemeRowCell::setUp() {
    onThemeChange<ThemeRowCell>(*this, [](ThemeRowCell& cell, const TNThemePtr&, TNThemeChangeType) { cell.update(); });
}

void ThemeRowCell::update() {
    // The base update comes first so that the checkmark set below is the last word on the
    // accessory.
    FormBaseCell::update();
    const auto* env = appearanceEnvironmentOf(*this);
    if (!env || !env->themeManager) return;
    const bool active = isRowThemeActive(env->themeManager->activeTheme(), *env->themeManager);
    setAccessoryType(active ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
}

bool DayThemeCell::isRowThemeActive(const TNThemePtr& active, TNThemeManager&) const {
    // Any theme that isn't dark counts as day, as does none at all, whereas the other two rows
    // compare with one particular theme object.
    return !active || !active->isDarkTheme();
}
bool NightThemeCell::isRowThemeActive(const TNThemePtr& active, TNThemeManager& manager) const {
    return active && active == manager.darkTheme();
}
bool BlackThemeCell::isRowThemeActive(const TNThemePtr& active, TNThemeManager& manager) const {
    return active && active == manager.pureBlackTheme();
}

void AutomaticThemeSwitchCell::update() {
    const auto* env = appearanceEnvironmentOf(*this);
    if (env && env->state) {
        // Subscribes once per state object, since `update` runs again on each change. The pointer
        // is only compared here.
        if (observed_ != env->state.get()) {
            observed_ = env->state.get();
            switchObservation_ = env->state->observe("automaticDayNightThemeSwitch", [this](const platform::ObservedChange&) {
                update();
            });
        }
        // The stored setting goes into the form before the base class updates the switch, so the
        // row doesn't show an older form value.
        if (auto c = controller()) (void)c->setValueForField(field(), platform::Value(env->state->automaticDayNightThemeSwitch() ? 1 : 0));
    }
    FormSwitchCell::update();
}

}  // namespace tonaric
