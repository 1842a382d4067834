#include "platform/ui/ActivityIndicatorView.h"

#include "platform/ui/TreeDump.h"

namespace platform::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    Size s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
    setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle style) {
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
    hidesWhenStopped_ = hides;
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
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
    out.set("activity", Value(std::move(a)));
}

}  // namespace platform::ui
