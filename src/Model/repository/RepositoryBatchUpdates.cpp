// Parent links from the server ids items carry, and the batches of on-demand loads: every
// batch callback of the loads running at one time works on one shared worker context, which
// exists from the first begin to the finish that brings the count back to 0.

#include "Logging/Log.h"
#include "platform/net/UrlError.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

#include <malloc.h>

#include <algorithm>
#include <unordered_set>

namespace tonaric {

namespace {

// Being in the map is not enough: the identifier must still lead to an object in the given
// context, and that object must be an AudioEntity, which is what makes the cast below valid. An
// empty id, an unknown id and an object that went all give null, so callers need one test.
AudioEntityRepository::EntityPtr lookUp(const ProviderIdMap& map, const std::string& id, platform::ManagedObjectContext& c) {
    if (id.empty()) return nullptr;
    auto known = map.find(id);
    if (!known) return nullptr;
    auto o = c.existingObjectWithID(*known);
    if (!o || o->entity().name() != AudioEntity::entityName()) return nullptr;
    return std::static_pointer_cast<AudioEntity>(o);
}

// The mark travels upwards and is only set here, not cleared: a parent stays marked when this item
// is not playing. The test on the parent keeps an already marked one from being written again.
// Both pointers must be non-null.
void markPlayingLike(const AudioEntityRepository::EntityPtr& item, const AudioEntityRepository::EntityPtr& parent) {
    if (item->isPlayingValue() && !parent->isPlayingValue()) parent->setIsPlayingValue(true);
}

}  // namespace

AudioEntityRepository::EntityPtr AudioEntityRepository::artistFromArtistId(const std::string& id, Context& c) const {
    return lookUp(artistMap_, id, c);
}
AudioEntityRepository::EntityPtr AudioEntityRepository::albumFromAlbumId(const std::string& id, Context& c) const {
    return lookUp(albumMap_, id, c);
}
AudioEntityRepository::EntityPtr AudioEntityRepository::folderFromFolderId(const std::string& id, Context& c) const {
    return lookUp(folderMap_, id, c);
}
AudioEntityRepository::EntityPtr AudioEntityRepository::genreFromGenreId(const std::string& id, Context& c) const {
    return lookUp(genreMap_, id, c);
}

// ---- resolution

bool AudioEntityRepository::resolveParentObjectsForAudioEntity(const EntityPtr& item, Context& c) {
    if (!item) return false;
    // Done before the identifier is used by anyone: the id maps take permanent identifiers only,
    // and storeFolder compares the item's identifier after this call.
    c.obtainPermanentIDs({item});
    bool changed = false;
    auto type = item->type();
    // A link is looked for only while it is missing and the item names an id. A link that is
    // already there is not compared with the id, so a changed artist id does not move the album.
    // If the artist is not in the map yet, nothing changes and a later call can still link it.
    if (type == AudioEntityTypeAlbum && !item->parentArtist() && !item->artistIdValue().empty()) {
        if (auto artist = artistFromArtistId(item->artistIdValue(), c)) {
            item->addParent(artist);
            markPlayingLike(item, artist);
            changed = true;
        }
    }
    if (type == AudioEntityTypeTrack && !item->parentAlbum() && !item->albumIdValue().empty()) {
        if (auto album = albumFromAlbumId(item->albumIdValue(), c)) {
            item->addParent(album);
            markPlayingLike(item, album);
            if (item->musicFolderIdValue().empty() && !album->musicFolderIdValue().empty())
                item->setMusicFolderId(album->musicFolderIdValue());
            // The track is linked before its album is resolved. The album may resolve its children
            // in turn, and these find their album already set, so the recursion does not come back
            // here for them.
            resolveParentObjectsForAudioEntity(album, c);
            changed = true;
        }
    }
    // Albums and the other types part here. For an album the folder id is worked out from its
    // tracks and no parent is added in this branch; the other types are linked straight to the
    // folder their id names.
    if (!item->parentFolder()) {
        if (type == AudioEntityTypeAlbum) {
            // The album's folder is the one all its tracks share; an album without tracks
            // keeps the folder id the server gave it.
            auto children = item->children();
            // The children go first, because the comparison below reads the parent folder this
            // call may give them.
            for (const auto& child : children) resolveParentObjectsForAudioEntity(child, c);
            EntityPtr common;
            bool agree = !children.empty();
            for (const auto& child : children) {
                auto folder = child->parentFolder();
                // One track without a folder, or in a second folder, settles it. With tracks in
                // F1, F1 and F2, common is F1 after two rounds, the third differs, agree turns
                // false and the album's folder id stays as it was. An album without children
                // starts with agree false.
                if (!folder || (common && folder != common)) {
                    agree = false;
                    break;
                }
                common = folder;
            }
            if (agree && common) {
                // Compared first, so that a repeated pass over a settled album neither writes to
                // it nor reports a change.
                if (item->folderIdValue() != common->providerIdValue()) {
                    item->setFolderId(common->providerIdValue());
                    changed = true;
                }
                markPlayingLike(item, common);
            }
        } else if (!item->folderIdValue().empty()) {
            // The item takes the folder's music folder only when it has none of its own; one
            // already set, by the server or through the album above, is kept.
            if (auto folder = folderFromFolderId(item->folderIdValue(), c)) {
                item->addParent(folder);
                if (item->musicFolderIdValue().empty() && !folder->musicFolderIdValue().empty())
                    item->setMusicFolderId(folder->musicFolderIdValue());
                markPlayingLike(item, folder);
                changed = true;
            }
        }
    }
    // The genre map is searched with the item's genre value, so that text serves as the id here.
    if (type == AudioEntityTypeTrack && !item->parentGenre() && !item->genreValue().empty()) {
        if (auto genre = genreFromGenreId(item->genreValue(), c)) {
            item->addParent(genre);
            markPlayingLike(item, genre);
            changed = true;
        }
    }
    // True when a parent was added or an album's folder id was rewritten. A playing mark passed on
    // to the common folder of an album does not count by itself.
    return changed;
}

void AudioEntityRepository::resolveAlbumParents() {
    neighbourStep("resolveAlbumParents");
    ContextPtr ctx = newChildContext();
    Ptr self = shared_from_this();
    // The block holds the repository strongly, so it stays alive until the pass has ended, and
    // works on a context made for this pass alone.
    ctx->perform([self, ctx] {
        std::vector<platform::ObjectID> ids;
        if (auto albums = self->existing(*ctx, self->albumsContainerId_))
            ids = albums->relatedIDs("children");
        else
            return;
        // A library can hold a hundred thousand albums: the pass reads them a slice at a time
        // and the context forgets each slice once it is saved, so it holds one slice, not all.
        const std::size_t kSlice = std::max<std::size_t>(1, self->resolveAlbumParentsSlice);
        // With 2500 ids and a slice of 1000 the rounds cover 0 to 999, 1000 to 1999 and 2000 to
        // 2499. The slice is raised to at least 1 above, since a step of 0 would never end the
        // loop.
        for (std::size_t at = 0; at < ids.size(); at += kSlice) {
            // Asked between slices, so a stop loses nothing: the slices before it are saved, and
            // at most one slice of work passes before the request is noticed.
            if (self->harvestImportsAbandoned()) return;  // the next harvest runs it again
            const std::size_t end = std::min(ids.size(), at + kSlice);
            // Albums that have an artist are passed over, even if their folder is still unknown;
            // the others go through the full resolution, folder and children included.
            for (std::size_t i = at; i < end; ++i)
                if (auto album = self->existing(*ctx, ids[i]); album && !album->parentArtist())
                    self->resolveParentObjectsForAudioEntity(album, *ctx);
            // The save has to come before the reset, which would otherwise throw away the links
            // just made. No album pointer outlives its round, so none refers to an object the
            // reset dropped.
            saveImport(*ctx, "resolveAlbumParents", nullptr);
            ctx->reset();
        }
    });
}

// Searches on a child context and answers on the main run loop. Only identifiers cross between the
// two, because objects belong to the context that read them; the completion gets objects read
// again from the main context. Without an item or a completion nothing is started.
void AudioEntityRepository::fetchCounterPartForEntity(const EntityPtr& item,
                                                      std::function<void(EntityPtr, EntityPtr)> completion) {
    if (!item || !completion) return;
    platform::ObjectID itemId = item->objectID();
    ContextPtr ctx = newChildContext();
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, itemId, completion] {
        platform::ObjectID counterpartId;
        if (auto e = self->existing(*ctx, itemId)) {
            EntityPtr found;
            switch (e->type()) {
                // Artists and folders are paired by equal names: an artist is looked for among the
                // folders container's children, and a folder among those of the artists container.
                case AudioEntityTypeArtist:
                    if (auto folders = self->existing(*ctx, self->foldersContainerId_))
                        found = folders->childNamed(e->nameValue(), AudioEntityTypeFolder);
                    break;
                case AudioEntityTypeFolder:
                    if (auto artists = self->existing(*ctx, self->artistsContainerId_))
                        found = artists->childNamed(e->nameValue(), AudioEntityTypeArtist);
                    break;
                case AudioEntityTypeAlbum:
                    // The album's counterpart is its parent folder, which may not be known before
                    // resolution. Nothing in this method saves the context afterwards.
                    self->resolveParentObjectsForAudioEntity(e, *ctx);
                    found = e->parentFolder();
                    break;
                // Tracks, genres and the rest have no counterpart here. The completion is still
                // called, with the identifier left empty.
                default: break;
            }
            if (found) counterpartId = found->objectID();
        }
        platform::RunLoop::main().post([self, itemId, counterpartId, completion] {
            completion(self->existing(*self->moc_, itemId), self->existing(*self->moc_, counterpartId));
        });
    });
}

