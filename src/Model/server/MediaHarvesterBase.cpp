/*
 * Stands between the app and the impl_ methods that talk to a particular kind of server: calls are
 * checked for online state, usable entities and recent refreshes before they are passed on. A ping
 * walks the provider's addresses in turn and settles the provider's status and the active address.
 * Browsing shares one table of refresh times, from which playlist writes strike the entries they
 * make out of date. Playlist writes wait in one queue for each playlist, and each must call its
 * `finished` function before the next can start. Entity loads share the operation stored on the
 * entity, so a later request joins a running one.
 */
#include "Model/server/MediaHarvesterBase.h"

#include "Categories/OperationChaining.h"
#include "Logging/Log.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include <deque>
#include <tuple>

namespace tonaric {

namespace {

platform::Error offlineError() { return platform::Error(kMediaHarvesterErrorDomain, harvestererror::kOffline); }

// Null gives an empty string. Browse methods that need an entity turn null away first, since
// otherwise all null entities would share one refresh key such as "-ar".
std::string entityId(const MediaHarvesterBase::EntityPtr& e) { return e ? e->providerIdValue() : std::string(); }

// A playlist made here and never written to the server has no server id (or an empty one).
bool hasProviderId(const MediaHarvesterBase::EntityPtr& e) { return e && !e->providerIdValue().empty(); }

}  // namespace

MediaHarvesterBase::MediaHarvesterBase(ProviderPtr mediaProvider) : mediaProvider_(std::move(mediaProvider)) {}

MediaHarvesterBase::~MediaHarvesterBase() = default;

void MediaHarvesterBase::onMainThread(std::function<void()> work) { platform::RunLoop::main().post(std::move(work)); }

std::string MediaHarvesterBase::currentUserName() const { return currentUser_ ? currentUser_->username() : std::string(); }

MediaHarvesterBase::EntityPtr MediaHarvesterBase::mediaProviderRootEntity() const {
    return mediaProvider_ ? mediaProvider_->rootEntity() : nullptr;
}

MediaHarvesterBase::EntityPtr MediaHarvesterBase::mediaProviderRootFolder() const {
    return mediaProvider_ ? mediaProvider_->rootFolder() : nullptr;
}

// Until a ping has chosen an active address, the provider's first one stands in; with no addresses
// at all the result is empty.
std::string MediaHarvesterBase::activeServerAddress() const {
    if (activeAddress_) return activeAddress_->address();
    auto all = pingAddresses();
    return all.empty() ? std::string() : all.front()->address();
}

std::vector<MediaHarvesterBase::AddressPtr> MediaHarvesterBase::pingAddresses() const {
    return mediaProvider_ ? mediaProvider_->addresses() : std::vector<AddressPtr>{};
}

void MediaHarvesterBase::setBitrateLimitKbps(std::uint64_t kbps) {
    if (kbps == bitrateLimitKbps_) return;
    TN_LOG("dbg", 3, "Changing streaming bitrate limit: %llu => %llu", static_cast<unsigned long long>(bitrateLimitKbps_),
           static_cast<unsigned long long>(kbps));
    bitrateLimitKbps_ = kbps;
    // The number is kept as given, but the string exists only from 2 upwards: 320 gives "320",
    // while 0 and 1 both leave it unset.
    if (kbps >= 2)
        bitrateLimitString_ = std::to_string(kbps);
    else
        bitrateLimitString_.reset();
}

// ---- ping sequence

void MediaHarvesterBase::ping(PingResult callback) {
    if (providerStatus_ == ProviderStatusPinging) return;  // a sequence runs; it reports to its own callback
    providerStatus_ = ProviderStatusPinging;
    // pingNextStep() counts up before it reads, so -1 makes the first address index 0.
    currentPingIndex_ = -1;
    firstAvailableAddress_.reset();
    pingResultBlock_ = std::move(callback);
    // The list is copied once for the whole sequence, so a change to the provider's addresses
    // cannot shift the index meanwhile.
    pingList_ = pingAddresses();
    pingNextStep();
}

void MediaHarvesterBase::pingNextStep() {
    // Addresses are tried one after another until one answers. With A, B and C, where A fails and
    // B answers, the callback hears that A is not reachable (not finished), then that B is
    // reachable (finished); C is not tried. An empty list ends at once, as index 0 already equals
    // its size.
    ++currentPingIndex_;
    if (currentPingIndex_ >= static_cast<int>(pingList_.size())) {
        pingAddress_.reset();
        pingEnd();
        return;
    }
    pingAddress_ = pingList_[static_cast<std::size_t>(currentPingIndex_)];
    // A pending ping does not keep the harvester alive; an answer that comes after its end is
    // ignored.
    std::weak_ptr<MediaHarvesterBase> weak = weak_from_this();
    impl_ping(
        [weak](const platform::Value&) {
            auto self = weak.lock();
            if (!self) return;
            if (!self->firstAvailableAddress_) self->firstAvailableAddress_ = self->pingAddress_;
            // A lower priority value is preferred: if the active address has priority 2 and one
            // with priority 1 answers, the latter takes over. With no active address, the first
            // that answers is taken.
            if (self->pingAddress_ &&
                (!self->activeAddress_ || self->activeAddress_->priorityValue() > self->pingAddress_->priorityValue())) {
                self->activeAddress_ = self->pingAddress_;
                self->activeAddressChanged();
            }
            self->pingEnd();
        },
        [weak](const platform::Error& error) {
            auto self = weak.lock();
            if (!self) return;
            self->pingReport(ProviderStatusNotReachable, self->pingAddress_, error, false);
            self->pingNextStep();
        });
}

void MediaHarvesterBase::pingEnd() {
    pingList_.clear();
    // The callback may start a new ping, which clears the member; the local copy keeps the
    // reported address valid throughout.
    auto first = firstAvailableAddress_;
    pingReport(first ? ProviderStatusReachable : ProviderStatusNotReachable, first, std::nullopt, true);
}

void MediaHarvesterBase::pingReport(std::int32_t status, const AddressPtr& address, const OptionalError& error,
                                    bool finished) {
    // The address is null in the final report when no address answered.
    if (address) address->setReachableValue(status == ProviderStatusReachable);
    // The status is stored before the callback runs, so a ping() made from inside the final report
    // is not turned away as already running.
    providerStatus_ = status;
    if (mediaProvider_) mediaProvider_->setStatusValue(static_cast<std::int16_t>(status));
    if (pingResultBlock_) {
        auto callback = pingResultBlock_;  // stays stored; a copy survives a replacement from inside
        callback(mediaProvider_, status, address, error, finished);
    }
}

// ---- user and licence

void MediaHarvesterBase::getLicense(LicenseCallback callback) {
    // Offline, the callback runs before this method returns, so callers must be ready for an
    // answer during the call.
    if (!isOnline()) {
        if (callback) callback(mediaProvider_, platform::Value(), offlineError());
        return;
    }
    // The lambdas hold the provider itself, not the harvester, and can therefore report it even if
    // the harvester has gone.
    auto provider = mediaProvider_;
    impl_getLicense([provider, callback](const platform::Value& reply) { if (callback) callback(provider, reply, std::nullopt); },
                    [provider, callback](const platform::Error& e) { if (callback) callback(provider, platform::Value(), e); });
}

void MediaHarvesterBase::getUser(UserCallback callback) {
    std::weak_ptr<MediaHarvesterBase> weak = weak_from_this();
    getUser(std::nullopt, [weak, callback](const ProviderPtr& p, const std::shared_ptr<UserProtocol>& user,
                                           const OptionalError& error) {
        // Only this overload, which names no user, records the current user. A failure clears it,
        // after which currentUserName() is empty. The caller's callback runs even when the
        // harvester no longer exists.
        if (auto self = weak.lock()) self->currentUser_ = error ? nullptr : user;
        if (callback) callback(p, error ? nullptr : user, error);
    });
}

void MediaHarvesterBase::getUser(const OptionalId& username, UserCallback callback) {
    if (!isOnline()) {
        if (callback) callback(mediaProvider_, nullptr, offlineError());
        return;
    }
    impl_getUser(username, std::move(callback));
}

void MediaHarvesterBase::reportError(const platform::Error& error) {
    TN_LOG("dbg", 1, "[E] reportError: %s", error.description().c_str());
    if (errorReportingBlock_) errorReportingBlock_(*this, error);
}

void MediaHarvesterBase::handleRedirectToHost(const std::string& host) {
    if (redirectBlock_) redirectBlock_(*this, host);
}

// ---- harvest

void MediaHarvesterBase::getMedia(const ConsumerPtr& consumer) {
    if (!isOnline()) {
        // Offline, the consumer still gets a begin followed by a finish with the error, so
        // whatever it set up for the harvest can be closed. getUpdatedMedia() gives no such
        // notice.
        if (consumer) {
            consumer->harvesterWillBegin(*this);
            consumer->harvesterDidFinish(*this, offlineError());
        }
        return;
    }
    incrementalMediaHarvest_ = false;
    impl_getMedia(consumer);
}

void MediaHarvesterBase::getUpdatedMedia(const ConsumerPtr& consumer) {
    if (!isOnline()) return;
    // Set before the impl_ call, so that the harvest already sees which kind it is.
    incrementalMediaHarvest_ = true;
    impl_getUpdatedMedia(mediaProvider_ ? mediaProvider_->stringValue("mediaHarvestSentinel") : std::string(), consumer);
}

// ---- throttled browse and refresh

bool MediaHarvesterBase::shouldRefresh(const std::string& key, double maxAgeSeconds) {
    // A true answer also stamps the key, so ask only when the request will follow. With a limit of
    // 60, calls at 0, 30 and 61 seconds give true, false and true; exactly 60 is still refused. A
    // refusal does not renew the stamp, and being offline leaves none, so the first call once
    // online goes through.
    if (!isOnline()) return false;
    // The monotonic clock keeps the limits right when the system time is changed.
    auto now = platform::Clock::monotonicNow();
    auto it = refreshTimestamp_.find(key);
    if (it != refreshTimestamp_.end() && now - it->second <= platform::seconds(maxAgeSeconds)) return false;
    refreshTimestamp_[key] = now;
    return true;
}

void MediaHarvesterBase::browseArtists(const EntityPtr& c) {
    if (shouldRefresh("artists", 60)) impl_browseArtists(c);
}

void MediaHarvesterBase::browseArtist(const EntityPtr& artist) {
    // The suffix keeps kinds apart: an artist and an album that both have id 7 use "7-ar" and
    // "7-al" and do not hold each other back.
    if (!artist || !shouldRefresh(entityId(artist) + "-ar", 60)) return;
    // A fully loaded artist is only refreshed; any other goes through the load, which takes
    // account of its children already loaded.
    if (artist->fullyLoadedValue())
        impl_browseArtist(artist);
    else
        loadArtist(artist);
}

void MediaHarvesterBase::browseAlbum(const EntityPtr& album) {
    if (!album || !shouldRefresh(entityId(album) + "-al", 60)) return;
    if (album->fullyLoadedValue())
        impl_browseAlbum(album);
    else
        loadAlbum(album);
}

void MediaHarvesterBase::browseGenres(const EntityPtr& c) {
    if (shouldRefresh("genres", 1800)) impl_browseGenres(c);
}

void MediaHarvesterBase::browsePodcasts(const EntityPtr& c) {
    if (shouldRefresh("podcasts", 1800)) impl_browsePodcasts(c);
}

void MediaHarvesterBase::browsePodcast(const EntityPtr& podcast, const EntityPtr& c) {
    if (podcast && shouldRefresh(entityId(podcast) + "-pod", 1800)) impl_browsePodcast(podcast, c);
}

void MediaHarvesterBase::browseBookmarks(const EntityPtr& c) {
    if (shouldRefresh("bookmarks", 60)) impl_browseBookmarks(c);
}

void MediaHarvesterBase::browseRootFolder(const EntityPtr& root, const OptionalId& mediaFolderId) {
    // "*" stands for a browse without a folder id, so it is limited separately from the browse of
    // any single folder.
    if (shouldRefresh("mediafolder-" + mediaFolderId.value_or("*"), 60)) impl_browseRootFolder(root, mediaFolderId);
}

void MediaHarvesterBase::browseFolder(const EntityPtr& folder) {
    if (folder && shouldRefresh(entityId(folder) + "-fo", 60)) impl_browseFolder(folder);
}

void MediaHarvesterBase::browsePlaylists(const EntityPtr& c) {
    if (shouldRefresh("playlists", 60)) impl_browsePlaylists(c);
}

void MediaHarvesterBase::browsePlaylist(const EntityPtr& playlist) {
    // Tested before shouldRefresh(), so a playlist the server does not know leaves no stamp
    // behind.
    if (!hasProviderId(playlist)) return;
    if (shouldRefresh(entityId(playlist) + "-pl", 60)) impl_browsePlaylist(playlist);
}

void MediaHarvesterBase::browseRadioStations(const EntityPtr& c) {
    if (shouldRefresh("radiostations", 60)) impl_browseRadioStations(c);
}

void MediaHarvesterBase::refreshPlaylists() {
    // Has its own key beside "playlists", because the two have different limits. Both are struck
    // when a playlist is written.
    if (shouldRefresh("playlists-full", 1800)) impl_refreshPlaylists();
}

MediaHarvesterBase::OperationPtr MediaHarvesterBase::loadGenre(const EntityPtr& genre) {
    if (!genre || !shouldRefresh(entityId(genre) + "-genre", 60)) return nullptr;
    if (genre->nameValue().empty()) return nullptr;
    return impl_loadGenre(genre);
}

MediaHarvesterBase::OperationPtr MediaHarvesterBase::refreshAlbumsWithMusicFolderId(const OptionalId& musicFolderId,
                                                                                    ResultCompletion completion) {
    // Null means offline or asked within the last half hour; the completion is not called then.
    if (!shouldRefresh("albumlist", 1800)) return nullptr;
    // An empty function would throw when called, so a missing completion becomes one that does
    // nothing.
    if (!completion) completion = [](const platform::Value&, const OptionalError&) {};
    return loadAlbumList2("newest", musicFolderId, 500, 0, 0, 0, std::nullopt, std::move(completion));
}

MediaHarvesterBase::OperationPtr MediaHarvesterBase::refreshStarredItemsWithCompletion(ResultCompletion completion) {
    if (!shouldRefresh("starredItems", 60)) return nullptr;
    return impl_refreshStarredItemsWithCompletion(std::move(completion));
}

// ---- playlist writes

void MediaHarvesterBase::handlePlaylistResult(const EntityPtr& playlist, const OptionalError& error,
                                              const PlaylistResult& completion, bool changedSinceSent) {
    // After an error no flag is touched, so the playlist is still marked as changed and can be
    // sent again.
    if (!error) {
        if (changedSinceSent) {
            // What the server has is not what the playlist holds now (it was edited while the
            // write ran, or a later write still waits): it stays marked as changed, and only
            // its creation on the server is done.
            if (playlist->hasFlag(AudioEntityFlagAddedNeedServerSync) && hasProviderId(playlist))
                playlist->setFlag(AudioEntityFlagAddedNeedServerSync, false);
        } else {
            playlist->playlistSyncedWithResult(true);
        }
    }
    // Without a completion the lists are refreshed instead. The write struck "playlists-full"
    // before it was sent, so that refresh is not held back by an earlier one.
    if (completion)
        completion(playlist, error);
    else
        refreshPlaylists();
}

bool MediaHarvesterBase::playlistWriteStillDue(const EntityPtr& playlist) const {
    // Read when the write goes, not when it was asked: an earlier write of the playlist may
    // have taken that long, and the playlist may have been deleted meanwhile. A write that is
    // no longer due stays marked on the playlist and goes with the next synchronisation.
    return isOnline() && !playlist->isDeleted() && playlist->needServerSync() && !playlist->isDeletedLocally();
}

void MediaHarvesterBase::syncPlaylist(const EntityPtr& playlist, PlaylistResult completion) {
    // A sync carries the name and the whole track list, whereas updatePlaylist() carries the name,
    // the comment and the public mark. Both go through askPlaylistWrite() and differ only in the
    // send method.
    askPlaylistWrite(playlist, std::move(completion), &MediaHarvesterBase::sendPlaylistSync);
}

void MediaHarvesterBase::updatePlaylist(const EntityPtr& playlist, PlaylistResult completion) {
    askPlaylistWrite(playlist, std::move(completion), &MediaHarvesterBase::sendPlaylistUpdate);
}

void MediaHarvesterBase::askPlaylistWrite(const EntityPtr& playlist, PlaylistResult completion, PlaylistSend send) {
    // A call turned away here does not reach the completion.
    if (!playlist || !isOnline() || !playlist->needServerSync()) return;
    std::weak_ptr<MediaHarvesterBase> weak = weak_from_this();
    // The completion is handed over twice: the queue keeps it for a write that is dropped unsent,
    // and the send method uses it for the server's answer. A given write takes only one of these
    // ways.
    enqueuePlaylistWrite(playlist, completion, [weak, playlist, completion, send](std::function<void()> finished) {
        auto self = weak.lock();
        // A write that is no longer due must still call `finished`, or the playlist's queue would
        // stand still for good.
        if (self && self->playlistWriteStillDue(playlist))
            ((*self).*send)(playlist, completion, std::move(finished));
        else
            finished();
    });
}

void MediaHarvesterBase::sendPlaylistSync(const EntityPtr& playlist, const PlaylistResult& completion,
                                          std::function<void()> finished) {
    // Struck before the request, so that a browse or refresh after the write is not refused
    // because of one made before it.
    resetRefreshFlagsAffectingPlaylist(playlist);
    std::weak_ptr<MediaHarvesterBase> weak = weak_from_this();
    // Noted now, because the answer may give the playlist an id and the question could not be
    // answered afterwards.
    const bool creates = !hasProviderId(playlist);
    // The name and tracks are kept as sent. When the answer comes they are compared with the
    // playlist, which may have been edited meanwhile.
    auto sentName = playlist->nameValue();
    auto sentTracks = playlist->providerIdsForTrackList();
    impl_syncPlaylist(
        playlist->providerId(), sentName, sentTracks,
        [weak, playlist, completion, creates, finished, sentName, sentTracks](
            const ProviderPtr&, const OptionalId& named, const OptionalError& error) {
            auto self = weak.lock();
            std::deque<PlaylistWrite> dropped;
            if (self && !error && creates && !hasProviderId(playlist)) {
                if (named && !named->empty()) {
                    // The server named the new playlist: a write waiting after this one
                    // updates it instead of creating a second one.
                    playlist->setProviderId(*named);
                } else if (auto it = self->playlistWrites_.find(playlist->objectID()); it != self->playlistWrites_.end()) {
                    // Without its id a waiting write would create another copy; the next
                    // refresh brings the server's copy in place of this one.
                    dropped.swap(it->second.waiting);
                }
            }
            if (self) {
                // A new playlist the server did not name is replaced by the server's copy
                // whatever changed here since (see above).
                const bool unnamed = creates && !error && !hasProviderId(playlist);
                // For example, a playlist sent as "Mix" and renamed "Mix 2" before the answer
                // counts as changed and keeps its mark, so the new name is still sent later.
                const bool changed = !unnamed && (self->playlistWriteWaits(playlist->objectID()) ||
                                                  playlist->nameValue() != sentName ||
                                                  playlist->providerIdsForTrackList() != sentTracks);
                self->handlePlaylistResult(playlist, error, completion, changed);
            }
            // The dropped writes were taken out of the queue above and are reported after the
            // result of the write that caused it, so completions are called in the order the
            // writes were asked.
            if (!dropped.empty()) reportDroppedPlaylistWrites(playlist, dropped);
            // Comes last: it may start the next write at once, and that one needs the new id and
            // the updated flags.
            finished();
        });
}

void MediaHarvesterBase::sendPlaylistUpdate(const EntityPtr& playlist, const PlaylistResult& completion,
                                            std::function<void()> finished) {
    resetRefreshFlagsAffectingPlaylist(playlist);
    std::weak_ptr<MediaHarvesterBase> weak = weak_from_this();
    // A tuple, so that the three sent values can be compared with the current ones in one step.
    auto sent = std::make_tuple(playlist->nameValue(), playlist->commentValue(), playlist->isPublicPlaylist());
    impl_updatePlaylist(playlist->providerId(), std::get<0>(sent), std::get<1>(sent), std::get<2>(sent),
                        [weak, playlist, completion, finished, sent](const ProviderPtr&, const OptionalId&,
                                                                     const OptionalError& error) {
                            if (auto self = weak.lock()) {
                                // A write still waiting counts as a change even when the values
                                // are equal, since the playlist is not settled until that one has
                                // gone.
                                const bool changed =
                                    self->playlistWriteWaits(playlist->objectID()) ||
                                    std::make_tuple(playlist->nameValue(), playlist->commentValue(),
                                                    playlist->isPublicPlaylist()) != sent;
                                self->handlePlaylistResult(playlist, error, completion, changed);
                            }
                            finished();
                        });
}

void MediaHarvesterBase::deletePlaylist(const EntityPtr& playlist, PlaylistResult completion) {
    // Only playlists already marked as deleted locally are accepted; the mark comes first, then
    // this call.
    if (!playlist || !playlist->isDeletedLocally()) return;
    if (isOnline() && hasProviderId(playlist)) {
        std::weak_ptr<MediaHarvesterBase> weak = weak_from_this();
        enqueuePlaylistWrite(playlist, completion, [weak, playlist, completion](std::function<void()> finished) {
            auto self = weak.lock();
            // Checked again when the write's turn comes: an earlier write may have taken long, and
            // the deletion may be settled or withdrawn by then. The queue moves on in either case.
            if (!self || !self->isOnline() || playlist->isDeleted() || !playlist->isDeletedNeedingSync() ||
                !hasProviderId(playlist)) {
                finished();
                return;
            }
            self->resetRefreshFlagsAffectingPlaylist(playlist);
            self->impl_deletePlaylist(playlist->providerIdValue(), [weak, playlist, completion, finished](
                                                                       const ProviderPtr&, const OptionalId&,
                                                                       const OptionalError& error) {
                OptionalError kept = error;
                // Not found on the server: it is gone, which is what was asked.
                if (kept && kept->is(kMediaHarvesterErrorDomain, harvestererror::kNotFound)) kept.reset();
                // A deletion ends the playlist's writes, whatever waits after it.
                if (auto me = weak.lock()) me->handlePlaylistResult(playlist, kept, completion, false);
                finished();
            });
        });
        return;
    }
    // Reached when offline or when the playlist has no server id. Nothing is sent, and the
    // completion runs at once without an error.
    if (completion) completion(playlist, std::nullopt);
}

// ---- one write of a playlist at a time

void MediaHarvesterBase::enqueuePlaylistWrite(const EntityPtr& playlist, PlaylistResult completion,
                                              std::function<void(std::function<void()> finished)> send) {
    // The queue is keyed by the local object id, because a new playlist has no server id while its
    // first write is waiting.
    const platform::ObjectID id = playlist->objectID();
    auto& writes = playlistWrites_[id];
    writes.waiting.push_back(PlaylistWrite{std::move(send), std::move(completion)});
    // With nothing running, the write starts within this call; otherwise it starts when the one
    // before it finishes.
    if (!writes.running) startNextPlaylistWrite(id);
}

void MediaHarvesterBase::startNextPlaylistWrite(const platform::ObjectID& id) {
    auto it = playlistWrites_.find(id);
    if (it == playlistWrites_.end()) return;
    // An empty queue is erased, so the map holds only playlists with a write running or waiting.
    if (it->second.waiting.empty()) {
        playlistWrites_.erase(it);
        return;
    }
    // Moved out of the queue before it is sent: `send` may finish at once, and the nested call can
    // then erase this entry. Neither `it` nor the entry may be used after `send`.
    PlaylistWrite write = std::move(it->second.waiting.front());
    it->second.waiting.pop_front();
    it->second.running = true;
    std::weak_ptr<MediaHarvesterBase> weak = weak_from_this();
    // Shared by all copies of the `finished` function, so only the first call counts. A second one
    // would start the next write while another is still running.
    auto done = std::make_shared<bool>(false);
    write.send([weak, id, done] {
        if (*done) return;
        *done = true;
        auto self = weak.lock();
        if (!self) return;
        // Cleared before the next start, which sets it again if a write is waiting and erases the
        // entry if not.
        if (auto at = self->playlistWrites_.find(id); at != self->playlistWrites_.end()) at->second.running = false;
        self->startNextPlaylistWrite(id);
    });
}

bool MediaHarvesterBase::playlistWriteWaits(const platform::ObjectID& id) const {
    auto it = playlistWrites_.find(id);
    // The running write has already left the queue, so an answer handler sees only the writes
    // asked after its own.
    return it != playlistWrites_.end() && !it->second.waiting.empty();
}

void MediaHarvesterBase::reportDroppedPlaylistWrites(const EntityPtr& playlist, const std::deque<PlaylistWrite>& dropped) {
    const std::string name = playlist->nameValue();
    TN_LOG("harvester", kLogError,
           "[E] The server created playlist %s without naming it: %zu later change(s) not sent; the server's copy "
           "replaces it at the next refresh",
           name.c_str(), dropped.size());
    platform::Error error(kMediaHarvesterErrorDomain, harvestererror::kGeneric,
                          std::make_shared<const platform::Value>(platform::Value::dictionary(
                              {{"NSLocalizedDescription",
                                platform::Value("The server did not name the new playlist \"" + name +
                                                "\", so this change to it was not sent")}})));
    // The list is the caller's own and no longer the queue, so a completion may ask for another
    // write without disturbing this loop.
    for (auto& write : dropped)
        if (write.completion) write.completion(playlist, error);
}

void MediaHarvesterBase::resetRefreshFlagsAffectingPlaylist(const EntityPtr& playlist) {
    refreshTimestamp_.erase("playlists");
    refreshTimestamp_.erase("playlists-full");
    // A playlist without a server id has no stamp of its own, as browsePlaylist() turns it away.
    if (hasProviderId(playlist)) refreshTimestamp_.erase(entityId(playlist) + "-pl");
}

// ---- entity loads

MediaHarvesterBase::OperationPtr MediaHarvesterBase::loadOperationOf(const EntityPtr& entity) {
    // The entity stores the operation without its type; the cast relies on nothing else being put
    // in that slot.
    return entity ? std::static_pointer_cast<platform::Operation>(entity->loadOperation()) : nullptr;
}

std::vector<std::string> MediaHarvesterBase::providerIdsOfFullyLoadedChildren(const EntityPtr& entity,
                                                                             std::int32_t type) {
    std::vector<std::string> out;
    if (!entity) return out;
    // Only children of the given type that are fully loaded and have an id are listed. A partly
    // loaded album, for example, is left out of the list that loadArtist() passes on.
    for (const auto& child : entity->children())
        if (child->entityTypeValue() == type && child->fullyLoadedValue() && child->providerId())
            out.push_back(*child->providerId());
    return out;
}

MediaHarvesterBase::OperationPtr MediaHarvesterBase::loadArtist(const EntityPtr& artist) {
    if (!artist || artist->fullyLoadedValue()) return nullptr;
    return impl_loadArtist(artist, providerIdsOfFullyLoadedChildren(artist, AudioEntityTypeAlbum));
}

MediaHarvesterBase::OperationPtr MediaHarvesterBase::loadFolder(const EntityPtr& folder) {
    if (!folder || folder->fullyLoadedValue()) return nullptr;
    return impl_loadFolder(folder, providerIdsOfFullyLoadedChildren(folder, AudioEntityTypeFolder));
}

MediaHarvesterBase::OperationPtr MediaHarvesterBase::loadAlbum(const EntityPtr& album) {
    // A fully loaded album that has no parent folder yet is loaded again; loadEntity() applies the
    // same test.
    if (!album || (album->fullyLoadedValue() && album->parentFolder())) return nullptr;
    return impl_loadAlbum(album);
}

MediaHarvesterBase::OperationPtr MediaHarvesterBase::loadPlaylist(const EntityPtr& playlist) {
    if (!playlist || playlist->fullyLoadedValue() || !hasProviderId(playlist)) return nullptr;
    return impl_loadPlaylist(playlist);
}

void MediaHarvesterBase::clearLoadOperationAfterEnd(const EntityPtr& entity, const OperationPtr& operation) {
    // The block is stored with the operation, so a strong reference here would make the operation
    // keep itself alive.
    std::weak_ptr<platform::Operation> weakOp = operation;
    kwx_addCompletionBlock(operation, [entity, weakOp] {
        // For the length of the delay the finished operation stays on the entity, and loadEntity()
        // answers from it instead of starting the same load again.
        platform::DispatchQueue::main().after(platform::seconds(kEntityLoadOperationClearDelaySeconds), [entity, weakOp] {
            // A later load may have taken the slot meanwhile: clear only our own.
            auto current = loadOperationOf(entity);
            if (current && current == weakOp.lock()) entity->setLoadOperation(nullptr);
        });
    });
}

std::optional<platform::Error> MediaHarvesterBase::loadFailure(const EntityPtr& entity) const {
    // Nullopt means that no failure is noted, which is also the answer for a null entity.
    if (!entity) return std::nullopt;
    auto found = loadFailures_.find(entity->objectID());
    if (found == loadFailures_.end()) return std::nullopt;
    return found->second;
}

void MediaHarvesterBase::noteLoadFailure(const EntityPtr& entity, std::optional<platform::Error> error) {
    if (!entity) return;
    // Passing no error removes an earlier note, so a load that succeeds can clear the failure
    // before it.
    if (error)
        loadFailures_.insert_or_assign(entity->objectID(), *error);
    else
        loadFailures_.erase(entity->objectID());
}

MediaHarvesterBase::OperationPtr MediaHarvesterBase::loadEntity(const EntityPtr& entity, EntityCompletion completion) {
    if (!entity) return nullptr;
    OperationPtr operation = loadOperationOf(entity);
    // This test is wider than some of the load methods: a fully loaded artist without a parent
    // folder passes here, but loadArtist() returns null and the completion then runs at once.
    bool needsLoading = !(entity->fullyLoadedValue() && entity->parentFolder());
    // An operation already on the entity is joined, never doubled, and that holds offline as well.
    if (!offlineMode_ && needsLoading && !operation) {
        switch (entity->entityTypeValue()) {
            case AudioEntityTypeArtist: operation = loadArtist(entity); break;
            case AudioEntityTypeAlbum: operation = loadAlbum(entity); break;
            case AudioEntityTypeFolder: operation = loadFolder(entity); break;
            case AudioEntityTypePlaylist: operation = loadPlaylist(entity); break;
            case AudioEntityTypeGenre: operation = loadGenre(entity); break;
            default: break;
        }
        entity->setLoadOperation(operation);
        if (operation) clearLoadOperationAfterEnd(entity, operation);
    }
    if (completion) {
        // With nothing to wait for, the completion runs before this method returns; otherwise it
        // is posted to the main thread after the operation ends. It carries no error, so a caller
        // who needs one asks loadFailure().
        if (!operation || operation->isFinished()) {
            completion(entity);
        } else {
            kwx_addCompletionBlock(operation, [entity, completion] { onMainThread([entity, completion] { completion(entity); }); });
        }
    }
    return operation;
}

void MediaHarvesterBase::loadFolder(const EntityPtr& folder, EntityCompletion completion) {
    // Calls the overload without a completion, which returns null for a null or fully loaded
    // folder; the completion then runs at once. Unlike loadEntity(), this does not store the
    // operation on the folder.
    OperationPtr operation = loadFolder(folder);
    if (!operation) {
        if (completion) completion(folder);
        return;
    }
    if (completion) kwx_addCompletionBlock(operation, [folder, completion] { completion(folder); });
}

// ---- forwarded operations with their own steps

MediaHarvesterBase::OperationPtr MediaHarvesterBase::scrobble(const EntityPtr& track, platform::Date timeStamp,
                                                              ResultCompletion c) {
    // Sent as lists of one, so single and multiple scrobbles share one path; ids and times must
    // match by position.
    return scrobbleTracks({entityId(track)}, {timeStamp}, std::move(c));
}

void MediaHarvesterBase::downloadPodcastEpisode(const EntityPtr& episode) {
    if (episode) impl_downloadPodcastEpisode(entityId(episode));
}

MediaHarvesterBase::OperationPtr MediaHarvesterBase::loadArtistRadioTracklist(const EntityPtr& artist,
                                                                             std::uint64_t count, ResultCompletion c) {
    OperationPtr operation = loadSimilarSongsForArtist(entityId(artist), count, std::move(c));
    if (!artist || !operation) return operation;
    OperationPtr current = loadOperationOf(artist);
    // The artist's slot is taken only when it is empty or its operation has finished. Replacing a
    // running load would keep later loadEntity() calls from joining it. The caller gets the new
    // operation in either case.
    if (!current || current->isFinished()) {
        artist->setLoadOperation(operation);
        clearLoadOperationAfterEnd(artist, operation);
    }
    return operation;
}

}  // namespace tonaric
