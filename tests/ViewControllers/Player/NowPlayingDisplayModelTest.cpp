// The rules of what the now-playing screen shows, without views.
#include <gtest/gtest.h>

#include "ViewControllers/Player/NowPlayingDisplayModel.h"
#include "ViewControllers/Player/NowPlayingTimeText.h"

namespace tonaric::nowplaying {
namespace {

// Checks the screen's rules as plain functions: numbers, flags and input structs go in, and texts,
// looks and optional slider values come out, with no view or player involved. The time functions
// turn seconds into clock and spelled texts, and the same forms reappear in the time row and the
// labels of the display functions. Several tests keep one input struct and change a field at a
// time, so a later check builds on what earlier lines set and the order of the lines matters.
TEST(NowPlayingTimeText, ClockBubbleAndSpelledDurations) {
    struct Case {
        std::int64_t seconds;
        const char* clock;
    } clocks[] = {{0, "0:00"}, {59, "0:59"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"}, {-3, "0:00"}};
    // The rows sit on the edges: 3599 is the last value without hours, 3600 the first with them,
    // when minutes also take two digits. A negative count reads as zero.
    for (const auto& c : clocks) EXPECT_EQ(clockText(c.seconds), c.clock) << c.seconds;

    // The bubble names the nearest second of the drag's value.
    EXPECT_EQ(bubbleText(0.5, 7450), "1:02:05");
    // The product is 3724.6 s, which rounds to 3725; cutting it would give "1:02:04".
    EXPECT_EQ(bubbleText(3724.6 / 3725.0, 3725), "1:02:05") << "rounded, not cut";
    EXPECT_EQ(bubbleText(0, 0), "0:00");

    EXPECT_EQ(formattedDuration(0), "0 seconds");
    EXPECT_EQ(formattedDuration(65), "1 minute, 5 seconds");
    EXPECT_EQ(formattedDuration(599), "9 minutes, 59 seconds");
    EXPECT_EQ(formattedDuration(600), "10 minutes") << "from 600 s on, hours and minutes";
    // The five seconds are dropped, since this form names no seconds from 600 s on.
    EXPECT_EQ(formattedDuration(3725), "1 hour, 2 minutes");
    EXPECT_EQ(spelledDuration(90, SpelledUnits::HoursMinutesSeconds), "1 minute, 30 seconds");
    // Parts that are zero are left out, even where the units asked for include minutes and
    // seconds.
    EXPECT_EQ(spelledDuration(3600, SpelledUnits::HoursMinutesSeconds), "1 hour");
}

TEST(NowPlayingDisplayModel, TheTimeRowAndTheSlider) {
    ProgressInputs in;
    in.hasCurrent = true;
    in.storedDuration = 3725;
    struct Case {
        std::int64_t position;
        const char* text;
    } rows[] = {{3599, "59:59 / 1:02:05"}, {3600, "1:00:00 / 1:02:05"}, {3725, "1:02:05 / 1:02:05"}};
    for (const auto& c : rows) {
        in.position = c.position;
        const auto out = progressDisplay(in);
        EXPECT_EQ(out.timeText, c.text);
        // This has to be a fatal check, because the next line dereferences the optional.
        ASSERT_TRUE(out.sliderValue);
        // The slider's value is a fraction of the duration, not seconds: 3599 of 3725 is about
        // 0.966, and the last row gives exactly 1.
        EXPECT_DOUBLE_EQ(*out.sliderValue, static_cast<double>(c.position) / 3725.0);
    }
    in.position = 3725;
    EXPECT_EQ(progressDisplay(in).accessibilityLabel, "Track Position (1 hour, 2 minutes of 1 hour, 2 minutes)");

    // A duration not known yet: no time, and the slider stays where it is until one arrives,
    // which is then kept.
    in.storedDuration = 0;
    in.position = 12;
    auto out = progressDisplay(in);
    EXPECT_EQ(out.timeText, "");
    EXPECT_FALSE(out.sliderValue);
    // The player's own duration stands in when none is stored. It is cut to whole seconds, 200.7
    // to 200 or "3:20", whereas the drag bubble rounds.
    in.playerDuration = 200.7;
    out = progressDisplay(in);
    EXPECT_EQ(out.duration, 200);
    EXPECT_EQ(out.timeText, "0:12 / 3:20");

    // While the user drags, the slider is left alone.
    in.sliderTracking = true;
    // The duration is known by now, so the missing value can come from the tracking flag alone.
    EXPECT_FALSE(progressDisplay(in).sliderValue);

    // No track: nothing; a radio station: "Streaming..." while it plays, nothing otherwise.
    EXPECT_EQ(progressDisplay(ProgressInputs{}).timeText, "");
    ProgressInputs radio;
    radio.hasCurrent = radio.radioStation = true;
    radio.isPlaying = true;
    EXPECT_EQ(progressDisplay(radio).timeText, "Streaming...");
    radio.isPlaying = false;
    EXPECT_EQ(progressDisplay(radio).timeText, "");
}

TEST(NowPlayingDisplayModel, PlayedSecondsRedrawOnlyWhatMovedAndRefreshNavigationOnlyWhenItMust) {
    // (whole, shown, caching, shown caching, repeat, previous enabled) -> (redraw, refresh)
    struct Case {
        // A refresh is expected where the second and the previous button disagree: above 0 with
        // the button off, or at 0 with it on. Redraw needs just a different second or a different
        // cached share.
        std::int64_t whole, shown;
        float caching, shownCaching;
        bool repeat, previousEnabled, redraw, refresh;
    } cases[] = {
        {4, 4, 0.5f, 0.5f, false, true, false, false},   // nothing moved
        {4, 4, 0.6f, 0.5f, false, true, true, false},    // only the cached share
        {5, 4, 0.5f, 0.5f, false, true, true, false},    // a second on; previous already enabled
        {1, 0, 0.5f, 0.5f, false, false, true, true},    // the first second enables previous
        {0, 3, 0.5f, 0.5f, false, true, true, true},     // back at 0 with previous enabled
        {1, 0, 0.5f, 0.5f, true, false, true, false},    // a repeating list never refreshes
    };
    for (const auto& c : cases) {
        const auto step = playedSecondsStep(c.whole, c.shown, c.caching, c.shownCaching, c.repeat, c.previousEnabled);
        EXPECT_EQ(step.redraw, c.redraw) << c.whole << " " << c.shown;
        EXPECT_EQ(step.refreshNavigation, c.refresh) << c.whole << " " << c.shown;
    }
}

TEST(NowPlayingDisplayModel, NavigationAndTheRateButton) {
    // The defaults stand for nothing playing, no neighbouring tracks and no equalizer, so each
    // later difference comes from a field set here.
    NavigationInputs in;
    auto out = navigationDisplay(in);
    EXPECT_FALSE(out.prevEnabled);
    EXPECT_FALSE(out.nextEnabled);
    EXPECT_TRUE(out.playSelected) << "not playing: the play image";
    EXPECT_EQ(out.equalizerHint, "Inactive");

    // Previous becomes available although no earlier track was given, since four seconds in there
    // is a start to return to.
    in.playedSeconds = 4;
    EXPECT_TRUE(navigationDisplay(in).prevEnabled) << "back to the start of the track";
    in.currentIsRadio = true;
    EXPECT_FALSE(navigationDisplay(in).prevEnabled) << "a station has no start to go back to";
    in.currentIsRadio = false;
    in.hasEqualizer = true;
    in.equalizerName = "Rock";
    out = navigationDisplay(in);
    EXPECT_EQ(out.equalizer, Look::Active);
    EXPECT_EQ(out.equalizerHint, "Rock");

    in.canChangePlaybackRate = in.variablePlaybackRateSupported = true;
    struct Case {
        float rate;
        bool radio;
        const char* title;
        Look look;
    } rates[] = {{1.0005f, false, "1x", Look::Inactive},
                 {1.5f, false, "1.5x", Look::Active},
                 {2.0f, false, "2.0x", Look::Active},
                 {1.5f, true, "1x", Look::Inactive}};
    // The tolerance shows in the first row: 1.0005 still counts as normal speed. In the last row a
    // station shows "1x" and the inactive look whatever rate is set.
    for (const auto& r : rates) {
        in.playbackRate = r.rate;
        in.currentIsRadio = r.radio;
        out = navigationDisplay(in);
        EXPECT_EQ(out.rateTitle, r.title) << r.rate;
        EXPECT_EQ(out.rate, r.look) << r.rate;
    }
    // The last row left the station flag on and the rate at 1.5. Clearing the flag makes sure that
    // the "1x" below comes from the missing rate support.
    in.currentIsRadio = false;
    in.variablePlaybackRateSupported = false;  // a Cast receiver or the jukebox
    EXPECT_EQ(navigationDisplay(in).rateTitle, "1x");
}

TEST(NowPlayingDisplayModel, RateStepsAreWorkedOutInDoubleAndKeptAsFloat) {
    std::vector<float> seen;
    float rate = 1.9f;
    // Each result is fed into the next call, so any rounding carries over just as it does from one
    // tap to the next.
    for (int i = 0; i < 3; ++i) seen.push_back(rate = nextPlaybackRate(rate));
    EXPECT_EQ(seen, (std::vector<float>{2.0f, 0.5f, 0.6f}));
    // From 1.0 the float steps drift a little; the tenth lands at 2.0 or just above, which
    // shows as 2.0x, and the next tap goes back to 0.5.
    rate = 1.0f;
    for (int i = 0; i < 10; ++i) rate = nextPlaybackRate(rate);
    EXPECT_GE(rate, 2.0f);
    NavigationInputs shown;
    shown.canChangePlaybackRate = shown.variablePlaybackRateSupported = true;
    shown.playbackRate = rate;
    EXPECT_EQ(navigationDisplay(shown).rateTitle, "2.0x");
    // The wrap has to accept anything from 2.0 up. A test for exactly 2.0 would miss a rate that
    // had drifted just above it.
    EXPECT_EQ(nextPlaybackRate(rate), 0.5f);
    EXPECT_FALSE(isOtherThanNormalRate(1.0005));
    // With the line above this places the limit between 0.0005 and 0.0015 away from 1.
    EXPECT_TRUE(isOtherThanNormalRate(1.0015));
}

TEST(NowPlayingDisplayModel, TitleBlocksOfTracksAndStations) {
    EXPECT_EQ(trackTitleBlock(std::nullopt), TitleBlock{}) << "no track: an empty title";
    Item track{"Quarry", "Granite", "Basalt Quartet", "Classical", 200, false, false};
    EXPECT_EQ(trackTitleBlock(track), (TitleBlock{"Quarry", "Granite", "Basalt Quartet", "Classical"}));

    Item station{"Radio Basalt", "", "", "Jazz", 0, false, true};
    // While the stream names a title, that title leads and the station's name moves to the third
    // place. The stream gave no genre, so the station's own "Jazz" is kept.
    EXPECT_EQ(radioTitleBlock(station, "Artist - Song", "", true), (TitleBlock{"Artist - Song", "", "Radio Basalt", "Jazz"}));
    EXPECT_EQ(radioTitleBlock(station, "Artist - Song", "Blues", false), (TitleBlock{"Radio Basalt", "", "", "Blues"}))
        << "paused: the station's name; the stream's genre wins";
    // Playing alone is not enough: with an empty stream title the station's name stays in front.
    EXPECT_EQ(radioTitleBlock(station, "", "", true), (TitleBlock{"Radio Basalt", "", "", "Jazz"}));
}

TEST(NowPlayingDisplayModel, ButtonsOfTheSettingsAndTheirTexts) {
    // In these three cases the first flag decides the look, and the crossfade icon needs both
    // flags; the first alone gives the gapless icon.
    EXPECT_EQ(crossfadeDisplay(false, true), (ImageLook{"gaplessIcon", Look::Inactive}));
    EXPECT_EQ(crossfadeDisplay(true, false), (ImageLook{"gaplessIcon", Look::Active}));
    EXPECT_EQ(crossfadeDisplay(true, true), (ImageLook{"crossfadeIcon", Look::Active}));
    EXPECT_EQ(sleepTimerDisplay(true), (ImageLook{"moon.zzz.fill", Look::Active}));
    EXPECT_EQ(sleepTimerDisplay(false), (ImageLook{"moon.zzz", Look::Inactive}));
    // The label names what a tap would do, so a starred track reads "Unstar".
    EXPECT_EQ(starDisplay(true).accessibilityLabel, "Unstar track");
    EXPECT_EQ(starDisplay(false).accessibilityLabel, "Star track");
    EXPECT_EQ(routeDisplay(1, "iphonex", "Speaker").look, Look::Inactive);
    EXPECT_EQ(routeDisplay(4, "chromecast", "Kitchen").look, Look::Active);
    // Two different numbers show that the directions are not mixed up. The titles keep plain
    // seconds, "-90s", while the spoken labels split them into 1 minute, 30 seconds.
    const auto skips = skipDisplay(30, 90);
    EXPECT_EQ(skips.forwardTitle, "+30s");
    EXPECT_EQ(skips.backwardTitle, "-90s");
    EXPECT_EQ(skips.forwardLabel, "Skip forward 30 seconds");
    EXPECT_EQ(skips.backwardLabel, "Skip back 1 minute, 30 seconds");
    EXPECT_EQ(scrubbingDisplay(false, false).enabled, false);
    EXPECT_TRUE(scrubbingDisplay(true, true).sliderHidden);
    EXPECT_TRUE(scrubbingDisplay(true, true).skipButtonsHidden) << "a radio stream cannot skip 30 s";
    EXPECT_FALSE(scrubbingDisplay(true, false).skipButtonsHidden);
    EXPECT_FALSE(scrubbingDisplay(false, false).skipButtonsHidden) << "nothing playing: shown, disabled";
    EXPECT_EQ(settingMessage("Repeat", true), "Repeat is ON");
    EXPECT_EQ(settingMessage("Shuffle", false), "Shuffle is OFF");
    EXPECT_EQ(playingAtRateMessage(1.5f), "Playing at 1.5x");
    EXPECT_EQ(playbackStatusName(3), "Interrupted");
    // A number without a name gives an empty text.
    EXPECT_EQ(playbackStatusName(7), "");
}

}  // namespace
}  // namespace tonaric::nowplaying
