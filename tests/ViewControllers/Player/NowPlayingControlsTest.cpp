// What the now-playing screen's controls and cover gestures do to the real player, touched
// through the kit's driver.
#include "PlayerScreenFixture.h"
#include "ViewControllers/Player/NowPlayingTimeText.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Label.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

// Each test acts on the real local player through the screen's own buttons and gestures, then
// compares what the player, the stored settings, the button looks and the toasts say about it.
// startPlaying has to come first: it launches, shows the screen and fills tracks and player, which
// the tests then use directly. Tests move time on with advance or play before they look at
// anything that fades, rests or runs on a timer.
class NowPlayingControls : public PlayerScreenFixture {
protected:
    // The screen over a playing album of three tracks.
    void startPlaying(std::int32_t duration = 100, double audio = 3.0) {
        launch();
        // A fatal assertion leaves only the function it is written in, so a failed launch has to
        // be asked for here. The tests ask again after startPlaying, or they would go on with an
        // empty player.
        if (HasFatalFailure()) return;
        tracks = albumTracks({"Quarry", "Strata", "Bedrock"}, duration, audio);
        showScreen();
        player = localPlayer();
        ASSERT_TRUE(player);
        player->playPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
        // Waits until the player itself reports that it plays, since returning from playPlaylist
        // is not taken as proof of it.
        ASSERT_TRUE(until([&] { return player->isPlaying(); }));
        play(0.2);
    }
    ui::DriverStatus tap(const std::shared_ptr<ui::View>& view) { return harness.driver().tap(view); }
    ui::DriverStatus longPressRate() {
        return harness.driver().longPress(ui::ViewQuery::id("playbackRateButton"), 1.2);
    }

    std::vector<AudioEntity::Ptr> tracks;
    std::shared_ptr<IosAudioPlayer> player;
};

TEST_F(NowPlayingControls, RateTapsStepByATenthAndWrapFromTwoToAHalf) {
    startPlaying();
    if (HasFatalFailure()) return;
    // One step below the top, so three taps cover the last step up, the wrap and the first step
    // after it: 1.9 to 2.0, then 0.5, then 0.6.
    state->setPlayerPlaybackRate(1.9f);
    std::vector<std::string> titles;
    std::vector<float> rates;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(tap(view().playbackRateButton));
        titles.push_back(view().playbackRateButton->currentTitle().value_or(""));
        rates.push_back(player->playbackRate());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"2.0x", "0.5x", "0.6x"}));
    // Comparing floats exactly is right here, because each step is kept as the float nearest to
    // its tenth.
    EXPECT_EQ(rates, (std::vector<float>{2.0f, 0.5f, 0.6f}));
    EXPECT_EQ(state->playerPlaybackRate(), 0.6f) << "stored as the setting";
    // A tap reports the new rate in the button's title alone; the long press is the one that shows
    // a toast.
    EXPECT_TRUE(toastTexts().empty());
}

TEST_F(NowPlayingControls, ALongPressTogglesBetweenNormalAndTheLastRateAndRestsASecond) {
    startPlaying();
    if (HasFatalFailure()) return;
    auto& button = *view().playbackRateButton;
    // A fresh install knows no other rate: the press changes nothing, yet rests the button.
    ui::Haptics::clear();
    ASSERT_TRUE(longPressRate());
    EXPECT_EQ(player->playbackRate(), 1.0f);
    EXPECT_TRUE(toastTexts().empty());
    EXPECT_TRUE(ui::Haptics::played().empty());
    EXPECT_FALSE(button.isEnabled());
    // The button and its long-press recognizer are switched off together, so neither a tap nor a
    // second press gets through during the rest.
    EXPECT_FALSE(screen->rateLongPressRecognizer()->isEnabled());
    // The two advances bracket the end of the rest: still off 0.7 s after the hold, on again at
    // 0.9 s.
    advance(0.7);
    EXPECT_FALSE(button.isEnabled()) << "a second after the press began";
    advance(0.2);
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(screen->rateLongPressRecognizer()->isEnabled());

    // Passing through 1.5 and back leaves normal speed in force with 1.5 as the last rate used,
    // which gives the next press something to toggle to.
    state->setPlayerPlaybackRate(1.5f);
    state->setPlayerPlaybackRate(1.0f);
    ASSERT_TRUE(longPressRate());
    EXPECT_EQ(player->playbackRate(), 1.5f);
    EXPECT_EQ(button.currentTitle(), "1.5x");
    EXPECT_EQ(toastTexts().back(), "Playing at 1.5x");
    // The haptics were cleared before the first press and not since, so a single entry also shows
    // that the press without effect added none.
    EXPECT_EQ(ui::Haptics::played(), std::vector<ui::HapticKind>{ui::HapticKind::Selection});
    // Longer than the rest measured above; a press made sooner would meet a recognizer that is
    // still off.
    advance(1.0);
    ASSERT_TRUE(longPressRate());
    EXPECT_EQ(player->playbackRate(), 1.0f);
    // Normal speed is written without a decimal, unlike the "2.0x" of a whole rate that is not
    // normal.
    EXPECT_EQ(button.currentTitle(), "1x");
    EXPECT_EQ(toastTexts().back(), "Playing at 1x");
    EXPECT_EQ(state->playerPlaybackRateLastUsed(), 1.5f) << "normal speed is not remembered as the last rate";
}

