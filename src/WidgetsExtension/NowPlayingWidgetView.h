#pragma once
// The now-playing widget: the cover, the title and artist, a thin progress bar and three
// buttons (previous, play or pause, next) that open the app's links.
//
// Threads: the host's.

#include <string>

#include "WidgetsExtension/NowPlayingTimelineEntry.h"
#include "WidgetsExtension/WidgetViews.h"

namespace tonaric::widgets {

inline constexpr const char* kPreviousTrackLink = "tonaricapp://prev?sender=widget";
inline constexpr const char* kTogglePlayingLink = "tonaricapp://toggleplaying?sender=widget";
inline constexpr const char* kNextTrackLink = "tonaricapp://next?sender=widget";
inline constexpr double kProgressBarWidth = 80;
inline constexpr double kProgressBarHeight = 1;

// The bar in `frame`: the track in the secondary colour at half opacity, the played part
// (`value` of the width, at most all of it) in `tint`, both ends round.
void addProgressBar(DisplayList& list, double value, platform::graphics::Color tint, Rect frame);

DisplayList nowPlayingWidgetView(const NowPlayingTimelineEntry& entry, const WidgetEnvironment& environment,
                                 const std::string& appGroup = kTonaricAppGroup);

}  // namespace tonaric::widgets
