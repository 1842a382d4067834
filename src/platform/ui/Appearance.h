#pragma once
// The appearance defaults of the app: what theme activation sets for every view, switch,
// navigation bar, tab bar, tab-bar item, search bar, text field inside a search bar and
// segmented control. A view takes the defaults that concern it when it enters a window,
// except for the properties set on the view itself; taking a view out of its window and
// putting it back therefore refreshes it with the current defaults.
//
// Threads: main thread only.

#include <optional>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

namespace platform::ui {

class View;

enum class BarStyle { Default = 0, Black = 1 };
enum class KeyboardAppearance { Default = 0, Dark = 1, Light = 2 };

// Control states, as bits.
enum ControlState : unsigned {
    kControlStateNormal = 0,
    kControlStateHighlighted = 1,
    kControlStateDisabled = 2,
    kControlStateSelected = 4,
};

struct BarAppearance {
    std::optional<BarStyle> barStyle;
    std::optional<bool> translucent;
    std::optional<Color> tintColor;
    std::optional<Color> backgroundColor;
};

// The look of a bar (navigation, tab or search bar): what was set on the bar itself, else
// the appearance defaults.
struct BarLook {
    BarStyle style = BarStyle::Default;
    bool translucent = true;
    std::optional<Color> barTint;
    bool styleSet = false, translucentSet = false, barTintSet = false;

    void setStyle(BarStyle s) { style = s, styleSet = true; }
    void setTranslucent(bool t) { translucent = t, translucentSet = true; }
    void setBarTint(std::optional<Color> c) { barTint = std::move(c), barTintSet = true; }
    // Takes the defaults for what the bar did not set; true when the bar style changed.
    bool adopt(const BarAppearance& defaults) {
        BarStyle before = style;
        if (defaults.barStyle && !styleSet) style = *defaults.barStyle;
        if (defaults.translucent && !translucentSet) translucent = *defaults.translucent;
        if (defaults.backgroundColor && !barTintSet) barTint = *defaults.backgroundColor;
        return style != before;
    }
};

struct Appearance {
    std::optional<Color> viewTintColor;
    std::optional<Color> switchOnTintColor;
    BarAppearance navigationBar;
    BarAppearance tabBar;
    // Title text attributes of tab-bar items, by control state (normal, selected).
    std::optional<TextAttributes> tabBarItemNormalTitle;
    std::optional<TextAttributes> tabBarItemSelectedTitle;
    std::optional<KeyboardAppearance> searchBarTextFieldKeyboard;
    BarAppearance searchBar;
    std::optional<Color> segmentedSelectedTintColor;
    std::optional<TextAttributes> segmentedNormalTitle;
    std::optional<TextAttributes> segmentedSelectedTitle;
    // The interface style of alerts and action sheets, which show in windows of their own and
    // so would otherwise take the system's.
    std::optional<UserInterfaceStyle> alertInterfaceStyle;

    static Appearance& shared();
    // Forgets every default (tests).
    static void reset();

    // Called by the view tree when a view enters a window.
    static void applyOnEnteringWindow(View& view);
};

}  // namespace platform::ui
