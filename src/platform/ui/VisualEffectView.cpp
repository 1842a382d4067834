#include "platform/ui/VisualEffectView.h"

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
    View::describe(out);
    if (effect_) out.set("effect", Value(Dictionary{{"blur", Value(blurEffectStyleName(*effect_))}}));
}

}  // namespace platform::ui
