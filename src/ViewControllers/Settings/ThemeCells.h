#pragma once
// The theme rows: the general settings' "Theme" row, which names the theme in use ("Auto"
// while the automatic switch decides), the three theme rows with a checkmark on the active
// theme's, and the automatic switch, kept in step with the stored setting whoever changes it.
// Each follows theme changes for as long as it lives; the form it shows answers
// `appearanceEnvironment` (AppearanceSettingsEnvironment.h).
//
// Threads: main thread only.

#include "Themes/TNTheme.h"
#include "ViewControllers/Settings/AppearanceSettingsEnvironment.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/forms/FormBaseCell.h"
#include "platform/ui/forms/FormValueCells.h"

namespace tonaric {

// The environment of the form a cell shows, or null.
const AppearanceSettingsEnvironment* appearanceEnvironmentOf(const platform::ui::forms::FormBaseCell& cell);

class TNThemeCell : public platform::ui::forms::FormBaseCell {
public:
    TONARIC_UI_CLASS("TNThemeCell", platform::ui::forms::FormBaseCell)
    using FormBaseCell::FormBaseCell;
    // "Auto", "Dark Theme", "Black Theme" or "Day Theme".
    static std::string themeNameInUse(const AppearanceSettingsEnvironment& environment);
    void setUp() override;
    void update() override;
};

// The base of the three theme rows: the checkmark follows `isRowThemeActive`.
class ThemeRowCell : public platform::ui::forms::FormBaseCell {
public:
    TONARIC_UI_CLASS("ThemeRowCell", platform::ui::forms::FormBaseCell)
    using FormBaseCell::FormBaseCell;
    void setUp() override;
    void update() override;

protected:
    virtual bool isRowThemeActive(const TNThemePtr& active, TNThemeManager& manager) const = 0;
};

class DayThemeCell : public ThemeRowCell {
public:
    TONARIC_UI_CLASS("DayThemeCell", ThemeRowCell)
    using ThemeRowCell::ThemeRowCell;

protected:
    bool isRowThemeActive(const TNThemePtr& active, TNThemeManager&) const override;
};

class NightThemeCell : public ThemeRowCell {
public:
    TONARIC_UI_CLASS("NightThemeCell", ThemeRowCell)
    using ThemeRowCell::ThemeRowCell;

protected:
    bool isRowThemeActive(const TNThemePtr& active, TNThemeManager& manager) const override;
};

class BlackThemeCell : public ThemeRowCell {
public:
    TONARIC_UI_CLASS("BlackThemeCell", ThemeRowCell)
    using ThemeRowCell::ThemeRowCell;

protected:
    bool isRowThemeActive(const TNThemePtr& active, TNThemeManager& manager) const override;
};

class AutomaticThemeSwitchCell : public platform::ui::forms::FormSwitchCell {
public:
    TONARIC_UI_CLASS("AutomaticThemeSwitchCell", platform::ui::forms::FormSwitchCell)
    using FormSwitchCell::FormSwitchCell;
    void update() override;

private:
    platform::ObserverToken switchObservation_;
    const ApplicationState* observed_ = nullptr;
};

}  // namespace tonaric
