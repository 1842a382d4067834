// Browse answers replace a container's contents with what the server sent, each stored in a
// context of its own; the two routines that store an artist's albums and an album's tracks;
// and the file cache's reports of files gained and lost.

#include "Logging/Log.h"
#include "platform/net/UrlError.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

#include <unordered_set>

namespace tonaric {

namespace {

// The test on the item's own data stops the walk up the tree when nothing changed. A null item is
// allowed.
void refreshAncestorsIfChanged(const AudioEntityRepository::EntityPtr& item) {
    if (item && item->updateCachedChildData())
        for (const auto& ancestor : item->getAllAncestors()) ancestor->updateCachedChildData();
}

}  // namespace

void AudioEntityRepository::harvesterBrowsedToArtistsContainer(Client& client, const HarvestEntity&, const Array& artists) {
    harvesterFoundArtists(client, artists);
}

void AudioEntityRepository::harvesterFailedToBrowse(Client&, const HarvestEntity& item, const platform::Error& error) {
    const std::string what = item ? item->debugDescription() : "(null)";
    if (platform::net::isCancelled(error))
        TN_LOG("repo", kLogInfo, "%s: the load was cancelled", what.c_str());
    else
        TN_LOG("repo", 1, "[E] %s, error %s", what.c_str(), error.description().c_str());
}

void AudioEntityRepository::harvesterBrowsedToFolder(Client& client, const HarvestEntity& folder, const Array& subFolders,
                                                     const std::optional<Array>& files, const OptionalId& musicFolderId) {
    // The root folder without loose files is taken as the list of top folders and handled like
    // one. If the root does come with files it is stored below like any other folder, since that
    // route takes subfolders only.
    if (folder && folder == client.mediaProviderRootFolder() && (!files || files->empty())) {
        harvesterFoundFolders(client, subFolders, musicFolderId);
        return;
    }
    if (!folder) return;
    platform::ObjectID folderId = folder->objectID();
    Array fileList = files.value_or(Array{});
    ContextPtr ctx = newChildContext();
    Ptr self = shared_from_this();
    // The folder goes in as an identifier and is read again in the new context. If it was deleted
    // in the meantime the answer is dropped.
    ctx->perform([self, ctx, folderId, subFolders, fileList, musicFolderId] {
        Context& c = *ctx;
        auto parent = self->existing(c, folderId);
        auto tracksContainer = self->existing(c, self->tracksContainerId_);
        if (!parent) return;
        auto before = parent->children();
        // The former children, from which each listed one is struck out; the rest is what the
        // server no longer has.
        std::unordered_set<platform::ObjectID> remaining;
        for (const auto& child : before) remaining.insert(child->objectID());
        std::size_t atStart = remaining.size();
        std::vector<EntityPtr> newFolders, tracks;
        for (const Value& record : subFolders) {
            auto id = AudioEntity::makeString(record["id"]);
            if (!id || id->empty()) continue;
            auto sub = updateOrCreateFolder(c, Value(*id), parent);
            if (!sub) continue;
            // A folder without cover art borrows that of a subfolder. The first one that has some
            // wins, because the parent's is no longer empty afterwards.
            if (sub->updateFromDict(record) && !sub->coverArtValue().empty() && parent->coverArtValue().empty())
                parent->setCoverArt(sub->coverArtValue());
            // Compared first, so that an unchanged music folder does not count as a change to
            // save.
            if (musicFolderId && sub->musicFolderIdValue() != *musicFolderId) sub->setMusicFolderId(*musicFolderId);
            remaining.erase(sub->objectID());
            newFolders.push_back(sub);
        }
        for (const Value& record : fileList) {
            auto track = updateOrCreateTrack(c, record["id"], parent, tracksContainer);
            if (!track) continue;
            track->updateFromDict(record);
            if (musicFolderId && track->musicFolderIdValue() != *musicFolderId) track->setMusicFolderId(*musicFolderId);
            remaining.erase(track->objectID());
            self->resolveParentObjectsForAudioEntity(track, c);
            tracks.push_back(track);
        }
        // Removal needs at least one former child to have been met. With children x and y, an
        // answer listing x removes y, while an empty answer, or one with new ids only, leaves 2 of
        // 2 and removes nothing.
        if (!remaining.empty() && remaining.size() < atStart)
            self->deleteObjectsWithOIDs(std::vector<platform::ObjectID>(remaining.begin(), remaining.end()), c);
        // After the removals, so that the folder's cached data does not count children that just
        // went.
        refreshAncestorsIfChanged(parent);
        saveImport(c, "harvesterBrowsedToFolder", [&] {
            self->folderMap_.update({}, createProviderIdToObjectIdMappingForArray(newFolders));
            self->publishTracks(tracks);
        });
        // After the save, as a reset drops unsaved changes. The context serves this one answer, so
        // nothing needs its objects any more.
        c.reset();
    });
}

void AudioEntityRepository::harvesterBrowsedToArtist(Client&, const HarvestEntity& artist, const Array& albums) {
    platform::ObjectID artistId = artist ? artist->objectID() : platform::ObjectID();
    ContextPtr ctx = newChildContext();
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, artistId, albums] {
        Context& c = *ctx;
        auto item = self->existing(c, artistId);
        auto stored = self->processAlbumData(albums, item, self->existing(c, self->albumsContainerId_), std::nullopt, c);
        // If the list changed anything in the context, the artist is marked as not fully loaded.
        // The question comes before the mark, which is itself a change.
        if (c.hasChanges() && item) item->setFullyLoadedValue(false);
        saveImport(c, "harvesterBrowsedToArtist",
                   [&] { self->albumMap_.addAndMarkSeen(createProviderIdToObjectIdMappingForArray(stored), {}); });
        c.reset();
    });
}

