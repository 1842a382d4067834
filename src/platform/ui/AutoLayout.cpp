/*
 * Builds equality constraints from view anchors, activates them and hands them back, so a caller
 * can keep them for later changes. The methods that take a second view put up with a null one by
 * returning an empty list, while the sizing methods need a real view. pinEdgesToSuperview goes
 * through pinEdges, and setSize through setWidth and setHeight.
 */
#include "platform/ui/AutoLayout.h"

namespace platform::ui {

// The result holds just the chosen edges, in the order top, left, bottom, right. With kEdgeTop |
// kEdgeBottom the bottom constraint is therefore at index 1, not 2.
Constraints AutoLayout::pinEdges(const std::shared_ptr<View>& view, const std::shared_ptr<View>& to, EdgeInsets insets,
                                 unsigned edges, LayoutGuideKind guide) {
    Constraints out;
    // Returning before the autoresizing switch leaves the view's own setting as it was when
    // nothing can be pinned.
    if (!view || !to) return out;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (edges & kEdgeTop) out.push_back(view->topAnchor().constraintEqualTo(to->anchor(LayoutAttribute::Top, guide), insets.top));
    if (edges & kEdgeLeft)
        out.push_back(view->leftAnchor().constraintEqualTo(to->anchor(LayoutAttribute::Left, guide), insets.left));
    // Bottom and right offsets are negated so that a positive inset moves inwards: with the
    // target's bottom at 100 and an inset of 10, the view ends at 90.
    if (edges & kEdgeBottom)
        out.push_back(view->bottomAnchor().constraintEqualTo(to->anchor(LayoutAttribute::Bottom, guide), -insets.bottom));
    if (edges & kEdgeRight)
        out.push_back(view->rightAnchor().constraintEqualTo(to->anchor(LayoutAttribute::Right, guide), -insets.right));
    LayoutConstraint::activate(out);
    return out;
}

Constraints AutoLayout::pinEdgesToSuperview(const std::shared_ptr<View>& view, EdgeInsets insets, unsigned edges) {
    // A null view passes a null target on, and pinEdges answers it with an empty list.
    return pinEdges(view, view ? view->superview() : nullptr, insets, edges);
}

Constraints AutoLayout::alignCenters(const std::shared_ptr<View>& view, const std::shared_ptr<View>& to, double dx,
                                     double dy) {
    Constraints out;
    if (!view || !to) return out;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    out.push_back(view->centerXAnchor().constraintEqualTo(to->centerXAnchor(), dx));
    out.push_back(view->centerYAnchor().constraintEqualTo(to->centerYAnchor(), dy));
    LayoutConstraint::activate(out);
    return out;
}

std::shared_ptr<LayoutConstraint> AutoLayout::setWidth(const std::shared_ptr<View>& view, double width) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto c = view->widthAnchor().constraintEqualToConstant(width);
    c->setActive(true);
    return c;
}

std::shared_ptr<LayoutConstraint> AutoLayout::setHeight(const std::shared_ptr<View>& view, double height) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto c = view->heightAnchor().constraintEqualToConstant(height);
    c->setActive(true);
    return c;
}

Constraints AutoLayout::setSize(const std::shared_ptr<View>& view, Size size) {
    // Braced lists are evaluated in order, so index 0 is the width and index 1 the height.
    return {setWidth(view, size.width), setHeight(view, size.height)};
}

}  // namespace platform::ui