bool AudioEntityRepository::resolveParentFolderForEntity(const EntityPtr& item) {
    if (!item || !item->parentFolder()) return false;
    if (auto folder = folderFromFolderId(item->folderIdValue(), *moc_)) item->addParent(folder);
    return true;
}

// Gives the item to use in place of a link or a bookmark. A symlink yields its first child, or
// null when it has none; an item that is neither symlink nor bookmark yields itself.
AudioEntityRepository::EntityPtr AudioEntityRepository::resolvedAudioEntityFor(const EntityPtr& item) {
    if (!item) return nullptr;
    if (item->type() == AudioEntityTypeSymlink) {
        auto children = item->children();
        return children.empty() ? nullptr : children.front();
    }
    if (item->type() != AudioEntityTypeBookmark) return item;
    // A bookmark whose target is neither a track nor a podcast episode keeps this value and is
    // returned itself.
    EntityPtr result = item;
    std::int32_t target = item->entityTypeFromServerMediaType();
    if (target == AudioEntityTypePodcastEpisode || target == AudioEntityTypeTrack) {
        // The target is looked for in the bookmark's own server only: another server may
        // use the same ids for other items.
        std::shared_ptr<MediaProvider> server;
        // A bookmark does not name its server. It is found through the parent that is some
        // server's bookmarks container, recognised by that relationship being set; the first such
        // parent decides.
        for (const auto& parent : item->parents())
            if (auto owner = parent->object("bookmarksContainerForProvider")) {
                server = std::static_pointer_cast<MediaProvider>(owner);
                break;
            }
        // From here on a miss means null and no longer the bookmark itself, be it that no server
        // was found, that its container is absent or that the target is not stored.
        result = nullptr;
        if (server && target == AudioEntityTypeTrack) {
            if (auto tracks = server->tracksRoot())
                result = tracks->fetchChildWithID(platform::Value(item->providerIdValue()), AudioEntityTypeTrack, nullptr);
        } else if (server) {
            if (auto episodes = server->podcastEpisodesContainer())
                result = episodes->fetchChildWithStreamID(item->providerIdValue(), nullptr);
        }
    }
    // The bookmark's position is written to the target object, so the caller gets an item that
    // carries the place to resume at. Nothing is saved here.
    if (result) result->setPlaybackPosition(item->playbackPosition());
    return result;
}

