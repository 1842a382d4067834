// The player's output route and the adoption of a remote device's queue: when a remote
// player finds, while its route is active, that the device plays another queue, the player
// takes that queue up as its own list (loading the tracks the library lacks first).
//
// Threads: main thread; repository and server completions arrive there.

#include <unordered_set>

#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Logging/Log.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric {

namespace {

// Names the delayed call for both the cancel and the perform in handleRemotePlaylistChanged; with
// two different names the cancel would miss the waiting call.
constexpr const char* kRemotePlaylistSelector = "handleRemotePlaylistChanged";

// The tracks of the repository's server with these ids, in their order, on the main thread.
void loadRemoteTracksWithIds(const std::shared_ptr<AudioEntityRepository>& repository,
                             const std::vector<std::string>& ids,
                             std::function<void(std::vector<AudioEntity::Ptr>)> completion) {
    // Stays null when the repository has no context or the container is not found there; the load
    // is still asked for, without a container.
    AudioEntity::Ptr tracks;
    if (auto moc = repository->moc())
        tracks = std::dynamic_pointer_cast<AudioEntity>(moc->existingObjectWithID(repository->tracksContainerId()));
    repository->loadChildrenWithIds(ids, tracks, std::move(completion));
}

// A null item gives an empty string rather than being left out, so the result has the length and
// positions of the input and two lists can be compared place by place.
std::vector<std::string> providerIdsOf(const std::vector<AudioEntity::Ptr>& items) {
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.push_back(item ? item->providerIdValue() : std::string());
    return ids;
}

}  // namespace

// The base player ignores both flags: it only stores the route, and the null answer means there is
// nothing to wait for.
std::shared_ptr<platform::Operation> AudioPlayerBase::configureForRoute(const AudioOutputDeviceDescription::Ptr& route,
                                                                        bool, bool) {
    audioRoute_.set(route);
    return nullptr;
}

void AudioPlayerBase::wireRemotePlaylist() {
    // The token is kept in the player's own tokens_, so a strong pointer in the callback would
    // make the player hold itself and live on for good.
    auto weak = std::weak_ptr<AudioPlayerBase>(std::static_pointer_cast<AudioPlayerBase>(shared_from_this()));
    tokens_.push_back(observe("remotePlaylistStatus", [weak](const platform::ObservedChange&) {
        auto self = weak.lock();
        if (!self || self->remotePlaylistStatus() != kRemotePlaylistStatusNotEqual) return;
        auto route = self->audioRoute();
        if (route && route->isActive()) self->handleRemotePlaylistChanged();
    }));
}

// Each call cancels the waiting one, so the delay counts from the latest change: with 2 s, changes
// at 0 s and 1 s give one run at 3 s. A delay of 0 or less runs at once.
void AudioPlayerBase::handleRemotePlaylistChanged() {
    const double delay = delayBeforeEffectuatingRemotePlaylistChanges();
    if (delay <= 0) {
        handleRemotePlaylistChangedNow();
        return;
    }
    auto weak = std::weak_ptr<AudioPlayerBase>(std::static_pointer_cast<AudioPlayerBase>(shared_from_this()));
    platform::cancelPreviousPerformRequests(this, kRemotePlaylistSelector);
    platform::performAfterDelay(this, kRemotePlaylistSelector, platform::seconds(delay), [weak] {
        if (auto self = weak.lock()) self->handleRemotePlaylistChangedNow();
    });
}

void AudioPlayerBase::handleRemotePlaylistChangedNow() {
    auto repository = repository_.lock();
    if (!repository) {
        // Without a library the remote queue cannot be shown: leave the route.
        if (auto route = audioRoute()) route->setIsActive(false);
        return;
    }
    // Read once and carried through both loads, so the count check, the missing ids and the second
    // load refer to the same queue even if the device changes it meanwhile.
    const auto ids = trackIdsForRemotePlaylist();
    auto weak = std::weak_ptr<AudioPlayerBase>(std::static_pointer_cast<AudioPlayerBase>(shared_from_this()));
    loadRemoteTracksWithIds(repository, ids, [weak, ids](std::vector<AudioEntity::Ptr> found) {
        auto self = weak.lock();
        if (!self) return;
        // Only the counts are compared: 10 ids with 10 tracks found are taken up at once, while 10
        // ids with 8 found go on to fetch what is missing.
        if (found.size() == ids.size()) {
            self->adoptRemoteTracks(found);
            return;
        }
        const auto known = providerIdsOf(found);
        const std::unordered_set<std::string> have(known.begin(), known.end());
        std::vector<std::string> missing;
        // Walks the queue's ids, not the found ones, so the missing ids go to the server in queue
        // order.
        for (const auto& id : ids)
            if (!have.count(id)) missing.push_back(id);
        auto client = self->mediaHarvester_.lock();
        if (!client) {
            TN_LOG("player", kLogWarning, "remote queue: %zu tracks are not in the library and no server client is there",
                   missing.size());
            return;
        }
        // A failed load is logged but does not end the work: the second look into the library
        // takes up what it holds by then. Both owners are locked anew, as either may be gone when
        // the server answers.
        client->loadSongs(missing, [weak, ids](const platform::Value&, const OptionalError& error) {
            auto me = weak.lock();
            if (!me) return;
            if (error) TN_LOG("player", kLogWarning, "remote queue: loading tracks failed: %s", error->description().c_str());
            auto repo = me->repository_.lock();
            if (!repo) return;
            // Asks for the whole queue again, not just the ids that were missing, because the new
            // list has to hold the tracks known before as well.
            loadRemoteTracksWithIds(repo, ids, [weak](std::vector<AudioEntity::Ptr> loaded) {
                if (auto player = weak.lock()) player->setPlaylist(PlaylistFactory::playlistForItems(loaded));
            });
        });
    });
}

// Replaces the list only when the ids or their order differ, so a queue that matches leaves the
// present list object in place. The comparison uses playback order, the order in which a shuffled
// list is heard. Having no list counts as an empty one, so an empty remote queue then changes
// nothing.
void AudioPlayerBase::adoptRemoteTracks(const std::vector<AudioEntity::Ptr>& tracks) {
    auto list = playlist();
    const auto held = list ? providerIdsOf(list->allItemsInPlaybackOrder()) : std::vector<std::string>{};
    if (held != providerIdsOf(tracks)) setPlaylist(PlaylistFactory::playlistForItems(tracks));
}

}  // namespace tonaric
