#pragma once
// Day and night switching: with switching on, the app follows the screen's brightness. At
// or above the threshold the default day theme is active, below it the chosen night theme.
// The controller also publishes the brightness it last read ("brightnessNow"), which the
// theme settings show next to the threshold.
//
// Threads: main thread only.

#include <memory>

#include "platform/foundation/Observable.h"

namespace platform::ui {
class Screen;
}

namespace tonaric {

class TNThemeManager;

class TNDayNightThemeController : public platform::Observable {
public:
    TNDayNightThemeController(const std::shared_ptr<TNThemeManager>& manager, double brightnessRequiredForDayTheme);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isBrightnessMonitorEnabled() const { return monitorEnabled_; }
    void setBrightnessMonitorEnabled(bool enabled);
    double brightnessRequiredForDayTheme() const { return threshold_; }
    void setBrightnessRequiredForDayTheme(double threshold);
    double brightnessNow() const { return brightnessNow_(); }

    bool useDayTheme() const { return brightnessNow_() >= threshold_; }
    bool useNightTheme() const { return !useDayTheme(); }

    // Reads the screen's brightness and, when switching is on, activates the right theme.
    void handleBrightnessChangeForScreen(const platform::ui::Screen* screen);

private:
    bool enabled_ = false;
    bool monitorEnabled_ = false;
    double threshold_;
    platform::Observed<double> brightnessNow_{this, "brightnessNow", 0.0};
    platform::ui::Screen* screen_;
    std::weak_ptr<TNThemeManager> manager_;
    platform::ObserverToken nightThemeObservation_;
    platform::ObserverToken brightnessObservation_;
};

}  // namespace tonaric
