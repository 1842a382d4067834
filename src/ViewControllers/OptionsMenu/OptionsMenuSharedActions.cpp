// The actions several options pages share, over the application state's verbs, the cache
// request manager and the server client; and the toasts after which the card closes.
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuBaseViewController.h"

#include "Application/ApplicationServices.h"
#include "Application/ApplicationState.h"
#include "Application/PlaybackTargets.h"
#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Categories/OperationChaining.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

namespace {

// A missing player gives null just as a missing list does, so callers test one pointer before they
// read tracks.
BasePlaylist::Ptr playerList(ApplicationState& state) {
    auto* player = state.playlistPlayer();
    return player ? player->playlist() : nullptr;
}

// The tracks to hand the cache-request manager: the play queue's by the player's saved list.
BasePlaylist::Ptr cachingList(ApplicationState& state, const AudioEntity::Ptr& entity, bool caching) {
    // The play queue is not handed to the factory as an entity: its tracks come from the list the
    // player offers for saving the queue. With no player, no list or nothing to save the result is
    // null, which the callers take as nothing to do. `entity` is read unchecked here, so callers
    // must rule out null first.
    if (entity->type() == AudioEntityTypePlayQueue) {
        auto list = playerList(state);
        auto saved = list ? list->playlistForSavingPlayQueue() : nullptr;
        if (!saved) return nullptr;
        return caching ? PlaylistFactory::playlistForCachingPlaylist(saved) : PlaylistFactory::playlistForUncachingPlaylist(saved);
    }
    return caching ? PlaylistFactory::playlistForCachingAudioEntity(entity) : PlaylistFactory::playlistForUncachingAudioEntity(entity);
}

}  // namespace

// Like the forwarding methods down to `queueNextRadioStation`, this looks up the application state
// on each call and does nothing without one. The entity is passed on unchecked, and neither a
// toast nor a dismissal follows, so the calling page has to close the card itself.
void AudioEntityOptionsMenuBaseViewController::playAudioEntity(const AudioEntity::Ptr& entity, bool shuffle, double fromPosition) {
    if (auto state = applicationState()) state->playAudioEntity(entity, shuffle, fromPosition);
}

void AudioEntityOptionsMenuBaseViewController::resumeAudioEntity(const AudioEntity::Ptr& entity, double fromPosition,
                                                                 const AudioEntity::Ptr& queuingContainer, bool shuffle) {
    // The cast drops the returned value, so the caller learns nothing from here about how the
    // resume went.
    if (auto state = applicationState()) (void)state->loadAndResumeAudioEntity(entity, fromPosition, queuingContainer, shuffle);
}

void AudioEntityOptionsMenuBaseViewController::queueAudioEntity(const AudioEntity::Ptr& entity) {
    if (auto state = applicationState()) state->queueAudioEntity(entity);
}

void AudioEntityOptionsMenuBaseViewController::queueNextAudioEntity(const AudioEntity::Ptr& entity) {
    if (auto state = applicationState()) state->queueNextAudioEntity(entity);
}

void AudioEntityOptionsMenuBaseViewController::playPlaylist(const BasePlaylist::Ptr& playlist, bool shuffle) {
    if (auto state = applicationState()) state->playPlaylist(playlist, shuffle);
}

void AudioEntityOptionsMenuBaseViewController::playRandomSongs() {
    if (auto state = applicationState()) state->loadPlaylistWithRandomtracks(50, true);
}

void AudioEntityOptionsMenuBaseViewController::playRadioStation(const RadioStationMetadata& station) {
    if (auto state = applicationState()) state->playRadioStation(station);
}

void AudioEntityOptionsMenuBaseViewController::queueRadioStation(const RadioStationMetadata& station) {
    if (auto state = applicationState()) state->queueRadioStation(station);
}

void AudioEntityOptionsMenuBaseViewController::queueNextRadioStation(const RadioStationMetadata& station) {
    if (auto state = applicationState()) state->queueNextRadioStation(station);
}

// Expands the entity into its tracks through `cachingList` and queues them all with the cache
// request manager. The state and entity are tested before `cachingList` runs, since it
// dereferences both; if any piece is missing, nothing happens.
void AudioEntityOptionsMenuBaseViewController::downloadAudioEntity(const AudioEntity::Ptr& entity) {
    auto state = applicationState();
    auto manager = state ? state->cacheRequestManager() : nullptr;
    auto list = state && entity ? cachingList(*state, entity, true) : nullptr;
    if (manager && list) manager->addItems(list->allItems());
}

