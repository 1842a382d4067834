// The sleep-timer card over the real sleep timer on the kit's virtual clock.
#include <gtest/gtest.h>

#include "Application/SleepTimerController.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/ContextMenu/ContextMenuCell.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "ViewControllers/Player/Sheets/SleepTimerViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/ValueControls.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;

// A player that is Playing from construction on. Only pause() changes its status; the other
// commands do nothing, so even stop() leaves it as it was.
class PlayingPlayer final : public ControlledPlayer {
public:
    PlayingPlayer() { setAudioPlaybackStatus(AudioPlaybackStatus::Playing); }
    void play() override {}
    void pause() override { setAudioPlaybackStatus(AudioPlaybackStatus::Paused); }
    void stop() override {}
    bool togglePlayPause() override { return false; }
    void playNext() override {}
    void playPrevious() override {}
    void seekTo(double) override {}
    void seekRelative(double, bool) override {}
};

// Puts the card in a form sheet over a real timer whose host callbacks lead to the fake player.
// Tests set the timer's state before open(), then read the rows and tap them.
class SleepTimerCard : public ::testing::Test {
protected:
    void SetUp() override {
        TNThemeManager::setShared(themes);
        themes->activateTheme(themes->defaultDayTheme());
        SleepTimerController::Host host;
        // The callbacks capture the fixture and read its player. The timer is declared after the
        // player, so the fixture releases it first.
        host.activePlayer = [this] { return std::static_pointer_cast<ControlledPlayer>(player); };
        // The track position stays at zero, so a countdown here moves with the kit's clock and not
        // with playback.
        host.currentItemPlayedSeconds = [] { return 0.0; };
        host.pause = [this] { player->pause(); };
        timer = SleepTimerController::create(std::move(host));
        kit.driver().settle();
    }
    void TearDown() override {
        // Some tests end with the card still up, others have closed it by a tap, hence the check.
        // The dismissal settles while the theme manager is still shared.
        if (kit.root()->presentedViewController()) kit.root()->dismiss(false);
        kit.driver().settle();
        TNThemeManager::setShared(nullptr);
    }
    // The card as the now-playing screen opens it: a standard sheet through the segue set-up.
    std::shared_ptr<SleepTimerViewController> open() {
        auto card = std::make_shared<SleepTimerViewController>(timer);
        ui::StoryboardSegue segue("showSleepTimerContextMenu", ui::SegueKind::FormSheet, kit.root(), card);
        segue.setFormSheet(std::make_shared<ui::FormSheetController>(card));
        EXPECT_FALSE(configureForSleepTimerSegue(*kit.root(), segue, nullptr));
        EXPECT_FALSE(kit.root()->present(segue.formSheet(), false));
        kit.driver().settle();
        // Kept so that tests can measure the sheet around the card. A second open() replaces it.
        sheet = segue.formSheet();
        return card;
    }
    std::vector<std::string> rowTexts(SleepTimerViewController& card) {
        std::vector<std::string> texts;
        auto table = card.tableView();
        // Reads the texts through the table's cells, as drawn at the moment of the call. The cast
        // is unchecked, so every row must be a ContextMenuCell, the custom one included.
        for (int row = 0; row < table->numberOfRows(0); ++row)
            texts.push_back(std::static_pointer_cast<ContextMenuCell>(table->cellForRow({0, row}))->contextMenuLabel()->text());
        return texts;
    }

    std::shared_ptr<TNThemeManager> themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    // The frame expected of the card depends on this screen size, 375 by 667 points; another size
    // would move it.
    ui::KitHarness kit{nullptr, *ui::parseScreen("375x667@2").value};
    std::shared_ptr<PlayingPlayer> player = std::make_shared<PlayingPlayer>();
    std::shared_ptr<SleepTimerController> timer;
    std::shared_ptr<ui::FormSheetController> sheet;
};

