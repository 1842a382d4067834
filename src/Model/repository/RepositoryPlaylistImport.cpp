// The server's playlists: the playlist list (harvest, refresh, browse), one playlist with its
// entries, and whether a playlist can be played offline.
//
// What the user did on the device wins over the server until it has been written back: a
// playlist created here and owned by the user stays when the server does not list it yet,
// and a playlist changed here keeps its entries. The client's temporary "TonaricTemp:"
// playlists are never stored.
//
// Threads: the callbacks arrive on the main thread and schedule one block on a context's
// queue; the maps are read as snapshots.

#include "Categories/ValueCoercion.h"
#include "Logging/Log.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

#include <unordered_set>

namespace tonaric {

namespace {

// Compared with the start of the name after its HTML entities are decoded, so an escaped form of
// the name is recognised too.
constexpr const char* kPlaylistImportTemporaryPrefix = "TonaricTemp:";
// Counts dictionary entries, including those that yield no track. With 250 of them updatePlaylist
// can save after 100 and after 200, and the last 50 go with its final save.
constexpr std::size_t kPlaylistImportEntriesPerSave = 100;

// An empty name becomes no value, so the blocks below pass a null user pointer on instead of a
// pointer to an empty string.
OptionalId playlistImportUser(MediaHarvesterBase& client) {
    std::string user = client.currentUserName();
    if (user.empty()) return std::nullopt;
    return user;
}

// Server ids of the tracks below the container that can be played offline.
std::unordered_set<std::string> playlistImportOfflineTrackIds(const AudioEntity::Ptr& tracks) {
    std::unordered_set<std::string> ids;
    // Without a container there is no context to fetch in; the empty set then makes each loaded
    // playlist count as not available offline.
    if (!tracks || !tracks->context()) return ids;
    platform::FetchRequest request(AudioEntity::entityName());
    request.predicate = tracks->childrenPredicate() && AudioEntityRepository::availableOfflinePredicate();
    platform::Error error;
    auto found = tracks->context()->fetch(request, &error);
    // A failed fetch counts as no track available offline.
    if (!error.domain.empty()) return ids;
    for (const auto& object : found) {
        const auto& track = static_cast<const AudioEntity&>(*object);
        // Tracks without a server id are left out, because playlists refer to their tracks by that
        // id and could not match them.
        if (auto id = track.providerId(); id && !id->empty()) ids.insert(*id);
    }
    return ids;
}

// Serves the log line for malformed playlist entries. The switch has no default case, so a
// compiler that checks enum switches can point out a type added later; the return after it covers
// a value outside the enum.
const char* playlistImportTypeName(const platform::Value& v) {
    using T = platform::Value::Type;
    switch (v.type()) {
        case T::None: return "nothing";
        case T::Null: return "null";
        case T::Bool: return "boolean";
        case T::Integer:
        case T::Double: return "number";
        case T::String: return "string";
        case T::Data: return "data";
        case T::Date: return "date";
        case T::Array: return "array";
        case T::Dictionary: return "dictionary";
    }
    return "value";
}

// Writes a total only when it differs or when the attribute has no value yet, so an unchanged
// playlist gives the context nothing to save. The second test of each pair matters for zero: an
// unset count reads as 0 through the Value getter, and an empty playlist would otherwise never get
// its explicit 0.
void setPlaylistTotals(const AudioEntity::Ptr& playlist, std::int32_t offline, std::int32_t count, std::int64_t total) {
    if (!playlist) return;
    if (playlist->offlineAvailabilityCountValue() != offline || !playlist->offlineAvailabilityCount())
        playlist->setOfflineAvailabilityCountValue(offline);
    if (playlist->childCountValue() != count || !playlist->childCount()) playlist->setChildCountValue(count);
    // The sum is built up in 64 bits over the entries, while the attribute holds 32.
    const auto duration = static_cast<std::int32_t>(total);
    if (playlist->durationValue() != duration || !playlist->duration()) playlist->setDurationValue(duration);
}

}  // namespace

// ---- the server client's callbacks

void AudioEntityRepository::harvesterFoundPlaylists(Client& client, const Array& playlists) {
    // No refresh block is passed, so the ids of playlists without loaded entries are gathered but
    // handed to nobody.
    updatePlaylists(playlists, playlistsContainerId_, tracksContainerId_, contextFor(true), playlistImportUser(client),
                    nullptr);
}

void AudioEntityRepository::harvesterRefreshPlaylists(Client& client, const Array& playlists) {
    updatePlaylists(playlists, playlistsContainerId_, tracksContainerId_, newChildContext(), playlistImportUser(client),
                    [](const std::vector<std::string>&) {});
}

void AudioEntityRepository::harvesterBrowsedToPlaylistContainer(Client& client, const HarvestEntity& container,
                                                                const Array& playlists) {
    // The list is stored below the container that was browsed; the repository's own playlists
    // container stands in when the client names none. The object id is passed on instead of the
    // entity, as the work happens in another context.
    updatePlaylists(playlists, container ? container->objectID() : playlistsContainerId_, tracksContainerId_,
                    newChildContext(), playlistImportUser(client), nullptr);
}

// Shares updatePlaylist with the refresh callback below; the two differ only in the context the
// work is done in.
void AudioEntityRepository::harvesterFoundPlaylist(Client& client, const Value& playlist, const Array& entries) {
    updatePlaylist(playlist, entries, playlistsContainerId_, tracksContainerId_, contextFor(true),
                   playlistImportUser(client));
}

void AudioEntityRepository::harvesterRefreshPlaylist(Client& client, const Value& info, const Array& tracks) {
    updatePlaylist(info, tracks, playlistsContainerId_, tracksContainerId_, newChildContext(), playlistImportUser(client));
}

void AudioEntityRepository::harvesterFailedToRefreshPlaylist(Client&, const std::string& playlistId,
                                                             const platform::Error& error) {
    // A failed refresh changes nothing in the store: the playlist keeps the attributes and entries
    // it had.
    TN_LOG("repo", kLogError, "[E] Failed to refresh playlist %s, error %s", playlistId.c_str(),
           error.description().c_str());
}

// ---- the playlist list

void AudioEntityRepository::updatePlaylists(const Array& playlists, const platform::ObjectID& containerId,
                                            const platform::ObjectID& tracksId, const ContextPtr& ctx,
                                            const OptionalId& username, PlaylistRefreshBlock refresh) {
    // Sent before the context check, so observers hear of the reply even when there is no context
    // to import it into.
    MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypePlaylistsFound,
                                                         static_cast<std::int64_t>(playlists.size()));
    if (!ctx) return;
    // The strong reference keeps the repository alive until the block has run. updatePlaylist
    // holds a weak one instead and drops its work when the repository is gone.
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, playlists, containerId, tracksId, username, refresh] {
        Context& c = *ctx;
        // Counts the records of the reply, so records skipped further down are included.
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypePlaylistsStored,
                                                             static_cast<std::int64_t>(playlists.size()));
        std::vector<std::string> toRefresh;
        // Objects belong to one context, so both containers are looked up again here by their ids.
        // If the playlists container no longer exists the import is skipped, but the save and the
        // refresh block still run.
        auto container = self->existing(c, containerId);
        auto tracks = self->existing(c, tracksId);
        if (container) {
            // Starts as all stored playlists and loses those the server lists; what is left over
            // goes to the deletion loop. Unlike the podcast and genre imports, this one does not
            // ask for at least one match, so an empty reply leaves the whole list in here.
            std::vector<EntityPtr> remaining = container->children();
            // Points into the block's own copy of the name and is valid only while the block runs.
            const std::string* user = username ? &*username : nullptr;
            for (const Value& record : playlists) {
                if (!record.isDictionary()) continue;
                auto name = makeString(record["name"]);
                auto id = makeString(record["id"]);
                if (!name || !id || id->empty()) continue;
                // rfind with position 0 is a test for the start of the string. The record is
                // skipped before its id can leave `remaining`, so a stored playlist that now
                // carries such a name is treated like one the server does not list.
                if (platform::text::decodeHtmlEntities(*name).rfind(kPlaylistImportTemporaryPrefix, 0) == 0) continue;
                auto playlist = updateOrCreatePlaylist(c, Value(*id), container);
                if (!playlist) continue;
                // Must come before the needServerSync check: a playlist with pending edits is
                // still listed by the server, and without this it would fall into the deletion
                // loop. The comparison is by pointer, so it relies on the context returning the
                // same object for the same playlist.
                std::erase(remaining, playlist);
                // Changed on the device and not yet written back: its name, comment and sharing
                // are the user's until the write lands (a listing asked before it would undo the
                // edit, and the write-back would then send the old values).
                if (playlist->needServerSync()) continue;
                playlist->updateFromDict(record);
                playlist->updatePlaylistAttributesFromDict(record, user);
                // The list brings no entries. A playlist whose entries have not been loaded is
                // reported to the refresh block, which can ask for them one by one.
                if (!playlist->fullyLoadedValue()) toRefresh.push_back(*id);
            }
            for (const auto& playlist : remaining) {
                if (playlist->isDeleted()) continue;
                // Made here and not yet known to the server: it goes out with the next sync.
                if (playlist->isAddedLocally() && playlist->isOwnedPlaylist()) continue;
                deletePlaylist(c, playlist);
            }
            // Comes after the creations and deletions, so that the cached data and the offline
            // flags are worked out from the final set of children.
            container->updateCachedChildData();
            updateOfflineAvailabilityForPlaylistsInPlaylistsContainer(container, tracks);
        }
        saveImport(c, "updatePlaylists", nullptr);
        // Posted after the save, so the receiver on the main thread acts on a list whose import
        // has finished.
        if (refresh)
            platform::RunLoop::main().post([refresh, toRefresh = std::move(toRefresh)] { refresh(toRefresh); });
    });
}

