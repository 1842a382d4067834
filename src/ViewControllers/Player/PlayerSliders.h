#pragma once
// The sliders of the now-playing screen and the press of the volume view's route button:
// the progress slider (a bubble slider whose 4-point track runs the width of its container),
// the screen's own volume slider for players that set their device's volume (a 2-point track
// 4 points above the kit's), and `tonaric_tapRouteButton`, which presses the volume view's
// route button from code as if a finger had.
//
// Call `awakeFromNib` once the slider is owned by a shared_ptr: it registers the slider's
// theme-change callback.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "ViewControllers/Player/ValueBubbleSlider.h"
#include "platform/ui/Slider.h"
#include "platform/ui/VolumeView.h"

namespace tonaric {

class TNThemeManager;

class NowPlayingProgressSlider : public ValueBubbleSlider {
public:
    TONARIC_UI_CLASS("NowPlayingProgressSlider", ValueBubbleSlider)

    static constexpr const char* kThumbImageName = "playerProgressSliderThumbSmall";

    // Lays itself out again on every theme or text-size change.
    void awakeFromNib(std::shared_ptr<TNThemeManager> themeManager = nullptr);
    std::string thumbImageName() const { return kThumbImageName; }
    platform::ui::Rect trackRectForBounds(platform::ui::Rect bounds) const override;
    // How often the theme made it lay out again.
    int themeLayouts() const { return themeLayouts_; }

private:
    int themeLayouts_ = 0;
};

class NowPlayingVolumeSlider : public platform::ui::Slider {
public:
    TONARIC_UI_CLASS("NowPlayingVolumeSlider", platform::ui::Slider)

    static constexpr const char* kThumbImageName = "playerProgressSliderThumbSmall";

    // The thumb image, and the theme's tint after each theme change.
    void awakeFromNib(std::shared_ptr<TNThemeManager> themeManager = nullptr);
    std::string thumbImageName() const { return kThumbImageName; }
    platform::ui::Rect trackRectForBounds(platform::ui::Rect bounds) const override;
};

// Presses the first button among the volume view's own subviews: highlighted, its
// touch-up-inside actions sent, and let go 0.25 s later on the main queue. A volume view
// without such a button is left alone (answers false).
bool tonaric_tapRouteButton(platform::ui::VolumeView& volumeView);

}  // namespace tonaric