// ---- batches

std::uint64_t AudioEntityRepository::batchOperationCount() const {
    std::lock_guard<std::mutex> lock(batchMutex_);
    return batchOperationCount_;
}

// Returns a shared pointer copied under the lock, so the caller's context stays alive even if the
// last batch finishes right after.
AudioEntityRepository::ContextPtr AudioEntityRepository::batchOperationMoc() const {
    std::lock_guard<std::mutex> lock(batchMutex_);
    return batchOperationMoc_;
}

// The flag decides what a callback does when no batch is running: with true it works on a fresh
// context of its own, with false it gets null and its callers drop the update.
AudioEntityRepository::ContextPtr AudioEntityRepository::batchContextOrNew(bool allowNew) const {
    if (auto ctx = batchOperationMoc()) return ctx;
    return allowNew ? newChildContext() : nullptr;
}

void AudioEntityRepository::harvesterWillBeginBatchOperation(Client&) {
    // The count and the context change under one lock, so that a finishing load cannot drop the
    // context between the two. Two overlapping loads go: begin, count 1, context made; begin,
    // count 2, same context; finish, count 1, context kept; finish, count 0, context dropped.
    std::lock_guard<std::mutex> lock(batchMutex_);
    ++batchOperationCount_;
    if (!batchOperationMoc_) {
        batchOperationMoc_ = newChildContext();
        batchOperationMoc_->name = "batch updates";
    }
}

