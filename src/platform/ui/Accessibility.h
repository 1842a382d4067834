#pragma once
// Accessibility values of a view and the accessibility notifications the app posts.
// VoiceOver's running state is a host setting; changing it posts the status-change
// notification on the default notification centre, as the platform does.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::ui {

// Trait bits.
enum AccessibilityTrait : std::uint64_t {
    kTraitNone = 0,
    kTraitButton = 1 << 0,
    kTraitLink = 1 << 1,
    kTraitImage = 1 << 2,
    kTraitSelected = 1 << 3,
    kTraitStaticText = 1 << 6,
    kTraitNotEnabled = 1 << 8,
    kTraitUpdatesFrequently = 1 << 10,
    kTraitAdjustable = 1 << 12,
    kTraitHeader = 1 << 16,
};

struct AccessibilityValues {
    bool isElement = false;
    bool isElementSet = false;  // whether `isElement` was set, else the view's default applies
    std::string label, hint, value, identifier;
    std::uint64_t traits = 0;
    bool traitsSet = false;
};

enum class AccessibilityNotification { ScreenChanged, LayoutChanged, Announcement };

struct PostedAccessibilityNotification {
    AccessibilityNotification kind;
    std::string argument;  // the view's dump id, or the announcement text
};

class Accessibility {
public:
    static constexpr const char* kVoiceOverStatusDidChangeNotification = "UIAccessibilityVoiceOverStatusDidChangeNotification";

    static bool isVoiceOverRunning();
    static void setVoiceOverRunning(bool running);

    static void post(AccessibilityNotification kind, std::string argument);
    static const std::vector<PostedAccessibilityNotification>& posted();
    static void clearPosted();
};

}  // namespace platform::ui
