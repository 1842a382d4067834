/*
 * Connects the theme screen's rows to the theme manager, the application state and the day/night
 * controller. A row's action calls a method here, which passes the choice on; theme changes come
 * back through `updateFormOnThemeChange`, which refreshes the form's flags. Picking a theme by
 * hand also turns the automatic switch off. The night theme is chosen by name, and two lists in
 * step translate between name and theme.
 */
#include "ViewControllers/Settings/ThemeSettingsForm.h"

#include "Application/ApplicationState.h"
#include "Themes/TNDayNightThemeController.h"
#include "Themes/TNThemeManager.h"
#include "Themes/ThemeChange.h"
#include "ViewControllers/Settings/ThemeCells.h"
#include "ViewControllers/Settings/ThemeSwitchBrightnessTableViewCell.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

ThemeSettingsForm::ThemeSettingsForm(AppearanceSettingsEnvironment environment) : env_(std::move(environment)) {
    auto& manager = env_.themeManager;
    // Without a manager both lists stay empty and no observation starts.
    if (!manager) return;
    // The two lists pair up by index: entry 1 is the black theme and "Black Theme". Any change to
    // one needs the same change to the other.
    darkThemes_ = {manager->darkTheme(), manager->pureBlackTheme()};
    darkThemeNames_ = {"Dark Theme", "Black Theme"};
    const auto night = manager->defaultNightTheme();
    // Finds the name of the stored night theme, so a black night theme matches at index 1 and
    // selects "Black Theme". If neither entry matches, `darkThemeName` stays empty.
    for (std::size_t i = 0; i < darkThemes_.size() && i < darkThemeNames_.size(); ++i)
        if (darkThemes_[i] == night) darkThemeName = darkThemeNames_[i];
    // The callback reads the active theme from the manager and ignores the one it is handed. It
    // can dereference the manager because it is registered only past the check above.
    themeChanges_ = observeThemeChanges(
        [this](const TNThemePtr&, TNThemeChangeType) { updateFormOnThemeChange(env_.themeManager->activeTheme()); },
        manager);
}

