/*
 * Keeps a number inside a range and maps it to a thumb position along the track and back.
 * thumbRect() turns the value into a place and valueAt() turns a touch into a value, so both must
 * use the same travel: the track's width less the thumb's. Dragging goes through beginTracking,
 * continueTracking and endTracking, which send the value-changed events; the setters send none.
 * The setters keep min_ <= max_ and the value between them, which std::clamp needs. describe()
 * draws from the same geometry.
 */
#include "platform/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

namespace {
// An entry stored for the state wins even if its image is null; the normal state's image is used
// only when the state has no entry.
ImagePtr sliderImageFor(const std::map<unsigned, ImagePtr>& images, ControlState state) {
    if (auto it = images.find(state); it != images.end()) return it->second;
    if (auto it = images.find(kControlStateNormal); it != images.end()) return it->second;
    return nullptr;
}
}  // namespace

void Slider::setValue(double value, bool animated) {
    setNeedsDisplay();
    double v = std::clamp(value, min_, max_);
    // Compared with the old value before it is overwritten, and after clamping, so asking for 7 on
    // a 0 to 1 slider already at 1 records no animation.
    if (animated && v != value_) Animation::record({AnimationKind::Basic, 0.2, 0, "slider value", dumpId()});
    value_ = v;
}

void Slider::setMinimumValue(double v) {
    setNeedsDisplay();
    min_ = v;
    // The newest bound wins: with a range of 0 to 1, a minimum of 5 makes the range 5 to 5 and the
    // value 5.
    if (max_ < min_) max_ = min_;
    value_ = std::clamp(value_, min_, max_);
}

void Slider::setMaximumValue(double v) {
    setNeedsDisplay();
    max_ = v;
    if (min_ > max_) min_ = max_;
    value_ = std::clamp(value_, min_, max_);
}

void Slider::setThumbImage(ImagePtr image, ControlState state) { thumbs_[state] = std::move(image); }
ImagePtr Slider::thumbImage(ControlState state) const { return sliderImageFor(thumbs_, state); }
void Slider::setMinimumTrackImage(ImagePtr image, ControlState state) { minTracks_[state] = std::move(image); }
ImagePtr Slider::minimumTrackImage(ControlState state) const { return sliderImageFor(minTracks_, state); }
void Slider::setMaximumTrackImage(ImagePtr image, ControlState state) { maxTracks_[state] = std::move(image); }
ImagePtr Slider::maximumTrackImage(ControlState state) const { return sliderImageFor(maxTracks_, state); }

Rect Slider::trackRectForBounds(Rect b) const { return {b.x(), b.midY() - 1, b.width(), 2}; }

Size Slider::thumbSize() const {
    if (auto image = thumbImage(static_cast<ControlState>(state()))) return image->size();
    return {28, 28};
}

Rect Slider::thumbRect() const {
    Rect track = trackRectForBounds(bounds());
    Size s = thumbSize();
    // A range of zero length would divide by zero, so the thumb rests at the left end. With a
    // width of 200, a 28 wide thumb and the value halfway, x is 172 * 0.5 = 86 and the thumb's
    // centre is at 100.
    double fraction = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    double x = track.x() + (track.width() - s.width) * fraction;
    return {x, track.midY() - s.height / 2, s.width, s.height};
}

double Slider::valueAt(Point p) const {
    Rect track = trackRectForBounds(bounds());
    double usable = track.width() - thumbSize().width;
    // Half a thumb is taken off because the touch stands for the thumb's centre: x = 100 on a 200
    // wide track gives (100 - 14) / 172 = 0.5. Touches past the ends clamp to the minimum or
    // maximum.
    double fraction = usable > 0 ? (p.x - track.x() - thumbSize().width / 2) / usable : 0;
    return min_ + std::clamp(fraction, 0.0, 1.0) * (max_ - min_);
}

bool Slider::beginTracking(const Touch& touch) {
    valueAtTouchDown_ = value_;
    // The thumb is grabbed where the finger lands near it.
    return thumbRect().insetBy(-12, -12).contains(touch.locationIn(this));
}

bool Slider::continueTracking(const Touch& touch) {
    double v = valueAt(touch.locationIn(this));
    if (v != value_) {
        value_ = v;
        if (continuous_) sendActions(kControlEventValueChanged);
    }
    return true;
}

void Slider::endTracking(const Touch*) {
    // Compares with the value stored at touch down, so a drag that returns to its start sends
    // nothing.
    if (!continuous_ && value_ != valueAtTouchDown_) sendActions(kControlEventValueChanged);
}

std::string Slider::accessibilityValue() const {
    auto own = View::accessibilityValue();
    if (!own.empty()) return own;
    double fraction = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    return std::to_string(static_cast<int>(std::lround(fraction * 100))) + "%";
}

void Slider::describe(Dictionary& out) const {
    Control::describe(out);
    Dictionary s;
    s.set("value", Value(value_));
    s.set("minimum", Value(min_));
    s.set("maximum", Value(max_));
    Rect t = thumbRect();
    Rect inWindow = convertRect(t, nullptr);
    s.set("thumb", TreeDump::rect(inWindow.x(), inWindow.y(), inWindow.width(), inWindow.height()));
    if (auto image = thumbImage(static_cast<ControlState>(state()))) s.set("thumbImage", TreeDump::image(image));
    if (minTint_) s.set("minimumTrackTint", TreeDump::color(*minTint_));
    if (maxTint_) s.set("maximumTrackTint", TreeDump::color(*maxTint_));
    out.set("slider", Value(std::move(s)));
    // The track up to the thumb's centre in the minimum colour (or image), the rest in the
    // maximum one, and the thumb (its image, else a white disc) over them.
    const auto state = static_cast<ControlState>(this->state());
    const Rect track = trackRectForBounds(bounds());
    const double split = t.midX();
    DrawList d;
    // A thumb wider than the track can put its centre outside the track; the clamp keeps either
    // part from getting a negative width.
    const Rect minPart{track.x(), track.y(), std::max(0.0, split - track.x()), track.height()};
    const Rect maxPart{split, track.y(), std::max(0.0, track.maxX() - split), track.height()};
    if (auto image = minimumTrackImage(state)) d.image(minPart, image, minTint_.value_or(tintColor()));
    else d.rect(minPart, minTint_.value_or(tintColor()), track.height() / 2, kCornerTopLeft | kCornerBottomLeft);
    if (auto image = maximumTrackImage(state)) d.image(maxPart, image, maxTint_);
    else
        d.rect(maxPart, maxTint_.value_or(Color::rgb255(120, 120, 128, 0.2)), track.height() / 2,
               kCornerTopRight | kCornerBottomRight);
    if (auto image = thumbImage(state)) {
        const Size s = image->size();
        d.image({t.midX() - s.width / 2, t.midY() - s.height / 2, s.width, s.height}, image, tintColor());
    } else {
        // Half a point larger on each side and drawn first, so only a thin grey rim shows around
        // the white disc.
        d.ellipse(t.inset({-0.5, -0.5, -0.5, -0.5}), Color::rgba(0, 0, 0, 0.12));
        d.ellipse(t, Color::whiteColor());
    }
    d.addTo(out);
}

}  // namespace platform::ui
