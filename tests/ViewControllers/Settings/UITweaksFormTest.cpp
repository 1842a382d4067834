// "Nitpicky Details" over the application state and its tweaks: what a fresh install shows,
// the numeric settings shown as switches, and the rows whose writes reach a service at once
// (CarPlay's offline mode, the screen-sleep controller).
#include "AppearanceFormsFixture.h"

#include "Application/ScreenSleepController.h"
#include "ViewControllers/Settings/UITweaksForm.h"
#include "platform/ui/forms/FormValueCells.h"

using namespace tonaric;
namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {

// Cases find rows by key, act on them through the test driver, and read the outcome from the cells
// on screen, from `defaults` or from the application state. A value written straight to `defaults`
// is looked at through a new form, so a case calls showTweaks() again after such a write.
class UITweaksScreen : public test::AppearanceFormsFixture {
protected:
    void SetUp() override {
        start();
        // The hooks get the state before a case shows the form, since the cases expect some writes
        // to reach a service at once.
        UITweaks::setHooks(state);
    }
    void showTweaks() {
        // A new form on each call, not a refresh of the last one.
        form = std::make_shared<UITweaksForm>(state, env.tweaks);
        show(form);
    }
    std::shared_ptr<forms::FormSwitchCell> switchCell(const std::string& key) {
        // Null both for a key without a cell and for a cell of another kind.
        return std::dynamic_pointer_cast<forms::FormSwitchCell>(cell(key));
    }
    bool isOn(const std::string& key) {
        auto c = switchCell(key);
        // A missing switch reads as off below, so without this line a row expected to be off could
        // vanish unnoticed.
        EXPECT_TRUE(c) << key;
        return c && c->switchControl()->isOn();
    }
    ::testing::AssertionResult flip(const std::string& key) {
        auto c = switchCell(key);
        if (!c) return ::testing::AssertionFailure() << "no switch " << key;
        // The tap goes to the switch control itself, not to the row around it.
        auto status = kit->driver().tap(std::static_pointer_cast<ui::View>(c->switchControl()));
        kit->driver().settle();
        return status.ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << status.error;
    }
    // Picks an option of a chooser row in its pushed list.
    ::testing::AssertionResult choose(const std::string& key, int option) {
        if (auto r = tapKey(key); !r) return r;
        // top() is read again after the tap, so it is the pushed option list here; `option` counts
        // from 0 within its single section.
        auto status = kit->driver().tapRow(*top().tableView(), ui::IndexPath{0, option});
        kit->driver().settle();
        while (navigation->viewControllers().size() > 1) navigation->popViewController(false);
        // The loop above leaves the form as the only screen even when the tap failed, so the next
        // lookup by key starts from the form's own rows.
        kit->driver().settle();
        return status.ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << status.error;
    }
    std::shared_ptr<UITweaksForm> form;
};

}  // namespace

TEST_F(UITweaksScreen, AFreshInstallShowsTheRegisteredDefaults) {
    showTweaks();
    const std::pair<const char*, bool> switches[] = {
        {"minimizeAfterWidgetCommands", true},  {"disableCollageHeaderImages", false},
        {"disableIncludeDeviceNameInSubsonicClientName", false},
        {"carPlayOfflineMode", false},          {"starButtonOnPlayerScreen", false},
        {"swipeToChangeTrack", false},          {"doubleTapToPlayPause", true},
        {"enqueueTracksOnTap", false},          {"enhancedStarring", false},
        {"fetchArtistImagesFromLastFm", false}, {"enterReaderModeInSafari", false},
        {"autoDismissOfflineMessage", false},   {"restoreFullscreenPlayerOnLaunch", true},
        {"disableQueueHeaderImage", false},     {"showCachingStatusIndicator", true},
        {"showStarringStatusIndicator", true},
    };
    for (const auto& [key, on] : switches) EXPECT_EQ(isOn(key), on) << key;
    EXPECT_EQ(detailText("screenSleepMode"), "Follow system settings");
    EXPECT_EQ(detailText("playListTrackLimit"), "No limit");
    // Eighteen rows; the two status rows share the last section under its one footer.
    std::size_t rows = 0;
    // Sixteen switches from the table plus the two chooser rows make 18, so a row added to the
    // form without an entry here fails the count.
    for (const auto& section : top().formController()->sections()) rows += section.fields.size();
    EXPECT_EQ(rows, 18u);
    const auto& last = top().formController()->sections().back();
    ASSERT_EQ(last.fields.size(), 2u);
    EXPECT_EQ(last.footer, "These settings control if list item status show starring, caching, both or none");
}