// ---- one playlist with its entries

void AudioEntityRepository::updatePlaylist(const Value& record, const Array& entries,
                                           const platform::ObjectID& playlistsId, const platform::ObjectID& tracksId,
                                           const ContextPtr& ctx, const OptionalId& username) {
    MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypePlaylistFound, 1);
    if (!ctx) return;
    std::weak_ptr<AudioEntityRepository> weak = weak_from_this();
    ctx->perform([weak, ctx, record, entries, playlistsId, tracksId, username] {
        auto self = weak.lock();
        if (!self) return;
        Context& c = *ctx;
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypePlaylistStored, 1);
        // A record without an id gives an empty string. No playlist is looked up then, but the
        // entries are still imported as tracks.
        const std::string id = makeString(record["id"]).value_or("");
        auto container = self->existing(c, playlistsId);
        // Only looks the playlist up and never creates it; new playlists come in through
        // updatePlaylists. With no match the rest of the block runs with a null playlist, which is
        // why each use of it is guarded.
        auto playlist = container && !id.empty() ? container->fetchPlaylistWithId(Value(id)) : nullptr;
        auto tracks = self->existing(c, tracksId);
        TN_LOG("repo", kLogInfo, "Found playlist %s (%s): %d tracks",
               playlist ? playlist->debugDescription().c_str() : "(null)", id.c_str(), static_cast<int>(entries.size()));
        // Leaves before anything has been changed, so the name, the attributes and the entry list
        // all stay as the user left them, and the tracks of this reply are not imported either.
        if (playlist && playlist->needServerSync()) {
            TN_LOG("repo", kLogInfo, "Playlist %s will NOT be synced as it has been modified locally.",
                   playlist->debugDescription().c_str());
            return;
        }
        if (playlist) {
            playlist->updateFromDict(record);
            playlist->updatePlaylistAttributesFromDict(record, username ? &*username : nullptr);
        }

        // The entry ids in the server's order, with repeats kept: entries 7, 12 and 7 give
        // "7,12,7". This string is what the playlist remembers of its contents, so a reordered
        // playlist counts as changed.
        std::string csv;
        for (const Value& entry : entries) {
            if (!entry.isDictionary()) continue;
            auto entryId = makeString(entry["id"]);
            if (!entryId || entryId->empty()) continue;
            if (!csv.empty()) csv += ',';
            csv += *entryId;
        }
        // Same entries in the same order and already loaded: only the attributes set above need
        // saving, and the walk over the tracks is spared. A playlist not yet fully loaded goes on
        // even when the string matches.
        if (playlist && playlist->fullyLoadedValue() && playlist->childIdsCSVValue() == csv) {
            saveImport(c, "updatePlaylist", nullptr);
            return;
        }

        // Taken once, so all entries are resolved against the same tables. Tracks published by the
        // saves below do not show up in `known`; if one of them is listed again it goes through
        // updateOrCreateTrack.
        const auto albums = self->albumMap_.snapshot();
        const auto folders = self->folderMap_.snapshot();
        const auto known = self->trackMap_.snapshot();
        if (playlist) playlist->setChildIdsCSV(csv);
        std::int32_t count = 0;
        std::int64_t total = 0;
        std::size_t seen = 0;
        bool anyOffline = false;
        std::vector<EntityPtr> stored;
        // Kept because the object itself cannot be used after the context is reset; the id is how
        // the loop finds the playlist again. It stays empty when there is no playlist.
        const platform::ObjectID playlistId = playlist ? playlist->objectID() : platform::ObjectID();
        for (const Value& entry : entries) {
            // Such an entry is logged and passed over. It does not advance `seen`, so it does not
            // count towards the next save either.
            if (!entry.isDictionary()) {
                TN_LOG("repo", kLogError, "[E] Expected dict, got %s.  Data=%s", playlistImportTypeName(entry),
                       entry.description().c_str());
                continue;
            }
            auto title = makeString(entry["title"]);
            auto entryId = makeString(entry["id"]);
            if (title && entryId && !entryId->empty()) {
                EntityPtr track;
                // The table is tried first, as it leads straight to the object. Its id may point
                // to a track that no longer exists; existing then gives null and the track is
                // looked up or created by its server id.
                if (auto oid = known->find(*entryId)) track = self->existing(c, *oid);
                if (!track && tracks) track = updateOrCreateTrack(c, Value(*entryId), nullptr, tracks);
                if (track) {
                    track->updateFromDict(entry);
                    resolveParentAlbumForAudioEntity(track, *albums);
                    resolveParentFolderForAudioEntity(track, *folders);
                    stored.push_back(track);
                    // Counts entries, not distinct tracks. If track 7 lasts 200 and track 12 lasts
                    // 180, the list 7, 12, 7 gives a count of 3 and a total of 580.
                    ++count;
                    total += track->durationValue();
                    if (track->offlineAvailabilityCountValue() != 0) anyOffline = true;
                }
            }
            // Bounds what the context holds on a long playlist.
            if (++seen % kPlaylistImportEntriesPerSave == 0 && c.hasChanges()) {
                // Stores the totals so far with the batch; the call after the loop replaces them
                // with the final ones.
                setPlaylistTotals(playlist, anyOffline ? 1 : 0, count, total);
                // The callback uses `stored` by reference, so it has to run before saveImport
                // returns: the next lines empty the list and reset the context.
                saveImport(c, "updatePlaylist", [&] { self->publishTracks(stored); });
                stored.clear();
                c.reset();
                // Objects fetched before the reset must not be used any more, so the three the
                // loop depends on are fetched again. The count, the total and the offline flag are
                // plain values and carry on across batches.
                container = self->existing(c, playlistsId);
                playlist = playlistId ? self->existing(c, playlistId) : nullptr;
                tracks = self->existing(c, tracksId);
            }
        }
        if (playlist) {
            // The entries are kept as the id string set above, so the playlist's child objects are
            // removed here and no new ones are made.
            for (const auto& child : playlist->children()) deleteSymlink(c, child);
            setPlaylistTotals(playlist, anyOffline ? 1 : 0, count, total);
            // Raised last, once all entries have been handled. The shortcut near the top relies on
            // it together with the id string to skip a reply that brings nothing new.
            if (!playlist->fullyLoadedValue()) playlist->setFullyLoadedValue(true);
        }
        // Covers the entries since the last batch save. Batches already saved were published then,
        // and `stored` was emptied after each.
        saveImport(c, "updatePlaylist", [&] { self->publishTracks(stored); });
    });
}

