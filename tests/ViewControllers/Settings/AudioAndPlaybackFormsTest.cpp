// The audio, bookmark and now-playing-controls sub-forms of the general settings, opened from
// the settings screen over the real application state and the local player.

#include "GeneralSettingsFixture.h"
#include "AudioPlayback/NowPlaying/RemoteCommandsManager.h"
#include "Cache/requests/BackgroundDownloadManager.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuViewController.h"
#include "platform/media/RemoteCommandCenter.h"
#include "platform/ui/forms/FormValueCells.h"

namespace tonaric::test {
namespace {

namespace forms = platform::ui::forms;
using AudioSettingsFormsTest = GeneralSettingsFixture;

// Drives the audio and playback sub-forms through the UI harness and checks that a choice made in
// a row reaches what depends on it. Each case opens the settings screen, enters a sub-form by its
// row key and changes a value, then compares the stored tweak, the object that acts on it (player,
// download manager or remote command center) and the detail text of the row. A parent row's
// summary is read after back(), when its screen is on top again. Stored values that a form should
// show must be set before that form is opened.
TEST_F(AudioSettingsFormsTest, PickingTheStoredFadeChangesNothingAndAnotherOneReachesThePlayer) {
    openSettings();
    state->tweaks()->setCrossfadeMode(1);
    int notices = 0;
    // Registered after the set-up write above, so that write is not counted. The count shows a
    // redundant write of the same value, which comparing the stored value alone could not reveal.
    auto token = state->tweaks()->observe("crossfadeMode", [&](const platform::ObservedChange&) { ++notices; });
    ASSERT_TRUE(tapRow("crossfadeForm"));
    EXPECT_EQ(detailText("crossfadeModeForm"), "Fade in next");
    EXPECT_EQ(detailText("crossfadeCriteriaForm"), "Auto");
    ASSERT_TRUE(tapRow("crossfadeModeForm"));
    EXPECT_TRUE(checked("CrossfadeMode_FadeIn"));
    ASSERT_TRUE(tapRow("CrossfadeMode_FadeIn"));
    EXPECT_EQ(notices, 0) << "the stored value was not written again";
    EXPECT_TRUE(checked("CrossfadeMode_FadeIn"));
    ASSERT_TRUE(tapRow("CrossfadeMode_FadeOutFadeIn"));
    EXPECT_EQ(notices, 1);
    // The tweak holds a plain number and the player an enum, so both are checked: 0 stands for
    // FadeOutFadeIn, as 1 stood for the fade-in row above.
    EXPECT_EQ(state->tweaks()->crossfadeMode(), 0u);
    EXPECT_EQ(localPlayer()->crossfadeMode(), CrossfadeMode::FadeOutFadeIn);
    EXPECT_TRUE(checked("CrossfadeMode_FadeOutFadeIn"));
    // The choice is exclusive, so the mark must leave the old row as well as appear on the new
    // one.
    EXPECT_FALSE(checked("CrossfadeMode_FadeIn"));
    back();
    EXPECT_EQ(detailText("crossfadeModeForm"), "Fade in+out");
}

TEST_F(AudioSettingsFormsTest, AStoredCriteriaWithoutARowChecksNone) {
    openSettings();
    // Cross-fading is switched on here, so the "Off" expected at the end comes from the unmatched
    // criteria and not from a disabled cross-fade.
    state->setPlayerCrossFadeEnabled(true);
    state->tweaks()->setCrossfadeCriteria(3);
    ASSERT_TRUE(tapRow("crossfadeForm"));
    // The stored 3 belongs to none of the three rows, and the text stays empty instead of falling
    // back to a default such as "Auto".
    EXPECT_EQ(detailText("crossfadeCriteriaForm"), "");
    ASSERT_TRUE(tapRow("crossfadeCriteriaForm"));
    for (const char* key : {"CrossfadeCriteria_Always", "CrossfadeCriteria_Shuffle", "CrossfadeCriteria_OnTracksFromDifferentAlbums"})
        EXPECT_FALSE(checked(key)) << key;
    // Two steps back: from the criteria list to the cross-fade form, then to the settings screen
    // that holds its summary row.
    back();
    back();
    EXPECT_EQ(detailText("crossfadeForm"), "Off");
}

TEST_F(AudioSettingsFormsTest, TheDurationStepperStaysWithinOneToTwelveSecondsAndWritesEachStep) {
    // launch() comes first because the state is written before the settings screen is opened.
    launch();
    state->setPlayerCrossFadeDuration(5);
    openSettings();
    ASSERT_TRUE(tapRow("crossfadeForm"));
    auto duration = std::dynamic_pointer_cast<forms::FormStepperCell>(cell("crossFadeDuration"));
    ASSERT_TRUE(duration && duration->stepper());
    ASSERT_TRUE(harness.driver().step(*duration->stepper(), true));
    EXPECT_EQ(state->playerCrossFadeDuration(), 6);
    EXPECT_EQ(detailText("crossFadeDuration"), "6s");
    // From 6, six steps reach 12 and the other four must leave it there; unclamped, the result
    // would be 16. Each step has to succeed even at the limit.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(harness.driver().step(*duration->stepper(), true));
    EXPECT_EQ(state->playerCrossFadeDuration(), 12);
    // From 12, eleven steps down reach 1 and the last four change nothing; unclamped, the value
    // would end at -3.
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(harness.driver().step(*duration->stepper(), false));
    EXPECT_EQ(state->playerCrossFadeDuration(), 1);
    EXPECT_EQ(detailText("crossFadeDuration"), "1s");
}

TEST_F(AudioSettingsFormsTest, ReplayGainHandsItsThreeSettingsToThePlayerTogether) {
    launch();
    state->tweaks()->setAlbumGainMode(1);
    state->tweaks()->setDefaultTrackGain(-3.5);
    // The player is deliberately set apart from the stored tweaks. If it agreed with them already,
    // the checks after the tap would pass even when the switch handed over nothing but its own
    // flag.
    localPlayer()->setAlbumGainMode(AlbumGainMode::Never);
    localPlayer()->setDefaultTrackGain(0);
    openSettings();
    ASSERT_TRUE(tapRow("replayGainForm"));
    EXPECT_EQ(detailText("albumGainModeForm"), "Albums");
    EXPECT_EQ(detailText("defaultTrackGain"), "-3.5 dB");
    auto enable = std::dynamic_pointer_cast<forms::FormSwitchCell>(cell("replayGainEnabled"));
    ASSERT_TRUE(enable && enable->switchControl());
    ASSERT_TRUE(harness.driver().tap(enable->switchControl()));
    EXPECT_TRUE(state->tweaks()->replayGainEnabled());
    EXPECT_TRUE(localPlayer()->replayGainEnabled());
    EXPECT_EQ(localPlayer()->albumGainMode(), AlbumGainMode::Album);
    EXPECT_DOUBLE_EQ(localPlayer()->defaultTrackGain(), -3.5);

    // With replay gain already on, a new gain has to reach the player by itself, without the
    // switch being flipped again.
    ASSERT_TRUE(choose("defaultTrackGain", "-9.5 dB"));
    EXPECT_DOUBLE_EQ(state->tweaks()->defaultTrackGain(), -9.5);
    EXPECT_DOUBLE_EQ(localPlayer()->defaultTrackGain(), -9.5);
    back();
    EXPECT_EQ(detailText("replayGainForm"), "On");
}

TEST_F(AudioSettingsFormsTest, CellularBackgroundDownloadsAndTheUpgradeStrategyApplyAtOnce) {
    openSettings();
    auto manager = state->backgroundDownloadManager();
    ASSERT_TRUE(manager);
    // The baseline matters: without it, a manager that allowed cellular downloads from the start
    // would pass the check after the tap.
    EXPECT_FALSE(manager->allowDownloadsOverCellular());
    ASSERT_TRUE(tapRow("backgroundDownloadsForm"));
    ASSERT_TRUE(tapRow("cellular"));
    EXPECT_EQ(state->tweaks()->backgroundDownloadMode(), 1u);
    EXPECT_TRUE(manager->allowDownloadsOverCellular());
    back();
    EXPECT_EQ(detailText("backgroundDownloadsForm"), "WiFi+cell");
    ASSERT_TRUE(tapRow("upgradeCachedAudioForm"));
    ASSERT_TRUE(tapRow("upgradeNever"));
    EXPECT_EQ(state->tweaks()->cachedAudioUpgradeStrategy(), 2u);
    back();
    EXPECT_EQ(detailText("upgradeCachedAudioForm"), "never");

    ASSERT_TRUE(tapRow("advancedAudioSettingsForm"));
    auto prescan = std::dynamic_pointer_cast<forms::FormSwitchCell>(cell("oggPrescan"));
    ASSERT_TRUE(prescan && prescan->switchControl());
    ASSERT_TRUE(harness.driver().tap(prescan->switchControl()));
    EXPECT_TRUE(state->tweaks()->oggPrescanEnabled());
}

using PlaybackControlFormsTest = GeneralSettingsFixture;

TEST_F(PlaybackControlFormsTest, BookmarksStartAutomaticAndStoreTheMinimumsAsChosen) {
    openSettings();
    ASSERT_TRUE(tapRow("bookmarkSettingsForm"));
    auto automatic = std::dynamic_pointer_cast<forms::FormSwitchCell>(cell("autoBookmarking"));
    auto manual = std::dynamic_pointer_cast<forms::FormSwitchCell>(cell("manualBookmarking"));
    ASSERT_TRUE(automatic && manual);
    EXPECT_TRUE(automatic->switchControl()->isOn());
    EXPECT_FALSE(manual->switchControl()->isOn());
    EXPECT_EQ(detailText("durationLimit"), "10 minutes");
    EXPECT_EQ(detailText("manualDurationLimit"), "10 minutes");

    // The playing track's options menu offers a bookmark for tracks at least as long as the
    // manual minimum, and for any track once the minimum is "None".
    registerOptionsMenuScenes(*board, state);
    const auto shortTrack = albumTracks({"Short"}, 120).front();
    // Builds a new menu on each call, so the rows are worked out from the settings of that moment
    // and not kept from an earlier call.
    auto offersBookmark = [&] {
        auto menu = std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(
            board->instantiate(AudioEntityOptionsMenuViewController::kSceneIdentifier));
        if (!menu) return false;
        menu->configureForAudioEntity(shortTrack, nullptr, ContextMenuTypePlayingTrack);
        const auto& rows = menu->itemTypeDefs();
        return std::find(rows.begin(), rows.end(), ContextMenuCellCreateBookmark) != rows.end();
    };
    // Manual bookmarking has to be on before the minimum is tested, otherwise a missing bookmark
    // row would say nothing about the track's length.
    ASSERT_TRUE(harness.driver().tap(manual->switchControl()));
    EXPECT_TRUE(state->tweaks()->manualBookmarking());
    EXPECT_FALSE(offersBookmark()) << "two minutes are less than the ten the minimum asks";
    ASSERT_TRUE(choose("manualDurationLimit", "None"));
    // "None" is stored as 0, so the 120-second track now meets the minimum that it missed at 600
    // seconds.
    EXPECT_EQ(state->tweaks()->manualBookmarkDurationMinimum(), 0);
    EXPECT_EQ(detailText("manualDurationLimit"), "None");
    EXPECT_TRUE(offersBookmark());
    ASSERT_TRUE(choose("durationLimit", "30 minutes"));
    // The minimum is stored in seconds: 30 minutes * 60 = 1800.
    EXPECT_EQ(state->tweaks()->autoBookmarkDurationMinimum(), 1800);
    back();
    // Both kinds are on at this point, and the summary names the automatic one; "Manual" appears
    // below once automatic is off.
    EXPECT_EQ(detailText("bookmarkSettingsForm"), "Auto");
    state->tweaks()->setAutoBookmarking(false);
    // The tweak was changed behind the table's back, so the rows are reloaded before the summary
    // is read.
    settings->tableView()->reloadData();
    EXPECT_EQ(detailText("bookmarkSettingsForm"), "Manual");
}

TEST_F(PlaybackControlFormsTest, NowPlayingControlsDecideWhereTheRemoteCommandsShow) {
    openSettings();
    ASSERT_TRUE(tapRow("appNowPlayingControlsForm"));
    EXPECT_EQ(detailText("playbackRate"), "CarPlay");
    EXPECT_EQ(detailText("like"), "CarPlay");
    EXPECT_EQ(detailText("timeSkipBackwards"), "Never");
    EXPECT_EQ(detailText("timeSkipForwards"), "Never");
    auto& center = platform::media::RemoteCommandCenter::sharedCommandCenter();
    auto& commands = RemoteCommandsManager::sharedInstance();
    // The manager is a shared instance, so the CarPlay flag is put into a known state before the
    // first check.
    commands.setCarPlayIsActive(false);
    EXPECT_FALSE(center.command(platform::media::RemoteCommandKind::SkipForward).enabled);

    ASSERT_TRUE(choose("timeSkipForwards", "Lockscreen"));
    EXPECT_EQ(state->tweaks()->timeSkipForwardsConfig(), 1u);
    EXPECT_TRUE(center.command(platform::media::RemoteCommandKind::SkipForward).enabled);
    // A command set to "Lockscreen" is withdrawn while CarPlay is active and must come back when
    // it ends, with the stored choice untouched. The last call also leaves the shared flag as the
    // test first set it.
    commands.setCarPlayIsActive(true);
    EXPECT_FALSE(center.command(platform::media::RemoteCommandKind::SkipForward).enabled);
    commands.setCarPlayIsActive(false);
    EXPECT_TRUE(center.command(platform::media::RemoteCommandKind::SkipForward).enabled);
    EXPECT_EQ(detailText("timeSkipForwards"), "Lockscreen");
}

}  // namespace
}  // namespace tonaric::test
