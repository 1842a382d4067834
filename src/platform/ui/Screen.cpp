/*
 * Holds the state of the one main screen and tells the rest of the interface when it changes. Each
 * setter stores the new value before it notifies, so code that reads the screen in response sees
 * the new state.
 */
#include "platform/ui/Screen.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Application.h"

namespace platform::ui {

ScreenConfiguration ScreenConfiguration::phonePortrait() { return {}; }

// Fields not set here keep the upright phone's defaults, such as scale 3 and the phone idiom.
ScreenConfiguration ScreenConfiguration::phoneLandscape() {
    ScreenConfiguration c;
    c.size = {812, 375};
    c.horizontalSizeClass = SizeClass::Compact;
    c.verticalSizeClass = SizeClass::Compact;
    c.statusBarFrame = {0, 0, 0, 0};
    c.safeAreaInsets = {0, 44, 21, 44};
    return c;
}

ScreenConfiguration ScreenConfiguration::padPortrait() {
    ScreenConfiguration c;
    c.size = {1024, 1366};
    c.scale = 2;
    c.idiom = UserInterfaceIdiom::Pad;
    c.horizontalSizeClass = SizeClass::Regular;
    c.verticalSizeClass = SizeClass::Regular;
    c.statusBarFrame = {0, 0, 1024, 24};
    c.safeAreaInsets = {24, 0, 20, 0};
    return c;
}

Screen& Screen::main() {
    static Screen screen;
    // Runs once, on the first call. The hook calls main() only when the style is asked for, so it
    // follows later configurations.
    static const bool hooked = [] {
        View::environment().systemInterfaceStyle = [] { return Screen::main().userInterfaceStyle(); };
        return true;
    }();
    (void)hooked;
    return screen;
}

void Screen::configure(const ScreenConfiguration& configuration) {
    Size old = config_.size;
    config_ = configuration;
    graphics::Image::setPreferredAssetScale(config_.scale);
    // Only a new size is reported, with the old one, but windows are marked changed every time, as
    // scale or style may differ.
    if (old != config_.size) Application::shared().screenSizeDidChange(old);
    Application::shared().markAllWindowsChanged();
}

TraitCollection Screen::traitCollection() const {
    return {config_.horizontalSizeClass, config_.verticalSizeClass, config_.idiom, config_.scale,
            config_.userInterfaceStyle};
}

// On the default upright phone the height is 260 + 34 = 294, so the frame starts at 812 - 294 =
// 518. A square screen counts as upright.
Rect Screen::onScreenKeyboardFrame() const {
    const Size s = config_.size;
    const bool sideways = s.width > s.height;
    double height = 0;
    if (config_.idiom == UserInterfaceIdiom::Pad) height = sideways ? 398 : 313;
    else height = (sideways ? 171 : 260) + config_.safeAreaInsets.bottom;
    return {0, s.height - height, s.width, height};
}

void Screen::setKeyboardFrame(Rect frame) {
    if (keyboardFrame_ == frame) return;
    keyboardFrame_ = frame;
    Application::shared().keyboardFrameDidChange();
}

void Screen::setBrightness(double brightness) {
    // Clamping comes before the comparison, so setting 1.5 on a screen already at 1 posts nothing.
    brightness = std::clamp(brightness, 0.0, 1.0);
    if (brightness == brightness_) return;
    brightness_ = brightness;
    NotificationCenter::defaultCenter().post(kBrightnessDidChangeNotification, this);
}

}  // namespace platform::ui
