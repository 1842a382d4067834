/*
 * Holds a colour as hue, saturation and brightness and draws a picking control from it. Touches in
 * the square or the bar change parts of hsb_ and go through picked(), which drops the exact colour
 * kept by setColor(), redraws and then notifies. setColor() and layoutSubviews() end in the same
 * updateViews() but send nothing. A picker should come from make(), because the constructor only
 * creates the views, while assemble() links them and adds the gestures.
 */
#include "Themes/Views/HSBColorPickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/ui/GestureRecognizer.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Bitmap;
using platform::graphics::Image;

namespace {

// The pictures are small and stretched; the square is redrawn only when the hue changes.
constexpr int kPickerSquarePixels = 64;
constexpr int kPickerHueBarPixels = 180;
constexpr double kPickerMarkerSize = 14;

double pickerUnit(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

HSBComponents hsbFromColor(const Color& color) {
    const double r = color.red(), g = color.green(), b = color.blue();
    const double max = std::max({r, g, b}), min = std::min({r, g, b}), delta = max - min;
    HSBComponents hsb;
    hsb.brightness = max;
    // Black has max 0, so its saturation is set to 0 instead of dividing by it; a grey has delta 0
    // and keeps the default hue 0.
    hsb.saturation = max > 0 ? delta / max : 0;
    hsb.alpha = color.alpha();
    if (delta > 0) {
        double h;
        if (max == r)
            h = (g - b) / delta;
        else if (max == g)
            h = 2 + (b - r) / delta;
        else
            h = 4 + (r - g) / delta;
        h /= 6;
        // Hues between magenta and red come out negative and are moved up one turn. For (1, 0,
        // 0.5), h = -0.5, then -0.083, and the hue is 0.917.
        hsb.hue = h < 0 ? h + 1 : h;
    }
    return hsb;
}

Color colorFromHsb(const HSBComponents& hsb) {
    const double h = pickerUnit(hsb.hue) * 6, s = pickerUnit(hsb.saturation), v = pickerUnit(hsb.brightness);
    // A hue of exactly 1 gives h = 6, which the remainder brings back to sector 0, the same red as
    // hue 0. A hue of 0.25 at full saturation and brightness gives h = 1.5, sector 1 and f = 0.5,
    // so the result is (0.5, 1, 0).
    const int sector = static_cast<int>(std::floor(h)) % 6;
    const double f = h - std::floor(h);
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
        case 0: return Color::rgba(v, t, p, hsb.alpha);
        case 1: return Color::rgba(q, v, p, hsb.alpha);
        case 2: return Color::rgba(p, v, t, hsb.alpha);
        case 3: return Color::rgba(p, q, v, hsb.alpha);
        case 4: return Color::rgba(t, p, v, hsb.alpha);
        default: return Color::rgba(v, p, q, hsb.alpha);
    }
}

HSBColorPickerView::HSBColorPickerView() {
    square_ = std::make_shared<ui::ImageView>();
    square_->setContentMode(ui::ContentMode::ScaleToFill);
    square_->setUserInteractionEnabled(true);
    square_->setAccessibilityIdentifier("colorPickerSaturationBrightness");
    hueBar_ = std::make_shared<ui::ImageView>();
    hueBar_->setContentMode(ui::ContentMode::ScaleToFill);
    hueBar_->setUserInteractionEnabled(true);
    hueBar_->setAccessibilityIdentifier("colorPickerHue");
    {
        // One row of pixels is enough, because the image view stretches it to the bar's height.
        // The last pixel has hue 179/180, so red is not repeated at the right end.
        Bitmap hues(kPickerHueBarPixels, 1);
        for (int x = 0; x < kPickerHueBarPixels; ++x)
            hues.setPixel(x, 0, colorFromHsb({static_cast<double>(x) / kPickerHueBarPixels, 1, 1, 1}).packedPremultiplied());
        hueBar_->setImage(Image::withBitmap(std::move(hues)));
    }
    // The markers take no touches, so a finger landing on one still reaches the square or bar
    // beneath it.
    for (auto* marker : {&squareMarker_, &hueMarker_}) {
        *marker = std::make_shared<ui::View>();
        (*marker)->setUserInteractionEnabled(false);
        (*marker)->layer().borderWidth = 2;
        (*marker)->layer().borderColor = Color::whiteColor();
        (*marker)->layer().cornerRadius = kPickerMarkerSize / 2;
    }
    swatch_ = std::make_shared<ui::View>();
    swatch_->setAccessibilityIdentifier("colorPickerSwatch");
    swatch_->layer().cornerRadius = 6;
    swatch_->layer().borderWidth = 1;
    swatch_->layer().borderColor = Color::lightGrayColor();
    setAccessibilityIdentifier("colorPicker");
}

std::shared_ptr<HSBColorPickerView> HSBColorPickerView::make() {
    auto picker = std::make_shared<HSBColorPickerView>();
    picker->assemble();
    return picker;
}

// Adding subviews needs the picker to be owned already, so this runs after construction.
void HSBColorPickerView::assemble() {
    addSubview(square_);
    addSubview(hueBar_);
    addSubview(swatch_);
    square_->addSubview(squareMarker_);
    hueBar_->addSubview(hueMarker_);

    // The handlers capture a plain pointer: the picker owns these views and they hold the
    // recognizers, so a shared pointer here would form a cycle that keeps the picker alive.
    auto onSquare = [this](ui::GestureRecognizer& g) { pickInSquare(g.locationInView(square_.get())); };
    auto onHue = [this](ui::GestureRecognizer& g) { pickHue(g.locationInView(hueBar_.get())); };
    square_->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>(onSquare));
    square_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(onSquare));
    hueBar_->addGestureRecognizer(std::make_shared<ui::PanGestureRecognizer>(onHue));
    hueBar_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(onHue));
    updateViews();
}