void AudioEntityRepository::harvesterDidFinishBatchOperation(Client&, const HarvestEntity& entity,
                                                             std::function<void()> continueWith) {
    finishBatchOperation(entity ? entity->objectID() : platform::ObjectID(), std::move(continueWith));
}

// A begin has to be paired with a finish even when its client is gone, or the count would not come
// back to 0 and the shared context would stay. There is no item to mark and nothing to continue
// with.
void AudioEntityRepository::harvesterBatchOperationLostItsClient() { finishBatchOperation({}, nullptr); }

// Ends a batch in two steps: the item is completed and the shared context saved on that context,
// then the count is lowered on the main run loop. Lowering it after the save keeps the context
// shared for loads that begin in between.
void AudioEntityRepository::finishBatchOperation(const platform::ObjectID& itemId, std::function<void()> continueWith) {
    ContextPtr ctx = batchOperationMoc();
    std::weak_ptr<AudioEntityRepository> weak = weak_from_this();
    auto finish = [weak, continueWith] {
        // Declared outside the lock's scope: the context is moved out while the mutex is held, but
        // let go after it is released.
        ContextPtr dropped;
        if (auto self = weak.lock()) {
            std::lock_guard<std::mutex> lock(self->batchMutex_);
            // A finish without a begin leaves the count at 0 instead of taking it below.
            if (self->batchOperationCount_ > 0) --self->batchOperationCount_;
            if (self->batchOperationCount_ == 0) dropped = std::move(self->batchOperationMoc_);
        }
        // A batch context that served many loads takes long to take apart: not on the main
        // thread.
        if (dropped)
            platform::DispatchQueue::global(platform::QualityOfService::Utility).async(
                [dropped = std::move(dropped)]() mutable { dropped.reset(); });
        // Runs after the count is lowered and with the mutex free, so it may start another batch,
        // which locks the same mutex. It also runs when the repository is gone.
        if (continueWith) continueWith();
    };
    // Without a shared context there is nothing to save, but the finish is still posted rather
    // than called, so the continuation comes from the main run loop either way.
    if (!ctx) {
        platform::RunLoop::main().post(finish);
        return;
    }
    ctx->perform([weak, ctx, itemId, finish] {
        if (auto self = weak.lock()) {
            if (auto item = self->existing(*ctx, itemId)) {
                // Written only when it is not set yet, so an item already loaded is not changed
                // for nothing.
                if (!item->fullyLoadedValue()) item->setFullyLoadedValue(true);
                self->resolveParentObjectsForAudioEntity(item, *ctx);
            }
            // Saved even if the item was not found, since the context may hold what other
            // callbacks of the batch changed.
            saveImport(*ctx, "harvesterDidFinishBatchOperation", nullptr);
        }
        // Outside the test on the repository, so the continuation is not lost when the repository
        // went away meanwhile.
        platform::RunLoop::main().post(finish);
    });
}

