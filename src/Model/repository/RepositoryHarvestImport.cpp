// The harvest's import of the server's index: the artist list, the folder index of each
// media folder, and the album list page by page with the pass that derives what no single
// record carries (artist durations and genres, media folders of tracks, artist cover art).

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tonaric {

namespace {

struct Record {
    std::string id;
    std::string name;
};

// Id and name of a record, coerced and decoded; nothing when either is missing.
std::optional<Record> recordOf(const platform::Value& item) {
    if (!item.isDictionary()) return std::nullopt;
    auto id = AudioEntity::makeString(item["id"]);
    auto name = AudioEntity::makeString(item["name"]);
    if (!id || id->empty() || !name) return std::nullopt;
    return Record{*id, platform::text::decodeHtmlEntities(*name)};
}

}  // namespace

// ---- artists

void AudioEntityRepository::harvesterFoundArtists(Client& client, const Array& artists) {
    MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeArtistsFound,
                                                         static_cast<std::int64_t>(artists.size()));
    auto container = client.mediaProviderRootEntity();
    platform::ObjectID containerId = container ? container->objectID() : artistsContainerId_;
    ContextPtr ctx = contextFor(true);
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, containerId, artists] {
        if (self->harvestImportsAbandoned()) return;
        Context& c = *ctx;
        auto known = self->artistMap_.snapshot();
        std::unordered_set<std::string> remaining;
        remaining.reserve(known->size());
        known->forEach([&](std::string_view id, const platform::ObjectID&) { remaining.emplace(id); });
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeArtistsStored,
                                                             static_cast<std::int64_t>(artists.size()));
        auto parent = self->existing(c, containerId);
        if (!parent) return;
        std::vector<EntityPtr> stored;
        stored.reserve(artists.size());
        for (const auto& item : artists) {
            if (self->harvestImportsAbandoned()) return;
            auto rec = recordOf(item);
            if (!rec) continue;
            EntityPtr artist;
            if (auto oid = known->find(rec->id)) artist = self->existing(c, *oid);
            if (!artist) artist = updateOrCreateArtist(c, platform::Value(rec->id), parent);
            if (!artist) continue;
            artist->updateFromDict(item);
            stored.push_back(artist);
            remaining.erase(rec->id);
        }
        // Remove only when the list named at least one artist we knew: an empty or unrelated
        // answer never empties the library.
        if (remaining.size() < known->size())
            self->handleRemovedObjects(std::vector<std::string>(remaining.begin(), remaining.end()), known.get(), c);
        saveImport(c, "harvesterFoundArtists", [&] {
            self->artistMap_.replace(createProviderIdTableForArray(stored));
        });
    });
}

// ---- folder index

void AudioEntityRepository::harvesterFoundFolders(Client& client, const Array& folders, const OptionalId& musicFolderId) {
    MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeFoldersFound,
                                                         static_cast<std::int64_t>(folders.size()));
    auto root = client.mediaProviderRootFolder();
    platform::ObjectID rootId = root ? root->objectID() : foldersContainerId_;
    ContextPtr ctx = contextFor(true);
    Ptr self = shared_from_this();
    const std::size_t perSave = std::max<std::size_t>(1, foldersPerSave);
    ctx->perform([self, ctx, rootId, folders, musicFolderId, perSave] {
        if (self->harvestImportsAbandoned()) return;
        Context& c = *ctx;
        auto parent = self->existing(c, rootId);
        if (!parent) return;
        bool wholeIndex = !musicFolderId.has_value();
        std::unordered_set<std::string> remaining;
        std::size_t remainingAtStart = 0;
        if (wholeIndex) {
            for (const auto& child : parent->children())
                if (auto id = child->providerId(); id && !id->empty()) remaining.insert(*id);
            remainingAtStart = remaining.size();
            MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeFoldersStored,
                                                                 static_cast<std::int64_t>(folders.size()));
        }
        // A large index is saved a slice at a time: one save of tens of thousands of folders
        // held the main context for half a second. Folders are looked up one at a time, not
        // in a snapshot held through the saves, which would have the map copied at each slice.
        // (A media folder's index only reads the map: the whole index is what keeps it.)
        std::vector<EntityPtr> storedItems;
        auto saveSlice = [&](const std::vector<std::string>& gone) {
            saveImport(c, "harvesterFoundFolders", [&] {
                if (wholeIndex) self->folderMap_.update(gone, createProviderIdToObjectIdMappingForArray(storedItems));
            });
            storedItems.clear();
        };
        for (const auto& item : folders) {
            if (self->harvestImportsAbandoned()) return;  // the slices saved so far stay
            auto rec = recordOf(item);
            if (!rec) continue;
            EntityPtr folder;
            if (auto known = self->folderMap_.find(rec->id)) folder = self->existing(c, *known);
            if (!folder) folder = updateOrCreateFolder(c, platform::Value(rec->id), parent);
            if (!folder) continue;
            // The index lists top-level folders: one a folder load put below its parent
            // folder alone (a music folder's own directory, which the index leaves out) hangs
            // below the root as well, and stays when that parent goes.
            if (!folder->contains("parents", *parent)) folder->addParent(parent);
            folder->updateFromDict(item);
            if (musicFolderId && folder->musicFolderIdValue() != *musicFolderId) folder->setMusicFolderId(*musicFolderId);
            storedItems.push_back(folder);
            remaining.erase(rec->id);
            if (storedItems.size() == perSave) saveSlice({});
        }
        std::vector<std::string> gone(remaining.begin(), remaining.end());
        if (wholeIndex && remaining.size() < remainingAtStart) {
            const auto known = self->folderMap_.snapshot();
            self->handleRemovedObjects(gone, known.get(), c);
        }
        saveSlice(gone);
    });
}

