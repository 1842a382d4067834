#pragma once
// The brightness row of the automatic theme switch: the screen's brightness now as a bar
// between a night and a day picture, and the switch's threshold as a thumb-only slider over
// it. Moving the thumb sets the day/night controller's threshold (which switches the theme at
// once while the switch is on) and stores it.
//
// Threads: main thread only.

#include "platform/foundation/ObserverToken.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/forms/FormBaseCell.h"

namespace tonaric {

class TNDayNightThemeController;

class ThemeSwitchBrightnessTableViewCell : public platform::ui::forms::FormBaseCell {
public:
    TONARIC_UI_CLASS("ThemeSwitchBrightnessTableViewCell", platform::ui::forms::FormBaseCell)
    using FormBaseCell::FormBaseCell;

    static double heightForField(const platform::ui::forms::FormField&, double) { return 64; }

    std::shared_ptr<platform::ui::ImageView> dayImageView() const { return day_; }
    std::shared_ptr<platform::ui::ImageView> nightImageView() const { return night_; }
    std::shared_ptr<platform::ui::ProgressView> currentBrightness() const { return bar_; }
    std::shared_ptr<platform::ui::Slider> dayNightBrightnessSwitchPoint() const { return slider_; }

    void setUp() override;
    void update() override;
    bool isSelectable() const override { return false; }
    void didSelect(platform::ui::TableView&, platform::ui::forms::FormController&) override {}
    void layoutSubviews() override;
    void onDayNightBrightnessSwitchPointChanged(platform::ui::Slider& slider);

private:
    std::shared_ptr<platform::ui::ImageView> day_, night_;
    std::shared_ptr<platform::ui::ProgressView> bar_;
    std::shared_ptr<platform::ui::Slider> slider_;
    platform::ObserverToken brightnessObservation_;
    const TNDayNightThemeController* observed_ = nullptr;
};

}  // namespace tonaric