// Adds or replaces entries and removes none: the first argument, the ids to remove, is empty.
void AudioEntityRepository::publishTracks(const std::vector<EntityPtr>& tracks) {
    trackMap_.update({}, createProviderIdToObjectIdMappingForArray(tracks));
}

void AudioEntityRepository::harvesterBatchUpdateAlbumWithId(Client&, const std::string& albumId, const Array& tracks,
                                                            const HarvestEntity& artist) {
    // Works outside a batch too, on a context of its own. The artist is passed on as an identifier
    // because its object belongs to the caller's context.
    ContextPtr ctx = batchContextOrNew(true);
    platform::ObjectID artistId = artist ? artist->objectID() : platform::ObjectID();
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, albumId, tracks, artistId] {
        Context& c = *ctx;
        // The map is asked first, then the artist for an album with that id. If neither knows it
        // the album stays null, and processTracksData stores the tracks outside an album.
        EntityPtr album = self->albumFromAlbumId(albumId, c);
        if (!album)
            if (auto a = self->existing(c, artistId)) album = a->fetchAlbumWithId(platform::Value(albumId));
        auto stored = self->processTracksData(tracks, album, self->existing(c, self->tracksContainerId_), std::nullopt, c);
        // Publishing is handed to saveImport instead of being done on the spot, so that the map's
        // change is tied to the save of the tracks it points to.
        saveImport(c, "harvesterBatchUpdateAlbumWithId", [&] { self->publishTracks(stored); });
    });
}

void AudioEntityRepository::harvesterBatchUpdateAlbum(Client&, const HarvestEntity& album, const Array& tracks) {
    ContextPtr ctx = batchContextOrNew(true);
    platform::ObjectID albumId = album ? album->objectID() : platform::ObjectID();
    // Read here and captured as a value; inside the block the album is read again by its
    // identifier, and the caller's object is not touched.
    OptionalId musicFolderId = album ? album->musicFolderId() : std::nullopt;
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, albumId, tracks, musicFolderId] {
        Context& c = *ctx;
        auto stored = self->processTracksData(tracks, self->existing(c, albumId), self->existing(c, self->tracksContainerId_),
                                              musicFolderId, c);
        saveImport(c, "harvesterBatchUpdateAlbum", [&] { self->publishTracks(stored); });
    });
}

void AudioEntityRepository::harvesterBatchUpdateArtist(Client&, const HarvestEntity& artist, const Array& albums) {
    // Outside a batch the update is dropped.
    ContextPtr ctx = batchContextOrNew(false);
    if (!ctx) return;
    platform::ObjectID artistId = artist ? artist->objectID() : platform::ObjectID();
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, artistId, albums] {
        Context& c = *ctx;
        auto stored = self->processAlbumData(albums, self->existing(c, artistId),
                                             self->existing(c, self->albumsContainerId_), std::nullopt, c);
        saveImport(c, "harvesterBatchUpdateArtist",
                   [&] { self->albumMap_.addAndMarkSeen(createProviderIdToObjectIdMappingForArray(stored), {}); });
    });
}

