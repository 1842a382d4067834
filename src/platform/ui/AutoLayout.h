#pragma once
// The auto-layout helper: pins, aligns and sizes views with active constraints in one call,
// turning their autoresizing translation off. Returns the constraints it made.
//
// Threads: main thread only.

#include <memory>
#include <vector>

#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace platform::ui {

enum Edge : unsigned { kEdgeTop = 1, kEdgeLeft = 2, kEdgeBottom = 4, kEdgeRight = 8, kEdgeAll = 15 };

using Constraints = std::vector<std::shared_ptr<LayoutConstraint>>;

class AutoLayout {
public:
    // Pins the chosen edges of `view` to those of `to` (usually its superview), inset inwards.
    static Constraints pinEdges(const std::shared_ptr<View>& view, const std::shared_ptr<View>& to,
                                EdgeInsets insets = {}, unsigned edges = kEdgeAll,
                                LayoutGuideKind guide = LayoutGuideKind::None);
    static Constraints pinEdgesToSuperview(const std::shared_ptr<View>& view, EdgeInsets insets = {},
                                           unsigned edges = kEdgeAll);
    // Centres `view` on `to`, moved by the offsets.
    static Constraints alignCenters(const std::shared_ptr<View>& view, const std::shared_ptr<View>& to,
                                    double dx = 0, double dy = 0);
    static std::shared_ptr<LayoutConstraint> setWidth(const std::shared_ptr<View>& view, double width);
    static std::shared_ptr<LayoutConstraint> setHeight(const std::shared_ptr<View>& view, double height);
    static Constraints setSize(const std::shared_ptr<View>& view, Size size);
};

}  // namespace platform::ui
