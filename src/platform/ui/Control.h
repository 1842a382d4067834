#pragma once
// A control: enabled, selected and highlighted states, and actions per event. Touches that
// begin on a control track it: touch down, drags in and out, and a touch up inside (within
// 70 points of the bounds, as fingers are imprecise) or outside.
//
// Threads: main thread only.

#include <functional>
#include <vector>

#include "platform/ui/Appearance.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum ControlEvent : unsigned {
    kControlEventTouchDown = 1u << 0,
    kControlEventTouchDownRepeat = 1u << 1,
    kControlEventTouchDragInside = 1u << 2,
    kControlEventTouchDragOutside = 1u << 3,
    kControlEventTouchDragEnter = 1u << 4,
    kControlEventTouchDragExit = 1u << 5,
    kControlEventTouchUpInside = 1u << 6,
    kControlEventTouchUpOutside = 1u << 7,
    kControlEventTouchCancel = 1u << 8,
    kControlEventValueChanged = 1u << 12,
    kControlEventPrimaryActionTriggered = 1u << 13,
    kControlEventEditingDidBegin = 1u << 16,
    kControlEventEditingChanged = 1u << 17,
    kControlEventEditingDidEnd = 1u << 18,
    kControlEventEditingDidEndOnExit = 1u << 19,
};

class Control : public View {
public:
    TONARIC_UI_CLASS("Control", View)
    using Action = std::function<void(Control& sender, unsigned event)>;

    Control() = default;
    explicit Control(Rect frame) : View(frame) {}

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled) { enabled_ = enabled; setNeedsDisplay(); }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; setNeedsDisplay(); }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; setNeedsDisplay(); }
    bool isTracking() const { return tracking_; }
    // The state bits (kControlState...).
    unsigned state() const;

    // Adds an action for the events (a bit set); returns its tag for removal.
    int addAction(unsigned events, Action action);
    void removeAction(int tag);
    void removeAllActions() { actions_.clear(); }
    // Calls every action registered for any of the events.
    void sendActions(unsigned events);
    bool hasActions(unsigned events) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;

    // Tracking hooks for subclasses (sliders, switches); the defaults do nothing.
    virtual bool beginTracking(const Touch& touch) { return true; }
    virtual bool continueTracking(const Touch& touch) { return true; }
    virtual void endTracking(const Touch* touch) {}
    virtual void cancelTracking() {}

    std::uint64_t accessibilityTraits() const override;
    void describe(Dictionary& out) const override;

private:
    struct Registered {
        int tag;
        unsigned events;
        Action action;
    };
    bool touchInside(const Touch& touch) const;
    bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, wasInside_ = false;
    std::vector<Registered> actions_;
    int nextTag_ = 1;
};

}  // namespace platform::ui
