/*
 * Builds constraints from anchors and keeps the views' lists of active constraints in step with
 * each constraint's own flag. A constraint starts inactive and affects layout once setActive has
 * added it to the constraintRefs_ of its items. Those lists own the active constraints, while a
 * constraint refers to its views weakly, so the two do not keep each other alive. Changes to an
 * active constraint mark views for layout and do no solving themselves; LayoutSolver reads the new
 * values when the views lay out.
 */
#include "platform/ui/LayoutConstraint.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/View.h"

namespace platform::ui {

// The names are string literals, so callers may keep the pointer and must not free it.
const char* layoutAttributeName(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Left: return "left";
        case LayoutAttribute::Right: return "right";
        case LayoutAttribute::Top: return "top";
        case LayoutAttribute::Bottom: return "bottom";
        case LayoutAttribute::Leading: return "leading";
        case LayoutAttribute::Trailing: return "trailing";
        case LayoutAttribute::Width: return "width";
        case LayoutAttribute::Height: return "height";
        case LayoutAttribute::CenterX: return "centerX";
        case LayoutAttribute::CenterY: return "centerY";
        case LayoutAttribute::NotAnAttribute: break;
    }
    return "notAnAttribute";
}

// NotAnAttribute also returns false, so false alone does not mean that the attribute is vertical.
bool isHorizontalAttribute(LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Right:
        case LayoutAttribute::Leading:
        case LayoutAttribute::Trailing:
        case LayoutAttribute::Width:
        case LayoutAttribute::CenterX: return true;
        default: return false;
    }
}

namespace {
// Without a second anchor the item is empty and the attribute NotAnAttribute, which makes
// constraintTarget return the constant alone and ignore the multiplier. The object has to be made
// as a shared_ptr, because setActive calls shared_from_this.
std::shared_ptr<LayoutConstraint> anchorConstraint(const LayoutAnchor& a, LayoutRelation r, const LayoutAnchor* b,
                                                   double multiplier, double constant) {
    return std::make_shared<LayoutConstraint>(a.view(), a.attribute(), r, b ? b->view() : std::weak_ptr<View>(),
                                              b ? b->attribute() : LayoutAttribute::NotAnAttribute, multiplier,
                                              constant, b ? b->guide() : LayoutGuideKind::None);
}
}  // namespace

