/*
 * Collects the theme manager, day/night controller and tweaks that the appearance forms work with,
 * taken from the application state when there is one.
 */
#include "ViewControllers/Settings/AppearanceSettingsEnvironment.h"

#include "Application/ApplicationState.h"
#include "Application/ThemeControllers.h"
#include "Application/UITweaks.h"
#include "Themes/TNThemeManager.h"

namespace tonaric {

AppearanceSettingsEnvironment AppearanceSettingsEnvironment::fromState(const std::shared_ptr<ApplicationState>& state) {
    AppearanceSettingsEnvironment env;
    env.state = state;
    // Without a state the shared theme manager and tweaks stand in, and the day/night controller
    // stays null, so users of it must check.
    if (!state) {
        env.themeManager = TNThemeManager::shared();
        env.tweaks = UITweaks::sharedTweaks();
        return env;
    }
    env.themeManager = appThemeManager(*state);
    env.dayNightController = appDayNightThemeController(*state);
    env.tweaks = state->tweaks();
    return env;
}

}  // namespace tonaric
