// What the server's queries bring beside songs, albums and artists: the genre list, the
// server's lists of starred items and the information records of artists and albums.
//
// Threads: the callbacks arrive on the main thread and only schedule their work on a
// context's queue.

#include "Categories/ValueCoercion.h"
#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/repository/InfoRecordFields.h"

#include <unordered_set>

namespace tonaric {

namespace {

// Ids without a text form or with an empty one are dropped, so the result can be shorter than the
// input. The order is kept.
std::vector<std::string> textsOf(const platform::Array& ids) {
    std::vector<std::string> out;
    out.reserve(ids.size());
    for (const auto& id : ids)
        if (auto text = stringify(id); text && !text->empty()) out.push_back(*text);
    return out;
}

}  // namespace

// ---- genres

void AudioEntityRepository::harvesterFoundGenres(Client&, const Array& genres) {
    processGenres(genres, genresContainerId_, contextFor(true));
}

void AudioEntityRepository::harvesterBrowsedToGenresContainer(Client&, const HarvestEntity& container,
                                                              const Array& genres) {
    // The browsed container is used when there is one, otherwise the repository's own genres
    // container.
    processGenres(genres, container ? container->objectID() : genresContainerId_, newChildContext());
}

void AudioEntityRepository::processGenres(const Array& genres, const platform::ObjectID& containerId,
                                          const ContextPtr& ctx) {
    if (!ctx) return;
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, genres, containerId] {
        Context& c = *ctx;
        auto container = self->existing(c, containerId);
        if (!container) return;
        // The ids stored before this reply; those it names are erased in the loop.
        std::unordered_set<std::string> remaining;
        for (const auto& child : container->children()) remaining.insert(child->providerIdValue());
        const std::size_t storedBefore = remaining.size();
        std::vector<EntityPtr> stored;
        for (const Value& record : genres) {
            // The name is looked for under "value" first and then under "content"; a record with
            // neither is skipped.
            auto name = decodedReplyText(record["value"]);
            if (!name) name = decodedReplyText(record["content"]);
            if (!name) continue;
            // The normalised name doubles as the genre's id. Two spellings that normalise to the
            // same text are therefore one genre, and the name and genre attributes are set to this
            // form below.
            const std::string id = AudioEntity::fixupGenreName(*name);
            // Done before the genre is looked up, so a listed genre is not removed even if storing
            // it fails.
            remaining.erase(id);
            auto genre = updateOrCreateGenre(c, Value(id), container);
            if (!genre) continue;
            const bool changed = genre->updateFromDict(record);
            // A genre keeps its song count in the track number attribute. The comparison that
            // follows needs the old count, so the new one is written only after it.
            const auto songCount = static_cast<std::int32_t>(asNSInteger(record["songCount"]));
            // A genre whose songs changed on the server is loaded again when next opened.
            if (genre->fullyLoadedValue() && (changed || genre->trackNoValue() != songCount))
                genre->setFullyLoadedValue(false);
            // Repeats the normalised form after updateFromDict, which is given the raw record. It
            // is written only when different, to leave unchanged genres alone.
            if (genre->nameValue() != id) genre->setNameAndSortingForms(id);
            if (genre->genreValue() != id) genre->setGenre(id);
            if (genre->trackNoValue() != songCount || !genre->trackNo()) genre->setTrackNoValue(songCount);
            stored.push_back(genre);
        }
        // A reply that matches none of the stored genres (an empty one too) removes nothing.
        if (!remaining.empty() && remaining.size() != storedBefore) {
            // For example, with Rock, Jazz and Folk stored, a reply of Rock and Blues removes Jazz
            // and Folk, while a reply of only Blues removes nothing.
            auto gone = container->childrenWithProviderIds(std::vector<std::string>(remaining.begin(), remaining.end()));
            self->handleRemovedObjects(gone, c);
        }
        // The table is replaced, not extended, so afterwards it holds just the genres stored from
        // this reply.
        saveImport(c, "processGenres",
                   [&] { self->genreMap_.replace(createProviderIdTableForArray(stored)); });
    });
}

// ---- the server's starred lists