// ---- albums

void AudioEntityRepository::harvesterDidBeginAlbumHarvest(Client& client) {
    // On an incremental harvest every known album counts as gone until the list shows it again.
    if (client.incrementalMediaHarvest()) albumMap_.startRemovedAlbums(true);
}

void AudioEntityRepository::harvesterFoundAlbums(Client& client, const Array& albums, const OptionalId& mediaFolder) {
    MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeAlbumsFound,
                                                         static_cast<std::int64_t>(albums.size()));
    ContextPtr ctx = importMoc();
    if (!ctx) return;
    bool incremental = client.incrementalMediaHarvest();
    Ptr self = shared_from_this();
    const std::size_t perSave = std::max<std::size_t>(1, albumsPerSave);
    ctx->perform([self, ctx, albums, mediaFolder, incremental, perSave] {
        if (self->harvestImportsAbandoned()) return;
        Context& c = *ctx;
        EntityPtr container;
        {
            std::lock_guard<std::mutex> lock(self->harvestMutex_);
            container = self->albumsContainer_;
        }
        if (!container || container->isDeleted()) container = self->existing(c, self->albumsContainerId_);
        if (!container) return;
        auto artists = self->artistMap_.snapshot();
        auto known = self->albumMap_.snapshot();
        ObjectIdSet seen;
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeAlbumsStored,
                                                             static_cast<std::int64_t>(albums.size()));
        std::vector<EntityPtr> stored;
        bool changed = false;
        // One reply may hold a whole library: it is saved a slice at a time, so that what the
        // import holds beyond the store (the new objects and the save's records of them)
        // stays the size of a slice, not of the reply.
        auto saveSlice = [&] {
            changed = saveImport(c, "harvesterFoundAlbums", [&] {
                self->albumMap_.addAndMarkSeen(createProviderIdToObjectIdMappingForArray(stored), seen);
            }) || changed;
            stored.clear();
        };
        for (const auto& item : albums) {
            if (self->harvestImportsAbandoned()) return;  // the slices saved so far stay
            auto rec = recordOf(item);
            if (!rec) continue;
            const auto knownId = known->find(rec->id);
            if (knownId) {
                seen.insert(*knownId);
                if (incremental) continue;
            }
            EntityPtr artist;
            if (auto artistId = AudioEntity::makeString(item["artistId"])) {
                if (auto oid = artists->find(*artistId)) artist = self->existing(c, *oid);
            }
            EntityPtr album;
            if (knownId) album = self->existing(c, *knownId);
            if (!album) album = updateOrCreateAlbum(c, platform::Value(rec->id), artist, container);
            if (!album) continue;
            album->updateFromDict(item);
            album->updateMediaFolder(mediaFolder ? &*mediaFolder : nullptr);
            stored.push_back(album);
            if (stored.size() == perSave) saveSlice();
        }
        saveSlice();
        if (!changed && incremental && !seen.empty()) self->albumMap_.addAndMarkSeen({}, seen);
    });
}

