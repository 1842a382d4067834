/*
 * Keeps one shared set of appearance defaults and applies it to a view entering a window, the tint
 * colour before the rest.
 */
#include "platform/ui/Appearance.h"

#include "platform/ui/View.h"

namespace platform::ui {

Appearance& Appearance::shared() {
    static Appearance appearance;
    return appearance;
}

void Appearance::reset() { shared() = Appearance(); }

void Appearance::applyOnEnteringWindow(View& view) {
    const Appearance& a = shared();
    if (a.viewTintColor) view.setTintColorFromAppearance(*a.viewTintColor);
    view.applyAppearance(a);
}

}  // namespace platform::ui
