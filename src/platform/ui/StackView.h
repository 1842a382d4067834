#pragma once
// A stack view lays its arranged subviews out in a row or a column: along the axis by their
// intrinsic sizes (fill: the last view takes what is left over or gives up what is missing),
// in equal sizes, or with equal spacing; across the axis filled, or aligned to an edge or
// the centre. Hidden arranged subviews take no room.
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
    void willRemoveSubview(View* subview) override;
    void describe(Dictionary& out) const override;

private:
    std::vector<std::shared_ptr<View>> visibleArranged() const;
    std::vector<std::shared_ptr<View>> arranged_;
    StackAxis axis_ = StackAxis::Horizontal;
    StackDistribution distribution_ = StackDistribution::Fill;
    StackAlignment alignment_ = StackAlignment::Fill;
    double spacing_ = 0;
};

}  // namespace platform::ui