void AudioEntityRepository::harvesterBrowsedToAlbum(Client&, const HarvestEntity& album, const Array& tracks) {
    platform::ObjectID albumId = album ? album->objectID() : platform::ObjectID();
    // Taken from the caller's object before the block starts; inside, the album is read again by
    // identifier.
    OptionalId musicFolderId = album ? album->musicFolderId() : std::nullopt;
    ContextPtr ctx = newChildContext();
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, albumId, tracks, musicFolderId] {
        Context& c = *ctx;
        auto stored = self->processTracksData(tracks, self->existing(c, albumId), self->existing(c, self->tracksContainerId_),
                                              musicFolderId, c);
        // The album needs no mark here: processTracksData has set it as fully loaded.
        saveImport(c, "harvesterBrowsedToAlbum", [&] { self->publishTracks(stored); });
        c.reset();
    });
}

std::vector<AudioEntityRepository::EntityPtr> AudioEntityRepository::processAlbumData(const Array& albums,
                                                                                      const EntityPtr& artist,
                                                                                      const EntityPtr& container,
                                                                                      const OptionalId& musicFolderId,
                                                                                      Context& c) {
    std::vector<EntityPtr> stored;
    std::unordered_set<std::string> listed;
    for (const Value& record : albums) {
        auto name = AudioEntity::makeString(record["name"]);
        auto id = AudioEntity::makeString(record["id"]);
        if (!name || !id || id->empty()) continue;
        // Noted before the album is stored, so an album that could not be created or read is not
        // taken as gone. A record without a name or id never gets this far and does not protect
        // its album.
        listed.insert(*id);
        auto album = updateOrCreateAlbum(c, Value(*id), artist, container);
        if (!album) continue;
        album->updateFromDict(record);
        if (musicFolderId && album->musicFolderIdValue() != *musicFolderId) album->setMusicFolderId(*musicFolderId);
        stored.push_back(album);
    }
    // With an artist the list is taken as complete: each child whose id is not in it is removed,
    // and an empty list removes them all. Without an artist nothing is removed.
    if (artist) {
        std::vector<EntityPtr> gone;
        for (const auto& child : artist->children())
            if (!listed.count(child->providerIdValue())) gone.push_back(child);
        handleRemovedObjects(gone, c);
        // Both calls read the artist's children and so come after the removal; the genre is then
        // taken from the albums that remain.
        refreshAncestorsIfChanged(artist);
        artist->assignGenreFromChildren();
    }
    return stored;
}

