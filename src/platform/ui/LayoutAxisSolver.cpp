/*
 * Works out where one view sits along one axis, by reducing its constraints to known values for at
 * most two of the axis's four slots and deriving an origin and a length from those. solveAxis
 * reads the view's current frame but leaves setting the new one to its caller, which has to store
 * the horizontal result before it solves vertically. brokenRequiredConstraints compares the stored
 * frame with the constraints, so it belongs after placement. Both take their targets from
 * constraintTarget, and nothing is kept between calls.
 */
#include "platform/ui/LayoutAxisSolver.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {

// Frames are placed to the point's fraction; a constraint is broken past this.
constexpr double kLayoutTolerance = 0.5;

// Leading and trailing are read as left and right whatever the text direction, in step with
// slotOnAxis.
double attributeOfRect(const Rect& r, LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading: return r.minX();
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing: return r.maxX();
        case LayoutAttribute::Top: return r.minY();
        case LayoutAttribute::Bottom: return r.maxY();
        case LayoutAttribute::Width: return r.width();
        case LayoutAttribute::Height: return r.height();
        case LayoutAttribute::CenterX: return r.midX();
        case LayoutAttribute::CenterY: return r.midY();
        default: return 0;
    }
}

// The length two or more known slots fix, if they do.
std::optional<double> lengthFromSlots(const std::optional<double> (&known)[4]) {
    // The tests ask whether a slot is filled, so a known 0 counts. Start 10, end 110 and centre 60
    // give 100 from either pair of edges or edge and centre, e.g. 2 * (60 - 10). Crossed edges
    // give a negative length.
    if (known[kSlotSize]) return known[kSlotSize];
    if (known[kSlotStart] && known[kSlotEnd]) return *known[kSlotEnd] - *known[kSlotStart];
    if (known[kSlotStart] && known[kSlotCenter]) return 2 * (*known[kSlotCenter] - *known[kSlotStart]);
    if (known[kSlotEnd] && known[kSlotCenter]) return 2 * (*known[kSlotEnd] - *known[kSlotCenter]);
    return std::nullopt;
}

}  // namespace

std::optional<AxisSlot> slotOnAxis(LayoutAttribute a, bool horizontal) {
    if (isHorizontalAttribute(a) != horizontal) return std::nullopt;
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading:
        case LayoutAttribute::Top: return kSlotStart;
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
        case LayoutAttribute::Bottom: return kSlotEnd;
        case LayoutAttribute::CenterX:
        case LayoutAttribute::CenterY: return kSlotCenter;
        case LayoutAttribute::Width:
        case LayoutAttribute::Height: return kSlotSize;
        // NotAnAttribute gets this far on the vertical pass, because isHorizontalAttribute returns
        // false for it.
        default: return std::nullopt;
    }
}

double constraintTarget(const LayoutConstraint& c, const View& parent) {
    auto second = c.secondItem();
    if (!second || c.secondAttribute() == LayoutAttribute::NotAnAttribute) return c.constant();
    // The parent's rectangle is already in its own coordinates; a sibling's has to be converted,
    // or its edges could not be compared with the frame being placed.
    Rect r = second.get() == &parent ? parent.guideRect(c.secondGuide())
                                     : parent.convertRectFrom(second->guideRect(c.secondGuide()), second.get());
    // Half of a width of 300 plus 8 gives 0.5 * 300 + 8 = 158.
    return c.multiplier() * attributeOfRect(r, c.secondAttribute()) + c.constant();
}

