/*
 * Answers lookups for play requests by passing them to the audio entity repository, which is held
 * weakly and locked anew in each call. If the repository is gone, a fetch answers with an empty
 * list through answer(), on the main run loop. Otherwise the kind selects the repository's own
 * fetch for it, and kinds without one fall out of the switch to a general load of the children of
 * their container.
 */
#include "PlayRequests/PlayRequestLibrary.h"

#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

using Repo = AudioEntityRepository;
using Kind = PlayRequestLibrary::Kind;

// Gives the parent whose children are the items of a kind, for the general loads below. The empty
// ID at the end is reached only by a value outside the enumeration.
platform::ObjectID containerIdOfKind(const Repo& repo, Kind kind) {
    switch (kind) {
        case Kind::Artists: return repo.artistsContainerId();
        case Kind::Albums: return repo.albumsContainerId();
        case Kind::Songs: return repo.tracksContainerId();
        case Kind::Playlists: return repo.playlistsContainerId();
        case Kind::RadioStations: return repo.radioStationsContainerId();
        case Kind::Podcasts: return repo.podcastsContainerId();
        case Kind::Genres: return repo.genresContainerId();
    }
    return {};
}

}  // namespace

// Keeps no ownership: the repository may go away while this object lives, which is why each method
// checks the result of lock().
PlayRequestLibrary::PlayRequestLibrary(const AudioEntityRepository::Ptr& repository) : repository_(repository) {}

// Null in three cases: the repository is gone, it has no root folder ID, or no object exists for
// that ID. The cast is unchecked and relies on the ID naming an AudioEntity.
AudioEntity::Ptr PlayRequestLibrary::rootFolder() const {
    auto repo = repository_.lock();
    if (!repo || !repo->rootFolderId()) return nullptr;
    auto folder = repo->moc()->existingObjectWithID(repo->rootFolderId());
    return folder ? std::static_pointer_cast<AudioEntity>(folder) : nullptr;
}

// Posts the answer instead of calling the completion directly, so it does not run inside the
// caller's own fetch call. An empty completion is dropped here, which lets callers pass theirs on
// untested.
void PlayRequestLibrary::answer(ItemsCompletion completion, Items items) {
    if (!completion) return;
    platform::RunLoop::main().post([completion = std::move(completion), items = std::move(items)] { completion(items); });
}

void PlayRequestLibrary::fetchNamed(Kind kind, const std::string& pattern, ItemsCompletion completion) {
    // The local pointer keeps the repository alive until the call below has returned.
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    switch (kind) {
        case Kind::Artists: return repo->fetchArtistsNamed(pattern, std::move(completion));
        case Kind::Albums: return repo->fetchAlbumsNamed(pattern, std::move(completion));
        case Kind::Playlists: return repo->fetchPlaylistsNamed(pattern, std::move(completion));
        case Kind::RadioStations: return repo->fetchRadioStationsNamed(pattern, std::move(completion));
        case Kind::Podcasts: return repo->fetchPodcastsNamed(pattern, std::move(completion));
        case Kind::Genres: return repo->fetchGenresNamed(pattern, std::move(completion));
        // Songs have no named fetch of their own in this switch; they are searched as children of
        // the tracks container.
        case Kind::Songs: break;
    }
    repo->fetchChildrenNamed(pattern, true, containerIdOfKind(*repo, kind), std::move(completion));
}

void PlayRequestLibrary::fetchFolderNamed(const std::string& name, const AudioEntity::Ptr& parent,
                                          ItemsCompletion completion) {
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    // Must come before the wrapping below: the lambda itself is never empty, so the repository
    // could not tell that there is nobody to call, and the lambda would call an empty completion.
    if (!completion) return;
    // A folder may hold tracks of the same name: only folders continue a path.
    repo->fetchFolderNamed(name, parent, [completion = std::move(completion)](Items found) {
        // Filtering happens before the completion sees the list: a folder and a track both called
        // "Live" leave just the folder, and a track alone gives an empty list.
        std::erase_if(found, [](const AudioEntity::Ptr& item) { return item->type() != AudioEntityTypeFolder; });
        completion(std::move(found));
    });
}

void PlayRequestLibrary::fetchTopFoldersOfMusicFolderNamed(const std::string& name, ItemsCompletion completion) {
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    // Without a receiver the lookup is not started at all.
    if (!completion) return;
    repo->fetchTopFoldersOfMusicFolderNamed(name, std::move(completion));
}

