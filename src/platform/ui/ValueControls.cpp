/*
 * Holds the behaviour of four small value controls, each keeping its value inside its limits and
 * drawing itself into the screen dump. A touch that ends inside a switch, stepper or page control
 * goes through endTracking, changes the value and then sends value-changed, while the setters send
 * no event, so code that sets a value hears nothing back. Each describe calls its base class
 * first, then writes the control's state under its own key and adds a draw list made from that
 * state. Animated changes are only recorded, and the new value holds at once.
 */
#include "platform/ui/ValueControls.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Animation.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

namespace {
// Shared by the three endTracking methods. The point is taken in the control's own coordinates,
// and a null touch counts as outside.
bool touchEndedInside(const Control& control, const Touch* touch) {
    return touch && control.bounds().contains(touch->locationIn(&control));
}
}  // namespace

// --- switch -------------------------------------------------------------------------------

void Switch::setOn(bool on, bool animated) {
    setNeedsDisplay();
    // Compared before on_ is assigned, so setting the state it already has records no animation.
    if (animated && on != on_) Animation::record({AnimationKind::Basic, 0.25, 0, on ? "switch on" : "switch off", dumpId()});
    on_ = on;
}

void Switch::setOnTintColor(std::optional<Color> color) {
    setNeedsDisplay();
    onTint_ = std::move(color);
    // Set even when the colour is empty: after that applyAppearance leaves the tint alone, and the
    // track falls back to the built-in green.
    onTintSet_ = true;
}

void Switch::applyAppearance(const Appearance& appearance) {
    if (appearance.switchOnTintColor && !onTintSet_) onTint_ = appearance.switchOnTintColor;
}

void Switch::endTracking(const Touch* touch) {
    if (!touchEndedInside(*this, touch)) return;
    setOn(!on_, true);
    sendActions(kControlEventValueChanged);
}

void Switch::describe(Dictionary& out) const {
    Control::describe(out);
    Dictionary s;
    s.set("on", Value(on_));
    if (onTint_) s.set("onTint", TreeDump::color(*onTint_));
    if (thumbTint_) s.set("thumbTint", TreeDump::color(*thumbTint_));
    out.set("switch", Value(std::move(s)));
    // A pill-shaped track, green (or the on tint) when on, and a round white knob at its end.
    const bool dark = effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark;
    const Color off = dark ? Color::rgb255(57, 57, 61) : Color::rgb255(233, 233, 235);
    DrawList d;
    const Rect track{0, 0, 51, 31};
    d.rect(track, on_ ? onTint_.value_or(Color::rgb255(52, 199, 89)) : off, 15.5);
    // The knob keeps a 2-point gap at either end: off it starts at 2, on at 51 - 27 - 2 = 22.
    const Rect knob{on_ ? 22.0 : 2.0, 2, 27, 27};
    // Negative insets grow the ellipse by half a point on each side; drawn before the knob, it
    // shows as a faint rim around it.
    d.ellipse(knob.inset({-0.5, -0.5, -0.5, -0.5}), Color::rgba(0, 0, 0, 0.06));
    d.ellipse(knob, thumbTint_.value_or(Color::whiteColor()));
    d.addTo(out);
}

// --- stepper ------------------------------------------------------------------------------

void Stepper::setValue(double value) { value_ = std::clamp(value, min_, max_); }

void Stepper::setMinimumValue(double v) {
    setNeedsDisplay();
    if (v > max_) {
        kitLog(KitLogLevel::Warning, "stepper minimum " + std::to_string(v) + " is above its maximum " +
                                         std::to_string(max_) + "; the maximum follows it");
        // The maximum must move before the clamp below, since std::clamp is undefined when the low
        // bound is above the high one. With a maximum of 100, a minimum of 120 makes all of
        // minimum, maximum and value 120.
        max_ = v;
    }
    min_ = v;
    value_ = std::clamp(value_, min_, max_);
}

void Stepper::setMaximumValue(double v) {
    setNeedsDisplay();
    if (v < min_) {
        kitLog(KitLogLevel::Warning, "stepper maximum " + std::to_string(v) + " is below its minimum " +
                                         std::to_string(min_) + "; the minimum is taken as maximum");
        // Here the new limit gives way instead of the old one: with a minimum of 5, asking for a
        // maximum of 3 gives 5, and the value becomes 5 too.
        v = min_;
    }
    max_ = v;
    value_ = std::clamp(value_, min_, max_);
}

void Stepper::setStepValue(double v) {
    setNeedsDisplay();
    if (v <= 0) {
        kitLog(KitLogLevel::Warning, "stepper step " + std::to_string(v) + " is not positive; kept " + std::to_string(step_));
        return;
    }
    step_ = v;
}

// A step past a limit lands on that limit, or on the opposite one when wrapping; the excess is not
// carried over. From 9 with a step of 3 and limits 0 to 10, the result is 10, or 0 with wraps.
// Without wrapping, a step at the limit changes nothing and sends no event.
void Stepper::stepBy(double delta) {
    double next = value_ + delta;
    if (next > max_) next = wraps_ ? min_ : max_;
    if (next < min_) next = wraps_ ? max_ : min_;
    if (next == value_) return;
    value_ = next;
    sendActions(kControlEventValueChanged);
}

void Stepper::increment() { stepBy(step_); }
void Stepper::decrement() { stepBy(-step_); }

void Stepper::endTracking(const Touch* touch) {
    if (!touchEndedInside(*this, touch)) return;
    if (touch->locationIn(this).x < bounds().midX()) decrement();
    else increment();
}

