#pragma once
// The list rows as prototypes of a storyboard, by the reuse identifiers the list screen
// dequeues: "browsecell" and "browsecellLarge" (containers), "browsecellTrack" (tracks of an
// album or folder), "browsecellTrackWIthCover" (spelled so: tracks with their cover) and
// "playlistCell" (playlist and play-queue entries).
//
// Threads: main thread only.

#include "platform/ui/Storyboard.h"

namespace tonaric {

inline constexpr const char* kBrowseCellId = "browsecell";
inline constexpr const char* kBrowseCellLargeId = "browsecellLarge";
inline constexpr const char* kBrowseCellTrackId = "browsecellTrack";
inline constexpr const char* kBrowseCellTrackWithCoverId = "browsecellTrackWIthCover";
inline constexpr const char* kPlaylistCellId = "playlistCell";

void registerBrowseCellPrototypes(platform::ui::Storyboard& storyboard);

}  // namespace tonaric
