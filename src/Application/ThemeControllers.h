#pragma once
// The app's theme controllers: the theme manager behind the application state's theme
// service, and the day/night controller behind its switch. Installed when the state is made,
// unless a test put its own in place.
//
// Threads: main thread only.

#include <memory>

namespace tonaric {

class ApplicationState;
class TNThemeManager;
class TNDayNightThemeController;

void installThemeControllers(ApplicationState& state);

// The manager the app's theme service wraps (the process's shared manager).
std::shared_ptr<TNThemeManager> appThemeManager(ApplicationState& state);

// The day/night controller behind the state's switch, made (in the stored on/off state) when
// the state has none yet; null when a test put a switch of its own in place.
std::shared_ptr<TNDayNightThemeController> appDayNightThemeController(ApplicationState& state);

}  // namespace tonaric
