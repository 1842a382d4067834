#pragma once
// A label: text (plain or attributed) drawn in a base font and colour, aligned, wrapped to
// its width over a number of lines (0: any) and cut at the tail with an ellipsis. A disabled
// label draws its text greyed (its colour at a third of its opacity) and reads as not enabled.
//
// Threads: main thread only.

#include <memory>
#include <optional>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };

class Label : public View {
public:
    TONARIC_UI_CLASS("Label", View)
    Label();
    explicit Label(Rect frame);

    std::string text() const { return text_.string(); }
    void setText(const std::string& text);
    const AttributedString& attributedText() const { return text_; }
    virtual void setAttributedText(AttributedString text);
    Font font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color) { textColor_ = color; setNeedsDisplay(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; setNeedsDisplay(); }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; setNeedsDisplay(); }
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w);

    // The text as it is laid out in the current bounds: laid out again only after the text,
    // the font, the number of lines, the width or the process's text measurer changed (every
    // dump of the screen draws it). Valid until the label changes.
    const graphics::TextLayout& textLayout() const;

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    // A multi-line label without a preferred maximum width wraps at the width it was given.
    Size intrinsicContentSizeForWidth(double width) const override;
    std::string accessibilityLabel() const override;
    std::uint64_t accessibilityTraits() const override;
    void describe(Dictionary& out) const override;

private:
    AttributedString text_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    bool enabled_ = true;
    double preferredMaxLayoutWidth_ = 0;
    // The last layout, of this width by this measurer.
    mutable std::optional<graphics::TextLayout> layout_;
    mutable double layoutWidth_ = 0;
    mutable std::shared_ptr<graphics::TextMeasurer> layoutMeasurer_;
};

}  // namespace platform::ui
