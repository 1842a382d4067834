/*
 * Ties the selected server's library to the store: it records the container ids, fills the maps
 * from server ids to object identifiers, frames each harvest with an import context and deletes
 * items that have vanished. The container ids must be set before the maps are loaded, because the
 * maps are built from the children of those containers. A harvest's start creates the import
 * context, callbacks reach it through contextFor, and the harvest's end queues the teardown behind
 * the work already on it. harvestMutex_ guards that context and its albums container. Removal by
 * server id or by item ends in deleteObjectsWithOIDs, which leaves saving to the caller.
 */
#include "Model/repository/AudioEntityRepository.h"

#include "Logging/Log.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/MediaProvider.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>

namespace tonaric {

namespace {

// A container the server lacks gives an empty identifier, which existing() later answers with
// null, so it reads as a container without children.
platform::ObjectID idOf(const std::shared_ptr<AudioEntity>& e) { return e ? e->objectID() : platform::ObjectID(); }

}  // namespace

AudioEntityRepository::Ptr AudioEntityRepository::newRepositoryForManagedObjectContext(
    ContextPtr moc, const std::shared_ptr<MediaProvider>& server) {
    // Plain new, because std::make_shared cannot reach the protected constructor.
    Ptr repo(new AudioEntityRepository(std::move(moc), server));
    // Has to wait until repo owns the object: inside the constructor weak_from_this() would still
    // be empty, and the queued block would find nothing to lock and return.
    repo->loadProviderIdMaps();
    return repo;
}

AudioEntityRepository::AudioEntityRepository(ContextPtr moc, const std::shared_ptr<MediaProvider>& server)
    : moc_(std::move(moc)) {
    configureForNewMediaProvider(server);
}

AudioEntityRepository::~AudioEntityRepository() = default;

void AudioEntityRepository::configureForNewMediaProvider(const std::shared_ptr<MediaProvider>& server) {
    // Without a server the ids stay as they are; during construction that means all of them stay
    // empty.
    if (!server) return;
    serverId_ = server->objectID();
    artistsContainerId_ = idOf(server->rootEntity());
    albumsContainerId_ = idOf(server->albumsRoot());
    tracksContainerId_ = idOf(server->tracksRoot());
    playlistsContainerId_ = idOf(server->playlistContainer());
    foldersContainerId_ = idOf(server->rootFolder());
    genresContainerId_ = idOf(server->genresRoot());
    podcastsContainerId_ = idOf(server->podcastsContainer());
    podcastsEpisodesContainerId_ = idOf(server->podcastEpisodesContainer());
    bookmarksContainerId_ = idOf(server->bookmarksContainer());
    mediaFoldersContainerId_ = idOf(server->mediaFolders());
    radioStationsContainerId_ = idOf(server->radioStations());
}

void AudioEntityRepository::loadProviderIdMaps() {
    // The queued block holds only a weak reference, so it does not prolong the repository's life
    // and does nothing once the repository is gone.
    std::weak_ptr<AudioEntityRepository> weak = weak_from_this();
    moc_->perform([weak] {
        auto self = weak.lock();
        if (!self) return;
        Context& ctx = *self->moc_;
        auto childrenOf = [&](const platform::ObjectID& containerId) {
            std::vector<EntityPtr> out;
            if (auto container = self->existing(ctx, containerId))
                out = AudioEntity::listFromObjects(ctx.fetch(container->fetchRequestForChildProviderIds()));
            return out;
        };
        auto artists = childrenOf(self->artistsContainerId_);
        auto albums = childrenOf(self->albumsContainerId_);
        auto folders = childrenOf(self->foldersContainerId_);
        // Folders at every depth, breadth first.
        std::deque<EntityPtr> work(folders.begin(), folders.end());
        // work is used up while folders keeps every folder met. With A and B at the top and C
        // below A, folders grows from A, B to A, B, C. A folder reached through two parents is
        // listed twice, which does no harm because both entries map the same server id to the same
        // object.
        while (!work.empty()) {
            EntityPtr f = work.front();
            work.pop_front();
            for (const auto& child : f->children()) {
                if (child->type() != AudioEntityTypeFolder) continue;
                folders.push_back(child);
                work.push_back(child);
            }
        }
        auto tracks = childrenOf(self->tracksContainerId_);
        auto genres = childrenOf(self->genresContainerId_);
        // All five lists are read before the first map is replaced, so the slow fetching is over
        // when the maps start to change.
        self->artistMap_.replace(createProviderIdTableForArray(artists));
        self->albumMap_.replace(createProviderIdTableForArray(albums));
        self->folderMap_.replace(createProviderIdTableForArray(folders));
        self->trackMap_.replace(createProviderIdTableForArray(tracks));
        self->genreMap_.replace(createProviderIdTableForArray(genres));
        self->loadAlbumCountsPerYearWithCompletion(nullptr);
        self->cleanupRadioStationsContainer();
    });
}

namespace {

// Each item that has a server id and an identifier, with them.
template <typename F>
void forEachProviderId(const std::vector<AudioEntityRepository::EntityPtr>& items, F&& f) {
    for (const auto& item : items) {
        if (!item) continue;
        auto id = item->providerId();
        // Items without a server id are left out; empty ids would otherwise all collide under one
        // key.
        if (!id || id->empty() || !item->objectID()) continue;
        f(*id, item->objectID());
    }
}

}  // namespace

// When two items share a server id, the later one in the list wins.
ProviderIdToObjectId AudioEntityRepository::createProviderIdToObjectIdMappingForArray(const std::vector<EntityPtr>& items) {
    ProviderIdToObjectId out;
    out.reserve(items.size());
    forEachProviderId(items, [&](const std::string& id, const platform::ObjectID& oid) { out[id] = oid; });
    return out;
}

// Takes the same items as the mapping above, with the same rule for repeated ids, but in the table
// form that the maps hold.
ProviderIdTable AudioEntityRepository::createProviderIdTableForArray(const std::vector<EntityPtr>& items) {
    ProviderIdTable out;
    forEachProviderId(items, [&](const std::string& id, const platform::ObjectID& oid) { out.insertOrAssign(id, oid); });
    return out;
}

std::optional<std::string> AudioEntityRepository::makeString(const platform::Value& v) { return AudioEntity::makeString(v); }

std::vector<AudioEntityRepository::EntityPtr> AudioEntityRepository::objectsWithIDs(
    const std::vector<platform::ObjectID>& ids, Context& context) {
    std::vector<EntityPtr> out;
    out.reserve(ids.size());
    // The cast is unchecked, so the ids must belong to AudioEntity objects.
    for (auto& o : context.existingObjectsWithIDs(ids)) out.push_back(std::static_pointer_cast<AudioEntity>(std::move(o)));
    return out;
}

AudioEntityRepository::EntityPtr AudioEntityRepository::existing(Context& context, const platform::ObjectID& id) const {
    if (!id) return nullptr;
    auto o = context.existingObjectWithID(id);
    return o ? std::static_pointer_cast<AudioEntity>(o) : nullptr;
}

// Hands out a shared pointer copied under the lock, so a caller's context stays alive even if the
// harvest ends and clears the member meanwhile.
AudioEntityRepository::ContextPtr AudioEntityRepository::importMoc() const {
    std::lock_guard<std::mutex> lock(harvestMutex_);
    return importMoc_;
}

AudioEntityRepository::ContextPtr AudioEntityRepository::newChildContext() const {
    auto ctx = Context::makeChild(Context::ConcurrencyType::PrivateQueue, moc_);
    ctx->name = "repository import";
    return ctx;
}

// A harvest callback that arrives when no import context is set still gets a usable one: it falls
// through to a fresh child context.
AudioEntityRepository::ContextPtr AudioEntityRepository::contextFor(bool harvestCallback) const {
    if (harvestCallback)
        if (auto ctx = importMoc()) return ctx;
    return newChildContext();
}

// The result tells whether there was anything to save, not whether saving worked: a failed save is
// logged and still returns true. Without changes, publish does not run.
bool AudioEntityRepository::saveImport(Context& context, const char* function, const std::function<void()>& publish) {
    if (!context.hasChanges()) return false;
    // Permanent before publishing: the identifiers in the maps must survive the save.
    obtainPermanentIDsForInsertedObjects(context);
    if (publish) publish();
    platform::Error error;
    bool ok = context.save(&error);
    if (!ok)
        TN_LOG("repo", 1, "[E] %s::moc.save: success=%d error=%s (moc.count = %lu)", function, ok ? 1 : 0,
               error.description().c_str(), static_cast<unsigned long>(context.registeredObjectCount()));
    return true;
}

std::string AudioEntityRepository::debugDescription() const {
    char head[64];
    std::snprintf(head, sizeof head, "<AudioEntityRepository %p:\n", static_cast<const void*>(this));
    std::string out = head;
    const std::pair<const char*, platform::ObjectID> lines[] = {
        {"_rootFolderId", foldersContainerId_},
        {"_artistsContainerId", artistsContainerId_},
        {"_albumsContainerId", albumsContainerId_},
        {"_tracksContainerId", tracksContainerId_},
        {"_playlistsContainerId", playlistsContainerId_},
        {"_foldersContainerId", foldersContainerId_},
        {"_genresContainerId", genresContainerId_},
        {"_podcastsContainerId", podcastsContainerId_},
        {"_podcastsEpisodesContainerId", podcastsEpisodesContainerId_},
        {"_bookmarksContainerId", bookmarksContainerId_},
        {"_mediaFoldersContainerId", mediaFoldersContainerId_},
        {"_radioStationsContainerId", radioStationsContainerId_},
    };
    char line[160];
    for (const auto& [name, id] : lines) {
        // The name column is 29 wide because the longest name, _podcastsEpisodesContainerId, has
        // 28 characters. Indent, name and equals sign take 33 of the 159 usable characters, so a
        // URI of up to 125 characters fits with its line break; a longer one is cut.
        std::snprintf(line, sizeof line, "  %-29s= %s\n", name, id.uriRepresentation().c_str());
        out += line;
    }
    return out + ">";
}

// ---- harvest start and end

void AudioEntityRepository::harvesterWillBegin(Client&) {
    MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeBegin, 0);
    if (auto server = std::static_pointer_cast<MediaProvider>(moc_->existingObjectWithID(serverId_))) {
        server->setIndexingValue(true);
        moc_->saveAsync();
    }
    // Every harvest starts with no album counted as gone.
    albumMap_.startRemovedAlbums(false);
    // Lifts an earlier abandonment; left set, it would also mark the new harvest's imports as
    // abandoned.
    importsAbandoned_ = false;
    auto ctx = newChildContext();
    ctx->name = "harvest import";
    EntityPtr albums;
    // The container is looked up on the context's own queue, and the wait ends before
    // harvestMutex_ is taken, so the lock covers only the two assignments.
    ctx->performAndWait([&] { albums = existing(*ctx, albumsContainerId_); });
    std::lock_guard<std::mutex> lock(harvestMutex_);
    importMoc_ = ctx;
    albumsContainer_ = albums;
}

