/*
 * Turns plain values about the player, the current item, the route and the settings into texts,
 * enabled flags and looks. No function keeps anything between calls, so whatever must last, such
 * as the shown position or the kept duration, comes in as an argument and goes back in the result.
 * For a playback tick, playedSecondsStep first decides whether a redraw is due, and
 * progressDisplay works out the row itself. Setting buttons get their look through lookFor, and
 * clock and spelled-out times come from the time text helpers.
 */
#include "ViewControllers/Player/NowPlayingDisplayModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ViewControllers/Player/NowPlayingTimeText.h"

namespace tonaric::nowplaying {

TitleBlock trackTitleBlock(const std::optional<Item>& current) {
    if (!current) return {};
    // Positional initialisation: the order must follow TitleBlock's fields (title, album, artist,
    // genre). All four are strings, so a swap would still compile and show the wrong text.
    return {current->name, current->album, current->artist, current->genre};
}

TitleBlock radioTitleBlock(const Item& station, const std::string& streamTitle, const std::string& streamGenre,
                           bool isPlaying) {
    TitleBlock block;
    block.genre = streamGenre.empty() ? station.genre : streamGenre;
    if (!streamTitle.empty() && isPlaying) {
        block.title = streamTitle;
        block.artist = station.name;
    } else {
        block.title = station.name;
    }
    return block;
}

ProgressDisplay progressDisplay(const ProgressInputs& in) {
    ProgressDisplay out;
    // A negative stored duration counts as 0, which means unknown: no clock text and no slider
    // value come out of it.
    out.duration = in.storedDuration < 0 ? 0 : in.storedDuration;
    // Truncated to whole seconds before comparing, so 245.9 counts as 245. A value under one
    // second becomes 0 and leaves the stored duration in force.
    const auto playerDuration = static_cast<std::int64_t>(in.playerDuration);
    if (playerDuration > 0 && playerDuration != out.duration) out.duration = playerDuration;
    // Radio is tested before the duration, so a station never shows a clock even if a duration is
    // known. A station that is not playing leaves the text empty.
    if (in.hasCurrent && in.radioStation) {
        if (in.isPlaying) out.timeText = "Streaming...";
    } else if (in.hasCurrent && out.duration != 0) {
        // While the slider is dragged the time follows the finger, as the bubble does.
        const std::int64_t shown =
            in.sliderTracking
                ? static_cast<std::int64_t>(std::lround(std::clamp(in.sliderValue, 0.0, 1.0) * static_cast<double>(out.duration)))
                : in.position;
        // With a duration of 200 and the slider dragged to 0.333, the shown second is 66.6
        // rounded, so 67.
        out.timeText = clockText(shown) + " / " + clockText(out.duration);
    }
    // The test for a positive duration guards the division. During a drag no value is given, so
    // playback does not pull the slider away from the finger. Position 61 of 244 gives 0.25.
    if (out.duration > 0 && !in.sliderTracking)
        out.sliderValue = static_cast<double>(in.position) / static_cast<double>(out.duration);
    // Built in every case, radio included, and from the playback position even while the slider is
    // dragged.
    out.accessibilityLabel = "Track Position (" + formattedDuration(static_cast<double>(in.position)) + " of " +
                             formattedDuration(static_cast<double>(out.duration)) + ")";
    return out;
}

PlayedSecondsStep playedSecondsStep(std::int64_t whole, std::int64_t shownPosition, float caching, float shownCaching,
                                    bool repeat, bool previousEnabled) {
    PlayedSecondsStep step;
    if (whole == shownPosition && caching == shownCaching) return step;
    step.redraw = true;
    if (repeat) return step;
    // The previous button depends on the position, so it is refreshed when they disagree: going
    // from second 0 to 1 on a first track with the button disabled asks for a refresh, which can
    // enable it.
    step.refreshNavigation = (whole == 0 && previousEnabled) || (whole > 0 && !previousEnabled);
    return step;
}

NavigationDisplay navigationDisplay(const NavigationInputs& in) {
    NavigationDisplay out;
    // Previous is also enabled without an earlier track once playback has left second 0. Radio
    // does not get this.
    out.prevEnabled = in.hasPrev || (in.playedSeconds != 0 && !in.currentIsRadio);
    out.nextEnabled = in.hasNext;
    out.playSelected = !in.isPlaying;
    out.repeat = lookFor(in.repeat);
    out.shuffle = lookFor(in.random);
    out.equalizer = lookFor(in.hasEqualizer);
    out.equalizerHint = in.hasEqualizer ? in.equalizerName : "Inactive";
    // The look and the title hang on the same test, so a rate that cannot apply, as on radio,
    // shows an inactive "1x" whatever the setting holds.
    const bool otherRate = in.canChangePlaybackRate && in.variablePlaybackRateSupported && !in.currentIsRadio &&
                           isOtherThanNormalRate(in.playbackRate);
    out.rate = lookFor(otherRate);
    if (otherRate) {
        char title[32];
        std::snprintf(title, sizeof title, "%.1fx", static_cast<double>(in.playbackRate));
        out.rateTitle = title;
    } else {
        out.rateTitle = "1x";
    }
    return out;
}

ScrubbingDisplay scrubbingDisplay(bool hasCurrent, bool currentIsRadio) {
    // Without a current item nothing is hidden but all is disabled; only a radio station hides the
    // slider and the skip buttons.
    const bool radio = hasCurrent && currentIsRadio;
    return {hasCurrent && !currentIsRadio, radio, radio};
}

ImageLook crossfadeDisplay(bool crossFade, bool willCrossFadeNextTrack) {
    if (!crossFade) return {"gaplessIcon", Look::Inactive};
    // Active here means the setting is on. The icon tells what happens at the next track change,
    // so crossfade can be on and still show the gapless icon.
    return {willCrossFadeNextTrack ? "crossfadeIcon" : "gaplessIcon", Look::Active};
}

ImageLook sleepTimerDisplay(bool enabled) {
    return enabled ? ImageLook{"moon.zzz.fill", Look::Active} : ImageLook{"moon.zzz", Look::Inactive};
}

StarDisplay starDisplay(bool starred) { return {starred, starred ? "Unstar track" : "Star track"}; }

RouteDisplay routeDisplay(int playerCategory, const std::string& routeImageName, const std::string& routeName) {
    return {lookFor(playerCategory != 1), routeImageName, routeName};
}

SkipDisplay skipDisplay(std::int64_t forwardSeconds, std::int64_t backwardSeconds) {
    SkipDisplay out;
    out.forwardTitle = forwardSkipTitle(forwardSeconds);
    out.backwardTitle = backwardSkipTitle(backwardSeconds);
    out.forwardLabel =
        "Skip forward " + spelledDuration(static_cast<double>(forwardSeconds), SpelledUnits::HoursMinutesSeconds);
    out.backwardLabel =
        "Skip back " + spelledDuration(static_cast<double>(backwardSeconds), SpelledUnits::HoursMinutesSeconds);
    return out;
}

// The tolerance absorbs float rounding from repeated 0.1 steps, so a rate that lands a hair off
// 1.0 still counts as normal.
bool isOtherThanNormalRate(double rate) { return std::fabs(rate - 1.0) > 0.001; }

float nextPlaybackRate(float rate) {
    const double current = rate;
    // 1.5 goes to 1.6 and 2.0 goes to 0.5. The float nearest 1.9 plus 0.1 falls just under 2.0 in
    // double, but rounds to exactly 2.0 as a float, so the following tap wraps.
    const double next = current >= 2.0 ? 0.5 : current + 0.1;
    return static_cast<float>(next);
}

std::string settingMessage(const std::string& title, bool on) { return title + (on ? " is ON" : " is OFF"); }

std::string playingAtRateMessage(float rate) {
    char text[48];
    std::snprintf(text, sizeof text, "Playing at %.1fx", static_cast<double>(rate));
    return text;
}

std::string playbackStatusName(int status) {
    switch (status) {
        case 0: return "Uninitialized";
        case 1: return "Playing";
        case 2: return "Paused";
        case 3: return "Interrupted";
        default: return {};
    }
}

}  // namespace tonaric::nowplaying