void AudioEntityRepository::harvesterBatchUpdateFolderWithInfo(Client&, const Value& info, const Array& files,
                                                               const Array& subFolders) {
    // Shared, so that copies of the function below, which the block in storeFolder keeps, refer to
    // one list instead of each copying it.
    auto all = std::make_shared<const Array>(files);
    storeFolder(
        info,
        [all](std::size_t slice, const std::function<void(Array&)>& take) -> std::optional<platform::Error> {
            // Hands out a list that is already in memory the way a sliced reply would be: 5 files
            // with a slice of 2 arrive as 2, 2 and 1. The caller must ask for a slice of at least
            // 1.
            for (std::size_t at = 0; at < all->size(); at += slice) {
                Array part(all->begin() + static_cast<std::ptrdiff_t>(at),
                           all->begin() + static_cast<std::ptrdiff_t>(std::min(all->size(), at + slice)));
                take(part);
            }
            // Nothing can fail here, so the list counts as read whole and storeFolder may remove
            // children that are no longer listed.
            return std::nullopt;
        },
        subFolders);
}

void AudioEntityRepository::harvesterBatchUpdateFolderWithFileSlices(Client&, const Value& info,
                                                                     const SubsonicFileSlices& files,
                                                                     const Array& subFolders) {
    storeFolder(info, files, subFolders);
}