AxisResult solveAxis(View& view, View& parent, const std::vector<std::shared_ptr<LayoutConstraint>>& constraints,
                     bool horizontal) {
    const Rect frame = view.frame();
    const double currentOrigin = horizontal ? frame.x() : frame.y();
    const double currentLength = horizontal ? frame.width() : frame.height();
    const LayoutAxis axis = horizontal ? LayoutAxis::Horizontal : LayoutAxis::Vertical;
    // Vertically the width is settled: a wrapping view's height follows from it.
    const Size content = horizontal ? view.intrinsicContentSize() : view.intrinsicContentSizeForWidth(frame.width());
    const double intrinsic = horizontal ? content.width : content.height;
    const bool hasIntrinsic = intrinsic != View::kNoIntrinsicMetric;
    const float hugging = view.contentHuggingPriority(axis);
    const float resistance = view.contentCompressionResistancePriority(axis);

    std::optional<double> known[4];
    int knownCount = 0;
    bool anyOnAxis = false;
    // Equalities, highest priority first; one that would over-determine the axis is skipped,
    // and so is one that would stretch or squeeze the view against its content more weakly
    // than the content holds.
    for (const auto& c : constraints) {
        auto slot = slotOnAxis(c->firstAttribute(), horizontal);
        if (!slot) continue;
        // Set before the relation is checked, so an inequality alone is enough to have the axis
        // solved and its open position reported.
        anyOnAxis = true;
        if (c->relation() != LayoutRelation::Equal) continue;
        // With the list sorted, the first equality to reach a slot is the strongest. Two filled
        // slots determine the axis, so later ones are passed over even if they agree.
        if (known[*slot] || knownCount >= 2) continue;
        known[*slot] = constraintTarget(*c, parent);
        if (hasIntrinsic) {
            if (auto length = lengthFromSlots(known)) {
                // Leading 10 and trailing 200 make 190 against an intrinsic 80: with hugging at
                // 750, a trailing constraint at 250 is dropped, while one at 750 stays, since a
                // tie goes to the constraint.
                const bool stretches = *length > intrinsic + kLayoutTolerance && hugging > c->priority();
                const bool squeezes = *length < intrinsic - kLayoutTolerance && resistance > c->priority();
                if (stretches || squeezes) {
                    // The slot is emptied and not counted, so a weaker constraint can still fill
                    // it or another one.
                    known[*slot].reset();
                    continue;
                }
            }
        }
        ++knownCount;
    }
    AxisResult r{currentOrigin, currentLength, false, false, hasIntrinsic ? intrinsic : -1};
    // An axis that no constraint mentions keeps its frame and is not reported as under-determined.
    if (!anyOnAxis) return r;

    auto& start = known[kSlotStart];
    auto& end = known[kSlotEnd];
    auto& center = known[kSlotCenter];
    const auto fixedLength = lengthFromSlots(known);
    r.sizeFromConstraints = fixedLength.has_value();
    // Inequalities on the size clamp it before the position is placed.
    double length = fixedLength ? *fixedLength : (hasIntrinsic ? intrinsic : currentLength);
    // The current length is a fallback here, so the flag stays raised even if a size inequality
    // below bounds it.
    if (!fixedLength && !hasIntrinsic) r.underDetermined = true;
    for (const auto& c : constraints) {
        if (slotOnAxis(c->firstAttribute(), horizontal) != kSlotSize || c->relation() == LayoutRelation::Equal) continue;
        const double v = constraintTarget(*c, parent);
        const double clamped = c->relation() == LayoutRelation::GreaterThanOrEqual ? std::max(length, v) : std::min(length, v);
        // A clamp that changes the length also counts as a size made by constraints, which
        // LayoutSolver reads when it shares room between siblings.
        if (clamped != length) r.sizeFromConstraints = true;
        length = clamped;
    }
    // Placed with the clamped length, so a known end or centre holds when the size changes: at
    // length 80, an end of 200 gives origin 120 and a centre of 100 gives origin 60.
    double origin;
    if (start) origin = *start;
    else if (end) origin = *end - length;
    else if (center) origin = *center - length / 2;
    else {
        origin = currentOrigin;
        r.underDetermined = true;
    }
    for (const auto& c : constraints) {
        auto slot = slotOnAxis(c->firstAttribute(), horizontal);
        if (!slot || *slot == kSlotSize || c->relation() == LayoutRelation::Equal) continue;
        const double v = constraintTarget(*c, parent);
        const double at = *slot == kSlotStart ? origin : *slot == kSlotEnd ? origin + length : origin + length / 2;
        const bool violated = c->relation() == LayoutRelation::GreaterThanOrEqual ? at < v : at > v;
        // The view is moved, not resized: at origin 10 and length 100, a trailing limit of 90
        // shifts it by 90 - 110 = -20, to -10. The next inequality is measured from there.
        if (violated) origin += v - at;
    }
    r.origin = origin;
    // Start 100 and end 60 leave a length of -40, which becomes 0 with the origin still at 100.
    r.length = std::max(0.0, length);
    return r;
}

std::vector<std::string> brokenRequiredConstraints(const View& view, const View& parent,
                                                   const std::vector<std::shared_ptr<LayoutConstraint>>& constraints,
                                                   bool horizontal) {
    std::vector<std::string> broken;
    const Rect frame = view.frame();
    for (const auto& c : constraints) {
        // setPriority caps priorities at the required value, so this keeps exactly the required
        // constraints.
        if (c->priority() < kLayoutPriorityRequired || !slotOnAxis(c->firstAttribute(), horizontal)) continue;
        const double at = attributeOfRect(frame, c->firstAttribute());
        const double want = constraintTarget(*c, parent);
        bool ok = true;
        switch (c->relation()) {
            // A width of 100.4 satisfies "== 100"; 100.6 is reported.
            case LayoutRelation::Equal: ok = std::abs(at - want) <= kLayoutTolerance; break;
            case LayoutRelation::GreaterThanOrEqual: ok = at >= want - kLayoutTolerance; break;
            case LayoutRelation::LessThanOrEqual: ok = at <= want + kLayoutTolerance; break;
        }
        if (!ok) broken.push_back(c->description());
    }
    return broken;
}

}  // namespace platform::ui
