/*
 * Builds play lists from library entities or ready item arrays, and converts existing lists into
 * filtered, offline or online forms. Entity types whose tracks are looked up by id need a root
 * object from a provider callback, which has to be set beforehand. The filtering functions
 * delegate to the list's own filter method, and their entity variants build the list first and
 * then filter it. A null list passed to a conversion comes back as null, so the calls can be
 * chained unchecked.
 */
#include "AudioPlayback/Playlists/PlaylistFactory.h"

#include <algorithm>
#include <mutex>

#include "Logging/Log.h"

namespace tonaric {

namespace {

std::mutex providerMutex;
// The function-local static is constructed on first use, whatever the static initialisation order.
// Access it only with providerMutex held.
std::function<BasePlaylist::Item()>& tracksRootProvider() {
    static std::function<BasePlaylist::Item()> provider;
    return provider;
}

BasePlaylist::Item currentTracksRoot() {
    // The provider is copied under the lock and called after its release, so a provider that
    // installs a new one does not deadlock on the non-recursive mutex.
    std::function<BasePlaylist::Item()> provider;
    {
        std::lock_guard lock(providerMutex);
        provider = tracksRootProvider();
    }
    return provider ? provider() : nullptr;
}

void logFiltering(const BasePlaylist::Ptr& in, const BasePlaylist::Ptr& out) {
    TN_LOG("playlist", kLogInfo, "===== input playlist: %s", in ? in->debugDescription().c_str() : "(null)");
    TN_LOG("playlist", kLogInfo, "===== output playlist: %s", out ? out->debugDescription().c_str() : "(null)");
}

}  // namespace

void PlaylistFactory::setTracksRootProvider(std::function<Item()> provider) {
    std::lock_guard lock(providerMutex);
    tracksRootProvider() = std::move(provider);
}

// Returns null for a null entity, an unlisted type or a missing tracks root. The episode filter
// below can instead leave an empty list, as when the one episode given is dropped.
BasePlaylist::Ptr PlaylistFactory::playlistForAudioEntity(const Item& entity) {
    if (!entity) return nullptr;
    Items items;
    switch (entity->type()) {
        case AudioEntityTypeArtist:
        case AudioEntityTypeAlbum:
        case AudioEntityTypeTrack:
        case AudioEntityTypeFolder:
        case AudioEntityTypeSymlink:
        case AudioEntityTypePlaylist:
        case AudioEntityTypePlayQueue:
        case AudioEntityTypeGenre: {
            Item root = currentTracksRoot();
            if (!root) return nullptr;
            std::vector<std::string> ids;
            for (auto& id : entity->providerIdsForTrackList())
                if (id) ids.push_back(*id);
            items = root->childrenWithProviderIds(ids);
            break;
        }
        case AudioEntityTypePodcast: items = entity->trackList(); break;
        case AudioEntityTypePodcastEpisode:
        case AudioEntityTypeRadioStation: items = {entity}; break;
        default: return nullptr;
    }
    if (entity->type() == AudioEntityTypePodcast || entity->type() == AudioEntityTypePodcastEpisode) {
        // Episodes the server reports as skipped or failed cannot be played.
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [](const Item& e) { return !e || e->serverSideActionNeededValue(); }),
                    items.end());
    }
    auto list = MusicPlaylist::playlistFor(entity, std::move(items));
    list->setCurrentIndex(0);
    TN_LOG("playlist", kLogDebug, "playlist: %s", list->debugDescription().c_str());
    return list;
}

PlaylistFactory::Item PlaylistFactory::firstTrackWithCoverArt(const Item& playlist, std::size_t lookAhead) {
    if (!playlist || playlist->type() != AudioEntityTypePlaylist) return nullptr;
    Item root = currentTracksRoot();
    if (!root) return nullptr;
    std::vector<std::string> ids;
    for (auto& id : playlist->providerIdsForTrackList()) {
        // Null and empty ids do not use up the look-ahead: with a limit of 2, the ids null, a,
        // empty, b, c give a and b.
        if (ids.size() == lookAhead) break;
        if (id && !id->empty()) ids.push_back(*id);
    }
    for (const auto& track : root->childrenWithProviderIds(ids))
        if (track && !track->coverArtValue().empty()) return track;
    return nullptr;
}

BasePlaylist::Ptr PlaylistFactory::playlistForItems(const Items& items) {
    // A limit of 0 turns windowing off, so the whole array is used.
    return playlistForAudioEntity(nullptr, items, 0, 0);
}

