/*
 * Turns a numeric sleep mode into the device's idle-timer flag, and in mode 2 keeps that flag in
 * step with the battery state. Setting a mode applies it at once, then subscribes to the battery
 * notification or drops it; the handler repeats the same idle-timer step.
 */
#include "Application/ScreenSleepController.h"

#include "Logging/Log.h"
#include "platform/foundation/NotificationCenter.h"

namespace tonaric {

namespace {
std::unique_ptr<ScreenSleepController>& sharedControllerSlot() {
    static std::unique_ptr<ScreenSleepController> slot;
    return slot;
}
}  // namespace

ScreenSleepController& ScreenSleepController::sharedInstance() {
    auto& slot = sharedControllerSlot();
    if (!slot) slot = std::make_unique<ScreenSleepController>(std::make_shared<MemoryScreenSleepDevice>());
    return *slot;
}

// References obtained from sharedInstance dangle after this; the next call there builds a new
// controller.
void ScreenSleepController::resetSharedForTesting() { sharedControllerSlot().reset(); }

ScreenSleepController::ScreenSleepController(std::shared_ptr<ScreenSleepDevice> device) : device_(std::move(device)) {}

std::string ScreenSleepController::nameForScreenSleepMode(std::uint64_t mode) {
    switch (mode) {
        case 0: return "FollowSystem";
        case 1: return "Disabled";
        case 2: return "DisabledWhenConnectedToPower";
        default: return "Uninitialized";
    }
}

void ScreenSleepController::setScreenSleepMode(std::uint64_t mode) {
    if (mode == mode_) return;
    TN_LOG("app", 3, "ScreenSleepController: %s => %s", nameForScreenSleepMode(mode_).c_str(),
           nameForScreenSleepMode(mode).c_str());
    mode_ = mode;
    // Monitoring is switched before the timer update because that step reads the battery state in
    // mode 2.
    device_->setBatteryMonitoringEnabled(mode == 2);
    updateApplicationIdleTimer();
    updateBatteryNotificationListener();
}

void ScreenSleepController::updateApplicationIdleTimer() {
    switch (mode_) {
        case 0: device_->setIdleTimerDisabled(false); break;
        case 1: device_->setIdleTimerDisabled(true); break;
        case 2: {
            const BatteryState b = device_->batteryState();
            // Full counts as connected to power, so reaching a full charge does not let the screen
            // sleep.
            device_->setIdleTimerDisabled(b == BatteryState::Charging || b == BatteryState::Full);
            break;
        }
        // An unknown mode leaves the device's flag as it was.
        default: break;
    }
    TN_LOG("app", 3, "ScreenSleepController: idleTimerDisabled=%s", device_->idleTimerDisabled() ? "YES" : "NO");
}

void ScreenSleepController::updateBatteryNotificationListener() {
    if (mode_ == 2) {
        // The handler captures this as a raw pointer, so the subscription must not outlive the
        // controller.
        batteryToken_ = platform::NotificationCenter::defaultCenter().addObserver(
            kBatteryStateDidChangeNotification, [this](const platform::Notification&) { updateApplicationIdleTimer(); });
    } else {
        batteryToken_ = {};
    }
}

}  // namespace tonaric
