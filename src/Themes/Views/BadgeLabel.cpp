/*
 * Builds a count badge sized from its own measured text, and a label that runs its markup pass
 * again after each text change.
 */
#include "Themes/Views/BadgeLabel.h"

#include <cmath>

#include "Themes/ThemedLabel.h"

namespace tonaric {

std::shared_ptr<platform::ui::Label> badgeLabelWithCount(std::int64_t count, double fontSize,
                                                         std::optional<platform::graphics::Color> textColor,
                                                         std::optional<platform::graphics::Color> backgroundColor) {
    using platform::graphics::Color;
    auto label = std::make_shared<platform::ui::Label>();
    label->setFont(platform::graphics::Font::systemFont(fontSize));
    label->setTextAlignment(platform::ui::TextAlignment::Center);
    label->setTextColor(textColor.value_or(Color::whiteColor()));
    label->setBackgroundColor(backgroundColor.value_or(Color::redColor()));
    label->setText(std::to_string(count));
    // Font and text must be set before measuring, since the whole frame derives from this size. At
    // font size 14 the height gains floor(5.6) = 5.
    const auto fitted = label->sizeThatFits({0, 0});
    const double height = fitted.height + std::floor(0.4 * fontSize);
    // One digit gets a square frame, which the half-height radius below turns into a circle; from
    // 10 on the fitted width plus floor(fontSize) keeps the digits clear of the round ends.
    const double width = count < 10 ? height : fitted.width + std::floor(fontSize);
    label->setFrame({0, 0, width, height});
    label->layer().cornerRadius = height / 2;
    label->setClipsToBounds(true);
    return label;
}

void MarkupLabel::setText(const std::string& text) {
    Label::setText(text);
    boldifyWithUpscaling();
}

void MarkupLabel::boldifyWithUpscaling() { themed::boldify(*this, 1.1); }

}  // namespace tonaric
