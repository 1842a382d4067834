// The menu row: text and icon, the chosen row, disabled rows, the width that fits a text.
#include <gtest/gtest.h>

#include "Themes/TNThemeManager.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
namespace gfx = platform::graphics;

// Checks a single menu row: when its icon changes, how the chosen and disabled states look, and
// how wide a text makes it. Set-up installs a shared theme manager but activates no theme, so the
// test that compares colours activates its own before it makes a cell. The shared text measurer is
// the other process-wide state touched here, and the test that replaces it also puts it back.
class ContextMenuRow : public ::testing::Test {
protected:
    void SetUp() override {
        themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
        TNThemeManager::setShared(themes);
    }
    void TearDown() override { TNThemeManager::setShared(nullptr); }
    std::shared_ptr<TNThemeManager> themes;
    ui::KitHarness kit;
};

// Ten points a character in every font, so that widths can be checked by hand.
class TenPointMeasurer final : public gfx::TextMeasurer {
public:
    // Line heights come from the fixed measurer; only the advance is simplified.
    gfx::LineMetrics lineMetrics(const gfx::Font& font) const override { return fixed_.lineMetrics(font); }
    // Counts UTF-16 units and ignores the font, so a bold text measures the same as a regular one.
    double advance(std::u16string_view text, const gfx::Font&) const override { return 10.0 * text.size(); }
    // Nothing is drawn in the width checks, so empty coverage is enough.
    gfx::TextCoverage rasterize(std::u16string_view, const gfx::Font&, double, double, double) const override { return {}; }
    std::string name() const override { return "ten-points"; }

private:
    gfx::FixedMetricTextMeasurer fixed_;
};

TEST_F(ContextMenuRow, TheImageChangesOnlyWithANewText) {
    auto cell = ThemeAwareCell::create<ContextMenuCell>();
    auto first = gfx::Image::filled(gfx::Color::white(0), {24, 24});
    auto second = gfx::Image::filled(gfx::Color::white(1), {24, 24});
    cell->configureCellWithText("Play Next", first, false);
    EXPECT_EQ(cell->contextMenuLabel()->text(), "Play Next");
    EXPECT_EQ(cell->contextMenuImageview()->image(), first);
    // The text decides whether the row takes the new image, so an icon changed under an unchanged
    // title is not picked up.
    cell->configureCellWithText("Play Next", second, false);
    EXPECT_EQ(cell->contextMenuImageview()->image(), first) << "same text: the old image stays";
    cell->configureCellWithText("Shuffle", second, false);
    EXPECT_EQ(cell->contextMenuImageview()->image(), second);
    // This form takes an asset name in place of an image. The text is new, so the lookup that
    // finds nothing still replaces the previous icon.
    cell->configureCellWithText("Missing", "no-such-asset");
    EXPECT_EQ(cell->contextMenuImageview()->image(), nullptr) << "an unknown asset shows no stale icon";
}

TEST_F(ContextMenuRow, TheChosenRowIsBoldOnTheHighlightAndReturnsToNormal) {
    // Both themes go through the same steps, so a colour fixed in the cell would fail under one of
    // them.
    for (auto theme : {themes->defaultDayTheme(), themes->pureBlackTheme()}) {
        themes->activateTheme(theme);
        auto cell = ThemeAwareCell::create<ContextMenuCell>();
        // The typed null picks the form that takes an image and keeps the call apart from the one
        // that takes an asset name.
        cell->configureCellWithText("All albums", gfx::ImagePtr(), true);
        EXPECT_TRUE(cell->showSelected());
        EXPECT_EQ(cell->contextMenuLabel()->font(), gfx::Font::boldSystemFont(18));
        EXPECT_EQ(cell->backgroundColor(), theme->contextMenuCellBackgroundColorForHightlight());
        EXPECT_EQ(cell->contextMenuLabel()->textColor(), theme->titleColor());
        EXPECT_EQ(cell->contextMenuImageview()->tintColor(), theme->titleColor());
        EXPECT_EQ(cell->tintColor(), theme->tintColor());
        ASSERT_TRUE(cell->selectedBackgroundView());
        EXPECT_EQ(cell->selectedBackgroundView()->backgroundColor(), theme->cellBackgroundColorForHightlight());

        // Same text, and only the mark is taken away: unlike the icon, the selection has to be
        // applied even when the title does not change.
        cell->configureCellWithText("All albums", gfx::ImagePtr(), false);
        EXPECT_FALSE(cell->showSelected());
        EXPECT_EQ(cell->contextMenuLabel()->font(), gfx::Font::systemFont(18));
        EXPECT_EQ(cell->backgroundColor(), theme->contextMenuCellBackgroundColor());
    }
}

TEST_F(ContextMenuRow, ADisabledRowGreysItsTextAndSaysSo) {
    auto cell = ThemeAwareCell::create<ContextMenuCell>();
    cell->configureCellWithText("Recently played albums", gfx::ImagePtr(), false);
    cell->showDisabled(true);
    EXPECT_FALSE(cell->contextMenuLabel()->isEnabled());
    EXPECT_TRUE(cell->contextMenuLabel()->accessibilityTraits() & ui::kTraitNotEnabled);
    // The row's state is also read from the description the label gives of itself, where the
    // disabled state has to be written out as false.
    platform::Dictionary described;
    cell->contextMenuLabel()->describe(described);
    EXPECT_EQ(described["enabled"].getBool(), std::optional<bool>(false)) << "the tree shows the row disabled";
    cell->showDisabled(false);
    EXPECT_TRUE(cell->contextMenuLabel()->isEnabled());
}

TEST_F(ContextMenuRow, TheFittingWidthAddsTheIconColumnAndAMargin) {
    // setShared hands back the measurer it replaces, which is kept so that it can be restored.
    auto previous = gfx::TextMeasurer::setShared(std::make_shared<TenPointMeasurer>());
    EXPECT_EQ(ContextMenuCell::widthForText("0123456789", false), 100);
    // Ten characters at 10 points make 100, and the icon column with the margin adds 68.
    EXPECT_EQ(ContextMenuCell::cellWidthFittingText("0123456789", false), 168);
    // Restored before the bold comparison, because the ten-point measurer gives both fonts the
    // same width. The checks above do not end the test when they fail, so this line is still
    // reached.
    gfx::TextMeasurer::setShared(previous);
    EXPECT_GT(ContextMenuCell::widthForText("Frequently played", true), ContextMenuCell::widthForText("Frequently played", false))
        << "the chosen row is measured bold";
}

}  // namespace
}  // namespace tonaric
