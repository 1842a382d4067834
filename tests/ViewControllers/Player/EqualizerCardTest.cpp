// The equalizer card over the real equalizer manager.
#include <gtest/gtest.h>

#include "AudioEqualizer/EqualizerManager.h"
#include "Themes/TNThemeManager.h"
#include "Themes/ThemedLabel.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "ViewControllers/Player/Sheets/EqualizerSelectorTableViewCell.h"
#include "ViewControllers/Player/Sheets/EqualizerSelectorViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;

// Opens the equalizer card as a form sheet, the way a segue would, and works it through simulated
// taps. The card and the tests share one equalizer manager, so a tap on the card is checked in the
// manager, and the manager's sort orders are checked in the card's list. The chosen sorting is
// remembered outside any single card, which is why the fixture resets it around each test.
class EqualizerCard : public ::testing::Test {
protected:
    void SetUp() override {
        TNThemeManager::setShared(themes);
        themes->activateTheme(themes->defaultDayTheme());
        EqualizerSelectorViewController::setRememberedSortingIndex(0);
    }
    void TearDown() override {
        // The card is taken down and the pending work finished while the theme manager is still
        // installed, since the card's views are themed.
        if (kit.root()->presentedViewController()) kit.root()->dismiss(false);
        kit.driver().settle();
        TNThemeManager::setShared(nullptr);
        EqualizerSelectorViewController::setRememberedSortingIndex(0);
    }
    std::shared_ptr<EqualizerSelectorViewController> open() {
        // A test may open a second card; the first has to go before the root can present another.
        if (kit.root()->presentedViewController()) kit.root()->dismiss(false);
        kit.driver().settle();
        auto card = std::make_shared<EqualizerSelectorViewController>();
        ui::StoryboardSegue segue("selectEqualizerSegue", ui::SegueKind::FormSheet, kit.root(), card);
        // The sheet is attached before the configuring call, which receives the whole segue. The
        // same sheet is then presented and kept, so that a test can read its frame.
        segue.setFormSheet(std::make_shared<ui::FormSheetController>(card));
        EXPECT_FALSE(configureEqualizerSelectorForAudioEntity(*kit.root(), nullptr, manager, nullptr, segue, nullptr));
        EXPECT_FALSE(kit.root()->present(segue.formSheet(), false));
        kit.driver().settle();
        sheet = segue.formSheet();
        return card;
    }
    // Searches the cells the table hands out and returns null when the row has none, so callers
    // must check the result. rowIndex() looks through the card's full list instead and gives -1
    // when the name is missing.
    std::shared_ptr<EqualizerSelectorTableViewCell> row(EqualizerSelectorViewController& card, const std::string& name) {
        auto table = card.tableView();
        for (int r = 0; r < table->numberOfRows(0); ++r) {
            auto cell = std::static_pointer_cast<EqualizerSelectorTableViewCell>(table->cellForRow({0, r}));
            if (cell && cell->equalizer()->name() == name) return cell;
        }
        return nullptr;
    }
    int rowIndex(EqualizerSelectorViewController& card, const std::string& name) {
        const auto& list = card.equalizers();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i]->name() == name) return static_cast<int>(i);
        return -1;
    }
    std::vector<std::string> names(const std::vector<Equalizer::Ptr>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e->name());
        return out;
    }

    std::shared_ptr<TNThemeManager> themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    std::shared_ptr<EqualizerManager> manager = std::make_shared<EqualizerManager>(platform::UserDefaults::inMemory());
    // The fixed screen of 375 by 667 points is what the expected card frame is worked out from.
    ui::KitHarness kit{nullptr, *ui::parseScreen("375x667@2").value};
    std::shared_ptr<ui::FormSheetController> sheet;
};

TEST_F(EqualizerCard, OpensInTheRecentlyUsedOrderAtTheHeightOfTheRowsThatFit) {
    // Two selections leave a use history behind, so the recently used order has something to sort
    // by.
    manager->setSelectedEqualizer(manager->equalizersByName().back());
    manager->setSelectedEqualizer(manager->equalizersByName().front());
    auto card = open();
    EXPECT_EQ(names(card->equalizers()), names(manager->equalizersByLastUseDate()));
    // The expected height assumes ten visible rows, so a shorter preset list would make the frame
    // check below meaningless.
    ASSERT_GE(card->equalizers().size(), 10u);
    // Ten rows take 440 of the 528 points and leave 88 above them. The card is centred: (375 -
    // 288) / 2 = 43.5 across and (667 - 528) / 2 = 69.5 down.
    EXPECT_EQ(sheet->cardFrame(), (ui::Rect{43.5, (667 - 528) / 2.0, 288, 528})) << "ten rows of 44 under the header";
    EXPECT_EQ(card->titleLabel()->text(), "Equalizer");
    ASSERT_TRUE(card->sortingControl());
    EXPECT_EQ(card->sortingControl()->selectedSegmentIndex(), 0);
}

