/*
 * Combines a slider and two labels into one band control, with the gain text and the number sent
 * to the delegate both derived from the same cut to tenths. Building happens in two steps, because
 * the slider's action needs a weak pointer to an already shared band. Drags, setValue and setText
 * all end in sliderChangedValue, which refreshes the gain text, then the spoken labels, then tells
 * the delegate.
 */
#include "ViewControllers/Settings/Equalizer/EqualizerBandSlider.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"

namespace tonaric {

namespace ui = platform::ui;

int equalizerGainTenths(double gain) {
    // A stored gain is a float: 5.2 comes back as 5.1999998, which must still read 5.2.
    return static_cast<int>(std::trunc(gain * 10.0 + std::copysign(1e-4, gain)));
}

std::string equalizerGainText(float gain) {
    const int tenths = equalizerGainTenths(gain);
    // The sign is written apart from the number, which is printed from its absolute value: -3
    // tenths gives "-0.3", 30 gives "+3" and 0 gives a bare "0".
    const char* sign = tenths > 0 ? "+" : tenths < 0 ? "-" : "";
    char text[32];
    std::snprintf(text, sizeof text, tenths % 10 != 0 ? "%s%.1f" : "%s%.0f", sign, std::abs(tenths) / 10.0);
    return text;
}

EqualizerBandSlider::EqualizerBandSlider()
    : t_(std::make_shared<ui::Label>()), b_(std::make_shared<ui::Label>()), s_(std::make_shared<ui::Slider>()) {}

std::shared_ptr<EqualizerBandSlider> EqualizerBandSlider::make(const ui::Rect& frame) {
    auto band = std::make_shared<EqualizerBandSlider>();
    band->setFrame(frame);
    // Must follow make_shared, since commonInit calls shared_from_this, which throws while no
    // shared pointer owns the band.
    band->commonInit();
    return band;
}

void EqualizerBandSlider::commonInit() {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    setClipsToBounds(false);
    t_->setText("0");
    t_->setTextAlignment(ui::TextAlignment::Center);
    t_->setFont(platform::graphics::Font::systemFont(10));
    t_->setTextColor(platform::graphics::Color::darkGrayColor());
    t_->setClipsToBounds(false);
    b_->setText("2k");
    b_->setTextAlignment(ui::TextAlignment::Center);
    b_->setFont(platform::graphics::Font::systemFont(12));
    b_->setTextColor(platform::graphics::Color::darkGrayColor());
    s_->setMinimumValue(-6.0);
    s_->setMaximumValue(6.0);
    // The band owns the slider and the slider owns this action, so a strong pointer here would
    // form a cycle and neither would be freed.
    std::weak_ptr<EqualizerBandSlider> weak = std::static_pointer_cast<EqualizerBandSlider>(shared_from_this());
    s_->addAction(ui::kControlEventValueChanged, [weak](ui::Control&, unsigned) {
        if (auto self = weak.lock()) self->sliderChangedValue();
    });
    addSubview(t_);
    addSubview(b_);
    addSubview(s_);
    // The slider speaks for the band.
    t_->setIsAccessibilityElement(false);
    b_->setIsAccessibilityElement(false);
}

void EqualizerBandSlider::setValue(float value) {
    s_->setValue(value);
    // A value set from code therefore reaches the delegate too, just as a drag does.
    sliderChangedValue();
}

void EqualizerBandSlider::setText(const std::string& text) {
    b_->setText(text);
    b_->setAccessibilityLabel(text + " Hertz");
    sliderChangedValue();
}

void EqualizerBandSlider::layoutSubviews() {
    View::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    t_->setFrame({0, 0, w, kLabelHeight});
    b_->setFrame({0, h - kLabelHeight, w, kLabelHeight});
    // The slider's track runs along its own x axis: it is laid out lying down over the space
    // between the labels and turned a quarter to the left, so its minimum is at the bottom.
    const double length = std::max(0.0, h - 2 * kLabelHeight);
    // Set only what changed: a change would ask for this layout again.
    const ui::Rect sliderBounds{0, 0, length, w};
    // For a band 30 wide and 200 high the length is 136 and the centre (15, 100), so the turned
    // slider covers heights 32 to 168, exactly between the labels.
    const ui::Point sliderCenter{w / 2, kLabelHeight + length / 2};
    if (!(s_->bounds() == sliderBounds)) s_->setBounds(sliderBounds);
    if (!(s_->center() == sliderCenter)) s_->setCenter(sliderCenter);
    if (s_->transform().isIdentity()) s_->setTransform(ui::AffineTransform::rotation(-std::numbers::pi / 2));
}

void EqualizerBandSlider::sliderChangedValue() {
    // The slider itself keeps its uncut value: at 3.97 the text reads "+3.9" and the delegate gets
    // 3.9, but value() still returns 3.97.
    const int tenths = equalizerGainTenths(s_->value());
    t_->setText(equalizerGainText(static_cast<float>(s_->value())));
    t_->setAccessibilityLabel(t_->text() + " dB");
    const auto frequency = b_->accessibilityLabel();
    const auto gain = t_->accessibilityLabel();
    s_->setAccessibilityLabel(!frequency.empty() && !gain.empty() ? frequency + ", " + gain : frequency);
    if (auto delegate = delegate_.lock()) delegate->equalizerBandSliderDidChangeValue(*this, static_cast<float>(tenths) / 10.0f);
}

}  // namespace tonaric
