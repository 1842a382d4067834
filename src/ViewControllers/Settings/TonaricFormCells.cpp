/*
 * Adjusts the frames of two stock form cells after the base class has done its own set-up or
 * layout.
 */
#include "ViewControllers/Settings/TonaricFormCells.h"

#include <cmath>

namespace tonaric {

namespace ui = platform::ui;

void TonaricStepperCell::setUp() {
    FormStepperCell::setUp();
    auto stepper = this->stepper();
    if (!stepper) return;
    const auto size = stepper->bounds().size;
    // Off the cell first: replacing the accessory takes the old one out of its superview.
    setAccessoryView(nullptr);
    auto container = std::make_shared<ui::View>();
    container->setFrame({0, 0, size.width, size.height});
    // Starts 4 points left of a container of the stepper's own size, which leaves a gap of 4 at
    // the right.
    stepper->setFrame({-kInset, 0, size.width, size.height});
    container->addSubview(stepper);
    setAccessoryView(container);
}

void TonaricOptionSegmentCell::layoutSubviews() {
    FormSegmentedCell::layoutSubviews();
    auto control = segmentedControl();
    if (!control) return;
    const auto content = contentView()->bounds();
    // In a row 320 wide, three segments take 99 and start at 211; six would need 198 and are held
    // to 160.
    const double width = std::min(std::floor(content.size.width / 2), kSegmentWidth * control->numberOfSegments());
    const double height = control->frame().size.height;
    control->setFrame({content.size.width - kRightMargin - width, (content.size.height - height) / 2, width, height});
}

}  // namespace tonaric
