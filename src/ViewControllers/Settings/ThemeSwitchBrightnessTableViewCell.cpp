/*
 * Builds the brightness row once in `setUp`, binds it to a day/night controller in `update` and
 * places its views in `layoutSubviews`. Brightness flows from the controller to the bar; the
 * threshold flows from the slider to the controller and then to the application state. `setUp` has
 * to come first, because the other methods use the views it makes.
 */
#include "ViewControllers/Settings/ThemeSwitchBrightnessTableViewCell.h"

#include "Application/ApplicationState.h"
#include "Themes/AppColors.h"
#include "Themes/TNDayNightThemeController.h"
#include "Themes/ThemeChange.h"
#include "ViewControllers/Settings/ThemeCells.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Screen.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Image;
using platform::graphics::ImageRenderingMode;

void ThemeSwitchBrightnessTableViewCell::setUp() {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto content = contentView();
    night_ = std::make_shared<ui::ImageView>(Image::named("night-theme-small"));
    day_ = std::make_shared<ui::ImageView>(Image::named("day-theme-small"));
    night_->setAccessibilityIdentifier("nightImageView");
    day_->setAccessibilityIdentifier("dayImageView");
    // The bar must exist before the theme callback below is registered, as that callback uses it.
    bar_ = std::make_shared<ui::ProgressView>();
    // The app black by day; on a dark theme's black rows the bar takes the titles' light
    // colour, or it could not be told from its row.
    onThemeChange<ThemeSwitchBrightnessTableViewCell>(
        *this, [](ThemeSwitchBrightnessTableViewCell& cell, const TNThemePtr& theme, TNThemeChangeType) {
            const bool dark = theme && theme->isDarkTheme();
            cell.bar_->setProgressTintColor(dark ? theme->titleColor() : tonaric_black());
            cell.bar_->setTrackTintColor(Color::grayColor().withAlpha(0.35));
        });
    bar_->setAccessibilityIdentifier("currentBrightness");
    slider_ = std::make_shared<ui::Slider>();
    slider_->setAccessibilityIdentifier("dayNightBrightnessSwitchPoint");
    // Only the thumb shows: the bar underneath is the track the user reads.
    const double scale = ui::Screen::main().scale();
    // A clear one-point image replaces both halves of the slider's own track, which would
    // otherwise cover the bar.
    auto clear = Image::filled(Color::clearColor(), {1, 1}, scale);
    slider_->setMinimumTrackImage(clear);
    slider_->setMaximumTrackImage(clear);
    // Template rendering draws the picture in the tint colour. If the picture can't be loaded, the
    // slider keeps its standard thumb.
    if (auto thumb = Image::named("BrightnessSliderThumb"))
        slider_->setThumbImage(thumb->withRenderingMode(ImageRenderingMode::AlwaysTemplate));
    slider_->addAction(ui::kControlEventValueChanged, [this](ui::Control& control, unsigned) {
        onDayNightBrightnessSwitchPointChanged(static_cast<ui::Slider&>(control));
    });
    // The order sets the stacking: the slider is added last so that its thumb lies over the bar.
    for (const auto& view : {std::static_pointer_cast<ui::View>(night_), std::static_pointer_cast<ui::View>(day_),
                             std::static_pointer_cast<ui::View>(bar_), std::static_pointer_cast<ui::View>(slider_)})
        content->addSubview(view);
}

void ThemeSwitchBrightnessTableViewCell::update() {
    textLabel()->setText("");
    const auto* env = appearanceEnvironmentOf(*this);
    auto* controller = env ? env->dayNightController.get() : nullptr;
    // Binds once per controller. Later updates with the same one return here, so they neither
    // subscribe again nor move the thumb.
    if (!controller || controller == observed_) return;
    observed_ = controller;
    slider_->setValue(controller->brightnessRequiredForDayTheme());
    // The Initial option asks for a first call, so the bar needn't wait for the brightness to
    // change. The weak pointer keeps the callback from holding alive the very controller it
    // observes.
    brightnessObservation_ = env->dayNightController->observe(
        "brightnessNow", platform::ObserveOptions::Initial | platform::ObserveOptions::New,
        [this, weak = std::weak_ptr<TNDayNightThemeController>(env->dayNightController)](const platform::ObservedChange&) {
            if (auto c = weak.lock()) bar_->setProgress(c->brightnessNow());
        });
}

void ThemeSwitchBrightnessTableViewCell::layoutSubviews() {
    FormBaseCell::layoutSubviews();
    const auto bounds = contentView()->bounds();
    const double side = 24, margin = 16, gap = 12;
    // Everything is centred on the row's middle. In a height of 64 that is 32, so the pictures
    // start at 20, the bar at 30 and the slider at 17.
    const double midY = bounds.size.height / 2;
    night_->setFrame({margin, midY - side / 2, side, side});
    day_->setFrame({bounds.size.width - margin - side, midY - side / 2, side, side});
    // Bar and slider share left edge and width, so that the thumb and the bar's end can be
    // compared. A content width of 320 gives a left edge of 52 and a width of 216; below 104 the
    // width stays at 0 instead of going negative.
    const double left = margin + side + gap;
    const double width = std::max(0.0, bounds.size.width - 2 * left);
    bar_->setFrame({left, midY - 2, width, 4});
    slider_->setFrame({left, midY - 15, width, 30});
}

void ThemeSwitchBrightnessTableViewCell::onDayNightBrightnessSwitchPointChanged(ui::Slider& slider) {
    const auto* env = appearanceEnvironmentOf(*this);
    if (!env || !env->dayNightController) return;
    // The controller takes the value first and is then read back, so what is stored is the
    // threshold it really holds, even if that differs from the slider's. Without a state the
    // controller still gets the new threshold, but it isn't stored here.
    env->dayNightController->setBrightnessRequiredForDayTheme(slider.value());
    if (env->state) env->state->setBrightnessRequiredForDayTheme(static_cast<float>(env->dayNightController->brightnessRequiredForDayTheme()));
}

}  // namespace tonaric
