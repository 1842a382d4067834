/*
 * Keeps a text bubble over the thumb of a slider for as long as a touch is tracked. Each tracking
 * override lets the base slider handle the touch first, then shows, moves or hides the bubble, so
 * the bubble is placed from the thumb and value the touch has just produced. The bubble is a
 * subview, hidden between drags and added when first shown.
 */
#include "ViewControllers/Player/ValueBubbleSlider.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Window.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Color;

namespace {
constexpr double kBubbleHeight = 30;
constexpr double kBubbleGap = 8;
constexpr double kBubblePadding = 10;
}  // namespace

ValueBubbleSlider::ValueBubbleSlider() {
    popUp_ = std::make_shared<ui::View>();
    popUp_->layer().cornerRadius = 6;
    popUp_->setBackgroundColor(Color::white(0, 0.7));
    popUp_->setHidden(true);
    popUp_->setUserInteractionEnabled(false);
    popUp_->setAccessibilityIdentifier("scrubBubble");
    popUpLabel_ = std::make_shared<ui::Label>();
    popUpLabel_->setTextAlignment(ui::TextAlignment::Center);
    popUpLabel_->setTextColor(Color::whiteColor());
    popUpLabel_->setFont(platform::graphics::Font::boldSystemFont(17));
    popUp_->addSubview(popUpLabel_);
}

void ValueBubbleSlider::setPopUpViewColor(const Color& color) { popUp_->setBackgroundColor(color); }

void ValueBubbleSlider::setFont(const platform::graphics::Font& font) { popUpLabel_->setFont(font); }

bool ValueBubbleSlider::beginTracking(const ui::Touch& touch) {
    if (!Slider::beginTracking(touch)) return false;
    showPopUp();
    return true;
}

bool ValueBubbleSlider::continueTracking(const ui::Touch& touch) {
    const bool going = Slider::continueTracking(touch);
    updatePopUp();
    return going;
}

void ValueBubbleSlider::endTracking(const ui::Touch* touch) {
    Slider::endTracking(touch);
    hidePopUp();
    if (auto delegate = delegate_.lock()) delegate->sliderDidEndTracking(*this);
}

void ValueBubbleSlider::cancelTracking() {
    Slider::cancelTracking();
    hidePopUp();
}

void ValueBubbleSlider::showPopUp() {
    if (!popUp_->superview()) addSubview(popUp_);
    if (auto delegate = delegate_.lock()) delegate->sliderWillDisplayPopUpView(*this);
    // The delegate was told while the bubble was still hidden, so a font or colour it sets counts
    // in the measuring below. Unhiding must come first, as updatePopUp does nothing for a hidden
    // bubble.
    popUp_->setHidden(false);
    updatePopUp();
}

void ValueBubbleSlider::updatePopUp() {
    if (popUp_->isHidden()) return;
    auto source = dataSource_.lock();
    popUpLabel_->setText(source ? source->sliderStringForValue(*this, value()) : std::string());
    const double width = popUpLabel_->intrinsicContentSize().width + 2 * kBubblePadding;
    // Tall enough for the track font of the largest text size.
    const double height = std::max(kBubbleHeight, std::ceil(popUpLabel_->font().lineHeight()) + 6);
    const ui::Rect thumb = thumbRect();
    double x = thumb.midX() - width / 2;
    // Over the thumb, but never past the edges of the screen (the thumb reaches them).
    if (auto window = this->window()) {
        // The window's bounds in the slider's own coordinates, the ones the bubble's frame uses.
        // With the left edge at 0, a 60 wide bubble over a thumb centred at 20 would start at -10
        // and is moved to 4. The inner max keeps the upper limit from falling below the lower one
        // when the bubble is wider than the screen, which std::clamp does not allow.
        const ui::Rect screen = convertRectFrom(window->bounds(), window.get());
        x = std::clamp(x, screen.minX() + 4, std::max(screen.minX() + 4, screen.maxX() - 4 - width));
    }
    popUp_->setFrame({x, thumb.minY() - kBubbleGap - height, width, height});
    popUpLabel_->setFrame({0, 0, width, height});
}

void ValueBubbleSlider::hidePopUp() { popUp_->setHidden(true); }

}  // namespace tonaric
