/*
 * Translates widget families to and from their names and gives each its size in points.
 */
#include "platform/widgetkit/WidgetFamily.h"

namespace platform::widgetkit {

std::string widgetFamilyName(WidgetFamily family) {
    switch (family) {
        case WidgetFamily::SystemSmall: return "systemSmall";
        case WidgetFamily::SystemMedium: return "systemMedium";
        case WidgetFamily::SystemLarge: return "systemLarge";
    }
    return "systemMedium";
}

// Compares against widgetFamilyName, so both directions share one spelling. The match is exact:
// "SystemSmall" finds nothing. A new family must join this list too.
std::optional<WidgetFamily> widgetFamilyNamed(std::string_view name) {
    for (auto family : {WidgetFamily::SystemSmall, WidgetFamily::SystemMedium, WidgetFamily::SystemLarge})
        if (widgetFamilyName(family) == name) return family;
    return std::nullopt;
}

graphics::Size widgetFamilySize(WidgetFamily family) {
    switch (family) {
        case WidgetFamily::SystemSmall: return {155, 155};
        case WidgetFamily::SystemMedium: return {329, 155};
        case WidgetFamily::SystemLarge: return {329, 345};
    }
    return {329, 155};
}

}  // namespace platform::widgetkit
