#pragma once
// The extension's own colours and the dark scheme every widget is drawn in.
//
// Threads: any; constants.

#include <string>

#include "platform/graphics/Color.h"

namespace tonaric::widgets {

using platform::graphics::Color;

// The extension's colour catalogue: "widgetBgColor" (the widget's fill) and
// "widgetShadowColor" (the thin outline of the widget and its framed pictures). Another name
// gives clear.
Color widgetAssetColor(const std::string& name);

// The dark scheme's label colours, accent (what a link's symbol takes), purple and blue.
Color primaryColor();
Color secondaryColor();
Color accentColor();
Color systemPurpleColor();
Color systemBlueColor();

// The space a stack leaves between its children when it names none.
inline constexpr double kDefaultSpacing = 8;
// The widgets' content keeps this far from their edges.
inline constexpr double kWidgetPadding = 12;
// The cover is at most this many points a side.
inline constexpr double kCoverSide = 88;
// The picture of a missing picture (a symbol) and the name a configuration without one looks up.
inline constexpr const char* kFallbackSymbolName = "questionmark.circle";
inline constexpr const char* kDefaultCoverName = "WidgetDefaultCoverBlack";

}  // namespace tonaric::widgets
