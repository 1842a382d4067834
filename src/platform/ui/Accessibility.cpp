/*
 * Keeps the VoiceOver flag and a growing list of posted accessibility notifications in one
 * process-wide state, made on first use and reached through accessibilityState.
 */
#include "platform/ui/Accessibility.h"

#include "platform/foundation/NotificationCenter.h"

namespace platform::ui {

namespace {
struct AccessibilityState {
    bool voiceOver = false;
    std::vector<PostedAccessibilityNotification> posted;
};
AccessibilityState& accessibilityState() {
    static AccessibilityState state;
    return state;
}
}  // namespace

bool Accessibility::isVoiceOverRunning() { return accessibilityState().voiceOver; }

void Accessibility::setVoiceOverRunning(bool running) {
    // Setting the same value again notifies nobody. The flag is stored before the post, so an
    // observer that asks isVoiceOverRunning sees the new value.
    if (accessibilityState().voiceOver == running) return;
    accessibilityState().voiceOver = running;
    NotificationCenter::defaultCenter().post(kVoiceOverStatusDidChangeNotification);
}

void Accessibility::post(AccessibilityNotification kind, std::string argument) {
    accessibilityState().posted.push_back({kind, std::move(argument)});
}

const std::vector<PostedAccessibilityNotification>& Accessibility::posted() { return accessibilityState().posted; }

void Accessibility::clearPosted() { accessibilityState().posted.clear(); }

}  // namespace platform::ui
