#pragma once
// A slider: a value between a minimum and a maximum, moved by dragging its thumb along the
// track. A continuous slider sends value-changed on every move while the finger tracks; a
// non-continuous one once, when the finger lifts. Thumb and track images per control state.
// The track runs along the slider's own x axis, so a rotated slider (a vertical volume
// slider) is dragged along its rotated axis.
//
// Threads: main thread only.

#include <map>

#include "platform/ui/Control.h"

namespace platform::ui {

class Slider : public Control {
public:
    TONARIC_UI_CLASS("Slider", Control)
    Slider() { setFrame({0, 0, 200, 31}); }

    double value() const { return value_; }
    void setValue(double value, bool animated = false);
    double minimumValue() const { return min_; }
    void setMinimumValue(double v);
    double maximumValue() const { return max_; }
    void setMaximumValue(double v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }

    void setThumbImage(ImagePtr image, ControlState state = kControlStateNormal);
    ImagePtr thumbImage(ControlState state) const;
    void setMinimumTrackImage(ImagePtr image, ControlState state = kControlStateNormal);
    ImagePtr minimumTrackImage(ControlState state) const;
    void setMaximumTrackImage(ImagePtr image, ControlState state = kControlStateNormal);
    ImagePtr maximumTrackImage(ControlState state) const;
    std::optional<Color> minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(std::optional<Color> c) { minTint_ = std::move(c); setNeedsDisplay(); }
    std::optional<Color> maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(std::optional<Color> c) { maxTint_ = std::move(c); setNeedsDisplay(); }

    // The track and the thumb in the slider's coordinates; subclasses may move the track.
    virtual Rect trackRectForBounds(Rect bounds) const;
    Rect thumbRect() const;

    // A drag that begins on a slider moves the slider, not the scroll view around it.
    bool keepsTouchesFromAncestorGestures() const override { return true; }
    bool beginTracking(const Touch& touch) override;
    bool continueTracking(const Touch& touch) override;
    void endTracking(const Touch* touch) override;
    std::string accessibilityValue() const override;
    std::uint64_t accessibilityTraits() const override { return Control::accessibilityTraits() | kTraitAdjustable; }
    void describe(Dictionary& out) const override;

private:
    double valueAt(Point p) const;
    Size thumbSize() const;

    double value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    double valueAtTouchDown_ = 0;
    std::map<unsigned, ImagePtr> thumbs_, minTracks_, maxTracks_;
    std::optional<Color> minTint_, maxTint_;
};

}  // namespace platform::ui
