#pragma once
// Layout attributes, anchors and the constraints made from them (see LayoutConstraint.h).

#include <memory>
#include <string>

namespace platform::ui {

class View;
class LayoutConstraint;

// Numbered as the platform numbers them, so readable items and logs match.
enum class LayoutAttribute {
    NotAnAttribute = 0, Left = 1, Right = 2, Top = 3, Bottom = 4, Leading = 5, Trailing = 6,
    Width = 7, Height = 8, CenterX = 9, CenterY = 10,
};

enum class LayoutAxis { Horizontal = 0, Vertical = 1 };

enum class LayoutRelation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

// Which rectangle of a view an anchor measures: the view's bounds, its safe area or its
// layout margins.
enum class LayoutGuideKind { None = 0, SafeArea = 1, Margins = 2 };

const char* layoutAttributeName(LayoutAttribute a);
bool isHorizontalAttribute(LayoutAttribute a);

inline constexpr float kLayoutPriorityRequired = 1000;
inline constexpr float kLayoutPriorityDefaultHigh = 750;
inline constexpr float kLayoutPriorityDefaultLow = 250;

class LayoutAnchor {
public:
    LayoutAnchor(std::weak_ptr<View> view, LayoutAttribute attribute, LayoutGuideKind guide)
        : view_(std::move(view)), attribute_(attribute), guide_(guide) {}

    // Inactive constraints; activate them (or use AutoLayout's helpers).
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualTo(const LayoutAnchor& other, double constant = 0) const;
    // Dimension anchors: against a constant, or another dimension times a multiplier.
    std::shared_ptr<LayoutConstraint> constraintEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintGreaterThanOrEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintLessThanOrEqualToConstant(double constant) const;
    std::shared_ptr<LayoutConstraint> constraintEqualTo(const LayoutAnchor& other, double multiplier,
                                                        double constant) const;

    const std::weak_ptr<View>& view() const { return view_; }
    LayoutAttribute attribute() const { return attribute_; }
    LayoutGuideKind guide() const { return guide_; }

private:
    std::weak_ptr<View> view_;
    LayoutAttribute attribute_;
    LayoutGuideKind guide_;
};

}  // namespace platform::ui