// A positive limit below the item count cuts a window of exactly limit items starting at index,
// pulled back near the end of the array. Of 10 items with limit 4, index 3 gives items 3 to 6 with
// current 0, and index 8 gives items 6 to 9 with current 2. A negative index starts the window at
// 0 and sets kNoIndex as the position.
BasePlaylist::Ptr PlaylistFactory::playlistForAudioEntity(const Item& entity, const Items& items, std::int64_t index,
                                                         std::int64_t limit) {
    const auto n = static_cast<std::int64_t>(items.size());
    if (limit <= 0 || n <= limit) {
        auto list = MusicPlaylist::playlistFor(entity, items);
        list->setCurrentIndex(index < 0 ? BasePlaylist::kNoIndex : static_cast<std::uint64_t>(index));
        return list;
    }
    std::int64_t start = std::max<std::int64_t>(index, 0);
    if (index + limit >= n) start = n - limit;
    Items window(items.begin() + start, items.begin() + start + limit);
    auto list = MusicPlaylist::playlistFor(entity, std::move(window));
    const std::int64_t current = index - start;
    list->setCurrentIndex(current < 0 ? BasePlaylist::kNoIndex : static_cast<std::uint64_t>(current));
    return list;
}

BasePlaylist::Ptr PlaylistFactory::playlistForCachingPlaylist(const Ptr& playlist) {
    if (!playlist) return nullptr;
    auto out = playlist->playlistByFilteringPlaylist([](const AudioEntity& e) { return e.isCandidateForCaching(); });
    logFiltering(playlist, out);
    return out;
}

BasePlaylist::Ptr PlaylistFactory::playlistForUncachingPlaylist(const Ptr& playlist) {
    if (!playlist) return nullptr;
    auto out = playlist->playlistByFilteringPlaylist([](const AudioEntity& e) { return !e.isCandidateForCaching(); });
    logFiltering(playlist, out);
    return out;
}

BasePlaylist::Ptr PlaylistFactory::playlistForCachingAudioEntity(const Item& entity) {
    return playlistForCachingPlaylist(playlistForAudioEntity(entity));
}

BasePlaylist::Ptr PlaylistFactory::playlistForUncachingAudioEntity(const Item& entity) {
    return playlistForUncachingPlaylist(playlistForAudioEntity(entity));
}

BasePlaylist::Ptr PlaylistFactory::offlinePlaylistForPlaylist(const Ptr& playlist, const Item& playing) {
    if (!playlist) return nullptr;
    // Only cached tracks play offline; a track merely queued for caching does not.
    auto uncached = playlist->playlistByFilteringPlaylist([](const AudioEntity& e) { return !e.isCached(); });
    // A null filter result is taken to mean that nothing is uncached, so the list can serve
    // offline unchanged.
    if (!uncached) return playlist;
    // Keeps an adapter from being wrapped in another one.
    if (std::dynamic_pointer_cast<OfflinePlaylistAdapter>(playlist)) return playlist;
    return OfflinePlaylistAdapter::offlinePlaylistForPlaylist(playlist, playing);
}

BasePlaylist::Ptr PlaylistFactory::onlinePlaylistForPlaylist(const Ptr& playlist) {
    auto adapter = std::dynamic_pointer_cast<OfflinePlaylistAdapter>(playlist);
    if (!adapter) return playlist;
    const Ptr& underlying = adapter->underlyingPlaylist();
    // A direct moveTo on the adapter is not forwarded, unlike moveNext and movePrev, so the
    // position is carried over before the full list is handed back.
    underlying->moveTo(adapter->current());
    return underlying;
}

BasePlaylist::Ptr PlaylistFactory::adaptPlaylist(const Ptr& playlist, bool offlineMode) {
    Ptr result = offlineMode ? offlinePlaylistForPlaylist(playlist) : onlinePlaylistForPlaylist(playlist);
    // A list returned unchanged needs no move, and a null playlist gives a null result, so it is
    // not dereferenced here.
    if (result && result != playlist) result->moveTo(playlist->current());
    return result;
}

BasePlaylist::Ptr PlaylistFactory::unplayedPlaylistForPlaylist(const Ptr& playlist) {
    if (!playlist) return nullptr;
    return playlist->playlistByFilteringPlaylist([](const AudioEntity& e) { return e.playCountValue() == 0; });
}

}  // namespace tonaric
