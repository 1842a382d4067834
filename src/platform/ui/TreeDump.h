#pragma once
// The screen as data: every visible window (normal level first, then overlays such as
// alerts and toasts) as a tree of views with stable ids, class names, frames in window
// coordinates, accessibility values, style, laid-out text, image references and control
// state. Tests read it; the browser renderer draws from it, so its shape is a contract:
//
//   {"version": 1,
//    "screen": {"width", "height", "scale", "safeArea": [top, left, bottom, right],
//               "interfaceStyle": "light" | "dark", "keyboard": [x, y, w, h] (when shown)},
//    "windows": [window, ...]}                    lowest level first; draw in this order
//   window: a view entry plus "level", "key", optional "rootController"; its "frame" is in
//           screen coordinates (a window's own window is itself)
//   view: {"id": "v12"            stable for the view's life, unique in the process
//          "class": "Label"       the kit's class name (subclasses keep the kit's base
//                                 entries and may add their own)
//          "frame": [x, y, w, h]  in the window's coordinates, transforms applied
//          optional "controller"  the class of the controller whose view this is
//          optional "tag", "accessibility": {identifier, label, hint, value, traits, element}
//          optional "style": {background, alpha, hidden, clips, interaction, tint,
//                             interfaceStyle, rotation, cornerRadius, borderWidth,
//                             borderColor, shadow, gradient, animations}
//          class entries: "text" (lines with runs), "font", "textColor", "image",
//                         "control", "title", "bar", "alert", "activity", "stack", ...
//          optional "subviews": [view, ...]   back to front}
//   colours are "rgba(r,g,b,a)" strings (r, g, b 0..255; a 0..1).
//
// Numbers are rounded to 1/100 point; hidden views are listed without their subviews;
// entries that hold their default value are left out. Adding an entry keeps "version";
// changing or removing one raises it.
//
// Threads: main thread only.

#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Appearance.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class Label;
enum class TextAlignment;
class View;
class Window;

class TreeDump {
public:
    static constexpr int kVersion = 1;

    // The whole screen (lays the windows out first).
    static Value screen();
    // The "screen" part alone.
    static Value screenInfo();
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
    static Value textLayout(const graphics::TextLayout& layout, const Color& baseColor, TextAlignment alignment);
    // Accessibility trait names.
    static Value traits(std::uint64_t traits);
};

}  // namespace platform::ui
