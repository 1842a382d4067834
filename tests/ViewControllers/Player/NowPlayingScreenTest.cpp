// The now-playing screen over the real player: what it shows of the playing track, its time
// row and slider, buffering, the rate, the star and the sleep timer, and how it follows the
// player without asking it.
#include "Application/SleepTimerController.h"
#include "PlayerScreenFixture.h"

namespace tonaric::test {
namespace {

using NowPlayingScreen = PlayerScreenFixture;
namespace ui = platform::ui;

// The player runs for real, so expected texts hang on how long it has played. The tracks claim 125
// seconds in the library while the streams last 3, and the total shown follows the library's
// figure.
TEST_F(NowPlayingScreen, ShowsThePlayingTrackItsTimeAndTheNextOne) {
    launch();
    // A fatal assertion inside launch() returns only from launch(), so the test has to look for
    // the failure itself before using what launch() sets up.
    if (HasFatalFailure()) return;
    auto tracks = albumTracks({"Quarry", "Strata", "Bedrock"}, 125, 3.0);
    showScreen();
    auto player = localPlayer();
    ASSERT_TRUE(player);
    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    // 1.2 s lies past the first whole second and well short of the next, which leaves room for
    // jitter while the label still reads 0:01.
    play(1.2);
    EXPECT_EQ(screen->player(), player);
    EXPECT_EQ(view().whatsPlayingLabel->text(), "Quarry\nBasalt Quartet  \u2014  Granite\nClassical");
    // The title block has room for its three lines, at the foot of the cover.
    auto& title = *view().whatsPlayingLabel;
    // The label is asked for its natural height at the width it already has. A smaller frame would
    // cut off the third line.
    EXPECT_GE(title.frame().height(), title.sizeThatFits({title.frame().width(), 0}).height);
    EXPECT_NEAR(title.frame().maxY(), view().coverImageFrameView->bounds().height() - 12, 0.5);
    EXPECT_EQ(view().currentTimeLabel->text(), "0:01 / 2:05");
    // The slider runs from 0 to 1 and follows whole seconds: 1/125 is 0.008, while the 1.2 s
    // really played would give 0.0096 and miss this tolerance.
    EXPECT_NEAR(view().progressSlider->value(), 1.0 / 125, 1e-9);
    EXPECT_EQ(view().infoLabel->text(), player->streamInfo());
    EXPECT_FALSE(view().infoLabel->text().empty()) << "the engine's description of the stream";
    EXPECT_EQ(view().whatsNextLabelTallLayout->text(), "NEXT UP:\nStrata\nBasalt Quartet");
    // The button's selected state stands for the play image, so selected means not playing. The
    // check after the pause below is its counterpart.
    EXPECT_FALSE(view().togglePlayingButton->isSelected()) << "playing: the pause image";
    EXPECT_TRUE(view().nextButton->isEnabled());
    EXPECT_TRUE(view().prevButton->isEnabled()) << "a second in: back to the start";
    EXPECT_EQ(view().progressSlider->accessibilityLabel(), "Track Position (1 second of 2 minutes, 5 seconds)");

    player->moveNext();
    // The title follows the player a little later, hence the wait. rfind with position 0 tests for
    // a prefix, since the artist and album lines come after the title.
    ASSERT_TRUE(until([&] { return view().whatsPlayingLabel->text().rfind("Strata", 0) == 0; }));
    EXPECT_EQ(view().whatsNextLabelTallLayout->text(), "NEXT UP:\nBedrock\nBasalt Quartet");
    player->pause();
    // Lets the screen catch up with the pause before the button is read.
    harness.driver().settle();
    EXPECT_TRUE(view().togglePlayingButton->isSelected()) << "paused: the play image";
}

TEST_F(NowPlayingScreen, WithoutATrackTheTitleIsEmptyAndPlayAsksForRandomTracks) {
    launch();
    if (HasFatalFailure()) return;
    auto tracks = albumTracks({"Quarry", "Strata"}, 100);
    // The reply has to be in place before the tap below, because that tap sends the request. It
    // lists the same titles as the tracks above.
    fake.setView("getRandomSongs", R"("randomSongs":{"song":[{"id":"tr-0","title":"Quarry","duration":100,"isDir":false},)"
                                   R"({"id":"tr-1","title":"Strata","duration":100,"isDir":false}]})");
    showScreen();
    // Asserted rather than expected, since the wait further down dereferences the player.
    ASSERT_TRUE(screen->player()) << "the local player, with nothing in its list";
    EXPECT_EQ(view().whatsPlayingLabel->text(), "");
    EXPECT_EQ(view().currentTimeLabel->text(), "");
    EXPECT_FALSE(view().skipForwardButton->isEnabled());
    EXPECT_FALSE(view().skipBackButton->isEnabled());
    EXPECT_FALSE(view().progressSlider->isEnabled());
    EXPECT_FALSE(view().nextButton->isEnabled());

    ASSERT_TRUE(harness.driver().tap(view().togglePlayingButton));
    // Both conditions are needed: the request alone would not show that its songs reached the
    // player and started.
    ASSERT_TRUE(until([&] { return fake.requests("getRandomSongs").size() == 1 && screen->player()->isPlaying(); }));
    // 50 + 25 = 75, compared as text because request parameters are strings.
    EXPECT_EQ(fake.requests("getRandomSongs")[0].param("size"), "75") << "half as many again as the 50 it keeps";
    EXPECT_TRUE(view().skipForwardButton->isEnabled());
    EXPECT_TRUE(view().progressSlider->isEnabled());
}

TEST_F(NowPlayingScreen, ATrackWithoutADurationShowsNoTimeUntilThePlayerKnowsOne) {
    launch();
    if (HasFatalFailure()) return;
    // The library's duration is 0, which stands for unknown, while the stream itself lasts 3
    // seconds. Any total shown later can therefore only come from the engine.
    auto tracks = albumTracks({"Quarry"}, 0, 3.0);
    showScreen();
    auto player = localPlayer();
    // The list is set but not played, so at this point neither the library nor the engine can
    // supply a duration.
    player->setPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    harness.driver().settle();
    // 0.3 is a marker: if the update wrote any position of its own, such as 0, the marker would be
    // lost.
    view().progressSlider->setValue(0.3);
    screen->updateProgressUI();
    EXPECT_EQ(view().currentTimeLabel->text(), "");
    EXPECT_DOUBLE_EQ(view().progressSlider->value(), 0.3) << "the slider stays still";
    EXPECT_EQ(screen->currentItemDuration(), 0);

    player->play();
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    // After 1.2 s the elapsed part reads 0:01, and the total is now the stream's 3 seconds.
    play(1.2);
    EXPECT_EQ(screen->currentItemDuration(), 3) << "the stream's duration, once the engine knows it";
    EXPECT_EQ(view().currentTimeLabel->text(), "0:01 / 0:03");
}

TEST_F(NowPlayingScreen, TheRateButtonShowsARateOtherThanNormal) {
    launch();
    if (HasFatalFailure()) return;
    auto tracks = albumTracks({"Quarry"}, 100, 3.0);
    showScreen();
    auto player = localPlayer();
    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    auto theme = TNThemeManager::shared()->activeTheme();
    struct Case {
        float rate;
        const char* title;
        bool active;
    } cases[] = {{1.5f, "1.5x", true}, {1.0005f, "1x", false}, {0.7f, "0.7x", true}};
    for (const auto& c : cases) {
        state->setPlayerPlaybackRate(c.rate);
        harness.driver().settle();
        auto& button = *view().playbackRateButton;
        EXPECT_EQ(button.currentTitle(), c.title) << c.rate;
        // A button without a background colour of its own counts as clear, so the inactive look
        // passes either way.
        EXPECT_EQ(button.backgroundColor().value_or(ui::Color::clearColor()),
                  c.active ? theme->nowPlayingBackgroundColorForToggleButtons() : ui::Color::clearColor())
            << c.rate;
    }
    // Read after the loop, when the last rate, 0.7, has left the button in its active look.
    EXPECT_EQ(view().playbackRateButton->layer().cornerRadius, 6.0) << "the active look's rounded corners";
}

TEST_F(NowPlayingScreen, AShortStallShowsNoSpinnerALongerOneDoes) {
    launch();
    if (HasFatalFailure()) return;
    auto tracks = albumTracks({"Quarry"}, 100, 3.0);
    showScreen();
    auto player = localPlayer();
    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    auto& spinner = *view().bufferingIndicator;
    // The engine reports a stall and its end; the kit's clock alone moves meanwhile.
    player->engineStateChanged(kEngineBuffering, kEnginePlaying);
    advance(0.15);
    player->engineStateChanged(kEnginePlaying, kEngineBuffering);
    // By now 0.45 s have passed since the stall began, so a delayed spinner that the end of the
    // stall had failed to cancel would be showing.
    advance(0.3);
    EXPECT_FALSE(spinner.isAnimating()) << "0.15 s of buffering shows nothing";

    player->engineStateChanged(kEngineBuffering, kEnginePlaying);
    // The same 0.15 s as before, then 0.1 s more: the spinner's delay must lie between 0.15 and
    // 0.25 s.
    advance(0.15);
    EXPECT_FALSE(spinner.isAnimating());
    advance(0.1);
    EXPECT_TRUE(spinner.isAnimating()) << "still buffering 0.25 s on";
    player->engineStateChanged(kEnginePlaying, kEngineBuffering);
    // Only settles, without advancing the clock by a stated time, since hiding the spinner must
    // not wait for a delay as showing it does.
    harness.driver().settle();
    EXPECT_FALSE(spinner.isAnimating()) << "stops at once";
}

TEST_F(NowPlayingScreen, PlayedSecondsOfARepeatingListNeverRefreshTheNavigation) {
    launch();
    if (HasFatalFailure()) return;
    auto tracks = albumTracks({"Quarry", "Strata"}, 100, 4.0);
    showScreen();
    auto player = localPlayer();
    // The same playback runs twice with only the repeat flag changed, so a different refresh count
    // can be put down to that flag.
    for (bool repeat : {true, false}) {
        auto list = MusicPlaylist::playlistFor(nullptr, tracks);
        list->setRepeat(repeat);
        player->playPlaylist(list);
        ASSERT_TRUE(until([&] { return player->isPlaying(); }));
        // Moves past the start of playback, whose own refreshes would otherwise be counted below.
        play(0.3);
        const int before = screen->navigationRefreshes();
        const std::string shown = view().currentTimeLabel->text();
        // From about 0.3 to 2.4 s the label moves on from 0:00 to 0:02, and the 4-second stream
        // does not end, so no track change adds a refresh.
        play(2.1);
        EXPECT_NE(view().currentTimeLabel->text(), shown) << "the ticks redrew the time";
        if (repeat)
            EXPECT_EQ(screen->navigationRefreshes(), before) << "a repeating list";
        else
            EXPECT_GT(screen->navigationRefreshes(), before) << "the previous button follows the first seconds";
        player->stop();
        harness.driver().settle();
    }
}

TEST_F(NowPlayingScreen, StarGoesThroughTheStarringControllerAndTheSleepButtonNamesItsSymbol) {
    launch();
    if (HasFatalFailure()) return;
    fake.setView("star", "");
    auto tracks = albumTracks({"Quarry"}, 100, 3.0);
    // Set before the screen is shown, so the star is already in place when the buttons are first
    // checked.
    state->tweaks()->setStarButtonOnPlayerScreen(true);
    showScreen();
    auto player = localPlayer();
    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    EXPECT_FALSE(view().starringButton->isHidden());
    EXPECT_TRUE(view().contexMenuButton->isHidden()) << "the star takes the options button's place";
    EXPECT_EQ(view().starringButton->accessibilityLabel(), "Star track");

    ASSERT_TRUE(harness.driver().tap(view().starringButton));
    // Read straight after the tap, without waiting: the track and the button change at once, and
    // the request to the server is waited for separately below.
    EXPECT_TRUE(tracks[0]->isStarred());
    EXPECT_TRUE(view().starringButton->isSelected());
    EXPECT_EQ(view().starringButton->accessibilityLabel(), "Unstar track");
    ASSERT_TRUE(until([&] { return fake.requests("star").size() == 1; })) << "sent to the server";

    EXPECT_EQ(view().sleepTimerButton->currentImageName(), "moon.zzz");
    // The image is checked right after each call, with no settling between, so the button must
    // follow the timer's start and cancel directly.
    state->sleepTimerController()->startWithDuration(600);
    EXPECT_EQ(view().sleepTimerButton->currentImageName(), "moon.zzz.fill");
    EXPECT_EQ(view().sleepTimerButton->currentTitle().value_or(""), "");
    state->sleepTimerController()->cancel();
    EXPECT_EQ(view().sleepTimerButton->currentImageName(), "moon.zzz");
}

TEST_F(NowPlayingScreen, SettingsTheScreenFollowsWithoutAsking) {
    launch();
    if (HasFatalFailure()) return;
    showScreen();
    // The settings change while the screen is already up, and the checks follow without a wait.
    // Two different lengths, 10 and 45, would expose swapped buttons.
    state->setPlayerForwardSkipSeconds(10);
    state->setPlayerBackwardSkipSeconds(45);
    EXPECT_EQ(view().skipForwardButton->currentTitle(), "+10s");
    EXPECT_EQ(view().skipBackButton->currentTitle(), "-45s");
    EXPECT_EQ(view().skipBackButton->accessibilityLabel(), "Skip back 45 seconds");
    state->setDoubleTapToPlayPause(false);
    // Turning the double tap off must leave the single tap on the same cover working.
    EXPECT_FALSE(screen->coverDoubleTapRecognizer()->isEnabled());
    EXPECT_TRUE(screen->coverSingleTapRecognizer()->isEnabled());
    state->tweaks()->setPlayerSwipeMode(1);
    EXPECT_TRUE(screen->coverSwipeLeftRecogniser()->isEnabled());
    state->tweaks()->setReplayGainEnabled(true);
    auto player = localPlayer();
    EXPECT_TRUE(player->replayGainEnabled()) << "the tweak's hook reached the local player";
    EXPECT_EQ(view().replayGainButton->backgroundColor(),
              TNThemeManager::shared()->activeTheme()->nowPlayingBackgroundColorForToggleButtons());
    player->setMuted(true);
    EXPECT_EQ(view().mpVolumeView->ownTintColor(), ui::Color::redColor()) << "muted: the volume turns red";
}

}  // namespace
}  // namespace tonaric::test
