#include "platform/ui/ValueControls.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Animation.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

namespace {
bool touchEndedInside(const Control& control, const Touch* touch) {
    return touch && control.bounds().contains(touch->locationIn(&control));
}
}  // namespace

// --- switch -------------------------------------------------------------------------------

void Switch::setOn(bool on, bool animated) {
    if (animated && on != on_) Animation::record({AnimationKind::Basic, 0.25, 0, on ? "switch on" : "switch off", dumpId()});
    on_ = on;
}

void Switch::setOnTintColor(std::optional<Color> color) {
    onTint_ = std::move(color);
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
}

// --- stepper ------------------------------------------------------------------------------

void Stepper::setValue(double value) { value_ = std::clamp(value, min_, max_); }

void Stepper::setMinimumValue(double v) {
    if (v > max_) {
        kitLog(KitLogLevel::Warning, "stepper minimum " + std::to_string(v) + " is above its maximum " +
                                         std::to_string(max_) + "; the maximum follows it");
        max_ = v;
    }
    min_ = v;
    value_ = std::clamp(value_, min_, max_);
}

void Stepper::setMaximumValue(double v) {
    if (v < min_) {
        kitLog(KitLogLevel::Warning, "stepper maximum " + std::to_string(v) + " is below its minimum " +
                                         std::to_string(min_) + "; the minimum is taken as maximum");
        v = min_;
    }
    max_ = v;
    value_ = std::clamp(value_, min_, max_);
}

void Stepper::setStepValue(double v) {
    if (v <= 0) {
        kitLog(KitLogLevel::Warning, "stepper step " + std::to_string(v) + " is not positive; kept " + std::to_string(step_));
        return;
    }
    step_ = v;
}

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
}

// --- page control -------------------------------------------------------------------------

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    updateHidden();
}

void PageControl::setCurrentPage(int page) { current_ = std::clamp(page, 0, std::max(0, pages_ - 1)); }

void PageControl::setHidesForSinglePage(bool h) {
    hidesForSinglePage_ = h;
    updateHidden();
}

void PageControl::updateHidden() {
    if (hidesForSinglePage_) setHidden(pages_ <= 1);
}

void PageControl::endTracking(const Touch* touch) {
    if (!touchEndedInside(*this, touch) || pages_ == 0) return;
    int next = current_ + (touch->locationIn(this).x < bounds().midX() ? -1 : 1);
    if (next < 0 || next >= pages_) return;
    current_ = next;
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
}

// --- progress -----------------------------------------------------------------------------

void ProgressView::setProgress(double progress, bool animated) {
    double p = std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0);
    if (animated && p != progress_) Animation::record({AnimationKind::Basic, 0.25, 0, "progress", dumpId()});
    progress_ = p;
}

std::string ProgressView::accessibilityValue() const {
    return std::to_string(static_cast<int>(std::lround(progress_ * 100))) + "%";
}

void ProgressView::describe(Dictionary& out) const {
    View::describe(out);
    Dictionary p;
    p.set("progress", Value(progress_));
    if (progressTint_) p.set("progressTint", TreeDump::color(*progressTint_));
    if (trackTint_) p.set("trackTint", TreeDump::color(*trackTint_));
    out.set("progress", Value(std::move(p)));
}

}  // namespace platform::ui
