#pragma once
// Two value cells of the settings forms, laid out as the settings screens want them: a stepper
// moved 4 points in from the accessory's edge, and a segmented control at the row's right
// edge, 33 points a segment and never wider than half the row.
//
// Threads: main thread only.

#include "platform/ui/forms/FormValueCells.h"

namespace tonaric {

class TonaricStepperCell : public platform::ui::forms::FormStepperCell {
public:
    TONARIC_UI_CLASS("TonaricStepperCell", platform::ui::forms::FormStepperCell)
    using FormStepperCell::FormStepperCell;
    static constexpr double kInset = 4;
    void setUp() override;
};

class TonaricOptionSegmentCell : public platform::ui::forms::FormSegmentedCell {
public:
    TONARIC_UI_CLASS("TonaricOptionSegmentCell", platform::ui::forms::FormSegmentedCell)
    using FormSegmentedCell::FormSegmentedCell;
    static constexpr double kSegmentWidth = 33;
    static constexpr double kRightMargin = 10;
    void layoutSubviews() override;
};

}  // namespace tonaric
