/*
 * Creates the slider and the route button on first request, whether that comes from the host, a
 * setter or the layout pass, and hides or shows them by two flags. The setters store the flag
 * before asking for the child, so a child made in that very call starts out right. Route taps go
 * into one counter shared by all volume views.
 */
#include "platform/ui/VolumeView.h"

#include "platform/ui/Button.h"
#include "platform/ui/Slider.h"

namespace platform::ui {

namespace {
int& volumeRouteTapCount() {
    static int taps = 0;
    return taps;
}
}  // namespace

int VolumeView::routeButtonTaps() { return volumeRouteTapCount(); }

std::shared_ptr<Slider> VolumeView::volumeSlider() {
    if (!slider_) {
        slider_ = std::make_shared<Slider>();
        slider_->setValue(0.5);
        slider_->setAccessibilityLabel("Volume");
        addSubview(slider_);
        slider_->setHidden(!showsSlider_);
    }
    return slider_;
}

std::shared_ptr<Button> VolumeView::routeButton() {
    if (!route_) {
        route_ = Button::make(ButtonType::System);
        route_->setAccessibilityLabel("AirPlay");
        route_->addAction(kControlEventTouchUpInside, [](Control&, unsigned) { ++volumeRouteTapCount(); });
        addSubview(route_);
        route_->setHidden(!showsRoute_);
    }
    return route_;
}

void VolumeView::setShowsVolumeSlider(bool shows) {
    showsSlider_ = shows;
    volumeSlider()->setHidden(!shows);
    setNeedsLayout();
}

void VolumeView::setShowsRouteButton(bool shows) {
    showsRoute_ = shows;
    routeButton()->setHidden(!shows);
    setNeedsLayout();
}

void VolumeView::setVolumeThumbImage(ImagePtr image, ControlState state) { volumeSlider()->setThumbImage(std::move(image), state); }

void VolumeView::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    double right = b.width();
    // With the default 280 by 34 frame the button sits at x 246 and the slider is 280 - 42 = 238
    // wide, 8 points apart.
    if (showsRoute_) {
        routeButton()->setFrame({b.width() - 34, (b.height() - 34) / 2, 34, 34});
        right -= 42;
    }
    volumeSlider()->setFrame({0, 0, std::max(0.0, right), b.height()});
}

}  // namespace platform::ui
