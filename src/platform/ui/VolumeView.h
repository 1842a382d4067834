#pragma once
// The system volume control: a volume slider and a button that opens the output route
// picker. The kit has no system mixer: the slider holds the value the host sets, and a tap on
// the route button is recorded for the host (and tests) to answer.
//
// Threads: main thread only.

#include <memory>

#include "platform/ui/Appearance.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Button;
class Slider;

class VolumeView : public View {
public:
    TONARIC_UI_CLASS("VolumeView", View)
    VolumeView() { setFrame({0, 0, 280, 34}); }

    bool showsVolumeSlider() const { return showsSlider_; }
    void setShowsVolumeSlider(bool shows);
    bool showsRouteButton() const { return showsRoute_; }
    void setShowsRouteButton(bool shows);
    void setVolumeThumbImage(ImagePtr image, ControlState state = kControlStateNormal);

    std::shared_ptr<Slider> volumeSlider();
    std::shared_ptr<Button> routeButton();

    // How often any route button was tapped (the host shows its route picker).
    static int routeButtonTaps();

    void layoutSubviews() override;

private:
    bool showsSlider_ = true, showsRoute_ = true;
    std::shared_ptr<Slider> slider_;
    std::shared_ptr<Button> route_;
};

}  // namespace platform::ui