std::string Stepper::accessibilityValue() const {
    auto own = View::accessibilityValue();
    if (!own.empty()) return own;
    // std::to_string gives six decimals, so 2.5 starts as 2.500000 and is cut to 2.5. For 10 the
    // point stops the trimming at "10.", which keeps the zero of the number itself, and the point
    // is then dropped.
    std::string s = std::to_string(value_);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

void Stepper::describe(Dictionary& out) const {
    Control::describe(out);
    Dictionary s;
    s.set("value", Value(value_));
    s.set("minimum", Value(min_));
    s.set("maximum", Value(max_));
    s.set("step", Value(step_));
    out.set("stepper", Value(std::move(s)));
    // Two halves on one rounded plate, a divider between them, minus and plus in the tint.
    const bool dark = effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark;
    const Rect b = bounds();
    const Color ink = tintColor();
    DrawList d;
    d.rect(b, dark ? Color::rgb255(118, 118, 128, 0.24) : Color::rgb255(118, 118, 128, 0.12), 8);
    d.rect({b.midX() - 0.5, b.height() * 0.25, 1, b.height() * 0.5}, Color::rgb255(60, 60, 67, 0.29));
    const double arm = 7, y = b.midY(), left = b.width() / 4, right = b.width() * 3 / 4;
    // The minus fades once the value is at the minimum, and the plus likewise at the maximum.
    d.path({{left - arm, y}, {left + arm, y}}, false, std::nullopt, ink.withAlpha(value_ > min_ ? 1 : 0.3), 2);
    const Color plus = ink.withAlpha(value_ < max_ ? 1 : 0.3);
    d.path({{right - arm, y}, {right + arm, y}}, false, std::nullopt, plus, 2);
    d.path({{right, y - arm}, {right, y + arm}}, false, std::nullopt, plus, 2);
    d.addTo(out);
}

// --- page control -------------------------------------------------------------------------

void PageControl::setNumberOfPages(int n) {
    setNeedsDisplay();
    pages_ = std::max(0, n);
    // The inner max keeps the range valid with no pages, when the current page is 0. Going from 5
    // pages to 3 while on page 4 moves to page 2.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    updateHidden();
}

void PageControl::setCurrentPage(int page) { current_ = std::clamp(page, 0, std::max(0, pages_ - 1)); }

void PageControl::setHidesForSinglePage(bool h) {
    setNeedsDisplay();
    hidesForSinglePage_ = h;
    updateHidden();
}

void PageControl::updateHidden() {
    if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

void PageControl::endTracking(const Touch* touch) {
    if (!touchEndedInside(*this, touch) || pages_ == 0) return;
    // The control's middle decides the direction, not the place of the current dot. A step beyond
    // the first or last page is dropped without an event.
    int next = current_ + (touch->locationIn(this).x < bounds().midX() ? -1 : 1);
    if (next < 0 || next >= pages_) return;
    current_ = next;
    setNeedsDisplay();
    sendActions(kControlEventValueChanged);
}

void PageControl::describe(Dictionary& out) const {
    Control::describe(out);
    Dictionary p;
    p.set("pages", Value(pages_));
    p.set("current", Value(current_));
    if (pageTint_) p.set("pageTint", TreeDump::color(*pageTint_));
    if (currentTint_) p.set("currentPageTint", TreeDump::color(*currentTint_));
    out.set("pageControl", Value(std::move(p)));
    // A row of 7-point dots 16 points apart, centred; the current one solid.
    DrawList d;
    const Rect b = bounds();
    // The centre of the first dot. Three pages in a width of 120 give 60 - 2 * 16 / 2 = 44, so the
    // centres are 44, 60 and 76.
    const double dot = 7, pitch = 16, first = b.midX() - (pages_ - 1) * pitch / 2;
    for (int i = 0; i < pages_; ++i)
        d.ellipse({first + i * pitch - dot / 2, b.midY() - dot / 2, dot, dot},
                  i == current_ ? currentTint_.value_or(Color::whiteColor()) : pageTint_.value_or(Color::white(1, 0.35)));
    d.addTo(out);
}

// --- progress -----------------------------------------------------------------------------

void ProgressView::setProgress(double progress, bool animated) {
    setNeedsDisplay();
    // NaN is replaced first because std::clamp would let it through: its comparisons with the
    // limits are both false.
    double p = std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0);
    if (animated && p != progress_) Animation::record({AnimationKind::Basic, 0.25, 0, "progress", dumpId()});
    progress_ = p;
}

std::string ProgressView::accessibilityValue() const {
    // Rounded to the nearest whole percent, so 0.256 reads as 26%.
    return std::to_string(static_cast<int>(std::lround(progress_ * 100))) + "%";
}

void ProgressView::describe(Dictionary& out) const {
    View::describe(out);
    Dictionary p;
    p.set("progress", Value(progress_));
    if (progressTint_) p.set("progressTint", TreeDump::color(*progressTint_));
    if (trackTint_) p.set("trackTint", TreeDump::color(*trackTint_));
    out.set("progress", Value(std::move(p)));
    const Rect b = bounds();
    const double h = std::min(b.height(), 4.0);
    DrawList d;
    d.rect({0, 0, b.width(), h}, trackTint_.value_or(Color::rgb255(120, 120, 128, 0.2)), h / 2);
    d.rect({0, 0, b.width() * progress_, h}, progressTint_.value_or(tintColor()), h / 2);
    d.addTo(out);
}

}  // namespace platform::ui
