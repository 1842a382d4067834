#pragma once
// A hue, saturation and brightness colour picker: a square of saturation (left to right) and
// brightness (top to bottom) in the current hue, a hue bar under it and a swatch of the
// picked colour. Dragging or tapping in the square or the bar picks; every pick sends
// value-changed. The alpha of the colour set last is kept.
//
// Threads: main thread only.

#include <memory>
#include <optional>

#include "platform/graphics/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"

namespace tonaric {

using platform::graphics::Color;

struct HSBComponents {
    double hue = 0;         // 0 up to (not including) 1, red at 0
    double saturation = 0;  // 0..1
    double brightness = 0;  // 0..1
    double alpha = 1;
};
HSBComponents hsbFromColor(const Color& color);
Color colorFromHsb(const HSBComponents& hsb);

class HSBColorPickerView : public platform::ui::Control {
public:
    TONARIC_UI_CLASS("HSBColorPickerView", Control)
    static constexpr double kHueBarHeight = 28;
    static constexpr double kSpacing = 12;
    static constexpr double kSwatchHeight = 36;

    // A picker with its square, bar and swatch (views are put together after construction).
    static std::shared_ptr<HSBColorPickerView> make();
    HSBColorPickerView();

    // The colour shown: until the user picks, exactly the one set (the trip through hue,
    // saturation and brightness would move it by a rounding error).
    Color color() const { return shown_ ? *shown_ : colorFromHsb(hsb_); }
    // Shows the colour (no value-changed: nothing was picked).
    void setColor(const Color& color);
    const HSBComponents& components() const { return hsb_; }

    std::shared_ptr<platform::ui::View> saturationBrightnessView() const { return square_; }
    std::shared_ptr<platform::ui::View> hueBarView() const { return hueBar_; }
    std::shared_ptr<platform::ui::View> swatchView() const { return swatch_; }

    void layoutSubviews() override;

private:
    void pickInSquare(platform::graphics::Point p);
    void pickHue(platform::graphics::Point p);
    void picked();
    void updateViews();
    void assemble();

    HSBComponents hsb_;
    std::optional<Color> shown_;
    double shownSquareHue_ = -1;
    std::shared_ptr<platform::ui::ImageView> square_, hueBar_;
    std::shared_ptr<platform::ui::View> squareMarker_, hueMarker_, swatch_;
};

}  // namespace tonaric
