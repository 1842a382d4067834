/*
 * Checks where views end up, by converting points between nested views, by solving constraints and
 * by autoresizing masks. The constraint tests hang their views under the root view of a
 * KitHarness, activate the constraints and let the driver settle before they read a frame; after a
 * change to a constant or to a frame they settle again. The geometry and autoresizing tests read
 * their results straight after the change, without settling. Expected frames are in the
 * coordinates of the superview, so they can be worked out by hand from the numbers in each test.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/graphics/KitLog.h"
#include "platform/ui/AutoLayout.h"
#include "platform/ui/Button.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"

using namespace platform::ui;

TEST(ViewGeometryTest, PointsConvertThroughScrolledBoundsAndNestedFrames) {
    KitHarness kit;
    auto outer = std::make_shared<View>(Rect(10, 20, 300, 400));
    auto inner = std::make_shared<View>(Rect(5, 50, 100, 100));
    kit.root()->view()->addSubview(outer);
    outer->addSubview(inner);
    // A null view stands for the window. The origins of the nested frames add up: 10 + 5 across
    // and 20 + 50 down.
    EXPECT_EQ(inner->convertPoint({0, 0}, nullptr), (Point{15, 70}));
    // Scrolling the outer view by 30 points moves its content up.
    outer->setBoundsOrigin({0, 30});
    // The bounds origin of the outer view is taken off on the way up: 20 + 50 - 30 = 40.
    EXPECT_EQ(inner->convertPoint({0, 0}, nullptr), (Point{15, 40}));
    EXPECT_EQ(inner->frameInWindow(), (Rect(15, 40, 100, 100)));
    // The way down adds the scroll again: 15 - 10 = 5 and 40 - 20 + 30 = 50, which is where the
    // inner view's frame starts in the outer view.
    EXPECT_EQ(outer->convertPointFrom({15, 40}, nullptr), (Point{5, 50}));
    // The scroll plays no part here, because the inner frame and the given point are both in the
    // outer view's own coordinates.
    EXPECT_EQ(inner->convertPointFrom({0, 0}, outer.get()), (Point{-5, -50}));
    // A quarter turn keeps the centre and swaps the frame's sides.
    auto turned = std::make_shared<View>(Rect(0, 0, 200, 40));
    outer->addSubview(turned);
    turned->setTransform(AffineTransform::rotation(-M_PI / 2));
    Rect f = turned->frame();
    // Compared with a tolerance, since the sine and cosine of a rounded quarter turn are not
    // exactly 1 and 0.
    EXPECT_NEAR(f.width(), 40, 1e-9);
    EXPECT_NEAR(f.height(), 200, 1e-9);
    EXPECT_NEAR(f.midX(), 100, 1e-9);
}

TEST(LayoutConstraintTest, AButtonPinnedInsideTheTopRightCornerStaysThereOnResize) {
    KitHarness kit;
    auto box = std::make_shared<View>(Rect(0, 0, 300, 200));
    kit.root()->view()->addSubview(box);
    auto button = Button::make(ButtonType::Close);
    box->addSubview(button);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({button->widthAnchor().constraintEqualToConstant(32),
                                button->heightAnchor().constraintEqualToConstant(32),
                                button->rightAnchor().constraintEqualTo(box->rightAnchor(), -8),
                                button->topAnchor().constraintEqualTo(box->topAnchor(), 8)});
    kit.driver().settle();
    // The right edge lies 8 points inside the box: 300 - 8 - 32 = 260. With the box 500 wide the
    // same sum gives 460.
    EXPECT_EQ(button->frame(), (Rect(260, 8, 32, 32)));
    box->setFrame({0, 0, 500, 320});
    kit.driver().settle();
    EXPECT_EQ(button->frame(), (Rect(460, 8, 32, 32)));
}

TEST(LayoutConstraintTest, ABottomAnchoredCentredContainerStretchesWhenPulled) {
    // A 375 x 375 header whose clipping container is centred, tied to its bottom and sized by
    // two constants: pulling the list down 40 points grows it to 455 x 415.
    KitHarness kit;
    auto header = std::make_shared<View>(Rect(0, 0, 375, 375));
    kit.root()->view()->addSubview(header);
    auto container = std::make_shared<View>();
    container->setClipsToBounds(true);
    header->addSubview(container);
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto width = container->widthAnchor().constraintEqualToConstant(375);
    auto height = container->heightAnchor().constraintEqualToConstant(375);
    LayoutConstraint::activate({width, height, container->centerXAnchor().constraintEqualTo(header->centerXAnchor()),
                                container->bottomAnchor().constraintEqualTo(header->bottomAnchor())});
    kit.driver().settle();
    EXPECT_EQ(container->frame(), (Rect(0, 0, 375, 375)));
    // Pulling down gives a negative offset, so subtracting it makes the container grow: 375 + 80 =
    // 455 wide and 375 + 40 = 415 high.
    double overscroll = -40;
    width->setConstant(375 - 2 * overscroll);
    height->setConstant(375 - overscroll);
    kit.driver().settle();
    // The centre stays at 187.5, so x is (375 - 455) / 2 = -40. The bottom stays at 375, so y is
    // 375 - 415 = -40 and all the extra height goes upwards.
    EXPECT_EQ(container->frame(), (Rect(-40, -40, 455, 415)));
}

TEST(LayoutConstraintTest, SiblingsAreSolvedInDependencyOrderAndAGapFailsTheTestAndIsLoggedOnce) {
    KitHarness kit;
    auto parent = std::make_shared<View>(Rect(0, 0, 300, 300));
    kit.root()->view()->addSubview(parent);
    auto below = std::make_shared<View>(Rect(0, 0, 10, 10));
    auto top = std::make_shared<View>(Rect(0, 0, 10, 10));
    parent->addSubview(below);  // refers to `top`, which comes later in the subview list
    parent->addSubview(top);
    // The insets run top, left, bottom, right. The bottom edge is not among the flags, so its 0
    // goes unused and the height comes from the next call.
    AutoLayout::pinEdges(top, parent, {10, 20, 0, 20}, kEdgeTop | kEdgeLeft | kEdgeRight);
    AutoLayout::setHeight(top, 50);
    auto under = below->topAnchor().constraintEqualTo(top->bottomAnchor(), 4);
    under->setIdentifier("under");
    // With `top` at (20, 10, 260, 50) this gives y = 10 + 50 + 4 = 64, x = 20 and a width of 260 *
    // 0.5 = 130. Solving `below` first would use the old frame of `top`.
    LayoutConstraint::activate({under, below->leftAnchor().constraintEqualTo(top->leftAnchor()),
                                below->widthAnchor().constraintEqualTo(top->widthAnchor(), 0.5, 0)});
    below->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The log is not tied to this harness, so it is emptied before the first layout; the count of
    // one below would otherwise include earlier messages.
    platform::clearRecentKitLogMessages();
    // No height constraint and no intrinsic size: an ambiguous layout, which fails the test.
    EXPECT_NONFATAL_FAILURE(kit.driver().settle(), "View v");
    EXPECT_EQ(top->frame(), (Rect(20, 10, 260, 50)));
    // `below` keeps its height there; the fault is logged (for the running program) once.
    EXPECT_EQ(below->frame(), (Rect(20, 64, 130, 10)));
    // A second layout meets the same gap. It must not report it again, or the settle below would
    // fail this test.
    parent->setNeedsLayout();
    kit.driver().settle();
    auto log = platform::recentKitLogMessages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("[E] layout: View ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("is not fully placed by its constraints (vertically)"), std::string::npos);
    EXPECT_EQ(kit.faults().size(), 1u);

    // The multiplier changes through a replacement that keeps identifier and priority.
    under->setPriority(900);
    // The priority was changed just before, so that the replacement is seen to copy 900 and not a
    // default.
    auto replaced = under->replacedWithMultiplier(2);
    EXPECT_FALSE(under->isActive());
    EXPECT_TRUE(replaced->isActive());
    EXPECT_EQ(replaced->identifier(), "under");
    EXPECT_EQ(replaced->priority(), 900);
    EXPECT_EQ(replaced->multiplier(), 2);
    kit.driver().settle();
    // The bottom of `top` is at 10 + 50 = 60, and the constant 4 is carried over too.
    EXPECT_EQ(below->frame().y(), 2 * 60 + 4);
}

TEST(LayoutConstraintTest, AConstraintFromTheSuperviewToASubviewPlacesTheSubviewAndAWrappedLabelTakesItsHeight) {
    KitHarness kit;
    // "box.right = label.right + 30" written with the box first: the label moves, not the box.
    auto box = std::make_shared<View>(Rect(0, 500, 300, 200));
    kit.root()->view()->addSubview(box);
    auto label = std::make_shared<Label>();
    label->setText("A message long enough that it needs a few lines at this width, centred in its box.");
    label->setNumberOfLines(0);
    box->addSubview(label);
    // For the label this means a left edge at 30 and a right edge at 300 - 30 = 270, hence a width
    // of 240. The height is left to the text, and the inequality holds while the label is at most
    // 160 high.
    LayoutConstraint::activate({
        LayoutConstraint::make(label, LayoutAttribute::CenterY, LayoutRelation::Equal, box, LayoutAttribute::CenterY, 1, 0),
        LayoutConstraint::make(label, LayoutAttribute::Left, LayoutRelation::Equal, box, LayoutAttribute::Left, 1, 30),
        LayoutConstraint::make(box, LayoutAttribute::Right, LayoutRelation::Equal, label, LayoutAttribute::Right, 1, 30),
        // An inequality turned around keeps its sense: box.height >= label.height + 40.
        LayoutConstraint::make(box, LayoutAttribute::Height, LayoutRelation::GreaterThanOrEqual, label,
                               LayoutAttribute::Height, 1, 40),
    });
    kit.driver().settle();
    EXPECT_EQ(box->frame(), Rect(0, 500, 300, 200)) << "the superview keeps its frame";
    const Rect f = label->frame();
    EXPECT_EQ(f.x(), 30);
    EXPECT_EQ(f.width(), 240);
    // The height has to be measured at the solved width; the call with {0, 0} gives the unwrapped
    // height to compare it with.
    const double wrapped = label->sizeThatFits({240, 0}).height;
    EXPECT_GT(wrapped, label->sizeThatFits({0, 0}).height) << "the text wraps at 240 points";
    EXPECT_EQ(f.height(), wrapped);
    EXPECT_DOUBLE_EQ(f.midY(), 100);
}

TEST(AutoresizingTest, FlexibleMarginsAndSizesShareTheGrowth) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto a = std::make_shared<View>(Rect(10, 10, 80, 20));
    a->setAutoresizingMask(kFlexibleWidth);
    auto b = std::make_shared<View>(Rect(10, 60, 20, 20));
    b->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleTopMargin);
    parent->addSubview(a);
    parent->addSubview(b);
    // The masks are applied as the parent's size changes, so both views have to be in place before
    // this. The parent grows by 100 across and 50 down.
    parent->setFrame({0, 0, 200, 150});
    // Only the width is flexible, so it takes the whole 100, and the 50 points down are left below
    // the view.
    EXPECT_EQ(a->frame(), (Rect(10, 10, 180, 20)));
    // The left and top margins take the growth, 10 + 100 and 60 + 50, while the right margin stays
    // 70 and the bottom one 20.
    EXPECT_EQ(b->frame(), (Rect(110, 110, 20, 20)));
}