void AudioEntityRepository::updateStarringInContainer(const EntityPtr& container, const std::vector<std::string>& ids) {
    if (!container) return;
    // Holds the server's starred ids not yet dealt with. Being a set, it also takes care of
    // repeats in the list.
    std::unordered_set<std::string> left(ids.begin(), ids.end());
    // First pass, over items starred here. Suppose the server lists 1, 2 and 3 while 2 and 4 are
    // starred here: 2 is confirmed, and 4 loses its star unless the user has just set it. If the
    // fetch gives no result, this pass is skipped and no star is taken away.
    if (auto starred = container->fetchStarredChildren()) {
        for (const auto& item : *starred) {
            const std::string id = item->providerIdValue();
            if (left.count(id))
                item->starringSynced();
            else if (!item->starringChangedLocally())
                item->unstarLocally();
            left.erase(id);
        }
    }
    if (left.empty()) return;
    // Second pass, over the ids that were not starred here: 1 and 3 in the example. Ids that match
    // no child of the container have no effect.
    for (const auto& item : container->childrenWithProviderIds(std::vector<std::string>(left.begin(), left.end()))) {
        item->starLocally();
        // The star came from the server: nothing is left to send.
        item->starringSynced();
    }
}

void AudioEntityRepository::harvesterBatchFoundStarredSongIds(Client&, const Array& songIds, const Array& albumIds,
                                                              const Array& artistIds) {
    ContextPtr ctx = batchContextOrNew(false);
    if (!ctx) return;
    Ptr self = shared_from_this();
    // The ids are turned into text before the block is scheduled, so it carries plain strings.
    ctx->perform([self, ctx, songs = textsOf(songIds), albums = textsOf(albumIds), artists = textsOf(artistIds)] {
        Context& c = *ctx;
        // Each kind is compared only with its own container, and a missing container is skipped.
        // An empty list is meaningful: it takes away the stars of that kind except those changed
        // on the device.
        updateStarringInContainer(self->existing(c, self->tracksContainerId_), songs);
        updateStarringInContainer(self->existing(c, self->albumsContainerId_), albums);
        updateStarringInContainer(self->existing(c, self->artistsContainerId_), artists);
        saveImport(c, "harvesterBatchFoundStarredSongIds", nullptr);
    });
}

// ---- information records

void AudioEntityRepository::harvesterBatchFoundArtistInfo(Client&, const Value& info, const Array& similarArtistIds,
                                                          const HarvestEntity& artist) {
    ContextPtr ctx = batchOperationMoc();
    // The information is stored only while there is a batch context; unlike the starred lists, no
    // new one is made for it.
    if (!ctx || !artist || !info.isDictionary()) return;
    Ptr self = shared_from_this();
    // Only the id goes into the block, where the artist is looked up again in the batch's context.
    const platform::ObjectID artistId = artist->objectID();
    std::string similar;
    // Joined with commas in the server's order: 3, 8 and 15 become "3,8,15". Ids dropped by
    // textsOf leave no empty places.
    for (const auto& id : textsOf(similarArtistIds)) similar += (similar.empty() ? "" : ",") + id;
    ctx->perform([self, ctx, info, similar, artistId] {
        Context& c = *ctx;
        auto item = self->existing(c, artistId);
        // The artist may have been removed since the request; then no record is made and nothing
        // is saved.
        auto record = item ? createArtistInfoForArtist(c, item) : nullptr;
        if (!record) return;
        fillArtistInfoFromReply(*record, info, similar);
        // Records when the information was last stored, so it is set with each reply, even one
        // that brings the same values.
        record->setRefreshDate(platform::Date::now());
        saveImport(c, "harvesterBatchFoundArtistInfo", nullptr);
    });
}

// Follows the same path as the artist information, without a list of similar items.
void AudioEntityRepository::harvesterBatchFoundAlbumInfo(Client&, const Value& info, const HarvestEntity& album) {
    ContextPtr ctx = batchOperationMoc();
    if (!ctx || !album || !info.isDictionary()) return;
    Ptr self = shared_from_this();
    const platform::ObjectID albumId = album->objectID();
    ctx->perform([self, ctx, info, albumId] {
        Context& c = *ctx;
        auto item = self->existing(c, albumId);
        auto record = item ? createAlbumInfoForAlbum(c, item) : nullptr;
        // No record means that the album is gone or that none could be made; the reply is dropped
        // without a save.
        if (!record) return;
        fillAlbumInfoFromReply(*record, info);
        record->setRefreshDate(platform::Date::now());
        saveImport(c, "harvesterBatchFoundAlbumInfo", nullptr);
    });
}

}  // namespace tonaric