void AudioEntityRepository::storeFolder(const Value& info, const SubsonicFileSlices& files, const Array& subFolders) {
    ContextPtr ctx = batchContextOrNew(false);
    if (!ctx) return;
    std::weak_ptr<AudioEntityRepository> weak = weak_from_this();
    // The block owns copies of the reply's parts and is mutable, because GiveBack empties them
    // when the work ends.
    ctx->perform([weak, ctx, info = info, files = files, subFolders = subFolders]() mutable {
        auto self = weak.lock();
        if (!self) return;
        // The reply of a large folder is the largest thing the program holds for a while: its
        // records go with the objects made of them, and the heap's freed pages go back to
        // the system rather than staying with the process.
        std::size_t songsRead = 0;
        // A destructor, so that it runs on the early returns as well. It is declared before the
        // vectors of objects and is therefore destroyed after them: the objects are let go first,
        // then the records, then the heap is trimmed.
        struct GiveBack {
            Value& info;
            SubsonicFileSlices& files;
            Array& subFolders;
            const std::size_t& songsRead;
            std::size_t large;
            ~GiveBack() {
                info = Value();
                files = nullptr;
                // Swapping with an empty array frees the storage too, where clearing would keep
                // its capacity.
                Array().swap(subFolders);
                // Trimming takes time, so it is kept for replies larger than one slice: with 1000
                // tracks per save, 1000 songs do not trim and 1001 do.
                if (songsRead > large) ::malloc_trim(0);
            }
        } giveBack{info, files, subFolders, songsRead, self->folderTracksPerSave};
        Context& c = *ctx;
        // Looked up one at a time rather than in snapshots held through the store: each slice's
        // save changes the maps, and a snapshot still held then has the map copied whole (the
        // songs of a large library, again at every folder).
        auto folders = &self->folderMap_;
        auto tracksKnown = &self->trackMap_;
        auto find = [&](const ProviderIdMap& map, const std::string& id) -> EntityPtr {
            auto found = map.find(id);
            return found ? self->existing(c, *found) : nullptr;
        };
        auto id = AudioEntity::makeString(info["id"]);
        if (!id || id->empty()) return;
        std::vector<EntityPtr> created;
        EntityPtr folder = find(*folders, *id);
        // A folder not known yet is placed under the parent the reply names, or under the folders
        // container if that parent is unknown too. Folders made here are gathered in created and
        // enter the map at the next save.
        if (!folder) {
            EntityPtr parent;
            if (auto parentId = AudioEntity::makeString(info["parent"])) parent = find(*folders, *parentId);
            if (!parent) parent = self->existing(c, self->foldersContainerId_);
            folder = updateOrCreateFolder(c, platform::Value(*id), parent);
            if (!folder) return;
            created.push_back(folder);
        }
        // The record is read in first, so that the resolution works with the ids it brings.
        folder->updateFromDict(info);
        self->resolveParentObjectsForAudioEntity(folder, c);
        // Identifiers, not objects: a folder can hold hundreds of thousands of songs, and only
        // the few that went are read again below.
        const auto before = folder->relatedIDs("children");
        // Starts as all former children; each one the reply lists is struck out, and what is left
        // at the end is what the server no longer has. The size at the start tells later whether
        // anything was struck out.
        std::unordered_set<platform::ObjectID> remaining(before.begin(), before.end());
        std::size_t atStart = remaining.size();
        for (const Value& entry : subFolders) {
            auto sid = AudioEntity::makeString(entry["id"]);
            if (!sid || sid->empty()) continue;
            EntityPtr sub = find(*folders, *sid);
            if (!sub) {
                sub = updateOrCreateFolder(c, platform::Value(*sid), folder);
                if (!sub) continue;
                created.push_back(sub);
            }
            sub->updateFromDict(entry);
            self->resolveParentObjectsForAudioEntity(sub, c);
            remaining.erase(sub->objectID());
        }
        auto tracksContainer = self->existing(c, self->tracksContainerId_);
        std::vector<EntityPtr> newTracks;
        // One folder's reply can list hundreds of thousands of songs: they are saved a slice
        // at a time, so that the objects and the save's records of them stay the size of a
        // slice rather than of the reply.
        std::size_t inSlice = 0;
        // The function given to saveImport refers to both vectors, so they are emptied after the
        // call and not before. Emptying them keeps the final save from publishing the same entries
        // again.
        auto saveSlice = [&] {
            saveImport(c, "harvesterBatchUpdateFolderWithInfo", [&] {
                if (!created.empty()) self->folderMap_.update({}, createProviderIdToObjectIdMappingForArray(created));
                self->publishTracks(newTracks);
            });
            created.clear();
            newTracks.clear();
            inSlice = 0;
        };
        const std::size_t perSave = std::max<std::size_t>(1, self->folderTracksPerSave);
        auto storeSongs = [&](Array& songs) {
            songsRead += songs.size();
            for (const Value& entry : songs) {
                // Tested before a song is taken, so no save follows a slice that ends the list.
                // With 2 per save and 5 songs, saves come before the third and the fifth, and the
                // fifth goes with the last save below. Skipped entries count as well.
                if (inSlice == perSave) saveSlice();
                ++inSlice;
                // The flag may come as a boolean or as the text "true". A video is skipped before
                // it is struck out of remaining, so a child stored for it earlier counts as gone.
                if (entry["isVideo"].getBool().value_or(false) || entry["isVideo"] == Value("true")) continue;
                auto tid = AudioEntity::makeString(entry["id"]);
                if (!tid || tid->empty()) continue;
                EntityPtr track = find(*tracksKnown, *tid);
                if (!track) {
                    EntityPtr album;
                    if (auto albumId = AudioEntity::makeString(entry["albumId"])) album = self->albumFromAlbumId(*albumId, c);
                    track = updateOrCreateTrack(c, platform::Value(*tid), album, tracksContainer);
                    if (!track) continue;
                    // Only tracks the map did not lead to are published; the others have their
                    // entry already.
                    newTracks.push_back(track);
                }
                // Linked before the resolution, which then finds a parent folder and does not
                // search for one by folder id.
                track->addParent(folder);
                self->resolveParentObjectsForAudioEntity(track, c);
                track->updateFromDict(entry);
                remaining.erase(track->objectID());
            }
        };
        // Songs that could not all be read say nothing of what the server no longer has: the
        // folder keeps the children it had.
        std::optional<platform::Error> unread;
        if (files) unread = files(perSave, storeSongs);
        if (unread) TN_LOG("repo", 1, "[E] folder %s not read whole: %s", id->c_str(), unread->description().c_str());
        std::vector<std::string> removedFolders;
        // Nothing is removed unless at least one former child was met again. With children a, b, c
        // and a reply listing a and b, c is left, 1 is less than 3, and c goes. If the reply lists
        // none of the three, 3 is not less than 3 and all stay.
        if (!unread && !remaining.empty() && remaining.size() < atStart) {
            std::vector<platform::ObjectID> goneIds;
            for (const auto& id : before)
                if (remaining.count(id)) goneIds.push_back(id);
            auto gone = self->objectsWithIDs(goneIds, c);
            // The ids are noted before the objects are handed over for removal, since the folder
            // map needs them at the save below.
            for (const auto& child : gone)
                if (child->type() == AudioEntityTypeFolder) removedFolders.push_back(child->providerIdValue());
            self->handleRemovedObjects(gone, c);
        }
        // Done after the removals, so that the cached data describes the children that stay. The
        // ancestors are refreshed only if the folder's own data changed.
        if (folder->updateCachedChildData())
            for (const auto& ancestor : folder->getAllAncestors()) ancestor->updateCachedChildData();
        // Saves the last slice together with the removals. Folders that went in with an earlier
        // slice are no longer in created.
        saveImport(c, "harvesterBatchUpdateFolderWithInfo", [&] {
            if (!created.empty() || !removedFolders.empty())
                self->folderMap_.update(removedFolders, createProviderIdToObjectIdMappingForArray(created));
            self->publishTracks(newTracks);
        });
    });
}

