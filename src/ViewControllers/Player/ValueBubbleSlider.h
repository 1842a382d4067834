#pragma once
// A slider that shows a bubble above its thumb while it is dragged: the bubble's text comes
// from its data source for the value under the finger, its colour and font are set by the
// screen. Its delegate hears when the bubble is about to show and when a drag ends. The
// kit's slider has no bubble; this control adds one as a child view that follows the thumb.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"

namespace tonaric {

class ValueBubbleSlider;

class ValueBubbleSliderDataSource {
public:
    virtual ~ValueBubbleSliderDataSource() = default;
    virtual std::string sliderStringForValue(ValueBubbleSlider& slider, double value) = 0;
};

class ValueBubbleSliderDelegate {
public:
    virtual ~ValueBubbleSliderDelegate() = default;
    virtual void sliderWillDisplayPopUpView(ValueBubbleSlider&) {}
    // The finger left the slider after a drag.
    virtual void sliderDidEndTracking(ValueBubbleSlider&) {}
};

class ValueBubbleSlider : public platform::ui::Slider {
public:
    TONARIC_UI_CLASS("ValueBubbleSlider", platform::ui::Slider)

    ValueBubbleSlider();

    // Both are held weakly (the screen owns the slider).
    void setDataSource(std::weak_ptr<ValueBubbleSliderDataSource> dataSource) { dataSource_ = std::move(dataSource); }
    void setDelegate(std::weak_ptr<ValueBubbleSliderDelegate> delegate) { delegate_ = std::move(delegate); }

    void setPopUpViewColor(const platform::graphics::Color& color);
    void setFont(const platform::graphics::Font& font);
    // The bubble (shown while the slider tracks a finger).
    const std::shared_ptr<platform::ui::View>& popUpView() const { return popUp_; }
    const std::shared_ptr<platform::ui::Label>& popUpLabel() const { return popUpLabel_; }

    bool beginTracking(const platform::ui::Touch& touch) override;
    bool continueTracking(const platform::ui::Touch& touch) override;
    void endTracking(const platform::ui::Touch* touch) override;
    void cancelTracking() override;

private:
    void showPopUp();
    void updatePopUp();
    void hidePopUp();

    std::weak_ptr<ValueBubbleSliderDataSource> dataSource_;
    std::weak_ptr<ValueBubbleSliderDelegate> delegate_;
    std::shared_ptr<platform::ui::View> popUp_;
    std::shared_ptr<platform::ui::Label> popUpLabel_;
};

}  // namespace tonaric