void HSBColorPickerView::setColor(const Color& color) {
    // hsb_ places the markers and picks the square's hue, while shown_ is what color() returns
    // until the next pick.
    hsb_ = hsbFromColor(color);
    shown_ = color;
    updateViews();
}

void HSBColorPickerView::pickInSquare(platform::graphics::Point p) {
    const auto size = square_->bounds().size;
    // Before the first layout the square may have no size, and the divisions below need one.
    if (size.width <= 0 || size.height <= 0) return;
    // A drag may leave the square, so both values are clamped to its edges. The point (50, 20) in
    // a 200 x 100 square gives saturation 0.25 and brightness 0.8.
    hsb_.saturation = pickerUnit(p.x / size.width);
    hsb_.brightness = 1 - pickerUnit(p.y / size.height);
    picked();
}

void HSBColorPickerView::pickHue(platform::graphics::Point p) {
    const double width = hueBar_->bounds().width();
    if (width <= 0) return;
    // The right end is the same red as the left; keep the hue below one turn.
    hsb_.hue = std::min(pickerUnit(p.x / width), std::nextafter(1.0, 0.0));
    picked();
}

void HSBColorPickerView::picked() {
    // The set colour must go before the redraw, or color() would still return it and the swatch
    // would show the old colour.
    shown_.reset();
    updateViews();
    sendActions(ui::kControlEventValueChanged);
}

void HSBColorPickerView::updateViews() {
    // The stored hue starts at -1, which no converted or picked hue equals, so the first call
    // draws the square. Later changes of saturation or brightness alone skip these 4096 pixels.
    if (shownSquareHue_ != hsb_.hue) {
        Bitmap plane(kPickerSquarePixels, kPickerSquarePixels);
        for (int y = 0; y < kPickerSquarePixels; ++y)
            for (int x = 0; x < kPickerSquarePixels; ++x) {
                // Each pixel is sampled at its centre: the first column has saturation 0.5 / 64,
                // about 0.008, and the top row has brightness of about 0.992.
                const double s = (x + 0.5) / kPickerSquarePixels, b = 1 - (y + 0.5) / kPickerSquarePixels;
                plane.setPixel(x, y, colorFromHsb({hsb_.hue, s, b, 1}).packedPremultiplied());
            }
        square_->setImage(Image::withBitmap(std::move(plane)));
        shownSquareHue_ = hsb_.hue;
    }
    swatch_->setBackgroundColor(color());
    const auto sq = square_->bounds().size;
    // Half the marker size is subtracted to centre the marker on the colour's point. Saturation
    // 0.25 in a 200 point wide square gives x = 50 - 7 = 43; at the edges half of the marker hangs
    // outside.
    squareMarker_->setFrame({hsb_.saturation * sq.width - kPickerMarkerSize / 2,
                             (1 - hsb_.brightness) * sq.height - kPickerMarkerSize / 2, kPickerMarkerSize, kPickerMarkerSize});
    // The upper half of the square is bright, so the marker turns black there to stay visible.
    squareMarker_->layer().borderColor = hsb_.brightness > 0.5 ? Color::blackColor() : Color::whiteColor();
    const auto bar = hueBar_->bounds().size;
    hueMarker_->setFrame({hsb_.hue * bar.width - kPickerMarkerSize / 2, (bar.height - kPickerMarkerSize) / 2,
                          kPickerMarkerSize, kPickerMarkerSize});
    setAccessibilityValue(color().toCss());
}

void HSBColorPickerView::layoutSubviews() {
    ui::Control::layoutSubviews();
    const auto b = bounds();
    // The square gets what the bar, the swatch and two gaps leave: 300 - 28 - 36 - 24 = 212. In a
    // view lower than 88 points it shrinks to zero instead of going negative.
    const double squareHeight = std::max(0.0, b.height() - kHueBarHeight - kSwatchHeight - 2 * kSpacing);
    square_->setFrame({0, 0, b.width(), squareHeight});
    hueBar_->setFrame({0, squareHeight + kSpacing, b.width(), kHueBarHeight});
    swatch_->setFrame({0, squareHeight + kSpacing + kHueBarHeight + kSpacing, b.width(), kSwatchHeight});
    // The marker positions are read from the bounds of the square and bar, so this must follow the
    // new frames.
    updateViews();
}

}  // namespace tonaric