TEST_F(NowPlayingControls, TogglesChangeTheSettingAndSayItsNewState) {
    startPlaying();
    if (HasFatalFailure()) return;
    auto theme = TNThemeManager::shared()->activeTheme();
    ASSERT_TRUE(tap(view().repeatToggleButton));
    EXPECT_TRUE(player->playlist()->repeat());
    EXPECT_EQ(view().repeatToggleButton->backgroundColor(), theme->nowPlayingBackgroundColorForToggleButtons());
    ASSERT_TRUE(tap(view().shuffleToggleButton));
    EXPECT_TRUE(player->playlist()->random());
    ASSERT_TRUE(tap(view().replayGainButton));
    // The setting and the player are checked separately, since a tap that changed just one of them
    // would leave the two apart. Crossfade below gets the same pair of checks.
    EXPECT_TRUE(state->tweaks()->replayGainEnabled());
    EXPECT_TRUE(player->replayGainEnabled());
    ASSERT_TRUE(tap(view().gaplessCrossfadeToggleButton));
    EXPECT_TRUE(player->crossFade());
    EXPECT_TRUE(state->playerCrossFadeEnabled());
    // Repeat is tapped a second time after the other three, so the list of toasts shows both the
    // way back to OFF and that messages come in the order of the taps.
    ASSERT_TRUE(tap(view().repeatToggleButton));
    EXPECT_EQ(toastTexts(), (std::vector<std::string>{"Repeat is ON", "Shuffle is ON", "Replay Gain is ON",
                                                     "Crossfade is ON", "Repeat is OFF"}));
    EXPECT_EQ(view().repeatToggleButton->backgroundColor(), ui::Color::clearColor());
}

