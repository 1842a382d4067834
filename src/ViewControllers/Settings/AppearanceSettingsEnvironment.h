#pragma once
// What the appearance settings forms and their cells work on: the application state (the
// automatic day/night switch and its threshold), the theme manager, the day/night controller
// and the tweaks. Forms hold one; cells reach it through the form they show (a form that
// shows a theme cell answers `appearanceEnvironment`).
//
// Threads: main thread only.

#include <memory>

namespace tonaric {

class ApplicationState;
class TNDayNightThemeController;
class TNThemeManager;
class UITweaks;

struct AppearanceSettingsEnvironment {
    std::shared_ptr<ApplicationState> state;
    std::shared_ptr<TNThemeManager> themeManager;
    // Null when the state's day/night switch is not the app's own (a test's stand-in).
    std::shared_ptr<TNDayNightThemeController> dayNightController;
    std::shared_ptr<UITweaks> tweaks;

    // The app's: the state's theme manager, day/night controller (made when missing) and tweaks.
    static AppearanceSettingsEnvironment fromState(const std::shared_ptr<ApplicationState>& state);
};

// A form whose cells reach the appearance environment.
class AppearanceSettingsSource {
public:
    virtual ~AppearanceSettingsSource() = default;
    virtual const AppearanceSettingsEnvironment& appearanceEnvironment() const = 0;
};

}  // namespace tonaric