const forms::FormClass& ThemeSettingsForm::describedClass() {
    // Built once, on the first call, and shared by all forms of this class. The names must equal
    // the keys used in `fields`. The sub-form gets a copy of the parent's environment, so both
    // work on the same manager.
    static const forms::FormClass cls =
        forms::FormClass("ThemeSettingsForm")
            .property("lightTheme", &ThemeSettingsForm::lightTheme)
            .property("darkTheme", &ThemeSettingsForm::darkTheme)
            .property("blackTheme", &ThemeSettingsForm::blackTheme)
            .subForm("editActiveTheme", &ThemeSettingsForm::editActiveTheme,
                     [](const ThemeSettingsForm& parent) { return std::make_shared<ThemeEditForm>(parent.env_); })
            .property("automaticallySwitchTheme", &ThemeSettingsForm::automaticallySwitchTheme)
            .property("darkThemeName", &ThemeSettingsForm::darkThemeName);
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> ThemeSettingsForm::fields() {
    // As in the edit form, the form must already be owned by a shared pointer, and the actions
    // hold it weakly.
    std::weak_ptr<ThemeSettingsForm> weak = std::static_pointer_cast<ThemeSettingsForm>(shared_from_this());
    auto send = [weak](void (ThemeSettingsForm::*message)()) {
        return [weak, message](forms::FormBaseCell&) {
            if (auto self = weak.lock()) ((*self).*message)();
        };
    };
    // The options are the names themselves, so the chosen text lands in `darkThemeName` for
    // `saveDarkTheme` to look up.
    std::vector<platform::Value> names(darkThemeNames_.begin(), darkThemeNames_.end());
    std::vector<forms::FieldDescription> rows;
    rows.push_back(Field("lightTheme").header("Themes").title("Day Theme").type(forms::FieldType::kOption)
                       .cell(forms::formCellClass<DayThemeCell>()).action(send(&ThemeSettingsForm::activateLightTheme)));
    rows.push_back(Field("darkTheme").title("Dark Theme").type(forms::FieldType::kOption)
                       .cell(forms::formCellClass<NightThemeCell>()).action(send(&ThemeSettingsForm::activateDarkTheme)));
    rows.push_back(Field("blackTheme").title("Black Theme").type(forms::FieldType::kOption)
                       .cell(forms::formCellClass<BlackThemeCell>()).action(send(&ThemeSettingsForm::activateBlackTheme)));
    rows.push_back(Field("editActiveTheme").header("").title("Edit Active Theme"));
    rows.push_back(Field("automaticallySwitchTheme").header("Automatic Theme Switch").title("Enabled")
                       .type(forms::FieldType::kBoolean).cell(forms::formCellClass<AutomaticThemeSwitchCell>())
                       .action(send(&ThemeSettingsForm::toggleAutomaticThemeSwitch)));
    rows.push_back(Field("darkThemeName").title("Selected Dark Theme").options(std::move(names))
                       .action(send(&ThemeSettingsForm::saveDarkTheme)));
    // Shares its key with the switch above but has no action: this cell takes its values from the
    // environment and stores the threshold itself.
    rows.push_back(Field("automaticallySwitchTheme").cell(forms::formCellClass<ThemeSwitchBrightnessTableViewCell>())
                       .footer("When automatic theme switch is enabled, the theme used will be based on the current "
                               "display brightness (black bar) compared to the vertical bar."));
    return rows;
}

void ThemeSettingsForm::updateFormOnThemeChange(const TNThemePtr& theme) {
    // A null theme counts as light, which agrees with the day row's checkmark. The checkmarks
    // don't depend on these flags; each row's cell tests the active theme itself.
    darkTheme = theme && theme->isDarkTheme();
    lightTheme = !darkTheme;
    automaticallySwitchTheme = env_.state && env_.state->automaticDayNightThemeSwitch();
    // Runs whether or not the automatic switch is on, since the brightness row shows the
    // controller's reading in both cases.
    enableBrightnessMonitor();
}

void ThemeSettingsForm::enableBrightnessMonitor() {
    if (env_.dayNightController) env_.dayNightController->setBrightnessMonitorEnabled(true);
}

void ThemeSettingsForm::activateTheme(const TNThemePtr& theme) {
    // The switch goes off before the theme changes, so a callback that reads the setting during
    // activation finds it off and the rows don't still show the automatic mode. It goes off even
    // when `theme` is null.
    if (env_.state) env_.state->setAutomaticDayNightThemeSwitch(false);
    if (env_.themeManager && theme) env_.themeManager->activateTheme(theme);
}

void ThemeSettingsForm::activateLightTheme() {
    if (env_.themeManager) activateTheme(env_.themeManager->defaultDayTheme());
}
void ThemeSettingsForm::activateDarkTheme() {
    if (env_.themeManager) activateTheme(env_.themeManager->darkTheme());
}
void ThemeSettingsForm::activateBlackTheme() {
    if (env_.themeManager) activateTheme(env_.themeManager->pureBlackTheme());
}

void ThemeSettingsForm::toggleAutomaticThemeSwitch() {
    // Stores the form's own flag rather than flipping the setting, so the flag must already hold
    // the new value when the action runs.
    if (env_.state) env_.state->setAutomaticDayNightThemeSwitch(automaticallySwitchTheme);
    enableBrightnessMonitor();
}

void ThemeSettingsForm::saveDarkTheme() {
    // An unknown name matches nothing and leaves the stored night theme as it was. The manager
    // needs no check in the loop: without one `darkThemes_` is empty and the body never runs.
    for (std::size_t i = 0; i < darkThemeNames_.size() && i < darkThemes_.size(); ++i)
        if (darkThemeNames_[i] == darkThemeName) {
            env_.themeManager->setDefaultNightTheme(darkThemes_[i]);
            return;
        }
}

}  // namespace tonaric
