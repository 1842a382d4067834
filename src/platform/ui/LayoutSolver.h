#pragma once
// Places the subviews of a view from their active constraints (see LayoutConstraint.h).
// A constraint from a view whose frame is set (it translates its autoresizing mask) to one of
// its subviews places the subview: it is solved turned around, with the subview first.

namespace platform::ui {

class View;

class LayoutSolver {
public:
    // Places every direct subview of `parent` that has active constraints, siblings that
    // others refer to first.
    static void solveSubviews(View& parent);
};

}  // namespace platform::ui
