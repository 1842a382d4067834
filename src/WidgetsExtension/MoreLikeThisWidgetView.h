#pragma once
// The more-like-this widget: the cover and the artist of what plays, and four buttons that
// play more of that artist (radio, top songs, all tracks in order, all tracks shuffled); a
// short note instead when the app offers nothing like it for what plays.
//
// Threads: the host's.

#include <array>
#include <string>

#include "WidgetsExtension/NowPlayingTimelineEntry.h"
#include "WidgetsExtension/WidgetViews.h"

namespace tonaric::widgets {

struct MoreLikeThisItem {
    const char* title;  // what the button is called for people who cannot see it
    const char* link;
    const char* imageName;
};

inline constexpr std::array<MoreLikeThisItem, 4> kMoreLikeThisItems{{
    {"Radio", "tonaricapp://play?morelikethis=artist&sender=widget", "radio-widget"},
    {"Top Songs", "tonaricapp://play?morelikethis=topsongs&sender=widget", "top-songs-widget"},
    {"Play", "tonaricapp://play?artist=.&shuffle=off&sender=widget", "play-widget"},
    {"Shuffle", "tonaricapp://play?artist=.&shuffle=on&sender=widget", "shuffle-widget"},
}};

inline constexpr const char* kMoreLikeThisSubtitle = "Play more like this...";
inline constexpr const char* kMoreLikeThisUnsupportedNote = "Not supported\nwith current media";

// The first line: the artist (`subTitle`), else the track's name when the artist is unset.
std::optional<std::string> moreLikeThisFirstLine(const TNWidgetConfiguration& configuration);

DisplayList moreLikeThisWidgetView(const NowPlayingTimelineEntry& entry, const WidgetEnvironment& environment,
                                   const std::string& appGroup = kTonaricAppGroup);

}  // namespace tonaric::widgets
