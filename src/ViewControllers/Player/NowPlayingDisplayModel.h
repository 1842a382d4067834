#pragma once
// What the now-playing screen shows, worked out from what the player, its play list, the
// settings and the route say: the title block, the time row and the progress slider, the
// navigation and setting buttons with their looks and titles, the radio station's title
// block, and the texts VoiceOver reads. The screen gathers the inputs and puts the outputs
// on its views; every rule lives here, so it can be checked without views.
//
// Threads: any (pure functions).

#include <cstdint>
#include <optional>
#include <string>

namespace tonaric::nowplaying {

// A library record as the screen reads it.
struct Item {
    std::string name, album, artist, genre;
    std::int64_t durationSeconds = 0;
    bool starred = false;
    bool radioStation = false;
};

// How a toggle button looks: active (the view's tint on the toggle background, rounded) or
// inactive (the secondary tint on clear).
enum class Look { Inactive, Active };

struct TitleBlock {
    std::string title, album, artist, genre;
    friend bool operator==(const TitleBlock&, const TitleBlock&) = default;
};

// The playing record's title block (an empty title without one).
TitleBlock trackTitleBlock(const std::optional<Item>& current);
// A radio station's: the stream's title with the station as artist while it plays and the
// stream names a title, else the station's name alone; the genre from the stream, else the
// station's; never an album.
TitleBlock radioTitleBlock(const Item& station, const std::string& streamTitle, const std::string& streamGenre,
                           bool isPlaying);

// ---- the time row and the progress slider

struct ProgressInputs {
    bool hasCurrent = false;
    bool radioStation = false;
    bool isPlaying = false;
    std::int64_t position = 0;        // whole seconds, as last shown
    std::int64_t storedDuration = 0;  // whole seconds the screen keeps for the track
    double playerDuration = 0;        // what the player says now (0: not known)
    bool sliderTracking = false;      // the user drags the slider
    double sliderValue = 0;           // where the slider stands (0...1), read while it is dragged
};
struct ProgressDisplay {
    std::int64_t duration = 0;          // what the kept duration becomes
    std::string timeText;               // empty: no time shows
    std::optional<double> sliderValue;  // none: the slider keeps its value
    std::string accessibilityLabel;     // of the progress slider
};
ProgressDisplay progressDisplay(const ProgressInputs& in);

// A played-seconds report: whether the time row is redrawn (the whole second or the cached
// share moved), and whether the navigation state must be refreshed afterwards (the previous
// button's state disagrees with the position, and the list does not repeat).
struct PlayedSecondsStep {
    bool redraw = false;
    bool refreshNavigation = false;
};
PlayedSecondsStep playedSecondsStep(std::int64_t whole, std::int64_t shownPosition, float caching, float shownCaching,
                                    bool repeat, bool previousEnabled);

// ---- buttons

struct NavigationInputs {
    bool hasPrev = false, hasNext = false;
    double playedSeconds = 0;
    bool currentIsRadio = false;
    bool isPlaying = false;
    bool repeat = false, random = false;
    bool hasEqualizer = false;
    std::string equalizerName;
    bool canChangePlaybackRate = false, variablePlaybackRateSupported = false;
    float playbackRate = 1;
};
struct NavigationDisplay {
    bool prevEnabled = false, nextEnabled = false;
    bool playSelected = false;  // the play image shows (the player does not play)
    Look repeat = Look::Inactive, shuffle = Look::Inactive, equalizer = Look::Inactive, rate = Look::Inactive;
    std::string equalizerHint;
    std::string rateTitle;
};
NavigationDisplay navigationDisplay(const NavigationInputs& in);

struct ScrubbingDisplay {
    bool enabled = false;  // the skip buttons and the slider
    // A radio stream has no position to move: no slider and no skip buttons.
    bool sliderHidden = false;
    bool skipButtonsHidden = false;
};
ScrubbingDisplay scrubbingDisplay(bool hasCurrent, bool currentIsRadio);

struct ImageLook {
    std::string imageName;
    Look look = Look::Inactive;
    friend bool operator==(const ImageLook&, const ImageLook&) = default;
};
ImageLook crossfadeDisplay(bool crossFade, bool willCrossFadeNextTrack);
ImageLook sleepTimerDisplay(bool enabled);
inline Look lookFor(bool active) { return active ? Look::Active : Look::Inactive; }

struct StarDisplay {
    bool selected = false;
    std::string accessibilityLabel;
};
StarDisplay starDisplay(bool starred);

struct RouteDisplay {
    Look look = Look::Inactive;
    std::string imageName;
    std::string title;
};
// Category 1 is this device; any other plays elsewhere (active look).
RouteDisplay routeDisplay(int playerCategory, const std::string& routeImageName, const std::string& routeName);

struct SkipDisplay {
    std::string forwardTitle, backwardTitle;
    std::string forwardLabel, backwardLabel;  // VoiceOver
};
SkipDisplay skipDisplay(std::int64_t forwardSeconds, std::int64_t backwardSeconds);

// ---- the playback rate

// Whether a rate is other than normal speed (by more than 0.001).
bool isOtherThanNormalRate(double rate);
// The rate a tap on the rate button goes to: 0.1 more, and from 2.0 on back to 0.5; worked
// out in double precision and kept as the float the setting stores.
float nextPlaybackRate(float rate);

// ---- messages

// "Repeat is ON" / "Repeat is OFF".
std::string settingMessage(const std::string& title, bool on);
// "Playing at 1.5x".
std::string playingAtRateMessage(float rate);
// "Uninitialized", "Playing", "Paused", "Interrupted"; empty for another status.
std::string playbackStatusName(int status);

}  // namespace tonaric::nowplaying
