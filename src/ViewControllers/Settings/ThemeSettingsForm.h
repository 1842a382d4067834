#pragma once
// The theme screen: the three built-in themes as a radio group, the sub-form that edits three
// colours of the active theme, the automatic day/night switch with the night theme it uses,
// and the screen brightness against the switch's threshold. Everything is stored at once:
// the theme and the night theme by the theme manager, the switch and the threshold by the
// application state.
//
// Threads: main thread only.

#include <string>
#include <vector>

#include "Themes/TNTheme.h"
#include "ViewControllers/Settings/AppearanceSettingsEnvironment.h"
#include "ViewControllers/Settings/ThemeEditForm.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class ThemeSettingsForm : public platform::ui::forms::Form, public AppearanceSettingsSource {
public:
    explicit ThemeSettingsForm(AppearanceSettingsEnvironment environment);

    bool lightTheme = false;
    bool darkTheme = false;
    bool blackTheme = false;
    std::shared_ptr<ThemeEditForm> editActiveTheme;
    bool automaticallySwitchTheme = false;
    std::string darkThemeName;

    const std::vector<TNThemePtr>& darkThemes() const { return darkThemes_; }
    const std::vector<std::string>& darkThemeNames() const { return darkThemeNames_; }

    void updateFormOnThemeChange(const TNThemePtr& theme);
    void activateTheme(const TNThemePtr& theme);
    void activateLightTheme();
    void activateDarkTheme();
    void activateBlackTheme();
    void toggleAutomaticThemeSwitch();
    void saveDarkTheme();

    const AppearanceSettingsEnvironment& appearanceEnvironment() const override { return env_; }
    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Theme"; }

private:
    void enableBrightnessMonitor();

    AppearanceSettingsEnvironment env_;
    std::vector<TNThemePtr> darkThemes_;
    std::vector<std::string> darkThemeNames_;
    platform::ObserverToken themeChanges_;
};

}  // namespace tonaric
