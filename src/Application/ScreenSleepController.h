#pragma once
// Whether the screen may dim and lock while the app is in front: as the system decides, never,
// or never while the device is on power. Follows the battery state in the last mode.
//
// Threads: main thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/ObserverToken.h"

namespace tonaric {

enum class BatteryState { Unknown, Unplugged, Charging, Full };

inline constexpr const char* kBatteryStateDidChangeNotification = "UIDeviceBatteryStateDidChangeNotification";

// The application's idle timer and the device's battery.
class ScreenSleepDevice {
public:
    virtual ~ScreenSleepDevice() = default;
    virtual void setIdleTimerDisabled(bool disabled) = 0;
    virtual bool idleTimerDisabled() const = 0;
    virtual void setBatteryMonitoringEnabled(bool on) = 0;
    virtual BatteryState batteryState() const = 0;
};

// Keeps what it is told; a desktop has no idle timer of its own to drive.
class MemoryScreenSleepDevice final : public ScreenSleepDevice {
public:
    bool idleDisabled = false, monitoring = false;
    BatteryState battery = BatteryState::Unknown;
    void setIdleTimerDisabled(bool d) override { idleDisabled = d; }
    bool idleTimerDisabled() const override { return idleDisabled; }
    void setBatteryMonitoringEnabled(bool on) override { monitoring = on; }
    BatteryState batteryState() const override { return battery; }
};

class ScreenSleepController {
public:
    static constexpr std::uint64_t kUninitialized = 9999;

    static ScreenSleepController& sharedInstance();
    // Test-only: drops the shared controller (and its battery observation); the next
    // sharedInstance() makes a fresh one. A reference taken before is invalid afterwards.
    static void resetSharedForTesting();
    explicit ScreenSleepController(std::shared_ptr<ScreenSleepDevice> device);

    void setScreenSleepMode(std::uint64_t mode);
    std::uint64_t screenSleepMode() const { return mode_; }
    static std::string nameForScreenSleepMode(std::uint64_t mode);
    void updateApplicationIdleTimer();
    void updateBatteryNotificationListener();
    ScreenSleepDevice& device() { return *device_; }

private:
    std::shared_ptr<ScreenSleepDevice> device_;
    std::uint64_t mode_ = kUninitialized;
    platform::ObserverToken batteryToken_;
};

}  // namespace tonaric
