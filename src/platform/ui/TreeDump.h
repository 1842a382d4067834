#pragma once
// The screen as data: every visible window (normal level first, then overlays such as
// alerts and toasts) as a tree of views with stable ids, class names, frames in window
// coordinates, accessibility values, style, laid-out text, image references and control
// state. Tests read it; the browser renderer draws from it, so its shape is a contract:
//
//   {"screen": {"width", "height", "scale"},
//    "windows": [{"id", "class": "Window", "level", "key", "frame": [x, y, w, h],
//                 "subviews": [view, ...]}]}
//   view: {"id", "class", "frame", optional "controller", "accessibility", "style",
//          class-specific entries ("text", "image", "control", ...), "subviews"}
//
// Numbers are rounded to 1/100 point; hidden views are listed without their subviews.
//
// Threads: main thread only.

#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class Label;
class View;
class Window;

class TreeDump {
public:
    // The whole screen (lays the windows out first).
    static Value screen();
    static Value window(const Window& window);
    static Value view(const View& view);
    static std::string screenJson(bool pretty = true);

    // Helpers for `describe` implementations.
    static Value rect(double x, double y, double w, double h);
    static double round(double v);
    static Value color(const Color& c);
    static Value font(const Font& f);
    static Value image(const ImagePtr& image);
    // A bar's style, translucency, bar tint and tint.
    static Value barLook(const BarLook& look, const Color& tint);
    // The laid-out lines of a label's text, with their runs.
    static Value text(const Label& label);
};

}  // namespace platform::ui
