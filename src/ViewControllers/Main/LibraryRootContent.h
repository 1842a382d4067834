#pragma once
// What a list screen opened on one of the library's roots is given: the root, and, while the
// root's own list class is not registered in this build, the container list, so the tab or
// menu row still lists the root's children instead of nothing. Once the class is there the
// screen's own choice picks it.
//
// Threads: main thread only.

#include <string>

#include "Model/objects/AudioEntity.h"

namespace tonaric {

class BrowseViewController;

// The list class the screen's choice names for each root.
namespace RootListClass {
inline constexpr const char* kSongs = "SongsDataSource";
inline constexpr const char* kAlbums = "AlbumsDataSource";
inline constexpr const char* kArtists = "ArtistsDataSource";
inline constexpr const char* kFolders = "FoldersDataSource";
inline constexpr const char* kPlaylists = "BrowsePlaylistContainerDataSource";
inline constexpr const char* kGenres = "GenresDataSource";
inline constexpr const char* kPodcasts = "PodcastsContainerDataSource";
}  // namespace RootListClass

void presentLibraryRoot(BrowseViewController& list, const AudioEntity::Ptr& root, const std::string& rootListClass);

}  // namespace tonaric
