// Tiles of header collages for each cover count, in pixels of the screen's scale.
#include <gtest/gtest.h>

#include <vector>

#include "Themes/Views/KWXImageCollageLayout.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

using platform::graphics::Rect;

// The layouts are given a size in points and no scale, yet return pixels. Their scale comes from
// the harness built with this screen, so the harness must exist before the layout is made.
platform::ui::ScreenConfiguration collageScreen(double scale) {
    auto screen = platform::ui::ScreenConfiguration::phonePortrait();
    screen.scale = scale;
    return screen;
}

TEST(ImageCollageLayout, TheCoverCountPicksOneTileAGridOfFourOrTheTenTilePattern) {
    platform::ui::KitHarness harness(nullptr, collageScreen(1));
    struct Case {
        std::size_t covers;
        std::size_t tiles;
        Rect second;  // the second cover's tile
    };
    // The counts sit on both sides of each step: 3 and 4, then 9 and 10. With a single tile, index
    // 1 is already past the end and gives an empty rect.
    for (const auto& c : std::vector<Case>{{1, 1, Rect()},
                                           {3, 1, Rect()},
                                           {4, 4, Rect(100, 0, 100, 100)},
                                           {9, 4, Rect(100, 0, 100, 100)},
                                           {10, 10, Rect(100, 0, 50, 50)},
                                           {25, 10, Rect(100, 0, 50, 50)}}) {
        auto layout = KWXImageCollageLayout::layoutForItemCount(c.covers, {200, 200});
        EXPECT_EQ(layout.rectsForIndexes().size(), c.tiles) << c.covers << " covers";
        EXPECT_EQ(layout.rectForIndex(1), c.second) << c.covers << " covers";
        EXPECT_EQ(layout.rectForIndex(c.tiles), Rect()) << "no tile past the last, " << c.covers << " covers";
    }
    auto one = KWXImageCollageLayout::layoutForItemCount(3, {200, 200});
    EXPECT_EQ(one.rectForIndex(0), Rect(0, 0, 200, 200));
    auto four = KWXImageCollageLayout::layoutForItemCount(4, {200, 200});
    EXPECT_EQ(four.rectForIndex(3), Rect(100, 100, 100, 100)) << "four covers fill the whole picture";
}

TEST(ImageCollageLayout, TenTilesAtScaleOneAndTwo) {
    {
        platform::ui::KitHarness harness(nullptr, collageScreen(1));
        auto layout = KWXImageCollageLayout::layoutForItemCount(10, {200, 200});
        // Tiles 0 and 5 are the large ones, on the diagonal; eight small tiles fill the other two
        // quarters. Together they cover the picture: 2 * 10000 + 8 * 2500 = 200 * 200.
        const std::vector<Rect> expected{{0, 0, 100, 100},   {100, 0, 50, 50},    {150, 0, 50, 50},  {100, 50, 50, 50},
                                         {150, 50, 50, 50},  {100, 100, 100, 100}, {0, 100, 50, 50}, {50, 100, 50, 50},
                                         {0, 150, 50, 50},   {50, 150, 50, 50}};
        EXPECT_EQ(layout.rectsForIndexes(), expected);
    }
    // The block above has ended its scale 1 harness by now. At scale 2 each number doubles, so
    // tile 5 moves from (100, 100) to (200, 200).
    platform::ui::KitHarness harness(nullptr, collageScreen(2));
    auto layout = KWXImageCollageLayout::layoutForItemCount(10, {200, 200});
    EXPECT_EQ(layout.rectForIndex(5), Rect(200, 200, 200, 200));
    EXPECT_EQ(layout.rectForIndex(9), Rect(100, 300, 100, 100));
}

TEST(ImageCollageLayout, GridsKeepTheirMarginRoundAndBetweenTheTiles) {
    platform::ui::KitHarness harness(nullptr, collageScreen(1));
    KWXImageCollageLayout layout({200, 200});
    // Five margins of 4 leave 180 of the 200 pixels, or 45 per tile. Tile 5 is in the second row
    // and column, at 4 + 45 + 4 = 53; tile 15 starts at 151 and ends at 196, leaving the last
    // margin.
    layout.configureForRows(4, 4, 4);
    ASSERT_EQ(layout.rectsForIndexes().size(), 16u);
    EXPECT_EQ(layout.rectForIndex(0), Rect(4, 4, 45, 45));
    EXPECT_EQ(layout.rectForIndex(5), Rect(53, 53, 45, 45));
    EXPECT_EQ(layout.rectForIndex(15), Rect(151, 151, 45, 45));
    // Configuring again replaces the earlier tiles. This grid has no margin, so each tile is 200 /
    // 4 = 50 wide.
    layout.configureFor16();
    EXPECT_EQ(layout.rectForIndex(5), Rect(50, 50, 50, 50));
}

}  // namespace
}  // namespace tonaric