TEST_F(SleepTimerCard, DurationTexts) {
    // Whole hours are spelled out, with a singular for one, while hours with minutes are
    // shortened: 5400 is one hour and 1800 seconds left over, so "1 h, 30 m".
    const std::pair<double, const char*> cases[] = {{300, "5 minutes"},  {900, "15 minutes"}, {3600, "1 hour"},
                                                    {5400, "1 h, 30 m"}, {7200, "2 hours"},   {9000, "2 h, 30 m"},
                                                    {28800, "8 hours"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(SleepTimerViewController::stringForDuration(seconds), text) << seconds;
}

TEST_F(SleepTimerCard, WithoutATimerItOffersDurationsEndOfTrackAndACustomRow) {
    auto card = open();
    // Six rows of 44 and a header of 88 make the height 352. The card is centred: (375 - 288) / 2
    // = 43.5 across and (667 - 352) / 2 = 157.5 down.
    EXPECT_EQ(sheet->cardFrame(), (ui::Rect{43.5, (667 - 352) / 2.0, 288, 352}));
    EXPECT_EQ(rowTexts(*card),
              (std::vector<std::string>{"5 minutes", "15 minutes", "30 minutes", "45 minutes", "End of Track", "1 hour"}));
    EXPECT_EQ(card->titleLabel()->text(), "Sleep Timer");
    EXPECT_EQ(card->remainingTimeLabel()->text(), "--");
    EXPECT_EQ(card->remainingTimeLabel()->attributedText().attributesAt(0).foregroundColor,
              themes->activeTheme()->disabledTitleColor());
    EXPECT_FALSE(card->titleIcon()->isHighlighted());

    auto customRow = card->tableView()->cellForRow({0, 5});
    // The class is checked first because the static_cast below does not check it.
    ASSERT_TRUE(customRow->accessoryView() && customRow->accessoryView()->isKindOfClass(ui::Stepper::kClassName));
    auto& stepper = static_cast<ui::Stepper&>(*customRow->accessoryView());
    EXPECT_EQ(stepper.minimumValue(), 300);
    EXPECT_EQ(stepper.maximumValue(), 28800);
    EXPECT_EQ(stepper.stepValue(), 300);
    // The custom row starts at one hour, so six steps of 300 give 3600 + 1800 = 5400, well inside
    // the stepper's range.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(kit.driver().step(stepper, true));
    EXPECT_EQ(card->customDuration(), 5400);
    EXPECT_EQ(rowTexts(*card)[5], "1 h, 30 m") << "the row follows the stepper at once";

    ASSERT_TRUE(kit.driver().tapRow(*card->tableView(), {0, 5}));
    EXPECT_TRUE(timer->enabled());
    // The timer takes the stepped value, not the hour the row began with.
    EXPECT_EQ(timer->remainingTime(), 5400);
    EXPECT_FALSE(kit.root()->presentedViewController()) << "a choice closes the card";
}

TEST_F(SleepTimerCard, ARunningCountdownOffersMoreTimeEndOfTrackAndCancelAndCountsDown) {
    // The timer must run before the card opens, since its state decides which rows are offered.
    timer->startWithDuration(3600);
    kit.driver().settle();
    auto card = open();
    EXPECT_EQ(rowTexts(*card), (std::vector<std::string>{"+ 5 minutes", "End of Track", "Cancel"}));
    EXPECT_EQ(sheet->contentViewSize.height, 3 * 44 + 88);
    EXPECT_EQ(card->remainingTimeLabel()->text(), "1:00:00");
    EXPECT_TRUE(card->titleIcon()->isHighlighted());
    ASSERT_TRUE(kit.driver().advance(1.0));
    // One second off 3600 leaves 3599, and below an hour the text drops its hours field.
    EXPECT_EQ(card->remainingTimeLabel()->text(), "59:59");
    EXPECT_EQ(card->remainingTimeLabel()->attributedText().attributesAt(0).foregroundColor,
              themes->activeTheme()->tintColor());

    ASSERT_TRUE(kit.driver().tapRow(*card->tableView(), {0, 0}));
    // The row adds to what is left instead of starting afresh: 3599 + 300 = 3899. The tolerance
    // allows for rounding in the clock's arithmetic.
    EXPECT_NEAR(timer->remainingTime(), 3599 + 300, 1e-6);
    // The local pointer keeps the card alive after its sheet has closed, so it can still be asked.
    EXPECT_FALSE(card->isUpdating()) << "the header stops with the card";

    // The tap closed the first card, so cancelling needs a new one; Cancel is its third row.
    auto again = open();
    ASSERT_TRUE(kit.driver().tapRow(*again->tableView(), {0, 2}));
    EXPECT_FALSE(timer->enabled()) << "Cancel";
    EXPECT_FALSE(kit.root()->presentedViewController());
}

TEST_F(SleepTimerCard, AnEndOfTrackTimerOffersTwoRows) {
    timer->startWithEndOfTrackTarget();
    kit.driver().settle();
    auto card = open();
    // This timer has no countdown to extend, so the "+ 5 minutes" row is absent and the height
    // falls to 2 * 44 + 88 = 176.
    EXPECT_EQ(rowTexts(*card), (std::vector<std::string>{"End of Track", "Cancel"}));
    EXPECT_EQ(card->fullContentHeight(), 2 * 44 + 88);
}

}  // namespace
}  // namespace tonaric