void AudioEntityRepository::harvesterDidFinish(Client& client, const OptionalError& error) {
    ContextPtr ctx = importMoc();
    // Without an import context there is no harvest to end, so harvestEnded is not called either.
    if (!ctx) return;
    if (harvestEnded) harvestEnded(error);
    // Read here, while the client is certainly alive; the block below holds it only weakly.
    bool full = !client.incrementalMediaHarvest();
    bool failed = error.has_value();
    // A cancelled harvest raises the flag before the closing block is queued, so imports still
    // waiting ahead of that block can see it.
    if (error && error->domain == kMediaHarvesterErrorDomain && error->code == harvestererror::kHarvestCancelled)
        abandonHarvestImports();
    std::weak_ptr<MediaHarvesterBase> weakClient = client.weak_from_this();
    Ptr self = shared_from_this();
    // Queued on the import context, so it runs after the imports scheduled before it. The captured
    // self and ctx keep the repository and the context alive until then.
    ctx->perform([self, ctx, full, failed, weakClient] {
        bool changed = false;
        if (auto server = std::static_pointer_cast<MediaProvider>(ctx->existingObjectWithID(self->serverId_))) {
            server->setIndexingValue(false);
            // Only a harvest that completed counts as one: a failed one, or one whose imports were
            // left undone, leaves the times as they were.
            if (!failed && !self->harvestImportsAbandoned()) {
                // One reading serves both dates, so after a full harvest they are equal.
                auto now = platform::Date::now();
                server->setDate("timeOfIncrementalMediaHarvest", now);
                if (full) server->setDate("timeOfFullMediaHarvest", now);
            }
        }
        if (ctx->hasChanges()) {
            changed = true;
            platform::Error saveError;
            bool ok = ctx->save(&saveError);
            if (!ok)
                TN_LOG("repo", 1, "[E] %s::moc.save: success=%d error=%s, updateCount=%d", __func__, 0,
                       saveError.description().c_str(), 0);
        }
        ctx->reset();
        {
            std::lock_guard<std::mutex> lock(self->harvestMutex_);
            // Another harvest may have begun while this block was waiting and installed its own
            // context; that one must not be cleared here.
            if (self->importMoc_ == ctx) {
                self->importMoc_.reset();
                self->albumsContainer_.reset();
            }
        }
        // The follow-up goes to the main thread: parents are resolved if something was saved,
        // otherwise playlists are refreshed, provided the client still exists.
        platform::RunLoop::main().post([self, changed, weakClient] {
            if (self->harvestImportsAbandoned()) return;  // the next harvest does it
            if (changed) {
                self->resolveAlbumParents();
            } else if (auto client = weakClient.lock()) {
                self->refreshPlaylistsAfterHarvest(*client);
            }
        });
        // Sent after the members are cleared, so a listener asking for the import context finds
        // none unless a new harvest has started.
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeFinished, 0);
    });
}