std::vector<AudioEntityRepository::EntityPtr> AudioEntityRepository::processTracksData(const Array& tracks,
                                                                                       const EntityPtr& album,
                                                                                       const EntityPtr& container,
                                                                                       const OptionalId& musicFolderId,
                                                                                       Context& c) {
    // Per list, and a playing jukebox's queue comes twice a second: the debug log's.
    if (album)
        TN_LOG("repo", kLogDebug, "Found %d tracks for album %s", static_cast<int>(tracks.size()), album->debugDescription().c_str());
    else
        TN_LOG("repo", kLogDebug, "Found %d tracks outside an album", static_cast<int>(tracks.size()));
    // One view of the map for the whole list. Tracks made in this loop are not in it, as they are
    // published with the save, so an id listed twice goes through updateOrCreateTrack again.
    auto known = trackMap_.snapshot();
    std::vector<EntityPtr> stored;
    std::unordered_set<std::string> listed;
    int commonYear = 0;
    for (const Value& record : tracks) {
        auto title = AudioEntity::makeString(record["title"]);
        auto id = AudioEntity::makeString(record["id"]);
        if (!title || !id || id->empty()) continue;
        listed.insert(*id);
        EntityPtr track;
        // A track already known, perhaps from a folder or a playlist, gains the album as a further
        // parent and keeps the others. If the map's object no longer exists, the track is made
        // anew below.
        if (auto oid = known->find(*id)) {
            track = existing(c, *oid);
            if (track && album && !track->contains("parents", *album)) track->addParent(album);
        }
        if (!track) track = updateOrCreateTrack(c, Value(*id), album, container);
        if (!track) continue;
        // commonYear is 0 before a year is seen, then the shared year, and -1 once two differ. The
        // years 1999 and 1999 give 1999; 1999 and 2001 give -1. Tracks for which updateFromDict
        // returns false take no part.
        if (track->updateFromDict(record)) {
            int year = track->yearValue();
            if (commonYear == 0)
                commonYear = year;
            else if (commonYear != year)
                commonYear = -1;
        }
        // A music folder given by the caller overrides the track's own. Without one, a track that
        // has none takes the album's.
        if (!musicFolderId || *musicFolderId == track->musicFolderIdValue()) {
            if (track->musicFolderIdValue().empty() && album && !album->musicFolderIdValue().empty())
                track->setMusicFolderId(album->musicFolderIdValue());
        } else {
            track->setMusicFolderId(*musicFolderId);
        }
        // Comes after the record is read, so that the ids it brought can be turned into links.
        resolveParentObjectsForAudioEntity(track, c);
        stored.push_back(track);
    }
    // For an album the list is taken as complete, and children it lacks are either unlinked or
    // deleted. Tracks stored without an album skip all this.
    if (album) {
        std::unordered_set<std::string> inPlaylists;
        bool playlistsRead = false;
        std::vector<platform::ObjectID> gone;
        for (const auto& child : album->children()) {
            if (listed.count(child->providerIdValue())) continue;
            // A track the album no longer lists stays when it still belongs elsewhere: it is
            // only taken off the album, and its album id goes so that resolution does not
            // link it back.
            bool elsewhere = false;
            // Folder and playlist parents are looked at first because they are at hand. Children
            // that are not tracks skip the question and are deleted.
            if (child->type() == AudioEntityTypeTrack) {
                for (const auto& parent : child->parents())
                    if (parent != album && (parent->type() == AudioEntityTypeFolder || parent->type() == AudioEntityTypePlaylist))
                        elsewhere = true;
                if (!elsewhere) {
                    // Collecting the ids of all playlists is put off until a track needs it and
                    // done once for the album, so the usual answer, with nothing missing, does not
                    // pay for it.
                    if (!playlistsRead) {
                        inPlaylists = playlistTrackIds(c);
                        playlistsRead = true;
                    }
                    // A playlist may know the track by its id without being its parent, so the id
                    // is enough to keep it.
                    elsewhere = inPlaylists.count(child->providerIdValue()) != 0;
                }
            }
            if (elsewhere) {
                child->removeObject("parents", album);
                child->setAlbumId(std::nullopt);
                continue;
            }
            gone.push_back(child->objectID());
        }
        deleteObjectsWithOIDs(gone, c);
        // Both special values, 0 for no year and -1 for differing years, fail the first test and
        // leave the album's year alone.
        if (commonYear > 0 && commonYear != album->yearValue()) album->setYearValue(static_cast<std::int16_t>(commonYear));
        // The deletions and unlinking are done by now, so the cached data is worked out from the
        // tracks the album keeps.
        refreshAncestorsIfChanged(album);
        album->setFullyLoadedValue(true);
    }
    return stored;
}

