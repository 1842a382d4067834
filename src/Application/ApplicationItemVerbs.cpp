// The item verbs: starring, bookmarks, radio stations, podcast downloads and the refresh of a
// container from the server when the user pulls a list down. Each picks the service that does
// the work and forwards.
#include "Application/ApplicationState.h"
#include "Logging/Log.h"

namespace tonaric {

// Turns a user's action on a library item into a call on the starring controller, a connectivity
// callback or the media harvester. A service or callback that is not there turns the verb into a
// no-op, so callers need not ask first what is installed. The results differ in meaning: the radio
// verbs hand back the running operation or null, refreshEntity tells whether offline mode stopped
// it, and checkConsistency passes on the repository's finding.
void ApplicationState::toggleStarringOfAudioEntity(const AudioEntity::Ptr& item) {
    if (!item) return;
    if (auto starring = starringController()) starring->setStarring(!item->isStarred(), item);
}

// A track can only come from a non-null player, so the position is read from that same player
// without a second check. With no player, playlist or current track nothing is added.
void ApplicationState::addBookmarkToCurrentTrackAndPosition() {
    auto* player = playlistPlayer();
    auto list = player ? player->playlist() : nullptr;
    auto track = list ? list->current() : nullptr;
    if (track) addBookmark(track, player->currentItemPlayedSeconds());
}

void ApplicationState::addBookmark(const AudioEntity::Ptr& item, double position) {
    if (item && connectivityServices_.addBookmark) connectivityServices_.addBookmark(item, position);
}

void ApplicationState::deleteBookmark(const AudioEntity::Ptr& bookmark) {
    if (bookmark && connectivityServices_.deleteBookmark) connectivityServices_.deleteBookmark(bookmark);
}

// A null return means that nothing was started, and the completion is then dropped without being
// called. A caller that waits for it must look at the returned operation first.
std::shared_ptr<platform::Operation> ApplicationState::deleteRadioStation(const AudioEntity::Ptr& station,
                                                                         RadioStationCompletion completion) {
    if (!station || !connectivityServices_.deleteRadioStation) return nullptr;
    return connectivityServices_.deleteRadioStation(station, radioStations(), std::move(completion));
}

// Sharing passes an existing station entity to the callback that adds stations, with the same null
// result and uncalled completion as deleting.
std::shared_ptr<platform::Operation> ApplicationState::shareRadioStation(const AudioEntity::Ptr& station,
                                                                        RadioStationCompletion completion) {
    if (!station || !connectivityServices_.addRadioStation) return nullptr;
    return connectivityServices_.addRadioStation(station, radioStations(), std::move(completion));
}

// Only metadata is known here, so the station goes to the resolver and not to the add callback
// that takes an entity.
void ApplicationState::addRadioStation(const RadioStationMetadata& station) {
    if (connectivityServices_.resolveRadioStation) connectivityServices_.resolveRadioStation(station, nullptr);
}

void ApplicationState::downloadPodcastEpisode(const AudioEntity::Ptr& episode) {
    if (auto harvester = mediaHarvester()) harvester->downloadPodcastEpisode(episode);
}

// False means offline mode and nothing else. True is also returned when there is no harvester, no
// item or no case for the type, so it does not prove that a request went out.
bool ApplicationState::refreshEntity(const AudioEntity::Ptr& item, const std::optional<std::string>& mediaFolderId) {
    if (effectiveOfflineMode()) return false;
    auto harvester = mediaHarvester();
    if (!harvester || !item) return true;
    switch (item->type()) {
        case AudioEntityTypeArtist: harvester->browseArtist(item); break;
        case AudioEntityTypeAlbum: harvester->browseAlbum(item); break;
        // The type alone does not tell the root containers apart, so the item is compared with
        // each known container by pointer. A root that matches none of them starts no request.
        case AudioEntityTypeRoot:
            // The first container the item is decides.
            if (item == mediaRoot()) {
                harvester->browseArtists(item);
            } else if (item == mediaRootFolder()) {
                harvester->browseRootFolder(item, mediaFolderId);
            } else if (item == mediaPlaylistContainer()) {
                harvester->browsePlaylists(item);
            } else if (item == albumsRoot()) {
                harvester->refreshAlbumsWithMusicFolderId(mediaFolderId, nullptr);
            } else if (item == genresRoot()) {
                harvester->browseGenres(item);
            } else if (item == podcastsRoot()) {
                harvester->browsePodcasts(item);
            } else if (item == bookmarksRoot()) {
                // Refreshing the bookmarks refreshes the podcasts too, and those go under their
                // own root, not under the item.
                harvester->browseBookmarks(item);
                harvester->browsePodcasts(podcastsRoot());
            }
            break;
        case AudioEntityTypeFolder: harvester->browseFolder(item); break;
        case AudioEntityTypePlaylist: {
            auto container = mediaPlaylistContainer();
            harvester->browsePlaylists(container);
            // The list of playlists is refreshed in either case. The playlist's own content is
            // fetched only while it is not fully loaded, and the container itself is left out
            // because the line above has just browsed it.
            if (item != container && !item->fullyLoadedValue()) harvester->browsePlaylist(item);
            break;
        }
        case AudioEntityTypePodcast: harvester->browsePodcast(item, podcastsRoot()); break;
        default: break;
    }
    return true;
}

bool ApplicationState::checkConsistency(const AudioEntity::Ptr& item) {
    auto repository = audioEntityRepository();
    // The harvester's refresh flags are reset only when the repository answers true; in the other
    // cases they stay as they are.
    if (!repository || !item || !repository->checkConsistency(item)) return false;
    if (auto harvester = mediaHarvester()) harvester->resetRefreshFlags();
    return true;
}

}  // namespace tonaric
