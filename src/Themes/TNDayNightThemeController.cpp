/*
 * Turns readings of the screen's brightness into a choice between the manager's day and night
 * themes. Every trigger, whether a brightness notification, a new threshold, a new night theme or
 * a switch turned on, ends in the same handler, which publishes the reading first and then
 * activates a theme if switching is on. Monitoring can run without switching, which keeps the
 * published reading current and leaves the theme alone.
 */
#include "Themes/TNDayNightThemeController.h"

#include "Themes/TNThemeManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Screen.h"

namespace tonaric {

TNDayNightThemeController::TNDayNightThemeController(const std::shared_ptr<TNThemeManager>& manager,
                                                     double brightnessRequiredForDayTheme)
    : threshold_(brightnessRequiredForDayTheme), screen_(&platform::ui::Screen::main()), manager_(manager) {
    // A night theme chosen at night applies at once.
    nightThemeObservation_ = manager->observe("defaultNightTheme", [this](const platform::ObservedChange&) {
        handleBrightnessChangeForScreen(&platform::ui::Screen::main());
    });
}

void TNDayNightThemeController::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // Switching needs the monitor, and starting the monitor already takes a reading. If the
    // monitor was running before, nothing would be read until the next change, so the handler is
    // called directly.
    if (enabled != monitorEnabled_)
        setBrightnessMonitorEnabled(enabled);
    else
        handleBrightnessChangeForScreen(screen_);
}

void TNDayNightThemeController::setBrightnessMonitorEnabled(bool enabled) {
    if (enabled == monitorEnabled_) return;
    monitorEnabled_ = enabled;
    if (!enabled) {
        brightnessObservation_.reset();
        return;
    }
    // Notifications tell only of changes, so the current level is read once at the start.
    handleBrightnessChangeForScreen(screen_);
    brightnessObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ui::Screen::kBrightnessDidChangeNotification, screen_, [this](const platform::Notification& n) {
            handleBrightnessChangeForScreen(static_cast<const platform::ui::Screen*>(n.object));
        });
}

void TNDayNightThemeController::setBrightnessRequiredForDayTheme(double threshold) {
    if (threshold == threshold_) return;
    threshold_ = threshold;
    handleBrightnessChangeForScreen(screen_);
}

void TNDayNightThemeController::handleBrightnessChangeForScreen(const platform::ui::Screen* screen) {
    // Set before the checks below, because useDayTheme() compares this value and observers want it
    // with switching off too. With a threshold of 0.4, a reading of 0.4 gives day and 0.39 gives
    // night. A null screen publishes 0 but changes no theme.
    brightnessNow_.set(screen ? screen->brightness() : 0.0);
    auto manager = manager_.lock();
    if (!screen || !enabled_ || !manager) return;
    // Activating the theme that is already active writes nothing.
    manager->activateTheme(useDayTheme() ? manager->defaultDayTheme() : manager->defaultNightTheme());
}

}  // namespace tonaric