TEST_F(UITweaksScreen, NumericSettingsAreSwitchesThatStoreOneOrZero) {
    // The first name is the form's row key, the second the key its number is stored under; the two
    // differ in each pair.
    const std::pair<const char*, const char*> numeric[] = {
        {"enqueueTracksOnTap", "k_trackTapAction"},       {"swipeToChangeTrack", "k_playerSwipeMode"},
        {"enhancedStarring", "k_starringMode"},           {"fetchArtistImagesFromLastFm", "k_artistImagesFromLastFm"},
        {"autoDismissOfflineMessage", "k_offlineMessageMode"},
    };
    showTweaks();
    for (const auto& [row, key] : numeric) {
        // The rows start off, so the first flip must store 1 and the second 0.
        ASSERT_TRUE(flip(row)) << row;
        EXPECT_EQ(defaults->integerForKey(key), 1) << key;
        ASSERT_TRUE(flip(row)) << row;
        EXPECT_EQ(defaults->integerForKey(key), 0) << key;
    }
    // A number other than 0 or 1 (from elsewhere) shows the switch off; a touch stores 1.
    defaults->set("k_trackTapAction", platform::Value(7));
    showTweaks();
    EXPECT_FALSE(isOn("enqueueTracksOnTap"));
    // The switch starts from off, so the 7 is replaced by 1 and not turned to 0.
    ASSERT_TRUE(flip("enqueueTracksOnTap"));
    EXPECT_EQ(defaults->integerForKey("k_trackTapAction"), 1);
}

TEST_F(UITweaksScreen, CarPlayOfflineModeSwitchesOfflineAtOnceWhileTheCarIsConnected) {
    state->audioRouteManagerDetectedCarPlayActive(true);
    showTweaks();
    // The connected car alone must not force offline mode, otherwise the checks after the flip
    // would prove nothing.
    ASSERT_FALSE(state->forcedOfflineMode());
    ASSERT_TRUE(flip("carPlayOfflineMode"));
    EXPECT_TRUE(state->forcedOfflineModeForCarPlay());
    EXPECT_TRUE(state->forcedOfflineMode()) << "offline at once, not at the next connection";
    EXPECT_TRUE(state->effectiveOfflineMode());
}

TEST_F(UITweaksScreen, ScreenSleepAndQueueLimitChoicesAreStoredAndHandedOn) {
    auto& sleep = state->screenSleepController();
    showTweaks();
    // For the sleep mode the stored number equals the option's index: the third option stores 2.
    ASSERT_TRUE(choose("screenSleepMode", 2));
    EXPECT_EQ(defaults->integerForKey("k_screenSleepMode"), 2);
    EXPECT_EQ(sleep.screenSleepMode(), 2u) << "the screen-sleep controller got the mode";
    EXPECT_EQ(detailText("screenSleepMode"), "Disabled when connected to power");

    ASSERT_TRUE(choose("playListTrackLimit", 2));
    // Here the stored number is the limit itself and not the index: option 2 stores 50.
    EXPECT_EQ(defaults->integerForKey("k_playlistTrackLimit"), 50);
    EXPECT_EQ(detailText("playListTrackLimit"), "50");

    // A mode outside the list shows no choice.
    defaults->set("k_screenSleepMode", platform::Value(5));
    showTweaks();
    EXPECT_EQ(detailText("screenSleepMode"), "");
}
