/*
 * Shows a blurred, tinted backdrop with an optional content view on top. The blur is not drawn
 * here: describe() adds its depth and wash to the view's "style", and TreePainter::content() in
 * ViewDrawing.cpp paints them beneath the view's other content. Without an effect the view is
 * described like a plain one.
 */
#include "platform/ui/VisualEffectView.h"

#include "platform/ui/TreeDump.h"

namespace platform::ui {

namespace {
const char* blurEffectStyleName(BlurEffectStyle style) {
    switch (style) {
        case BlurEffectStyle::ExtraLight: return "extraLight";
        case BlurEffectStyle::Light: return "light";
        case BlurEffectStyle::Dark: return "dark";
        case BlurEffectStyle::Regular: return "regular";
        case BlurEffectStyle::Prominent: return "prominent";
    }
    return "regular";
}
}  // namespace

VisualEffectView::VisualEffectView(std::optional<BlurEffectStyle> effect) : effect_(std::move(effect)) {}

// Creates the content view on first use and inserts it at index 0, behind subviews added earlier.
// Until then content_ is null, which layoutSubviews() allows for.
std::shared_ptr<View> VisualEffectView::contentView() {
    if (!content_) {
        content_ = std::make_shared<View>(bounds());
        content_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
        insertSubview(content_, 0);
    }
    return content_;
}

void VisualEffectView::layoutSubviews() {
    View::layoutSubviews();
    if (content_) content_->setFrame(bounds());
}

void VisualEffectView::describe(Dictionary& out) const {
    // Must come first, because it creates the "style" dictionary that the effect is added to at
    // the end.
    View::describe(out);
    if (!effect_) return;
    out.set("effect", Value(Dictionary{{"blur", Value(blurEffectStyleName(*effect_))}}));
    // The backdrop blurred 20 points deep under a wash of the style's colour.
    const bool dark = *effect_ == BlurEffectStyle::Dark ||
                      (*effect_ != BlurEffectStyle::Light && *effect_ != BlurEffectStyle::ExtraLight &&
                       effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark);
    // Regular and Prominent follow the interface style, while the others are fixed. Prominent in
    // dark mode ends as 37, 37, 37 at 0.86.
    Color wash = dark ? Color::rgb255(37, 37, 37, 0.72) : Color::rgb255(249, 249, 249, 0.72);
    if (*effect_ == BlurEffectStyle::ExtraLight) wash = Color::rgb255(255, 255, 255, 0.85);
    if (*effect_ == BlurEffectStyle::Prominent) wash = wash.withAlpha(0.86);
    Dictionary effect;
    effect.set("style", Value(blurEffectStyleName(*effect_)));
    effect.set("blur", Value(20.0));
    effect.set("tint", TreeDump::color(wash));
    Value* style = out.find("style");
    if (style && style->mutableDictionary()) style->mutableDictionary()->set("effect", Value(std::move(effect)));
}

}  // namespace platform::ui
