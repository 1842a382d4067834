#pragma once
// One axis of one view placed from its constraints, for the layout solver (LayoutSolver.h):
// of the axis's four slots (leading edge, trailing edge, centre, size) the two of highest
// priority fix the axis; a size that no constraint fixes is the intrinsic size. Content hugging
// and compression resistance stand for the intrinsic size against the constraints: a
// constraint that would stretch the view beyond its intrinsic size is dropped when the view
// hugs more strongly than the constraint holds, one that would squeeze it when the view
// resists more strongly.
//
// Threads: main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/LayoutAttribute.h"

namespace platform::ui {

class View;

// The axis's slots: leading edge, trailing edge, centre, size.
enum AxisSlot { kSlotStart = 0, kSlotEnd = 1, kSlotCenter = 2, kSlotSize = 3 };
std::optional<AxisSlot> slotOnAxis(LayoutAttribute a, bool horizontal);

struct AxisResult {
    double origin = 0, length = 0;
    // No constraint fixes the position, or neither a constraint nor the content the size.
    bool underDetermined = false;
    // The length comes from constraints (the view is stretched or squeezed to it), not from
    // its content.
    bool sizeFromConstraints = false;
    // The content's length along the axis, or below 0 when the view has none.
    double intrinsic = -1;
};

// `constraints` sorted by priority, highest first.
AxisResult solveAxis(View& view, View& parent, const std::vector<std::shared_ptr<LayoutConstraint>>& constraints,
                     bool horizontal);

// The value the constraint asks its first attribute to take, in the parent's coordinates.
double constraintTarget(const LayoutConstraint& c, const View& parent);

// A description of each required constraint on the axis that the view's frame breaks, by
// more than half a point (empty when the frame keeps them all).
std::vector<std::string> brokenRequiredConstraints(const View& view, const View& parent,
                                                   const std::vector<std::shared_ptr<LayoutConstraint>>& constraints,
                                                   bool horizontal);

}  // namespace platform::ui
