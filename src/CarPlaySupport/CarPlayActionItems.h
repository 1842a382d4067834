#pragma once
// The numbered rows of the car's tree (3 to 125): what each shows. What each leads to is the
// factory's (CarPlayContentSourceFactory.h). Ranges index a live list: presets 22-51, media
// folders 54-83, servers 85-114.
//
// Threads: main thread.

#include <cstdint>

namespace tonaric::carplay_action {

inline constexpr std::uint64_t kPlaySomething = 12, kMoreLikeThis = 13, kBookmarks = 14, kPlaylists = 15,
                               kControls = 16, kOfflineMode = 17, kCrossfade = 18, kReplayGain = 19, kEqualizer = 20,
                               kEqualizerNone = 21, kFirstPreset = 22, kLastPreset = 51, kMediaFilter = 52,
                               kAllMedia = 53, kFirstMediaFolder = 54, kLastMediaFolder = 83, kSelectServer = 84,
                               kFirstServer = 85, kLastServer = 114, kAlbumLists = 115, kAlbums = 116,
                               kRecentlyAdded = 117, kStarredAlbums = 118, kRandomAlbums = 119,
                               kFrequentlyPlayed = 120, kRecentlyPlayed = 121, kNotAvailableOffline = 122,
                               kFetchingData = 123, kGenreRadio = 124, kDecadeRadio = 125;

}  // namespace tonaric::carplay_action