// ---- removal

void AudioEntityRepository::handleRemovedObjects(const std::vector<std::string>& providerIds,
                                                 const ProviderIdTable* map, Context& context) {
    std::vector<EntityPtr> items;
    // Without a map nothing can be looked up and nothing is removed; server ids the map does not
    // know are skipped.
    if (map) {
        for (const auto& id : providerIds) {
            auto known = map->find(id);
            if (!known) continue;
            if (auto item = existing(context, *known)) items.push_back(item);
        }
    }
    handleRemovedObjects(items, context);
}

void AudioEntityRepository::handleRemovedObjects(const std::vector<EntityPtr>& items, Context& context) {
    // The items alone: the deletion walks their descendants itself, and it has to know which
    // items were named, as those go whatever else holds them.
    std::vector<platform::ObjectID> ids;
    for (const auto& item : items)
        if (item && !item->isDeleted()) ids.push_back(item->objectID());
    deleteObjectsWithOIDs(ids, context);
}

// Collects the ids from the stored entry list of each playlist rather than from its children, so a
// track counts as listed even where no parent link to the playlist exists.
std::unordered_set<std::string> AudioEntityRepository::playlistTrackIds(Context& context) const {
    std::unordered_set<std::string> ids;
    auto container = existing(context, playlistsContainerId_);
    if (!container) return ids;
    for (const auto& playlist : container->children()) {
        std::string csv = playlist->childIdsCSVValue();
        std::size_t start = 0;
        // Splits at the commas and drops empty pieces: "12,,7" gives 12 and 7. The bound includes
        // csv.size() because a trailing comma puts start exactly at the end, where substr still
        // yields an empty string.
        while (start <= csv.size() && !csv.empty()) {
            std::size_t comma = csv.find(',', start);
            std::string id = csv.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!id.empty()) ids.insert(id);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return ids;
}

// Works in three stages: collect every item reachable from the named ones as doomed, take back the
// folders still held elsewhere, then walk each list backwards to delete or unlink. Whether a track
// survives is decided only in the last stage, when the surviving folders are known.
void AudioEntityRepository::deleteObjectsWithOIDs(const std::vector<platform::ObjectID>& ids, Context& context) {
    if (ids.empty()) return;
    std::vector<AudioEntity::List> lists;
    std::unordered_set<platform::ObjectID> named, doomed;
    for (const auto& id : ids) {
        auto o = context.existingObjectWithID(id);
        // The failed insert drops an id given twice, so each named item contributes one list.
        if (!o || o->isDeleted() || !named.insert(id).second) continue;
        lists.push_back(std::static_pointer_cast<AudioEntity>(o)->recursiveChildList(true));
        for (const auto& e : lists.back()) doomed.insert(e->objectID());
    }
    auto stays = [&](const EntityPtr& parent) { return !doomed.count(parent->objectID()) && !parent->isDeleted(); };
    // A folder below the items that also hangs where the deletion does not reach is still in
    // the server's tree (a folder the index lists again below a parent folder that went): it
    // stays with what it holds. Its parents may be kept themselves, so until nothing changes.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& list : lists)
            for (const auto& e : list) {
                if (e->type() != AudioEntityTypeFolder || named.count(e->objectID()) || !doomed.count(e->objectID())) continue;
                const auto parents = e->parents();
                if (std::any_of(parents.begin(), parents.end(), stays)) {
                    doomed.erase(e->objectID());
                    grew = true;
                }
            }
    }
    std::optional<std::unordered_set<std::string>> listed;  // read when the first track is met
    std::vector<std::string> releasedCacheIds;
    auto keepsTrack = [&](const EntityPtr& track) {
        // Another parent that stays (a folder, a playlist) or a playlist's entry list keeps it.
        for (const auto& parent : track->parents()) {
            if (!stays(parent)) continue;
            auto t = parent->type();
            if (t == AudioEntityTypeFolder || t == AudioEntityTypePlaylist) return true;
        }
        // Reading the lists walks all playlists, so it happens at most once per call, and only if
        // no parent has already settled the matter.
        if (!listed) listed = playlistTrackIds(context);
        return listed->count(track->providerIdValue()) != 0;
    };
    auto detachFromDoomed = [&](const EntityPtr& entry) {
        for (const auto& parent : entry->parents())
            if (doomed.count(parent->objectID())) entry->removeObject("parents", parent);
    };
    for (const auto& list : lists) {
        // Deepest first: children go before their containers.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const auto& entry = *it;
            if (entry->isDeleted()) continue;
            // Reached by folders taken back above and by tracks kept while an earlier list was
            // walked: they lose only their links to doomed parents.
            if (!doomed.count(entry->objectID())) {
                detachFromDoomed(entry);
                continue;
            }
            if (entry->type() == AudioEntityTypeTrack && keepsTrack(entry)) {
                detachFromDoomed(entry);
                entry->setAlbumId(std::nullopt);
                // Records the decision, so if the track turns up again in another named item's
                // list, it is merely unlinked there.
                doomed.erase(entry->objectID());
                continue;
            }
            if (entry->type() == AudioEntityTypeTrack) {
                // The cache id is noted now, while the entry can still be read; the file itself is
                // released after the walk.
                if (entry->isCached()) releasedCacheIds.push_back(entry->cacheIdValue());
                // What stays of its album or folder is no longer all of it: the next open loads it again.
                for (const auto& parent : entry->parents())
                    if (stays(parent) && (parent->type() == AudioEntityTypeAlbum || parent->type() == AudioEntityTypeFolder) &&
                        parent->fullyLoadedValue())
                        parent->setFullyLoadedValue(false);
            }
            // Unlinks the entry from all its parents, including those that stay, before it is
            // deleted.
            for (const auto& parent : entry->parents()) entry->removeObject("parents", parent);
            context.deleteObject(entry);
        }
    }
    if (!releasedCacheIds.empty()) {
        // A strong reference, unlike in loadProviderIdMaps: the release must still happen if
        // everyone else lets go of the repository first.
        Ptr self = shared_from_this();
        platform::RunLoop::main().post([self, releasedCacheIds] {
            // The hook is tested when the task runs, not when it is posted, so the value it has on
            // the main thread at that moment counts.
            if (!self->releaseCachedFile) return;
            for (const auto& cid : releasedCacheIds) self->releaseCachedFile(cid);
        });
    }
}

// ---- neighbouring steps

void AudioEntityRepository::neighbourStep(const std::string& step) {
    if (onNeighbourStep) onNeighbourStep(step);
}


// The hook hears of the step before the client is asked, so it is told even if the refresh brings
// nothing.
void AudioEntityRepository::refreshPlaylistsAfterHarvest(Client& client) {
    neighbourStep("refreshPlaylists");
    client.refreshPlaylists();
}

}  // namespace tonaric