// ---- the file cache

void AudioEntityRepository::fileCacheDidClear() {
    ContextPtr ctx = newChildContext();
    Ptr self = shared_from_this();
    ctx->perform([self, ctx] {
        // Each item that carries cache data is cleared and all are saved at once. This runs on a
        // child context, apart from the main one.
        for (const auto& item : AudioEntity::fetchItemsWithCacheRelevance(*ctx)) item->clearCacheData();
        platform::Error error;
        if (!ctx->save(&error))
            TN_LOG("repo", 1, "[E] %s::moc.save: success=%d error=%s", "fileCacheDidClear", 0, error.description().c_str());
        ctx->reset();
    });
}

void AudioEntityRepository::fileCacheAddedFile(const std::string&, const std::string& cacheId, const std::string& url,
                                               const platform::ObjectID& itemId) {
    TN_LOG("repo", kLogDebug, "%s: %s for url %s", __func__, cacheId.c_str(), url.c_str());
    // Without an item or a cache id there is nothing to record, and the main context is not
    // bothered.
    if (!itemId || cacheId.empty()) return;
    Ptr self = shared_from_this();
    // Works on the repository's main context through its perform, and the block keeps the
    // repository alive until it ran. The item is looked up inside, as it may have gone by then.
    moc_->perform([self, itemId, cacheId] {
        if (auto item = self->existing(*self->moc_, itemId)) item->updateCacheId(cacheId);
        platform::Error error;
        // A save is tried only when something changed, so a report about an item that no longer
        // exists costs none. A failed save is logged and not repeated.
        if (self->moc_->hasChanges() && !self->moc_->save(&error))
            TN_LOG("repo", 1, "[E] %s::moc.save: success=%d error=%s", "fileCacheAddedFile", 0, error.description().c_str());
    });
}

void AudioEntityRepository::fileCacheRemovedFile(const std::string&, const std::string& cacheId) {
    Ptr self = shared_from_this();
    moc_->perform([self, cacheId] {
        TN_LOG("repo", kLogDebug, "%s: %s", "fileCacheRemovedFile", cacheId.c_str());
        // The report names a file and not a track, so the tracks are found by the cache id they
        // carry. If several share the file, all of them lose it.
        for (const auto& track : AudioEntity::fetchTrackWithCacheId(*self->moc_, cacheId)) {
            TN_LOG("repo", kLogDebug, "%s: removing cache info for %s", "fileCacheRemovedFile", track->debugDescription().c_str());
            track->setCacheId(std::nullopt);
        }
        platform::Error error;
        if (self->moc_->hasChanges() && !self->moc_->save(&error))
            TN_LOG("repo", 1, "[E] %s::moc.save: success=%d error=%s", "fileCacheRemovedFile", 0, error.description().c_str());
    });
}

}  // namespace tonaric
