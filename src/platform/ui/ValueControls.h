#pragma once
// The small controls that hold one value: a switch, a stepper, a page control and a
// progress bar.
//
// A stepper given a maximum below its minimum takes the minimum as its maximum and logs it
// (the platform would stop the app); likewise a minimum above the maximum.
//
// Threads: main thread only.

#include <optional>

#include "platform/ui/Control.h"

namespace platform::ui {

// On or off; a tap flips it and sends value-changed. The on tint comes from the appearance
// defaults unless set on the switch.
class Switch : public Control {
public:
    TONARIC_UI_CLASS("Switch", Control)
    Switch() { setFrame({0, 0, 51, 31}); }

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> color) { thumbTint_ = std::move(color); setNeedsDisplay(); }

    void endTracking(const Touch* touch) override;
    void applyAppearance(const Appearance& appearance) override;
    std::string accessibilityValue() const override { return on_ ? "1" : "0"; }
    void describe(Dictionary& out) const override;

private:
    bool on_ = false;
    std::optional<Color> onTint_, thumbTint_;
    bool onTintSet_ = false;
};

// Minus and plus halves that step a value between a minimum and a maximum.
class Stepper : public Control {
public:
    TONARIC_UI_CLASS("Stepper", Control)
    Stepper() { setFrame({0, 0, 94, 32}); }

    double value() const { return value_; }
    void setValue(double value);
    double minimumValue() const { return min_; }
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    void setMaximumValue(double v);
    double stepValue() const { return step_; }
    void setStepValue(double v);
    bool wraps() const { return wraps_; }
    void setWraps(bool w) { wraps_ = w; setNeedsDisplay(); }

    // What a tap on either half does.
    void increment();
    void decrement();

    void endTracking(const Touch* touch) override;
    std::string accessibilityValue() const override;
    void describe(Dictionary& out) const override;

private:
    void stepBy(double delta);
    double value_ = 0, min_ = 0, max_ = 100, step_ = 1;
    bool wraps_ = false;
};

// Dots for the pages of a pager; a tap on either side of the current dot moves one page.
class PageControl : public Control {
public:
    TONARIC_UI_CLASS("PageControl", Control)
    PageControl() { setFrame({0, 0, 120, 26}); }

    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    void setCurrentPage(int page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool h);
    std::optional<Color> pageIndicatorTintColor() const { return pageTint_; }
    void setPageIndicatorTintColor(std::optional<Color> c) { pageTint_ = std::move(c); setNeedsDisplay(); }
    std::optional<Color> currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(std::optional<Color> c) { currentTint_ = std::move(c); setNeedsDisplay(); }

    void endTracking(const Touch* touch) override;
    void describe(Dictionary& out) const override;

private:
    void updateHidden();
    int pages_ = 0, current_ = 0;
    bool hidesForSinglePage_ = false;
    std::optional<Color> pageTint_, currentTint_;
};

// A bar filled to a fraction.
class ProgressView : public View {
public:
    TONARIC_UI_CLASS("ProgressView", View)
    ProgressView() { setFrame({0, 0, 150, 2}); }

    double progress() const { return progress_; }
    void setProgress(double progress, bool animated = false);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> c) { progressTint_ = std::move(c); setNeedsDisplay(); }
    std::optional<Color> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<Color> c) { trackTint_ = std::move(c); setNeedsDisplay(); }

    std::string accessibilityValue() const override;
    void describe(Dictionary& out) const override;

private:
    double progress_ = 0;
    std::optional<Color> progressTint_, trackTint_;
};

}  // namespace platform::ui
