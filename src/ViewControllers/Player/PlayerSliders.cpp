/*
 * Ties the two now-playing sliders to theme changes, overrides the rectangles their tracks occupy,
 * and presses a volume view's route button from code. Each theme callback asks for a new layout,
 * and the track rectangles are computed from the bounds of the moment.
 */
#include "ViewControllers/Player/PlayerSliders.h"

#include <chrono>

#include "Themes/ThemeChange.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Button.h"

namespace tonaric {

namespace ui = platform::ui;

void NowPlayingProgressSlider::awakeFromNib(std::shared_ptr<TNThemeManager> themeManager) {
    onThemeChange<NowPlayingProgressSlider>(
        *this,
        [](NowPlayingProgressSlider& slider, const TNThemePtr&, TNThemeChangeType) {
            ++slider.themeLayouts_;
            slider.setNeedsLayout();
        },
        std::move(themeManager));
}

ui::Rect NowPlayingProgressSlider::trackRectForBounds(ui::Rect) const {
    // The track runs the width of the container, whatever the slider's own bounds.
    auto container = superview();
    // In a container 300 points wide the track is {2, 0, 300, 4}. Without a superview the slider's
    // own width is used.
    return {2, 0, container ? container->bounds().width() : bounds().width(), 4};
}

void NowPlayingVolumeSlider::awakeFromNib(std::shared_ptr<TNThemeManager> themeManager) {
    setThumbImage(platform::graphics::Image::named(thumbImageName()));
    onThemeChange<NowPlayingVolumeSlider>(
        *this,
        [](NowPlayingVolumeSlider& slider, const TNThemePtr& theme, TNThemeChangeType) {
            // Without a theme the tint stays as it was, but the layout is still renewed.
            if (theme) slider.setTintColor(theme->tintColor());
            slider.setNeedsLayout();
        },
        std::move(themeManager));
}

ui::Rect NowPlayingVolumeSlider::trackRectForBounds(ui::Rect bounds) const {
    ui::Rect base = Slider::trackRectForBounds(bounds);
    // A kit track at y 20 moves to y 16.
    return {base.x(), base.y() - 4, base.width(), 2};
}

bool tonaric_tapRouteButton(ui::VolumeView& volumeView) {
    for (const auto& subview : volumeView.subviews()) {
        if (!subview->isKindOfClass(ui::Button::kClassName)) continue;
        auto button = std::static_pointer_cast<ui::Button>(subview);
        button->setHighlighted(true);
        button->sendActions(ui::kControlEventTouchUpInside);
        // Held weakly, so the delayed release does not keep a removed button alive.
        std::weak_ptr<ui::Button> weak = button;
        platform::DispatchQueue::main().after(std::chrono::milliseconds(250), [weak] {
            if (auto b = weak.lock()) b->setHighlighted(false);
        });
        return true;
    }
    return false;
}

}  // namespace tonaric
