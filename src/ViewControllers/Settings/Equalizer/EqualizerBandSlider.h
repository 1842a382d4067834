#pragma once
// One band of the equalizer editor: a vertical slider from -6 to +6 dB (a horizontal slider
// turned by a quarter turn, minimum at the bottom) with the gain above it and the band's
// frequency below. Gains reach the delegate in steps of 0.1 dB, cut toward zero; the view's
// tag is the band's index.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/View.h"

namespace tonaric {

class EqualizerBandSlider;

class EqualizerBandSliderDelegate {
public:
    virtual ~EqualizerBandSliderDelegate() = default;
    virtual void equalizerBandSliderDidChangeValue(EqualizerBandSlider& slider, float value) = 0;
};

// A gain in tenths of a dB, cut toward zero.
int equalizerGainTenths(double gain);
// "+3.9", "+3", "0", "-1.2": a gain cut toward zero to a tenth, with one digit only when needed.
std::string equalizerGainText(float gain);

class EqualizerBandSlider : public platform::ui::View {
public:
    TONARIC_UI_CLASS("EqualizerBandSlider", platform::ui::View)
    static constexpr double kLabelHeight = 32;

    // Made through `make`: the slider's action holds the band weakly.
    static std::shared_ptr<EqualizerBandSlider> make(const platform::ui::Rect& frame = {});

    std::shared_ptr<platform::ui::Label> t() const { return t_; }
    std::shared_ptr<platform::ui::Label> b() const { return b_; }
    std::shared_ptr<platform::ui::Slider> s() const { return s_; }
    void setDelegate(std::weak_ptr<EqualizerBandSliderDelegate> delegate) { delegate_ = std::move(delegate); }

    float value() const { return static_cast<float>(s_->value()); }
    void setValue(float value);
    // The frequency text below the slider.
    void setText(const std::string& text);

    void layoutSubviews() override;
    void sliderChangedValue();

    EqualizerBandSlider();

private:
    void commonInit();

    std::shared_ptr<platform::ui::Label> t_, b_;
    std::shared_ptr<platform::ui::Slider> s_;
    std::weak_ptr<EqualizerBandSliderDelegate> delegate_;
};

}  // namespace tonaric
