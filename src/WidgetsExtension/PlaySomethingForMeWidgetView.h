#pragma once
// The play-something-for-me widget: a launch pad of eight buttons, random artists, albums,
// songs and radio stations in the first row and the same from the favourites in the second,
// each a picture with a small round badge. It draws the same whatever the app plays.
//
// Threads: the host's.

#include <array>

#include "WidgetsExtension/NowPlayingTimelineEntry.h"
#include "WidgetsExtension/WidgetViews.h"

namespace tonaric::widgets {

struct PlaySomethingForMeItem {
    const char* title;
    const char* link;
    const char* imageName;
    const char* overlayImageName;  // the badge's symbol
    double badgeSize;
    bool favourite;  // the badge is blue, else purple
};

inline constexpr std::array<PlaySomethingForMeItem, 8> kPlaySomethingForMeItems{{
    {"Play Random Artist", "tonaricapp://play?random=artists,1&shuffle=on&sender=widget", "artist-icon", "shuffle", 20, false},
    {"Play Random Albums", "tonaricapp://play?random=albums,5&shuffle=off&sender=widget", "album-small", "shuffle", 20, false},
    {"Play Random Songs", "tonaricapp://play?random=songs,100&shuffle=on&sender=widget", "song-icon", "shuffle", 20, false},
    {"Play Random Radio", "tonaricapp://play?random=radios&sender=widget", "radio-widget", "shuffle", 20, false},
    {"Play Favourite Artist", "tonaricapp://play?favourite=artists&shuffle=off&sender=widget", "artist-icon", "star.fill", 20, true},
    {"Play Favourite Albums", "tonaricapp://play?favourite=albums,5&shuffle=off&sender=widget", "album-small", "star.fill", 20, true},
    {"Play Favourite Songs", "tonaricapp://play?favourite=songs&shuffle=on&sender=widget", "song-icon", "star.fill", 20, true},
    {"Play Favourite Radio", "tonaricapp://play?favourite=radios&shuffle=on&sender=widget", "radio-widget", "star.fill", 20, true},
}};

inline constexpr const char* kPlaySomethingForMeHeaderImage = "shuffle-widget";
inline constexpr const char* kPlaySomethingForMeSubtitle = "Play Something For Me...";

// One button in the square `square`: its picture at nine tenths of the square in its top left
// part, its badge in the bottom right corner, its link over the whole square.
void addPlaySomethingForMeItem(DisplayList& list, const PlaySomethingForMeItem& item, Rect square);

DisplayList playSomethingForMeWidgetView(const NowPlayingTimelineEntry& entry, const WidgetEnvironment& environment);

}  // namespace tonaric::widgets
