/*
 * Draws a ring of twelve spokes and turns it with a repeating layer animation while it is started.
 * The style decides the size and, unless a colour is set, the colour; the animating flag and
 * hidesWhenStopped together decide whether the view is hidden.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>
#include <limits>

#include "platform/ui/DrawList.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    Size s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
    // Matches the initial state: not animating, with hidesWhenStopped_ true.
    setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
    setNeedsDisplay();
    style_ = style;
    invalidateIntrinsicContentSize();
}

Color ActivityIndicatorView::color() const {
    if (color_) return *color_;
    switch (style_) {
        case ActivityIndicatorStyle::Gray:
        case ActivityIndicatorStyle::Medium:
        case ActivityIndicatorStyle::Large: return Color::grayColor();
        case ActivityIndicatorStyle::WhiteLarge:
        case ActivityIndicatorStyle::White: break;
    }
    return Color::whiteColor();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    setNeedsDisplay();
    hidesWhenStopped_ = hides;
    // While animating, the choice is only stored, and stopAnimating applies it. When stopped,
    // passing false shows the view at once.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
    // The spokes turn a twelfth at a time, once a second, for as long as it animates.
    LayerAnimation spin;
    spin.keyPath = "transform.rotation";
    spin.duration = 1;
    spin.repeatCount = std::numeric_limits<double>::infinity();
    spin.fromValue = "0";
    // One full turn in radians; with 12 steps each is 30 degrees, the distance between two spokes.
    spin.toValue = "6.2832";
    spin.timing = "linear";
    spin.steps = 12;
    // stopAnimating removes the animation by this same key.
    layer().addAnimation("spin", spin);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    layer().removeAnimation("spin");
    if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
    bool large = style_ == ActivityIndicatorStyle::WhiteLarge || style_ == ActivityIndicatorStyle::Large;
    return large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::describe(Dictionary& out) const {
    View::describe(out);
    Dictionary a;
    a.set("style", Value(static_cast<int>(style_)));
    a.set("color", TreeDump::color(color()));
    a.set("animating", Value(animating_));
    // Twelve spokes fading round the circle, the brightest at the top.
    DrawList d;
    const Rect b = bounds();
    const double r = std::min(b.width(), b.height()) / 2;
    // For the 20-point size r is 10, so spokes run from 4.5 towards 9.5 and are 1.7 wide; the
    // minimum of 1.5 takes over when r falls below about 8.8.
    const double inner = r * 0.45, outer = r * 0.95, width = std::max(1.5, r * 0.17);
    for (int i = 0; i < 12; ++i) {
        const double angle = -M_PI / 2 + i * M_PI / 6;
        // Falls from 1 for the first spoke to 1 - 11/14, about 0.21, for the last, so none
        // vanishes.
        const double fade = 1 - i / 14.0;
        const Point c{b.midX(), b.midY()};
        d.path({{c.x + std::cos(angle) * inner, c.y + std::sin(angle) * inner},
                {c.x + std::cos(angle) * (outer - width / 2), c.y + std::sin(angle) * (outer - width / 2)}},
               false, std::nullopt, color().withAlpha(color().alpha() * fade), width);
    }
    d.addTo(out);
    out.set("activity", Value(std::move(a)));
}

}  // namespace platform::ui