void AudioEntityRepository::harvesterDidFinishAlbumHarvest(Client& client) {
    ContextPtr ctx = importMoc();
    if (!ctx) return;
    OptionalId focused = focusMediaFolder ? focusMediaFolder() : std::nullopt;
    bool incremental = client.incrementalMediaHarvest();
    Ptr self = shared_from_this();
    const std::size_t perSave = std::max<std::size_t>(1, albumsPerSave);
    ctx->perform([self, ctx, focused, incremental, perSave] {
        if (self->harvestImportsAbandoned()) return;
        Context& c = *ctx;
        auto artists = self->artistMap_.snapshot();
        auto albums = self->albumMap_.snapshot();
        ObjectIdSet removed = self->albumMap_.removedAlbums();
        if (albums->size() == removed.size()) return;  // no known album was listed again
        // A full harvest never deletes albums through the album list.
        if (incremental && !removed.empty())
            self->deleteObjectsWithOIDs(std::vector<platform::ObjectID>(removed.begin(), removed.end()), c);

        // Artist durations from their albums, and each album's media folder by its server id.
        // The albums are read a slice at a time and not kept: a library of a hundred thousand
        // of them would be held in memory whole.
        std::unordered_map<std::string, std::int64_t> durations;
        std::unordered_map<std::string, std::string> folderOfAlbum;
        std::vector<platform::ObjectID> slice;
        auto readSlice = [&] {
            for (const auto& o : c.existingObjectsWithIDs(slice)) {
                auto album = std::static_pointer_cast<AudioEntity>(o);
                if (auto folder = album->musicFolderIdValue(); !folder.empty()) folderOfAlbum[album->providerIdValue()] = folder;
                auto artistId = album->artistIdValue();
                if (artists->contains(artistId)) durations[artistId] += album->durationValue();
            }
            slice.clear();
        };
        albums->forEach([&](std::string_view, const platform::ObjectID& oid) {
            slice.push_back(oid);
            if (slice.size() == perSave) readSlice();
        });
        readSlice();
        // Saved a slice of changed objects at a time, as the albums were: one save of every
        // artist and track of a large library was one long turn of the main thread taking it in.
        bool saved = false;
        std::size_t changedSinceSave = 0;
        auto changedOne = [&] {
            if (++changedSinceSave < perSave) return;
            saved = saveImport(c, "harvesterDidFinishAlbumHarvest", nullptr) || saved;
            changedSinceSave = 0;
        };
        for (const auto& [artistId, sum] : durations) {
            auto known = artists->find(artistId);
            auto artist = known ? self->existing(c, *known) : nullptr;
            if (!artist) continue;
            if (artist->durationValue() != static_cast<std::int32_t>(sum))
                artist->setDurationValue(static_cast<std::int32_t>(sum));
            artist->assignGenreFromChildren();
            if (artist->hasChanges()) changedOne();
        }
        // Media folder of tracks from their album.
        if (auto tracks = self->existing(c, self->tracksContainerId_)) {
            for (const auto& track : tracks->children()) {
                if (!track->musicFolderIdValue().empty()) continue;
                auto albumId = track->albumIdValue();
                if (albumId.empty()) continue;
                if (auto it = folderOfAlbum.find(albumId); it != folderOfAlbum.end()) {
                    track->setMusicFolderId(it->second);
                    changedOne();
                }
            }
        }
        if (focused) self->focusArtistsContainer(self->existing(c, self->artistsContainerId_), *focused);
        // Artists without any cover art take the first a child of theirs has.
        if (auto artistsContainer = self->existing(c, self->artistsContainerId_)) {
            for (const auto& artist : artistsContainer->children()) {
                if (!artist->coverArtValue().empty() || !artist->coverArtUrlValue().empty()) continue;
                for (const auto& child : artist->children()) {
                    auto cover = child->coverArtValue();
                    if (cover.empty()) continue;
                    artist->setCoverArt(cover);
                    changedOne();
                    break;
                }
            }
        }
        saved = saveImport(c, "harvesterDidFinishAlbumHarvest", nullptr) || saved;
        if (saved) {
            platform::RunLoop::main().post([self] {
                self->resolveAlbumParents();
                self->loadAlbumCountsPerYearWithCompletion(nullptr);
            });
        }
    });
}

}  // namespace tonaric