// Works on the same uncaching list as `uncacheAudioEntity`; the two differ only in the manager
// call, `removeItems` for requests here and `removeCachedItems` there.
void AudioEntityOptionsMenuBaseViewController::cancelDownloadAudioEntity(const AudioEntity::Ptr& entity) {
    auto state = applicationState();
    auto manager = state ? state->cacheRequestManager() : nullptr;
    auto list = state && entity ? cachingList(*state, entity, false) : nullptr;
    if (manager && list) manager->removeItems(list->allItems());
}

void AudioEntityOptionsMenuBaseViewController::uncacheAudioEntity(const AudioEntity::Ptr& entity) {
    auto state = applicationState();
    auto manager = state ? state->cacheRequestManager() : nullptr;
    auto list = state && entity ? cachingList(*state, entity, false) : nullptr;
    if (manager && list) manager->removeCachedItems(list->allItems());
}

// Appends the tracks of the page's resolved entity, not of the argument, which is the playlist
// that receives them.
void AudioEntityOptionsMenuBaseViewController::handleAddToExistingPlaylist(const AudioEntity::Ptr& playlist) {
    auto state = applicationState();
    auto resolved = resolvedEntity();
    if (!state || !playlist || !resolved) return;
    AudioEntity::List tracks;
    // The play queue's tracks are taken straight from the player's list; other entities go through
    // provider ids and the tracks root.
    if (resolved->type() == AudioEntityTypePlayQueue) {
        if (auto list = playerList(*state)) tracks = list->allItems();
    } else if (auto root = state->tracksRoot()) {
        // The provider ids are optional values and unset ones are skipped: three ids of which one
        // is unset lead to a lookup of two.
        std::vector<std::string> ids;
        for (const auto& id : resolved->providerIdsForTrackList())
            if (id) ids.push_back(*id);
        tracks = root->childrenWithProviderIds(ids);
    }
    // The append comes before the sync so that the harvester finds the new tracks in the playlist.
    // Both run even when no tracks were found, and the null callback means the outcome of the sync
    // is not shown.
    playlist->appendPlaylistTracks(tracks);
    if (auto harvester = state->mediaHarvester()) harvester->syncPlaylist(playlist, nullptr);
}

void AudioEntityOptionsMenuBaseViewController::handleUpdatePlaylist(const AudioEntity::Ptr& playlist, const std::string& name,
                                                                    const std::string& comment, bool shared) {
    if (!playlist) return;
    // Saving unchanged values ends here, without a sync mark or a server call. One difference is
    // enough to go on: the same name and comment with `shared` going from false to true still
    // updates.
    if (playlist->nameValue() == name && playlist->commentValue() == comment && playlist->isPublicPlaylist() == shared) return;
    platform::Value changes;
    changes.set("title", name);
    changes.set("comment", comment);
    playlist->updateFromDict(changes);
    playlist->setPublicPlaylist(shared);
    // The mark is set before the harvester is looked up, so the edit stays flagged for syncing
    // even when there is no harvester to send it now.
    playlist->playlist_markSyncNeeded();
    if (auto state = applicationState())
        if (auto harvester = state->mediaHarvester()) harvester->updatePlaylist(playlist, nullptr);
}

// Deletes locally first, then on the server. The page reports the result by toast, and the card
// closes from there.
void AudioEntityOptionsMenuBaseViewController::handleDeletePlaylist(const AudioEntity::Ptr& playlist) {
    auto state = applicationState();
    if (!playlist || !state) return;
    // Marking and saving precede the harvester check, so the deletion is recorded locally even if
    // the server call cannot start or fails.
    playlist->playlist_markDeleted();
    playlist->save();
    auto harvester = state->mediaHarvester();
    if (!harvester) {
        showErrorWithMessage("Failed to delete playlist");
        return;
    }
    // The callback holds a strong reference, which keeps the controller alive until the harvester
    // answers and the toast can be shown.
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuBaseViewController>(sharedController());
    harvester->deletePlaylist(playlist, [self](const AudioEntity::Ptr&, const OptionalError& error) {
        if (error)
            self->showErrorWithMessage("Failed to delete playlist");
        else
            self->showAckWithMessage("Playlist deleted.");
    });
}

void AudioEntityOptionsMenuBaseViewController::handleRemoveTrack(const AudioEntity::Ptr& track, const AudioEntity::Ptr& playlist) {
    auto state = applicationState();
    // The order of the tests matters: the track is removed only once state and playlist are known
    // to exist. When the playlist reports that it removed nothing, the method ends without a sync
    // or a toast.
    if (!state || !playlist || !playlist->playlist_removeTrack(track)) return;
    auto harvester = state->mediaHarvester();
    if (!harvester) {
        showErrorWithMessage("Failed to remove track");
        return;
    }
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuBaseViewController>(sharedController());
    harvester->syncPlaylist(playlist, [self](const AudioEntity::Ptr&, const OptionalError& error) {
        if (error)
            self->showErrorWithMessage("Failed to remove track");
        else
            self->showAckWithMessage("Done.");
    });
}

