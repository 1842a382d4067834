#pragma once
// The sizes a home-screen widget comes in, named as the widget host names them in the
// placed-widgets file ("systemSmall", "systemMedium", "systemLarge").
//
// Threads: any; plain values.

#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/Geometry.h"

namespace platform::widgetkit {

enum class WidgetFamily { SystemSmall, SystemMedium, SystemLarge };

std::string widgetFamilyName(WidgetFamily family);
std::optional<WidgetFamily> widgetFamilyNamed(std::string_view name);

// The size in points of a widget of that family on the phone the host stands for (a 6.1-inch
// phone held upright), and the corner radius of its rounded outline.
graphics::Size widgetFamilySize(WidgetFamily family);
inline constexpr double kWidgetCornerRadius = 22;

}  // namespace platform::widgetkit