void AudioEntityRepository::harvesterBatchFoundArtists(Client&, const Array& artists) {
    ContextPtr ctx = batchContextOrNew(false);
    if (!ctx) return;
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, artists] {
        auto stored = self->processArtistData(artists, self->existing(*ctx, self->artistsContainerId_), *ctx);
        saveImport(*ctx, "harvesterBatchFoundArtists", nullptr);
    });
}

void AudioEntityRepository::harvesterBatchFoundAlbums(Client&, const Array& albums, const OptionalId& musicFolderId) {
    ContextPtr ctx = batchContextOrNew(false);
    if (!ctx) return;
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, albums, musicFolderId] {
        // Without an artist processAlbumData adds and updates but removes nothing: a list of found
        // albums does not say what any one artist has lost.
        auto stored = self->processAlbumData(albums, nullptr, self->existing(*ctx, self->albumsContainerId_), musicFolderId, *ctx);
        saveImport(*ctx, "harvesterBatchFoundAlbums",
                   [&] { self->albumMap_.addAndMarkSeen(createProviderIdToObjectIdMappingForArray(stored), {}); });
    });
}

void AudioEntityRepository::harvesterBatchFoundSongs(Client&, const Array& songs, const OptionalId& musicFolderId) {
    ContextPtr ctx = batchContextOrNew(false);
    if (!ctx) return;
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, songs, musicFolderId] {
        // The null album has the same effect for songs: none is taken as missing from an album.
        auto stored = self->processTracksData(songs, nullptr, self->existing(*ctx, self->tracksContainerId_), musicFolderId, *ctx);
        saveImport(*ctx, "harvesterBatchFoundSongs", [&] { self->publishTracks(stored); });
    });
}

// Reports the failure and nothing more; the batch count is left for the finish to lower. A
// cancelled load is expected and is logged as information.
void AudioEntityRepository::harvesterBatchUpdateOperationFailed(Client&, const platform::Error& error) {
    if (platform::net::isCancelled(error))
        TN_LOG("repo", kLogInfo, "a load was cancelled");
    else
        TN_LOG("repo", 1, "[E] error %s", error.description().c_str());
}

std::vector<AudioEntityRepository::EntityPtr> AudioEntityRepository::processArtistData(const Array& artists,
                                                                                       const EntityPtr& container,
                                                                                       Context& c) {
    std::vector<EntityPtr> out;
    if (!container) return out;
    for (const Value& record : artists) {
        auto name = AudioEntity::makeString(record["name"]);
        auto id = AudioEntity::makeString(record["id"]);
        // A record needs a name and a non-empty id. One without them is skipped and the rest of
        // the list is still stored.
        if (!name || !id || id->empty()) continue;
        auto artist = updateOrCreateArtist(c, platform::Value(*id), container);
        if (!artist) continue;
        artist->updateFromDict(record);
        out.push_back(artist);
    }
    return out;
}

}  // namespace tonaric