void AudioEntityOptionsMenuBaseViewController::handleClearPlayQueue() {
    auto state = applicationState();
    if (!state) return;
    // Clearing means playing a list with no source and no tracks, which replaces the current one;
    // the shuffle flag comes from the state's default setting.
    state->playPlaylist(MusicPlaylist::playlistFor(nullptr, {}), state->playlistDefaultRandomSetting());
}

void AudioEntityOptionsMenuBaseViewController::handleCreateBookmark(const AudioEntity::Ptr&) {
    // The bookmark is of what plays, where it plays.
    if (auto state = applicationState()) state->addBookmarkToCurrentTrackAndPosition();
}

void AudioEntityOptionsMenuBaseViewController::handleDeleteBookmark(const AudioEntity::Ptr&) {
    // The argument is ignored: the bookmark to delete is found from the entity the page presents.
    if (auto state = applicationState()) state->deleteBookmark(presentedEntity());
}

void AudioEntityOptionsMenuBaseViewController::toggleStarring(const AudioEntity::Ptr& entity) {
    if (auto state = applicationState()) state->toggleStarringOfAudioEntity(entity);
}

// Runs a station request and turns its outcome into a toast. `started` receives the completion and
// returns the operation, or null if nothing was started.
void AudioEntityOptionsMenuBaseViewController::acknowledgeStationChange(
    const std::function<std::shared_ptr<platform::Operation>(std::function<void(const std::optional<platform::Error>&)>)>& started,
    const std::string& done, const std::string& failed) {
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuBaseViewController>(sharedController());
    auto operation = started([self, done, failed](const std::optional<platform::Error>& error) {
        if (error)
            self->showErrorWithMessage(failed);
        else
            self->showAckWithMessage(done);
    });
    // A null operation counts as a failure at once, because no completion can be expected from a
    // request that never began.
    if (!operation) showErrorWithMessage(failed);
}

void AudioEntityOptionsMenuBaseViewController::handleDeleteRadioStation(const AudioEntity::Ptr& station) {
    auto state = applicationState();
    // Without a state the lambda returns null, so the failure toast covers that case too. The
    // share action below works the same way.
    acknowledgeStationChange(
        [state, station](auto completion) { return state ? state->deleteRadioStation(station, std::move(completion)) : nullptr; },
        "Deleted radio station", "Failed to delete radio station");
}

void AudioEntityOptionsMenuBaseViewController::handleShareRadioStation(const AudioEntity::Ptr& station) {
    auto state = applicationState();
    acknowledgeStationChange(
        [state, station](auto completion) { return state ? state->shareRadioStation(station, std::move(completion)) : nullptr; },
        "Shared radio station", "Failed to share radio station");
}

void AudioEntityOptionsMenuBaseViewController::handleAddRadioStation(const RadioStationMetadata& station) {
    if (auto state = applicationState()) state->addRadioStation(station);
    showAckWithMessage("Added radio station");
}

// ---- toasts

void AudioEntityOptionsMenuBaseViewController::dismissCard() {
    // When the page sits in a navigation controller, that whole controller is dismissed rather
    // than this page alone.
    auto navigation = navigationController();
    if (navigation)
        navigation->dismiss(true);
    else
        dismiss(true);
}

// Shows the message and goes on at once, without waiting for the toast to end. A given
// `completion` replaces the dismissal, so a caller that passes one must close the card itself if
// it should close.
void AudioEntityOptionsMenuBaseViewController::showAckWithMessage(const std::string& message, std::function<void()> completion) {
    auto state = applicationState();
    if (auto toasts = state ? state->services().toasts : nullptr) toasts->showMiniMessage(message);
    if (completion)
        completion();
    else
        dismissCard();
}

void AudioEntityOptionsMenuBaseViewController::showErrorWithMessage(const std::string& message, std::function<void()> completion) {
    auto self = std::static_pointer_cast<AudioEntityOptionsMenuBaseViewController>(sharedController());
    // Unlike the acknowledgement, an error holds the card open until its toast has finished, and
    // only then runs `completion` or the dismissal. The captured `self` keeps the controller alive
    // for that time.
    auto after = [self, completion] {
        if (completion)
            completion();
        else
            self->dismissCard();
    };
    auto state = applicationState();
    auto toasts = state ? state->services().toasts : nullptr;
    // With no toast presenter there is nothing to wait for, so the follow-up step runs directly
    // and the card does not stay stuck open.
    if (toasts)
        toasts->showErrorToastWithCompletion(message, "", kErrorToastSeconds, after);
    else
        after();
}

}  // namespace tonaric
