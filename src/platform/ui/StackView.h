#pragma once
// A stack view lays its arranged subviews out in a row or a column: along the axis by their
// intrinsic sizes (fill: the view that hugs least takes what is left over, the one that
// resists least gives up what is missing; of equals the last), in equal sizes, or with equal
// spacing; across the axis filled, or aligned to an edge or the centre. A view's height is
// measured for the width it gets, so wrapping labels stack as tall as their lines. Hidden
// arranged subviews take no room.
//
// Threads: main thread only.

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

enum class StackAxis { Horizontal = 0, Vertical = 1 };
enum class StackDistribution { Fill = 0, FillEqually = 1, FillProportionally = 2, EqualSpacing = 3, EqualCentering = 4 };
// Leading is top for a horizontal stack, left for a vertical one; trailing the other edge.
enum class StackAlignment { Fill = 0, Leading = 1, FirstBaseline = 2, Center = 3, Trailing = 4, LastBaseline = 5 };

class StackView : public View {
public:
    TONARIC_UI_CLASS("StackView", View)

    const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(std::shared_ptr<View> view);
    void insertArrangedSubview(std::shared_ptr<View> view, std::size_t index);
    // Stops arranging the view; it stays a subview, as on the platform.
    void removeArrangedSubview(const View* view);

    StackAxis axis() const { return axis_; }
    void setAxis(StackAxis axis);
    StackDistribution distribution() const { return distribution_; }
    void setDistribution(StackDistribution distribution);
    StackAlignment alignment() const { return alignment_; }
    void setAlignment(StackAlignment alignment);
    double spacing() const { return spacing_; }
    void setSpacing(double spacing);

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;
    Size intrinsicContentSizeForWidth(double width) const override;
    void willRemoveSubview(View* subview) override;
    void describe(Dictionary& out) const override;

private:
    // The views' lengths along the axis and across it, and the spacing, for the room given
    // (a side below 0: not known, the views' own sizes).
    struct Measured {
        std::vector<double> along, across;
        double spacing = 0;
    };
    Measured measure(const std::vector<std::shared_ptr<View>>& views, Size room) const;
    std::vector<std::shared_ptr<View>> visibleArranged() const;
    std::vector<std::shared_ptr<View>> arranged_;
    StackAxis axis_ = StackAxis::Horizontal;
    StackDistribution distribution_ = StackDistribution::Fill;
    StackAlignment alignment_ = StackAlignment::Fill;
    double spacing_ = 0;
};

}  // namespace platform::ui
