// Stack views measure each arranged view for the width it gets.
#include <gtest/gtest.h>

#include "platform/ui/AutoLayout.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/StackView.h"

using namespace platform::ui;

namespace {

// With lines at 0 the text may wrap onto as many lines as it needs. The default of 1 keeps it on a
// single line.
std::shared_ptr<Label> stackLabel(const std::string& text, int lines = 1) {
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setNumberOfLines(lines);
    return label;
}

// Must stay long enough to fill more than three lines at 200 points, because the column test
// checks exactly that.
const char* kLongText =
    "A wrapping label in a column takes as many lines as its text needs at the column's width, and "
    "the views below it move down by as much.";

}  // namespace

TEST(StackViewMeasureTest, AWrappingLabelInAColumnIsAsTallAsItsLinesAndPushesTheRestDown) {
    KitHarness kit;
    auto stack = std::make_shared<StackView>();
    stack->setAxis(StackAxis::Vertical);
    stack->setSpacing(8);
    auto title = stackLabel("Album");
    auto body = stackLabel(kLongText, 0);
    auto footer = stackLabel("12 songs");
    for (auto& v : {title, body, footer}) stack->addArrangedSubview(v);
    auto page = std::make_shared<View>(Rect(0, 0, 375, 812));
    kit.root()->view()->addSubview(page);
    page->addSubview(stack);
    // Placed by its edges and top only: its height is what its views need at its width.
    AutoLayout::pinEdgesToSuperview(stack, {100, 20, 0, 155}, kEdgeTop | kEdgeLeft | kEdgeRight);
    // Frames are only read after settling, since pinning alone does not yet place the stack.
    kit.driver().settle();
    ASSERT_TRUE(kit.faults().empty());
    // The page is 375 wide and the side insets are 20 and 155, which leaves 200.
    EXPECT_EQ(stack->frame().width(), 200);

    const double oneLine = title->intrinsicContentSize().height;
    const double wrapped = body->intrinsicContentSizeForWidth(200).height;
    EXPECT_GT(wrapped, 3 * oneLine) << "the text needs several lines at 200 points";
    EXPECT_EQ(title->frame(), (Rect(0, 0, 200, oneLine)));
    EXPECT_EQ(body->frame(), (Rect(0, oneLine + 8, 200, wrapped)));
    // Two heights and two gaps of 8 lie above the footer, so a wrong height for the wrapped body
    // would show up here as well.
    EXPECT_EQ(footer->frame(), (Rect(0, oneLine + 8 + wrapped + 8, 200, oneLine)));
    EXPECT_EQ(stack->frame().height(), footer->frame().maxY());

    // A narrower column: more lines, and the stack grows with them.
    const double before = stack->frame().height();
    // Only the page changes. The pins still hold, so the stack's new width is 300 - 20 - 155 =
    // 125.
    page->setFrame({0, 0, 300, 812});
    kit.driver().settle();
    EXPECT_EQ(stack->frame().width(), 125);
    EXPECT_EQ(body->frame().height(), body->intrinsicContentSizeForWidth(125).height);
    EXPECT_GT(stack->frame().height(), before);
}

TEST(StackViewMeasureTest, InARowAWrappingLabelIsAsTallAsItsLinesAtTheWidthLeftToIt) {
    KitHarness kit;
    auto stack = std::make_shared<StackView>();
    // No axis is set, and the frames expected below show that the default is a row.
    stack->setSpacing(8);
    // Leading alignment lets the icon keep its height of 30 although the text makes the row
    // taller.
    stack->setAlignment(StackAlignment::Leading);
    auto icon = std::make_shared<View>(Rect(0, 0, 30, 30));
    auto text = stackLabel(kLongText, 0);
    stack->addArrangedSubview(icon);
    stack->addArrangedSubview(text);
    const double height = stack->intrinsicContentSizeForWidth(200).height;
    // The text gets what the icon and the gap leave: 200 - 30 - 8 = 162. The row is as tall as its
    // tallest view, here the text.
    EXPECT_EQ(height, text->intrinsicContentSizeForWidth(162).height);
    stack->setFrame({0, 0, 200, height});
    kit.root()->view()->addSubview(stack);
    stack->layoutIfNeeded();
    EXPECT_EQ(icon->frame(), (Rect(0, 0, 30, 30)));
    EXPECT_EQ(text->frame(), (Rect(38, 0, 162, height)));
}

TEST(StackViewMeasureTest, TheViewThatHugsLeastTakesTheRoomLeftAndTheOneThatResistsLeastGivesItUp) {
    KitHarness kit;
    for (bool roomLeft : {true, false}) {
        SCOPED_TRACE(roomLeft ? "room left over" : "room missing");
        auto stack = std::make_shared<StackView>();
        auto name = stackLabel(roomLeft ? "Name" : "A name longer than the row has room for");
        auto count = stackLabel(roomLeft ? "12" : "1 234 songs");
        stack->addArrangedSubview(name);
        stack->addArrangedSubview(count);
        // Each pass changes one priority of the name and leaves the count at its defaults, so the
        // name is the one that stretches or shrinks.
        if (roomLeft) name->setContentHuggingPriority(200, LayoutAxis::Horizontal);
        else name->setContentCompressionResistancePriority(700, LayoutAxis::Horizontal);
        stack->setFrame({0, 0, 250, 30});
        kit.root()->view()->addSubview(stack);
        stack->layoutIfNeeded();
        // The count keeps its size at the trailing edge; the name takes the change.
        EXPECT_EQ(count->frame().width(), count->intrinsicContentSize().width);
        EXPECT_EQ(count->frame().maxX(), 250);
        EXPECT_EQ(name->frame().width(), 250 - count->frame().width());
        // Both passes share one harness, so the root view is emptied before the next stack goes
        // in.
        stack->removeFromSuperview();
    }
}