TEST_F(NowPlayingControls, TransportSkipsAndTheSliderSeekOnlyForAMoveOfMoreThanASecond) {
    // Tracks of ten seconds make a skip of 30 s overrun the track in either direction.
    startPlaying(10, 10.0);
    if (HasFatalFailure()) return;
    // Paused, the list moves at once and nothing waits for the engine.
    ASSERT_TRUE(tap(view().togglePlayingButton));
    ASSERT_FALSE(player->isPlaying());
    // Asks the player for its playlist on each call, so every check sees the track that is current
    // after the latest tap.
    auto current = [&] { return player->playlist()->current(); };
    ASSERT_TRUE(tap(view().nextButton));
    EXPECT_EQ(current(), tracks[1]);
    // Just the first six characters, the length of "Strata", are compared, so the text after the
    // title does not matter.
    EXPECT_EQ(view().whatsPlayingLabel->text().substr(0, 6), "Strata");
    ASSERT_TRUE(tap(view().prevButton));
    EXPECT_EQ(current(), tracks[0]) << "less than 3 s in: the previous track";

    // The skips go by the settings' intervals; past either end of the track they change track.
    state->setPlayerForwardSkipSeconds(30);
    state->setPlayerBackwardSkipSeconds(30);
    ASSERT_TRUE(tap(view().skipForwardButton));
    EXPECT_EQ(current(), tracks[1]);
    ASSERT_TRUE(tap(view().skipBackButton));
    EXPECT_EQ(current(), tracks[0]);

    // The bubble names the second under the finger while the slider is dragged; a drag that
    // ends less than a second from where it began is no seek.
    auto& slider = *view().progressSlider;
    // The 10 by 10 bounds passed in do not set the width: the rectangle starts at 2, is 4 high and
    // takes its width from the container.
    EXPECT_EQ(ui::Rect(slider.trackRectForBounds({0, 0, 10, 10})),
              ui::Rect(2, 0, view().progressControlsContainer->bounds().width(), 4))
        << "the track runs the container's width";
    auto& driver = harness.driver();
    const double positionBefore = player->currentItemPlayedSeconds();
    // The driver's touches are given in window coordinates, which is what converting to a null
    // view yields.
    const ui::Point start = slider.convertPoint(slider.thumbRect().center(), nullptr);
    const double trackWidth = slider.trackRectForBounds(slider.bounds()).width();
    ASSERT_TRUE(driver.touchDown(start));
    // Half the track's width takes the thumb from near the start to about the middle, roughly 5 s
    // of the ten.
    ASSERT_TRUE(driver.touchMove({start.x + trackWidth / 2 - 1, start.y}));
    EXPECT_FALSE(slider.popUpView()->isHidden()) << "the bubble shows while the finger drags";
    EXPECT_EQ(slider.popUpLabel()->text(), nowplaying::bubbleText(slider.value(), 10));
    // The check above would also hold if the slider had never moved and both sides read "0:00";
    // this one shows that the drag took effect.
    EXPECT_NE(slider.popUpLabel()->text(), "0:00");
    // The finger returns before it lifts, because the distance between where the drag began and
    // where it ends decides whether it seeks.
    ASSERT_TRUE(driver.touchMove(start));
    ASSERT_TRUE(driver.touchUp(start));
    driver.settle();
    EXPECT_TRUE(slider.popUpView()->isHidden());
    EXPECT_DOUBLE_EQ(player->currentItemPlayedSeconds(), positionBefore) << "back where it began: no seek";
    EXPECT_EQ(current(), tracks[0]);

    // The bubble of an hour-long track reads hours: dragged to its end, 1:02:05.
    tracks[2]->setDurationValue(3725);
    player->setPlaylist(MusicPlaylist::playlistFor(nullptr, {tracks[2]}));
    driver.settle();
    // The stored duration counts here, not the ten seconds the track was made with: 3725 is 3600 +
    // 2 x 60 + 5, hence 1:02:05.
    EXPECT_EQ(screen->currentItemDuration(), 3725);
    const ui::Point from = slider.convertPoint(slider.thumbRect().center(), nullptr);
    ASSERT_TRUE(driver.touchDown(from));
    // Going 20 points beyond the full width shows that the value stops at the end: the text is the
    // whole duration and no more.
    ASSERT_TRUE(driver.touchMove({from.x + trackWidth + 20, from.y}));
    EXPECT_EQ(slider.popUpLabel()->text(), "1:02:05");
    EXPECT_EQ(view().currentTimeLabel->text(), "1:02:05 / 1:02:05") << "the time label follows the finger too";
    // At the end of the track the bubble stays on the screen, and it is tall enough for the
    // track font it shows the time in.
    const ui::Rect bubble = slider.popUpView()->convertRect(slider.popUpView()->bounds(), nullptr);
    // From here to the end of the test, screen names this rectangle and hides the fixture's member
    // of that name.
    const ui::Rect screen = slider.window()->bounds();
    EXPECT_GE(bubble.minX(), screen.minX());
    EXPECT_LE(bubble.maxX(), screen.maxX()) << "the bubble runs off the screen's edge";
    EXPECT_GE(bubble.height(), slider.popUpLabel()->font().lineHeight());
    ASSERT_TRUE(driver.touchMove(from));
    ASSERT_TRUE(driver.touchUp(from));
}

