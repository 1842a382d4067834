#pragma once
// The kinds of library item and the flag bits an item carries. The numbers are stored in the
// library database, so they never change.

#include <cstdint>
#include <string>

namespace tonaric {

enum AudioEntityType : std::int32_t {
    AudioEntityTypeNone = 0,
    AudioEntityTypeArtist = 1,
    AudioEntityTypeAlbum = 2,
    AudioEntityTypeTrack = 3,
    AudioEntityTypeRoot = 4,
    AudioEntityTypeFolder = 5,
    AudioEntityTypeDownloadQueue = 6,
    AudioEntityTypeSymlink = 7,
    AudioEntityTypePlaylist = 8,
    AudioEntityTypePlayQueue = 9,
    AudioEntityTypePlayHistory = 10,
    AudioEntityTypeRecentlyAdded = 11,
    AudioEntityTypeRandomAlbums = 12,
    AudioEntityTypeRandomTracks = 13,
    AudioEntityTypeLibrarySearchResults = 14,
    AudioEntityTypeGenre = 15,
    AudioEntityTypePodcast = 16,
    AudioEntityTypePodcastEpisode = 17,
    AudioEntityTypeBookmark = 18,
    AudioEntityTypeRadioStation = 19,
};

enum AudioEntityFlag : std::int32_t {
    AudioEntityFlagRepeat = 0x1,
    AudioEntityFlagRandom = 0x2,
    AudioEntityFlagAddedNeedServerSync = 0x4,
    AudioEntityFlagModifiedNeedServerSync = 0x8,
    AudioEntityFlagDeletedNeedServerSync = 0x10,
    AudioEntityFlagNeedServerSync = 0x1c,
    AudioEntityFlagCurrentUserIsOwner = 0x20,
    AudioEntityFlagPublic = 0x40,
    AudioEntityFlagPendingDeletion = 0x80,
    AudioEntityFlagStarringChanged = 0x100,
    AudioEntityFlagSelected = 0x200,
    AudioEntityFlagReverseChronoSorting = 0x400,
};

// "Artist", "Album", ... for 1 to 19; "Unknown" for any other value.
const std::string& stringForAudioEntityType(std::int32_t type);

}  // namespace tonaric