// ---- parents of playlist tracks

namespace {

// In the item's context: the item the map gives for `parentId` as a parent.
void playlistImportLinkParent(const AudioEntity::Ptr& item, const std::string& parentId,
                              const ProviderIdTable& map) {
    if (!item || !item->context() || parentId.empty()) return;
    auto known = map.find(parentId);
    if (!known) return;
    if (auto parent = item->context()->existingObjectWithID(*known))
        item->addParent(std::static_pointer_cast<AudioEntity>(parent));
}

}  // namespace

// Links the track to the album its album id names, when that album is in the table and still
// exists; otherwise the track is left as it is. A parent is only added here, never taken away.
void AudioEntityRepository::resolveParentAlbumForAudioEntity(const EntityPtr& item, const ProviderIdTable& albums) {
    if (item) playlistImportLinkParent(item, item->albumIdValue(), albums);
}

// The same for the folder, so a track can hang below its album and its folder at once.
void AudioEntityRepository::resolveParentFolderForAudioEntity(const EntityPtr& item, const ProviderIdTable& folders) {
    if (item) playlistImportLinkParent(item, item->folderIdValue(), folders);
}

// ---- offline availability

void AudioEntityRepository::updateOfflineAvailabilityForPlaylistsInPlaylistsContainer(const EntityPtr& playlists,
                                                                                       const EntityPtr& tracks) {
    if (!playlists) return;
    // Only playlists whose entries have been loaded are judged. For the others the track ids are
    // not known yet, and a 0 would claim more than is known.
    std::vector<EntityPtr> loaded;
    for (const auto& playlist : playlists->children())
        if (playlist->isPlaylist() && playlist->fullyLoadedValue()) loaded.push_back(playlist);
    // Spares the fetch over the tracks when no playlist could use its result.
    if (loaded.empty()) return;
    // Built once for all playlists, so each playlist costs only set lookups instead of a fetch of
    // its own.
    const auto offline = playlistImportOfflineTrackIds(tracks);
    for (const auto& playlist : loaded) {
        bool any = false;
        // One available track is enough. With tracks 3 and 9 offline, a playlist "7,9,12" stops at
        // 9 and gets 1, while "7,12" gets 0.
        for (const auto& id : playlist->playlist_trackIds())
            if (offline.count(id)) {
                any = true;
                break;
            }
        // For a playlist the attribute is a yes or no stored as 1 or 0, not the number of
        // available tracks; updatePlaylist writes it the same way.
        const std::int32_t wanted = any ? 1 : 0;
        if (playlist->offlineAvailabilityCountValue() != wanted || !playlist->offlineAvailabilityCount())
            playlist->setOfflineAvailabilityCountValue(wanted);
    }
}

// Recomputes the flags of the stored playlists without a server reply, in a context of its own.
void AudioEntityRepository::updateOfflineAvailabilityForPlaylists(std::function<void()> done) {
    auto ctx = newChildContext();
    ctx->name = "playlist offline availability";
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, done] {
        Context& c = *ctx;
        updateOfflineAvailabilityForPlaylistsInPlaylistsContainer(self->existing(c, self->playlistsContainerId_),
                                                                  self->existing(c, self->tracksContainerId_));
        // The flags are written only where they differ, so often there is nothing to save. A
        // failed save is logged and the new flags are dropped by the reset below.
        if (c.hasChanges()) {
            platform::Error error;
            const bool ok = c.save(&error);
            if (!ok)
                TN_LOG("repo", kLogError, "[E] %s::moc.save: success=%d error=%s", "updateOfflineAvailabilityForPlaylists",
                       ok ? 1 : 0, error.description().c_str());
        }
        c.reset();
        // Called whether or not something was saved, so the caller can wait for it in either case.
        if (done) platform::RunLoop::main().post(done);
    });
}

}  // namespace tonaric
