/*
 * Pins the colours and fixed properties of the three built-in themes. A table holds one row per
 * colour slot with the value expected in the day, dark and pure black theme, and its length is
 * compared with kThemeColorCount first, so that a new slot needs a row before the test passes. A
 * second test compares two fresh dark themes by value, then edits the tint of one to show that
 * slots which began with the same colour keep it.
 */
#include <gtest/gtest.h>

#include "Themes/BuiltInThemes.h"

using namespace tonaric;

namespace {

// Puts one level from 0 to 255 in all three channels: themeTestGrey(38) is rgb(38, 38, 38). Rows
// written with Color::white take a fraction from 0 to 1 instead.
Color themeTestGrey(int n) { return Color::rgb255(n, n, n); }

// The three colours are matched by position with TNDefaultTheme, TNDarkTheme and TNPureBlackTheme.
// They share one type, so swapped columns still compile and show up only as failed comparisons.
struct SlotRow {
    ThemeColor slot;
    Color day, dark, black;
};

}  // namespace

TEST(BuiltInThemesTest, EverySlotOfTheThreeThemesHoldsItsColour) {
    // Blue, orange and light blue are the tints of the three themes. They come back in the cached
    // item, index text and widget rows, so a changed tint default touches four rows.
    const Color blue = Color::rgb255(74, 78, 226), ink = Color::rgb255(19, 22, 32);
    const Color lightBlue = Color::rgb255(88, 194, 255), orange = Color::orangeColor();
    const Color light = Color::lightGrayColor(), dark = Color::darkGrayColor();
    const SlotRow rows[] = {
        {ThemeColor::tintColor, blue, orange, lightBlue},
        {ThemeColor::cellBackgroundColor, Color::whiteColor(), themeTestGrey(38), themeTestGrey(0)},
        {ThemeColor::cellBackgroundColorForPlayingItems, Color::white(0.95), themeTestGrey(68), themeTestGrey(0)},
        {ThemeColor::cellBackgroundColorForCachedItems, blue, orange, lightBlue},
        {ThemeColor::cellBackgroundColorForHightlight, Color::white(0.85), themeTestGrey(102), themeTestGrey(117)},
        {ThemeColor::cellIconTintColor, ink, themeTestGrey(211), themeTestGrey(240)},
        {ThemeColor::titleColor, ink, themeTestGrey(211), themeTestGrey(240)},
        {ThemeColor::disabledTitleColor, light, themeTestGrey(134), Color::rgb255(176, 171, 160)},
        {ThemeColor::detailColor, light, themeTestGrey(134), themeTestGrey(96)},
        {ThemeColor::emphasizedTitleColor, ink, themeTestGrey(211), themeTestGrey(240)},
        {ThemeColor::emphasizedDetailColor, ink, themeTestGrey(211), themeTestGrey(240)},
        {ThemeColor::emphasizedTrackNumberColor, ink, dark, themeTestGrey(85)},
        {ThemeColor::trackNumberColor, light, dark, themeTestGrey(85)},
        {ThemeColor::tableviewBackgroundColor, themeTestGrey(230), themeTestGrey(68), themeTestGrey(0)},
        {ThemeColor::tableViewSeparatorColor, Color::rgb255(200, 200, 204), Color::rgb255(184, 184, 188),
         Color::white(0.2)},
        {ThemeColor::tableViewDecorationViewBackgroundColor, themeTestGrey(247), themeTestGrey(85), themeTestGrey(51)},
        {ThemeColor::tableViewSectionHeaderFooterTextColor, ink, themeTestGrey(38), themeTestGrey(96)},
        {ThemeColor::tableViewIndexTextColor, blue, orange, lightBlue},
        {ThemeColor::tabBarNonSelectedImageTintColor, light, themeTestGrey(134), themeTestGrey(73)},
        {ThemeColor::nowPlayingTintColor, ink, Color::white(0.8), Color::white(0.8)},
        {ThemeColor::nowPlayingSecondaryTintColor, ink, themeTestGrey(150), themeTestGrey(150)},
        {ThemeColor::nowPlayingProgressUpcomingColor, themeTestGrey(134), themeTestGrey(150), themeTestGrey(150)},
        {ThemeColor::nowPlayingBackgroundColorForToggleButtons, Color::white(0.7, 0.3), Color::white(0.5, 0.3),
         Color::white(0.3, 0.5)},
        {ThemeColor::contextMenuCellBackgroundColor, Color::whiteColor(), themeTestGrey(68), themeTestGrey(24)},
        {ThemeColor::contextMenuCellBackgroundColorForHightlight, Color::white(0.85), themeTestGrey(102),
         themeTestGrey(24)},
        {ThemeColor::contextMenuCellIconTintColor, ink, themeTestGrey(211), themeTestGrey(240)},
        {ThemeColor::contextMenuTableviewBackgroundColor, themeTestGrey(230), themeTestGrey(68), themeTestGrey(24)},
        {ThemeColor::contextMenuTableViewSeparatorColor, Color::rgb255(200, 200, 204), Color::rgb255(184, 184, 188),
         Color::white(0.2)},
        {ThemeColor::contextMenuHeaderBackgroundColor, Color::white(0.95), themeTestGrey(102), themeTestGrey(24)},
        {ThemeColor::contextMenuHeaderTextColor, ink, themeTestGrey(211), themeTestGrey(240)},
        {ThemeColor::widgetTintColor, blue, orange, lightBlue},
    };
    // Keep each slot in exactly one row: only the length is compared here, so a repeated row would
    // take the place of a missing one.
    ASSERT_EQ(std::size(rows), static_cast<std::size_t>(kThemeColorCount)) << "a slot is missing from the table";

    TNDefaultTheme day;
    TNDarkTheme night;
    TNPureBlackTheme black;
    for (const auto& row : rows) {
        // Every row fails on the same three lines, so the slot's name in the trace is what tells
        // which colour is wrong.
        SCOPED_TRACE(std::string(TNTheme::colorName(row.slot)));
        EXPECT_EQ(day.color(row.slot), row.day);
        EXPECT_EQ(night.color(row.slot), row.dark);
        EXPECT_EQ(black.color(row.slot), row.black);
    }

    EXPECT_EQ(day.name(), "Default theme");
    EXPECT_EQ(night.name(), "Default night theme");
    EXPECT_EQ(black.name(), "Pure black theme");
    EXPECT_FALSE(day.isDarkTheme());
    EXPECT_TRUE(night.isDarkTheme());
    EXPECT_TRUE(black.isDarkTheme());
    EXPECT_EQ(day.themeUuid(), kDefaultThemeUuid);
    EXPECT_EQ(night.themeUuid(), kDarkThemeUuid);
    EXPECT_EQ(black.themeUuid(), kPureBlackThemeUuid);
    EXPECT_EQ(day.activityIndicatorStyle(), 2);
    EXPECT_EQ(black.activityIndicatorStyle(), 1);
    EXPECT_EQ(day.blurEffectStyle(), 0);
    EXPECT_EQ(night.blurEffectStyle(), 2);
}

TEST(BuiltInThemesTest, FreshInstancesAreEqualAndSlotsCopiedAtCreationDoNotFollowLaterEdits) {
    TNDarkTheme a, b;
    EXPECT_TRUE(a.hasSameValues(b));
    // Only a is edited; b stays as the untouched reference, which makes the comparison turn from
    // equal to different.
    a.setTintColor(Color::rgb255(10, 200, 30));
    EXPECT_FALSE(a.hasSameValues(b));
    // These three slots start with the same orange as the dark theme's tint. They hold their own
    // copies, so they stay orange after the tint has become rgb(10, 200, 30).
    EXPECT_EQ(a.widgetTintColor(), Color::orangeColor());
    EXPECT_EQ(a.tableViewIndexTextColor(), Color::orangeColor());
    EXPECT_EQ(a.cellBackgroundColorForCachedItems(), Color::orangeColor());
}