void PlayRequestLibrary::fetchAll(Kind kind, ItemsCompletion completion) {
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    switch (kind) {
        case Kind::Artists: return repo->fetchArtists(std::move(completion));
        case Kind::Albums: return repo->fetchAlbums(std::move(completion));
        case Kind::Songs: return repo->fetchSongs(std::move(completion));
        case Kind::Playlists: return repo->fetchPlaylists(std::move(completion));
        case Kind::RadioStations: return repo->fetchRadioStations(std::move(completion));
        // Podcasts and genres share the general load after the switch, each with its own
        // container.
        case Kind::Podcasts:
        case Kind::Genres: break;
    }
    repo->loadChildrenFromContainer(containerIdOfKind(*repo, kind), std::move(completion));
}

void PlayRequestLibrary::fetchFavourites(Kind kind, ItemsCompletion completion) {
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    switch (kind) {
        case Kind::Artists: return repo->fetchFavouriteArtists(std::move(completion));
        case Kind::Albums: return repo->fetchFavouriteAlbums(std::move(completion));
        case Kind::Songs: return repo->fetchFavouriteSongs(std::move(completion));
        case Kind::Playlists: return repo->fetchFavouritePlaylists(std::move(completion));
        case Kind::RadioStations: return repo->fetchFavouriteRadioStations(std::move(completion));
        // These two again have no fetch of their own here; the starred children of their container
        // are loaded instead.
        case Kind::Podcasts:
        case Kind::Genres: break;
    }
    repo->loadStarredChildrenFromContainer(containerIdOfKind(*repo, kind), std::move(completion));
}

void PlayRequestLibrary::fetchCached(Kind kind, ItemsCompletion completion) {
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    switch (kind) {
        case Kind::Artists: return repo->fetchCachedArtists(std::move(completion));
        case Kind::Albums: return repo->fetchCachedAlbums(std::move(completion));
        case Kind::Songs: return repo->fetchCachedSongs(std::move(completion));
        case Kind::Playlists: return repo->fetchCachedPlaylists(std::move(completion));
        // Radio stations join the general path here, unlike in fetchAll() and fetchFavourites(),
        // which have a fetch for them.
        case Kind::RadioStations:
        case Kind::Podcasts:
        case Kind::Genres: break;
    }
    repo->loadCachedChildrenFromContainer(containerIdOfKind(*repo, kind), std::move(completion));
}

// The number is passed on unchecked, so 0 reaches the repository as it is.
void PlayRequestLibrary::fetchNewestAlbums(std::uint64_t n, ItemsCompletion completion) {
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    repo->fetchNewestAlbums(n, std::move(completion));
}

// Works like fetchNewestAlbums(), for episodes across podcasts, with the same unchecked number.
void PlayRequestLibrary::fetchNewestPodcastEpisodes(std::uint64_t n, ItemsCompletion completion) {
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    repo->fetchNewestPodcastEpisodes(n, std::move(completion));
}

// Neither the count nor the years are checked or put in order here; the repository gets them
// exactly as given, along with the offline flag.
void PlayRequestLibrary::loadRandomSongs(std::uint64_t count, bool offline, std::int64_t fromYear,
                                         std::int64_t toYear, ItemsCompletion completion) {
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    repo->loadRandomSongs(count, offline, fromYear, toYear, std::move(completion));
}

void PlayRequestLibrary::loadRandomSongsOfGenres(const Items& genres, std::uint64_t count, ItemsCompletion completion) {
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    std::vector<platform::ObjectID> ids;
    // The repository takes object IDs, not entities. Null entries are skipped, so {a, null, b}
    // gives two IDs; repeated genres stay repeated, and a list with no usable genre is still
    // passed on as an empty one.
    for (const auto& g : genres)
        if (g) ids.push_back(g->objectID());
    repo->loadRandomSongsOfGenres(ids, count, std::move(completion));
}

// The IDs here are strings, not the object IDs used for genres above, and go through as they are,
// duplicates and order included.
void PlayRequestLibrary::loadTracksWithIds(const std::vector<std::string>& ids, ItemsCompletion completion) {
    auto repo = repository_.lock();
    if (!repo) return answer(std::move(completion), {});
    repo->loadTracksWithIds(ids, std::move(completion));
}

}  // namespace tonaric
