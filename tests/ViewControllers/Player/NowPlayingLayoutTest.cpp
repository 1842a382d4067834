// The now-playing screen's layout rules as a function of the size and the device.
#include <gtest/gtest.h>

#include "ViewControllers/Player/NowPlayingLayout.h"

namespace tonaric::nowplaying {
namespace {

// A phone of that screen held upright (1) or sideways (3, 4), its view filling the screen.
LayoutInputs phone(double w, double h, StatusBarOrientation o, double notchInset = 44) {
    LayoutInputs in;
    const bool sideways = o == StatusBarOrientation::LandscapeLeft || o == StatusBarOrientation::LandscapeRight;
    in.width = sideways ? h : w;
    in.height = sideways ? w : h;
    in.screenWidth = in.width;
    in.screenHeight = in.height;
    in.notchDevice = h >= 2 * w;
    in.orientation = o;
    if (in.notchDevice && sideways) in.safeAreaLeft = in.safeAreaRight = notchInset;
    return in;
}

TEST(NowPlayingLayout, PhonesUprightAndSideways) {
    using O = StatusBarOrientation;
    struct Case {
        double w, h;
        O orientation;
        double buttonSize, buttonWidth, rowHeight;
        bool nextUpShown, tallNextUpShown;
        std::optional<double> cover, bottom, leading, trailing;
    } cases[] = {
        // a classic phone: 44-point buttons; sideways the one-line next-up label and 32 points
        {375, 667, O::Portrait, 44, 42, 66, false, false, {}, {}, {}, {}},
        {375, 667, O::LandscapeLeft, 32, 42, 66, true, false, {}, {}, {}, {}},
        {375, 667, O::LandscapeRight, 32, 42, 66, true, false, {}, {}, {}, {}},
        // a 568-point phone: 32/36 always, and the cover 18 from top and bottom sideways
        {320, 568, O::Portrait, 32, 36, 66, false, false, {}, {}, {}, {}},
        {320, 568, O::LandscapeLeft, 32, 36, 66, true, false, 18, {}, {}, {}},
        {320, 568, O::LandscapeRight, 32, 36, 66, true, false, 18, {}, {}, {}},
        // a tall notched phone: the tall next-up label and a 74-point row upright; the content
        // reaches the edge on the notch's side sideways
        {390, 844, O::Portrait, 44, 42, 74, false, true, {}, -16, 0, 0},
        {390, 844, O::LandscapeLeft, 32, 42, 66, true, false, {}, 0, 0, 44},
        {390, 844, O::LandscapeRight, 32, 42, 66, true, false, {}, 0, -44, 0},
    };
    for (const auto& c : cases) {
        const auto l = layoutFor(phone(c.w, c.h, c.orientation));
        const std::string what = std::to_string(static_cast<int>(c.w)) + "x" + std::to_string(static_cast<int>(c.h)) +
                                 " in " + std::to_string(static_cast<int>(c.orientation));
        EXPECT_EQ(l.controlButtonSize, c.buttonSize) << what;
        EXPECT_EQ(l.controlButtonWidth, c.buttonWidth) << what;
        EXPECT_EQ(l.playerControlsRowHeight, c.rowHeight) << what;
        EXPECT_EQ(!l.whatsNextHidden, c.nextUpShown) << what;
        EXPECT_EQ(l.whatsNextAlpha, c.nextUpShown || c.tallNextUpShown ? 1 : 0) << what;
        EXPECT_EQ(!l.whatsNextTallHidden, c.tallNextUpShown) << what;
        EXPECT_EQ(l.coverImageLandscapeTop, c.cover) << what;
        EXPECT_EQ(l.coverImageLandscapeBottom, c.cover) << what;
        EXPECT_EQ(l.playerContentStackBottom, c.bottom) << what;
        EXPECT_EQ(l.playerContentStackLeading, c.leading) << what;
        EXPECT_EQ(l.playerContentStackTrailing, c.trailing) << what;
        EXPECT_FALSE(l.playerContentStackWidth) << what << ": a phone's width is the storyboard's";
        EXPECT_TRUE(l.playerTopSpacingHidden) << what;
    }
}

TEST(NowPlayingLayout, APadNarrowsItsContentInAWideView) {
    LayoutInputs pad;
    pad.pad = true;
    pad.screenWidth = 1024;
    pad.screenHeight = 1366;
    pad.width = 1024;
    pad.height = 1366;
    auto l = layoutFor(pad);
    ASSERT_TRUE(l.playerContentStackWidth);
    EXPECT_DOUBLE_EQ(*l.playerContentStackWidth, -0.23 * 1366) << "full screen upright: -0.23 x the long side";
    EXPECT_EQ(l.controlButtonSize, 44);
    EXPECT_FALSE(l.playerTopSpacingHidden) << "a pad keeps its top spacing";

    // Sideways in a tab bar: 56 more off on a layout pass, not in the rotation's animation.
    pad.width = 1366;
    pad.height = 1024;
    pad.insideTabBar = true;
    l = layoutFor(pad);
    EXPECT_DOUBLE_EQ(*l.playerContentStackWidth, 1024 - 1366 - 0.23 * 1366 - 56);
    pad.layoutPass = false;
    EXPECT_DOUBLE_EQ(*layoutFor(pad).playerContentStackWidth, 1024 - 1366 - 0.23 * 1366);

    // A narrow view (split screen) keeps the full width.
    pad.width = 900;
    pad.height = 1024;
    EXPECT_EQ(layoutFor(pad).playerContentStackWidth, 0.0);
}

}  // namespace
}  // namespace tonaric::nowplaying