std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& o, double c) const {
    return anchorConstraint(*this, LayoutRelation::Equal, &o, 1, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualTo(const LayoutAnchor& o, double c) const {
    return anchorConstraint(*this, LayoutRelation::GreaterThanOrEqual, &o, 1, c);
}
// A negative constant insets from the far edge: against a trailing edge at 320, a constant of -8
// sets the limit at 312.
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualTo(const LayoutAnchor& o, double c) const {
    return anchorConstraint(*this, LayoutRelation::LessThanOrEqual, &o, 1, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualToConstant(double c) const {
    return anchorConstraint(*this, LayoutRelation::Equal, nullptr, 1, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintGreaterThanOrEqualToConstant(double c) const {
    return anchorConstraint(*this, LayoutRelation::GreaterThanOrEqual, nullptr, 1, c);
}
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintLessThanOrEqualToConstant(double c) const {
    return anchorConstraint(*this, LayoutRelation::LessThanOrEqual, nullptr, 1, c);
}
// The argument count picks the overload: constraintEqualTo(w, 0.5) adds half a point to w, while
// constraintEqualTo(w, 0.5, 0) takes half of w.
std::shared_ptr<LayoutConstraint> LayoutAnchor::constraintEqualTo(const LayoutAnchor& o, double m, double c) const {
    return anchorConstraint(*this, LayoutRelation::Equal, &o, m, c);
}

LayoutConstraint::LayoutConstraint(std::weak_ptr<View> firstItem, LayoutAttribute firstAttribute,
                                   LayoutRelation relation, std::weak_ptr<View> secondItem,
                                   LayoutAttribute secondAttribute, double multiplier, double constant,
                                   LayoutGuideKind secondGuide)
    : first_(std::move(firstItem)), firstAttribute_(firstAttribute), relation_(relation),
      second_(std::move(secondItem)), secondAttribute_(secondAttribute), secondGuide_(secondGuide),
      multiplier_(multiplier), constant_(constant) {}

// Takes no guide, so the second item is measured with LayoutGuideKind::None; use an anchor to
// relate to a safe area or margins. A null second item leaves a constraint against the constant.
std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& first,
                                                         LayoutAttribute firstAttribute, LayoutRelation relation,
                                                         const std::shared_ptr<View>& second,
                                                         LayoutAttribute secondAttribute, double multiplier,
                                                         double constant) {
    return std::make_shared<LayoutConstraint>(first, firstAttribute, relation, second, secondAttribute, multiplier,
                                              constant);
}

// The superview is marked because it places the first item, and the item itself because a
// constraint to one of its own subviews may be solved when it lays out. If the first item is gone,
// nothing is marked.
void LayoutConstraint::markLayoutDirty() {
    if (auto f = firstItem()) {
        f->setNeedsLayout();
        if (auto s = f->superview()) s->setNeedsLayout();
    }
}

void LayoutConstraint::setConstant(double constant) {
    // Setting the same value again, for example on each layout pass, must not ask for another
    // layout.
    if (constant_ == constant) return;
    constant_ = constant;
    if (active_) markLayoutDirty();
}

void LayoutConstraint::setPriority(float priority) {
    // Keeps priorities within 1 to 1000, so 1200 is stored as 1000. The views' lists need no
    // reordering, as LayoutSolver sorts its own copy whenever it solves.
    priority_ = std::clamp(priority, 1.0f, kLayoutPriorityRequired);
    if (active_) markLayoutDirty();
}

void LayoutConstraint::setActive(bool active) {
    if (active_ == active) return;
    auto first = firstItem();
    // Deactivation goes on without the first item, so that the second one still lets go of the
    // constraint.
    if (active && !first) return;  // its view is gone
    active_ = active;
    // Keeps the constraint alive while the lists below drop their references, one of which may be
    // the last.
    auto self = shared_from_this();
    for (auto item : {first, secondItem()}) {
        if (!item) continue;
        auto& refs = item->constraintRefs_;
        // Removing before adding leaves a single entry when both items are the same view, as with
        // a height tied to the view's own width.
        refs.erase(std::remove_if(refs.begin(), refs.end(),
                                  [&](const std::shared_ptr<LayoutConstraint>& c) { return c == self; }),
                   refs.end());
        if (active) refs.push_back(self);
    }
    markLayoutDirty();
}

// Null entries are skipped. setActive edits the views' constraintRefs_, so the vector passed here
// or to deactivate must not be one of those lists.
void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (auto& c : constraints)
        if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (auto& c : constraints)
        if (c) c->setActive(false);
}

// The multiplier has no setter, so changing it takes a new object, and callers must keep the
// returned one in place of this. The copy is activated even if this constraint was inactive, but
// stays inactive if the first item is gone.
std::shared_ptr<LayoutConstraint> LayoutConstraint::replacedWithMultiplier(double multiplier) {
    auto copy = std::make_shared<LayoutConstraint>(first_, firstAttribute_, relation_, second_, secondAttribute_,
                                                   multiplier, constant_, secondGuide_);
    copy->priority_ = priority_;
    copy->shouldBeArchived_ = shouldBeArchived_;
    copy->identifier_ = identifier_;
    // Comes after the fields are copied, since leaving the views' lists may release this object's
    // last owner, and before the copy is activated, so the views do not hold both at once.
    setActive(false);
    copy->setActive(true);
    return copy;
}

std::string LayoutConstraint::description() const {
    auto f = firstItem();
    auto s = secondItem();
    const char* rel = relation_ == LayoutRelation::Equal ? "==" : relation_ == LayoutRelation::LessThanOrEqual ? "<=" : ">=";
    char buffer[256];
    // A constraint whose second item is absent or gone prints in the short form, such as "v3.width
    // == 100 @1000". The strings from dumpId() last until the snprintf statement ends, which keeps
    // their c_str() pointers valid.
    if (s)
        std::snprintf(buffer, sizeof buffer, "%s.%s %s %g x %s.%s + %g @%g", f ? f->dumpId().c_str() : "nil",
                      layoutAttributeName(firstAttribute_), rel, multiplier_, s->dumpId().c_str(),
                      layoutAttributeName(secondAttribute_), constant_, static_cast<double>(priority_));
    else
        std::snprintf(buffer, sizeof buffer, "%s.%s %s %g @%g", f ? f->dumpId().c_str() : "nil",
                      layoutAttributeName(firstAttribute_), rel, constant_, static_cast<double>(priority_));
    std::string out = buffer;
    // Appended outside the fixed buffer, so a long identifier is not cut off; snprintf shortens
    // the rest to 255 characters.
    if (!identifier_.empty()) out += " [" + identifier_ + "]";
    return out;
}

}  // namespace platform::ui
