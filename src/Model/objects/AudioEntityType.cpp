/*
 * Maps an entity type number to its English name through a table indexed by the number itself, so
 * the table's order has to follow the enum.
 */
#include "Model/objects/AudioEntityType.h"

#include <array>

namespace tonaric {

const std::string& stringForAudioEntityType(std::int32_t type) {
    // Static, so the returned reference stays valid after the call.
    static const std::array<std::string, 20> names = {
        "Unknown",  "Artist",        "Album",          "Track",        "Root",
        "Folder",   "DownloadQueue", "Symlink",        "Playlist",     "PlayQueue",
        "PlayHistory", "RecentlyAdded", "RandomAlbums", "RandomTracks", "LibrarySearchResults",
        "Genre",    "Podcast",       "PodcastEpisode", "Bookmark",     "RadioStation",
    };
    if (type < 1 || type >= static_cast<std::int32_t>(names.size())) return names[0];
    return names[static_cast<std::size_t>(type)];
}

}  // namespace tonaric