TEST_F(EqualizerCard, PickingAPresetSwitchesOnAndDrawsItsCurveInTheTint) {
    // Starts switched off, so that the enabled state seen after the tap can only come from picking
    // the preset.
    manager->setEqualizerEnabled(false);
    auto card = open();
    EXPECT_FALSE(card->enableEqualizerSwitch()->isOn());
    EXPECT_EQ(card->titleLabel()->accessibilityLabel(), "Select Equalizer: Equaliser is Inactive");
    // The position in the card's list serves directly as the row number in the table's section 0.
    const int rock = rowIndex(*card, "Rock");
    ASSERT_GE(rock, 0);
    ASSERT_TRUE(kit.driver().tapRow(*card->tableView(), {0, rock}));
    EXPECT_TRUE(manager->equalizerEnabled());
    EXPECT_EQ(manager->activeEqualizer()->name(), "Rock");
    EXPECT_TRUE(card->enableEqualizerSwitch()->isOn());
    EXPECT_EQ(card->titleLabel()->accessibilityLabel(), "Select Equalizer: Active Equaliser is Rock");
    EXPECT_TRUE(kit.root()->presentedViewController()) << "the card stays open";

    auto theme = themes->activeTheme();
    auto rockCell = row(*card, "Rock");
    ASSERT_TRUE(rockCell) << "the Rock row is on screen";
    // The same cell is read again after the switch is tapped, so it must be redrawn in place.
    // rockCell keeps it alive behind this reference.
    auto& rockRow = *rockCell;
    const auto size = rockRow.equalizerImageView()->bounds().size;
    // Draws the preset's own curve at the size of the row's image view, with only the line colour
    // left open. Comparing pixels therefore tells tint from title colour.
    auto expected = [&](const ui::Color& line) {
        return rockRow.equalizer()->imageWithSize(size, line, theme->disabledTitleColor(), true)->bitmap().pixels();
    };
    EXPECT_EQ(rockRow.equalizerImageView()->image()->bitmap().pixels(), expected(theme->tintColor()));
    EXPECT_EQ(rockRow.equalizerNameLabel()->font(), themed::emphasizedTitleFont());

    // Off: the name stays emphasised, every curve turns to the title colour.
    ASSERT_TRUE(kit.driver().tap(card->enableEqualizerSwitch()));
    EXPECT_FALSE(manager->equalizerEnabled());
    EXPECT_EQ(rockRow.equalizerImageView()->image()->bitmap().pixels(), expected(theme->titleColor()));
    EXPECT_EQ(rockRow.equalizerNameLabel()->font(), themed::emphasizedTitleFont());
    EXPECT_EQ(card->titleLabel()->accessibilityLabel(), "Select Equalizer: Equaliser is Inactive");
}

TEST_F(EqualizerCard, TheChosenOrderHoldsForTheNextCard) {
    manager->setSelectedEqualizer(manager->equalizersByName().back());
    // If both orders happened to be equal, the checks below could not tell which one the card
    // uses.
    ASSERT_NE(names(manager->equalizersByLastUseDate()), names(manager->equalizersByName()));
    auto card = open();
    EXPECT_EQ(names(card->equalizers()), names(manager->equalizersByLastUseDate()));
    // Segment 1 sorts by name, segment 0 by last use.
    ASSERT_TRUE(kit.driver().pickSegment(*card->sortingControl(), 1));
    EXPECT_EQ(names(card->equalizers()), names(manager->equalizersByName()));
    EXPECT_EQ(card->tableView()->numberOfRows(0), static_cast<int>(manager->equalizersByName().size()));
    // open() dismisses the first card and builds a new controller, so the selected segment must
    // come from the remembered index and not from the old card.
    auto again = open();
    EXPECT_EQ(again->sortingControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(names(again->equalizers()), names(manager->equalizersByName()));
}

}  // namespace
}  // namespace tonaric
