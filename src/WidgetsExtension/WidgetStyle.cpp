#include "WidgetsExtension/WidgetStyle.h"

namespace tonaric::widgets {

Color widgetAssetColor(const std::string& name) {
    // A graphite a shade lighter than the dark home screen, and an outline light enough to
    // show on it without drawing the eye.
    if (name == "widgetBgColor") return Color::rgb255(30, 31, 36);
    if (name == "widgetShadowColor") return Color::rgb255(255, 255, 255, 0.14);
    return Color::clearColor();
}

Color primaryColor() { return Color::whiteColor(); }
Color secondaryColor() { return Color::rgb255(235, 235, 245, 0.6); }
Color accentColor() { return Color::rgb255(10, 132, 255); }
Color systemPurpleColor() { return Color::rgb255(191, 90, 242); }
Color systemBlueColor() { return Color::rgb255(10, 132, 255); }

}  // namespace tonaric::widgets