TEST_F(NowPlayingControls, TheCoverTogglesPlayOnADoubleTapAndChangesTrackOnASwipe) {
    startPlaying();
    if (HasFatalFailure()) return;
    auto cover = view().coverImageView;
    const ui::Point middle = cover->convertPoint(cover->bounds().center(), nullptr);
    auto& driver = harness.driver();
    ASSERT_TRUE(driver.tapAt(middle, 2));
    advance(0.1);
    EXPECT_FALSE(player->isPlaying()) << "a double tap pauses";
    EXPECT_EQ(view().skipAnimationImageView->imageName(), "pause-circled");
    EXPECT_FALSE(view().skipAnimationImageView->isHidden());
    // Together with the 0.1 s above this makes 0.7 s, just past the 0.6 s fade.
    advance(0.6);
    EXPECT_TRUE(view().skipAnimationImageView->isHidden()) << "the symbol fades in 0.6 s";

    // The player is still paused from the first double tap, so if the gesture still worked it
    // would start playing and the next check would fail.
    state->setDoubleTapToPlayPause(false);
    ASSERT_TRUE(driver.tapAt(middle, 2));
    advance(0.5);
    EXPECT_FALSE(player->isPlaying()) << "with the setting off a double tap does nothing";
    EXPECT_TRUE(toastTexts().size() >= 1) << "the single taps ask for the options menu, not there yet";
    EXPECT_EQ(toastTexts().back(), "Options: Not available yet");

    // Swipes change the track only in swipe mode 1.
    ASSERT_TRUE(driver.swipe(ui::ViewQuery::id("coverImageView"), ui::kSwipeLeft));
    EXPECT_EQ(player->playlist()->current(), tracks[0]);
    state->tweaks()->setPlayerSwipeMode(1);
    ASSERT_TRUE(driver.swipe(ui::ViewQuery::id("coverImageView"), ui::kSwipeLeft));
    EXPECT_EQ(view().skipAnimationImageView->imageName(), "forward-circled");
    EXPECT_FALSE(view().skipAnimationImageView->isHidden());
    EXPECT_EQ(player->playlist()->current(), tracks[1]);
}

TEST_F(NowPlayingControls, TheRouteButtonOpensTheOutputsSheetWhileThereIsNoRouteScreen) {
    startPlaying();
    if (HasFatalFailure()) return;
    auto& route = *view().audioRouteButton;
    // A button with no background colour and one with a clear colour count as the same look.
    EXPECT_EQ(route.backgroundColor().value_or(ui::Color::clearColor()), ui::Color::clearColor())
        << "this device: the inactive look";
    EXPECT_EQ(route.currentTitle(), player->audioRoute()->name()) << "the name of this device's output";
    // Without this, two empty names would satisfy the comparison above.
    EXPECT_FALSE(player->audioRoute()->name().empty());
    EXPECT_TRUE(view().volumeSlider->isHidden()) << "the local player follows the system volume";
    EXPECT_FALSE(view().mpVolumeView->isHidden());
    EXPECT_FALSE(view().mpVolumeView->showsRouteButton());

    // The count is shared by all volume views and may not start at zero, so the test compares it
    // with its value before the tap.
    const int taps = ui::VolumeView::routeButtonTaps();
    ASSERT_TRUE(tap(view().audioRouteButton));
    EXPECT_EQ(ui::VolumeView::routeButtonTaps(), taps + 1) << "the volume view's hidden button was pressed";
    EXPECT_TRUE(view().mpVolumeView->routeButton()->isHighlighted());
    advance(0.3);
    EXPECT_FALSE(view().mpVolumeView->routeButton()->isHighlighted()) << "let go a quarter second later";
    auto sheet = screen->presentedViewController();
    ASSERT_TRUE(sheet) << "the outputs sheet";
    auto chosen = harness.driver().find(ui::ViewQuery::id("outputsChosen"));
    ASSERT_TRUE(chosen);
    // The driver finds plain views, so the cast relies on the view with this id being a label.
    EXPECT_EQ(static_cast<ui::Label&>(*chosen).text(), "the WAV sink");
    EXPECT_FALSE(harness.driver().findAll(ui::ViewQuery::id("output")).empty()) << "the session's outputs";
    ASSERT_TRUE(harness.driver().tap(ui::ViewQuery::id("outputsDone")));
    EXPECT_FALSE(screen->presentedViewController());

    // A volume view whose buttons are not its own subviews is left alone.
    ui::VolumeView bare;
    EXPECT_FALSE(tonaric_tapRouteButton(bare));
}

}  // namespace
}  // namespace tonaric::test
