/*
 * Keeps a label's text settings and measures, lays out and describes them. Setters that affect
 * wrapping drop the cached layout, which is rebuilt when next asked for. The sizing methods
 * measure afresh through the shared measurer and leave that cache alone.
 */
#include "platform/ui/Label.h"

#include "platform/ui/DrawList.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

Label::Label() { setUserInteractionEnabled(false); setBackgroundColor(std::nullopt); }

Label::Label(Rect frame) : Label() { setFrame(frame); }

void Label::setText(const std::string& text) { setAttributedText(AttributedString(text)); }

void Label::setAttributedText(AttributedString text) {
    setNeedsDisplay();
    text_ = std::move(text);
    layout_.reset();
    invalidateIntrinsicContentSize();
}

void Label::setFont(Font font) {
    setNeedsDisplay();
    font_ = font;
    layout_.reset();
    invalidateIntrinsicContentSize();
}

void Label::setNumberOfLines(int n) {
    setNeedsDisplay();
    // Negative counts become 0, any number of lines.
    numberOfLines_ = n < 0 ? 0 : n;
    layout_.reset();
    invalidateIntrinsicContentSize();
}

void Label::setPreferredMaxLayoutWidth(double w) {
    setNeedsDisplay();
    preferredMaxLayoutWidth_ = w;
    // The cached layout stays, since it wraps at the bounds' width and not at this one.
    invalidateIntrinsicContentSize();
}

const graphics::TextLayout& Label::textLayout() const {
    auto measurer = graphics::TextMeasurer::shared();
    const double width = bounds().width();
    // Width and measurer are compared here because no setter of the label sees them change.
    // Holding the old measurer keeps its address from being reused by a new one, which would pass
    // for it.
    if (!layout_ || layoutWidth_ != width || layoutMeasurer_ != measurer) {
        layout_ = measurer->layout(text_, font_, width, numberOfLines_);
        layoutWidth_ = width;
        layoutMeasurer_ = std::move(measurer);
    }
    return *layout_;
}

Size Label::sizeThatFits(Size size) const {
    double width = size.width > 0 ? size.width : 0;
    auto s = graphics::TextMeasurer::shared()->size(text_, font_, width, numberOfLines_);
    // Rounded up, as a frame slightly narrower than the text could wrap or cut it.
    return {graphics::ceilToPixel(s.width), graphics::ceilToPixel(s.height)};
}

Size Label::intrinsicContentSize() const {
    double width = numberOfLines_ == 1 ? 0 : preferredMaxLayoutWidth_;
    return sizeThatFits({width, 0});
}

Size Label::intrinsicContentSizeForWidth(double width) const {
    // With 0 lines and no preferred width, a given width of 200 wraps at 200; with a preferred
    // width of 150, the 200 is ignored.
    if (numberOfLines_ == 1 || preferredMaxLayoutWidth_ > 0) return intrinsicContentSize();
    return sizeThatFits({width, 0});
}

std::string Label::accessibilityLabel() const {
    auto own = View::accessibilityLabel();
    return own.empty() ? text() : own;
}

std::uint64_t Label::accessibilityTraits() const {
    // Traits set explicitly replace the static text trait; a disabled label adds its own bit to
    // either.
    const std::uint64_t traits = accessibility().traitsSet ? View::accessibilityTraits() : kTraitStaticText;
    return enabled_ ? traits : traits | kTraitNotEnabled;
}

void Label::describe(Dictionary& out) const {
    View::describe(out);
    out.set("font", TreeDump::font(font_));
    out.set("textColor", TreeDump::color(textColor_));
    if (!enabled_) out.set("enabled", Value(false));
    out.set("numberOfLines", Value(numberOfLines_));
    out.set("text", TreeDump::text(*this));
    DrawList draw;
    draw.entryText({0, 0, bounds().width(), bounds().height()});
    draw.addTo(out);
}

}  // namespace platform::ui
