#pragma once
// The main screen, configured by the host (tests, the browser renderer, the program): its
// bounds, scale, idiom, size classes, status-bar frame, safe area, brightness, the system's
// light or dark style and the on-screen keyboard's frame.
//
// Threads: main thread only.

#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class UserInterfaceIdiom { Unspecified = -1, Phone = 0, Pad = 1, CarPlay = 3 };
enum class SizeClass { Unspecified = 0, Compact = 1, Regular = 2 };

struct TraitCollection {
    SizeClass horizontalSizeClass = SizeClass::Compact;
    SizeClass verticalSizeClass = SizeClass::Regular;
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    double displayScale = 3;
    UserInterfaceStyle userInterfaceStyle = UserInterfaceStyle::Light;
    friend bool operator==(const TraitCollection&, const TraitCollection&) = default;
};

struct ScreenConfiguration {
    Size size{375, 812};
    double scale = 3;
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    SizeClass horizontalSizeClass = SizeClass::Compact;
    SizeClass verticalSizeClass = SizeClass::Regular;
    Rect statusBarFrame{0, 0, 375, 44};
    EdgeInsets safeAreaInsets{44, 0, 34, 0};
    UserInterfaceStyle userInterfaceStyle = UserInterfaceStyle::Light;

    // A notched phone held upright (375 x 812 at 3x).
    static ScreenConfiguration phonePortrait();
    // The same phone held sideways (compact in both directions).
    static ScreenConfiguration phoneLandscape();
    // A tablet (regular in both directions, 1024 x 1366 at 2x).
    static ScreenConfiguration padPortrait();
};

class Screen {
public:
    static constexpr const char* kBrightnessDidChangeNotification = "UIScreenBrightnessDidChangeNotification";

    static Screen& main();

    // Takes a new configuration. A change of size is a rotation: the application tells the
    // windows' controllers through their size transitions.
    void configure(const ScreenConfiguration& configuration);
    const ScreenConfiguration& configuration() const { return config_; }

    Rect bounds() const { return {0, 0, config_.size.width, config_.size.height}; }
    double scale() const { return config_.scale; }
    TraitCollection traitCollection() const;
    UserInterfaceIdiom idiom() const { return config_.idiom; }
    Rect statusBarFrame() const { return config_.statusBarFrame; }
    EdgeInsets safeAreaInsets() const { return config_.safeAreaInsets; }
    UserInterfaceStyle userInterfaceStyle() const { return config_.userInterfaceStyle; }

    double brightness() const { return brightness_; }
    // Sets the brightness (0..1) and posts the brightness notification when it changed.
    void setBrightness(double brightness);

    // The on-screen keyboard's frame in screen coordinates (empty when hidden).
    Rect keyboardFrame() const { return keyboardFrame_; }
    // Scroll views holding the first responder make room for the keyboard on the next layout.
    void setKeyboardFrame(Rect frame);
    // Where the phone's keyboard comes up for this screen: along the bottom, as tall as the
    // idiom's keyboard held this way (with the home indicator's strip on a notched phone).
    Rect onScreenKeyboardFrame() const;

private:
    ScreenConfiguration config_ = ScreenConfiguration::phonePortrait();
    double brightness_ = 0.5;
    Rect keyboardFrame_;
};

}  // namespace platform::ui
