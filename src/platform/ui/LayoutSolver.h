#pragma once
// Places the subviews of a view from their active constraints (see LayoutConstraint.h).

namespace platform::ui {

class View;

class LayoutSolver {
public:
    // Places every direct subview of `parent` that has active constraints, siblings that
    // others refer to first.
    static void solveSubviews(View& parent);
};

}  // namespace platform::ui
