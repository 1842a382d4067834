/*
 * Turns the touches a view receives into control events and calls the actions registered for them.
 * A touch down starts tracking, moves report drags against the widened bounds, and the lift
 * reports up inside or up outside. The four touch methods share the tracking, highlight and inside
 * flags, so they expect a begin, then moves, then one end or cancel. Events leave through
 * sendActions, which calls matching actions in the order they were added.
 */
#include "platform/ui/Control.h"

#include "platform/ui/TreeDump.h"

#include <algorithm>

namespace platform::ui {

unsigned Control::state() const {
    unsigned s = kControlStateNormal;
    if (highlighted_) s |= kControlStateHighlighted;
    if (!enabled_) s |= kControlStateDisabled;
    if (selected_) s |= kControlStateSelected;
    return s;
}

int Control::addAction(unsigned events, Action action) {
    int tag = nextTag_++;
    actions_.push_back({tag, events, std::move(action)});
    return tag;
}

void Control::removeAction(int tag) {
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [&](const Registered& r) { return r.tag == tag; }),
                   actions_.end());
}

bool Control::hasActions(unsigned events) const {
    return std::any_of(actions_.begin(), actions_.end(), [&](const Registered& r) { return r.events & events; });
}

void Control::sendActions(unsigned events) {
    // Keeps the control alive through the loop, since an action may drop the last other reference
    // to it.
    auto keep = sharedView();
    // The loop runs over a copy, so an action may add or remove actions; one removed midway is
    // still called this time.
    for (const auto& r : std::vector<Registered>(actions_))
        if ((r.events & events) && r.action) r.action(*this, r.events & events);
}

bool Control::touchInside(const Touch& touch) const {
    return bounds().insetBy(-70, -70).contains(touch.locationIn(this));
}

void Control::touchesBegan(const TouchSet& touches, const Event&) {
    if (!enabled_ || touches.empty()) return;
    const Touch& t = *touches.front();
    tracking_ = beginTracking(t);
    wasInside_ = true;
    setHighlighted(true);
    sendActions(kControlEventTouchDown);
}

void Control::touchesMoved(const TouchSet& touches, const Event&) {
    if (!tracking_ || touches.empty()) return;
    const Touch& t = *touches.front();
    bool inside = touchInside(t);
    setHighlighted(inside);
    // Enter and exit go out only when the side changes, ahead of the inside or outside event of
    // the same move.
    if (inside != wasInside_) sendActions(inside ? kControlEventTouchDragEnter : kControlEventTouchDragExit);
    sendActions(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside);
    wasInside_ = inside;
    tracking_ = continueTracking(t);
}

void Control::touchesEnded(const TouchSet& touches, const Event&) {
    if (touches.empty() || !enabled_) return;
    const Touch& t = *touches.front();
    bool inside = touchInside(t);
    bool wasTracking = tracking_;
    tracking_ = false;
    setHighlighted(false);
    endTracking(&t);
    // A touch that a tracking hook declined still counts when it lifts inside; outside, it ends
    // silently.
    if (!wasTracking && !inside) return;
    // Both bits go in one call, so an action registered for both runs once.
    if (inside) sendActions(kControlEventTouchUpInside | kControlEventPrimaryActionTriggered);
    else sendActions(kControlEventTouchUpOutside);
}

void Control::touchesCancelled(const TouchSet&, const Event&) {
    if (!tracking_ && !highlighted_) return;
    tracking_ = false;
    setHighlighted(false);
    cancelTracking();
    sendActions(kControlEventTouchCancel);
}

std::uint64_t Control::accessibilityTraits() const {
    std::uint64_t t = View::accessibilityTraits();
    if (!enabled_) t |= kTraitNotEnabled;
    if (selected_) t |= kTraitSelected;
    return t;
}

void Control::describe(Dictionary& out) const {
    View::describe(out);
    Dictionary c;
    c.set("enabled", Value(enabled_));
    c.set("selected", Value(selected_));
    c.set("highlighted", Value(highlighted_));
    out.set("control", Value(std::move(c)));
}

}  // namespace platform::ui
