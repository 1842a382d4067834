// Queries that bring items the caller then looks up in the library: the items go to the
// browse consumer as one batch, and the caller hears of their ids only once the consumer has
// stored them.
//
// Threads: main thread (the request callbacks and the batch's end run there).

#include "Categories/ValueCoercion.h"
#include "Model/objects/AudioEntity.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>

namespace tonaric {

using platform::QualityOfService;
using platform::Value;

namespace {

// The server ids of a reply's records, in reply order.
platform::Array idListOf(const platform::Array& records) {
    // Call this after keepAsked, so that the ids told to the caller match the records given to the
    // consumer.
    platform::Array ids;
    ids.reserve(records.size());
    for (const Value& record : records) ids.push_back(record["id"]);
    return stringArrayFromArray(Value(std::move(ids)));
}

// A server may send more than it was asked for (a server that pads its replies sends a whole
// library of 100 000 albums for a list of 500): only what was asked for is stored and told, so
// a list's reply costs the list's size, not the library's. A count of 0 asked for no bound.
void keepAsked(platform::Array& records, std::uint64_t count) {
    // Cuts from the end, so the records the server put first survive: a count of 2 keeps the first
    // two of five. A reply shorter than the count is left alone.
    if (count > 0 && records.size() > count) records.resize(static_cast<std::size_t>(count));
}

// Keeps a huge count from turning negative: 2^63 becomes INT64_MAX, where a plain cast would give
// INT64_MIN.
std::int64_t signedCount(std::uint64_t n) {
    return n > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
}

// The filters an album list shares with random songs.
SubsonicViewParams albumListParams(const std::string& type, const OptionalId& musicFolderId, std::uint64_t count,
                                   std::uint64_t index, std::uint64_t fromYear, std::uint64_t toYear,
                                   const OptionalId& genre) {
    // Both album list calls build their request here, so their filters stay alike; they differ in
    // the view they ask and in what they do with the reply.
    SubsonicViewParams params;
    params.text("type", type);
    params.optionalNumber("size", signedCount(count));
    params.optionalNumber("offset", signedCount(index));
    params.optionalNumber("fromYear", signedCount(fromYear));
    params.optionalNumber("toYear", signedCount(toYear));
    params.optionalText("genre", genre);
    params.optionalText("musicFolderId", musicFolderId);
    return params;
}

// The end of one page of a genre: run once, when the page is stored, failed, or was dropped
// without an answer (its callbacks, and this with them, are let go).
struct GenrePageEnd {
    // May be empty, in which case the end passes without a call.
    std::function<void()> ended;
    // Makes the end happen once. After a stored page end() has already run, so when the last
    // callback is released and the destructor calls it again, exchange returns true and nothing
    // more happens.
    std::atomic<bool> done{false};
    void end() {
        if (!done.exchange(true) && ended) ended();
    }
    // Covers the paths on which no callback calls end(). The object is shared by the callbacks of
    // one request, so it is destroyed only when the last of them is released.
    ~GenrePageEnd() { end(); }
};

}  // namespace

// The common path for a reply's items: open the batch, let found deliver the records, then close
// the batch with stored, which the consumer runs once it has them. found runs before this returns,
// so callers may capture locals by reference in it. stored can run later and must own what it
// uses.
void MediaHarvesterSubsonic::handOverBatch(const std::function<void(MediaHarvesterDelegate&)>& found,
                                           const EntityPtr& complete, std::function<void()> stored) {
    auto consumer = browseMediaConsumer();
    if (!consumer) {
        // Without a consumer nothing will be stored, but the caller still hears the end, at once,
        // instead of waiting for a batch that never opens.
        if (stored) stored();
        return;
    }
    consumer->harvesterWillBeginBatchOperation(*this);
    if (found) found(*consumer);
    // The consumer is handed a callable function even when the caller wants no notice.
    if (!stored) stored = [] {};
    consumer->harvesterDidFinishBatchOperation(*this, complete, std::move(stored));
}

// Tells only the consumer. A caller's own completion is not touched here, so each failure callback
// that has one must run it as well.
void MediaHarvesterSubsonic::batchFailed(const platform::Error& error) {
    if (auto consumer = browseMediaConsumer()) consumer->harvesterBatchUpdateOperationFailed(*this, error);
}

// Follows the same steps as handOverBatch, written out here. The ids go to the completion as an
// array of strings, and the operation is queued and also returned so that the caller can wait on
// it or cancel it.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadRandomSongs(std::uint64_t count,
                                                                              const OptionalId& musicFolderId,
                                                                              std::uint64_t fromYear, std::uint64_t toYear,
                                                                              const OptionalId& genre,
                                                                              ResultCompletion completion) {
    SubsonicViewParams params;
    params.number("size", static_cast<std::int64_t>(count));
    if (musicFolderId && !musicFolderId->empty()) params.text("musicFolderId", *musicFolderId);
    if (genre && !genre->empty()) params.text("genre", *genre);
    params.optionalNumber("fromYear", static_cast<std::int64_t>(fromYear));
    params.optionalNumber("toYear", static_cast<std::int64_t>(toYear));

    // shared_from_this requires that a shared_ptr already owns the harvester, so this cannot be
    // called from its constructor. Only the weak pointer is kept for the callbacks.
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    auto op = opq_createSubsonicViewOperation(
        "getRandomSongs", activeServerAddress(), params.value(), QualityOfService::UserInitiated,
        [weak, musicFolderId, count, completion](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            platform::Array songs = arrayFromKeyPath("subsonic-response.randomSongs.song", reply);
            // Trimmed before the ids are collected, so the songs stored and the ids told come from
            // the same records.
            keepAsked(songs, count);
            platform::Array ids;
            // A song without a usable id is left out of the ids told, though its record still goes
            // to the consumer. The id list can therefore be shorter than the song list.
            for (const Value& song : songs)
                if (auto id = stringify(song["id"]); id && !id->empty()) ids.push_back(Value(*id));
            auto consumer = self->browseMediaConsumer();
            if (!consumer) {
                // With no consumer the ids are told straight away, although no library has stored
                // their songs.
                if (completion) completion(Value(std::move(ids)), std::nullopt);
                return;
            }
            consumer->harvesterWillBeginBatchOperation(*self);
            consumer->harvesterBatchFoundSongs(*self, songs, musicFolderId);
            // The ids are told only once the library holds their songs.
            consumer->harvesterDidFinishBatchOperation(*self, nullptr, [completion, ids = std::move(ids)]() mutable {
                // The ids are moved out of the lambda, which is why it is mutable. A second call
                // would find them gone, so this relies on the consumer running it once.
                if (completion) completion(Value(std::move(ids)), std::nullopt);
            });
        },
        [weak, completion](const platform::Error& e) {
            if (auto self = weak.lock())
                if (auto consumer = self->browseMediaConsumer()) consumer->harvesterBatchUpdateOperationFailed(*self, e);
            // The caller hears of the failure even when the harvester is gone, since this line
            // does not depend on it.
            if (completion) completion(Value(), e);
        });
    enqueue(op);
    return op;
}

// ---- songs of a genre

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::loadGenreSongs(const EntityPtr& genre, std::uint64_t count,
                                                                        std::uint64_t offset,
                                                                        const OptionalId& musicFolderId,
                                                                        std::function<void()> ended) {
    // Only builds the request for one page: it is neither queued nor started here. The caller has
    // to add the returned operation to a queue, as impl_loadGenre does.
    SubsonicViewParams params;
    params.text("genre", genre ? genre->nameValue() : std::string());
    params.number("count", signedCount(count));
    params.optionalNumber("offset", signedCount(offset));
    params.optionalText("musicFolderId", musicFolderId);
    auto weak = weakSelf();
    // Both callbacks and the stored notice share this object, so ended runs even if the request is
    // released without an answer.
    auto end = std::make_shared<GenrePageEnd>();
    end->ended = std::move(ended);
    return opq_createSubsonicViewOperation(
        "getSongsByGenre", activeServerAddress(), params.value(), QualityOfService::UserInitiated,
        [weak, genre, count, musicFolderId, end](const Value& reply) {
            auto self = weak.lock();
            // Returning without end() is enough here: once the callbacks are released, the
            // destructor of the shared end reports the page as over.
            if (!self) return;
            platform::Array songs = arrayFromKeyPath("subsonic-response.songsByGenre.song", reply);
            // A short page is the last one: the genre is complete once it is stored.
            EntityPtr complete = songs.size() < count ? genre : nullptr;
            // The end goes in as the stored notice, so a page counts as over when its songs are in
            // the library, not when the reply arrives.
            self->handOverBatch(
                [&](MediaHarvesterDelegate& c) { c.harvesterBatchFoundSongs(*self, songs, musicFolderId); }, complete,
                [end] { end->end(); });
        },
        [weak, end](const platform::Error& e) {
            if (auto self = weak.lock()) self->batchFailed(e);
            // A failed page ends too; otherwise the signal of the whole genre would wait on it
            // forever.
            end->end();
        });
}

// Splits the genre into pages by its own song count and returns a signal that depends on a
// "stored" marker for each page. The signal waits on the markers rather than on the page requests,
// because a request finishes before the consumer has stored its songs.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadGenre(const EntityPtr& genre) {
    // A null genre or a count of zero or less yields no pages. The signal is then queued without
    // dependencies and completes by itself.
    const std::int64_t songCount = genre ? genre->trackNoValue() : 0;
    auto signal = platform::BlockOperation::create();
    signal->setName("loadGenre " + (genre ? genre->nameValue() : std::string()));
    std::vector<OperationPtr> operations;
    if (songCount > 0) {
        const auto total = static_cast<std::uint64_t>(songCount);
        // At least one page; the pages run in any order, the signal after all of them are
        // stored: whoever waits on the load looks the genre's songs up in the library.
        std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
        // The offset moves by a full page and stops at the total. A total of two pages plus one
        // song gives offsets 0, one page and two pages, so three requests; a total of exactly one
        // page gives a single request.
        for (std::uint64_t offset = 0; offset < total; offset += kGenrePageSize) {
            auto stored = std::make_shared<platform::Operation>("loadGenre page stored");
            // The dependency is set before the signal is queued; added afterwards, the signal
            // could already have run.
            signal->addDependency(stored);
            auto page = loadGenreSongs(genre, kGenrePageSize, offset, std::nullopt, [weak, stored] {
                // The end may come from the destructor of GenrePageEnd, while a request is letting
                // go of its callbacks. Posting to the main run loop moves the work on the queue
                // out of that release.
                platform::RunLoop::main().post([weak, stored] {
                    if (auto self = weak.lock())
                        self->harvestOperationQueue()->addOperation(stored);
                    else
                        stored->start();
                });
            });
            operations.push_back(page);
        }
    }
    // The signal goes into the same queue as the pages; its dependencies, not its place in the
    // list, keep it last.
    operations.push_back(signal);
    harvestOperationQueue()->addOperations(operations, false);
    return signal;
}

// ---- search

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_searchFor(const SearchRequest& request,
                                                                        ResultCompletion completion) {
    // One request covers artists, albums and songs, each with its own count and offset. The
    // completion gets a dictionary of three id lists plus the parameters sent, on success, on
    // failure and for an empty query.
    SubsonicViewParams params;
    params.text("query", request.query.empty() ? request.query : subsonicSearchQuery(request.query, isMadsonic()));
    params.optionalText("musicFolderId", request.musicFolderId);
    params.optionalNumber("artistCount", signedCount(request.artistCount));
    params.optionalNumber("artistOffset", signedCount(request.artistIndex));
    params.optionalNumber("albumCount", signedCount(request.albumCount));
    params.optionalNumber("albumOffset", signedCount(request.albumIndex));
    params.optionalNumber("songCount", signedCount(request.songCount));
    params.optionalNumber("songOffset", signedCount(request.songIndex));
    // Kept as a value because the result carries it back under "parameters", which lets the caller
    // match an answer to the search that asked for it.
    const Value sent = params.value();

    auto result = [sent](platform::Array artists, platform::Array albums, platform::Array tracks) {
        platform::Dictionary d;
        d.set("artistIds", Value(std::move(artists)));
        d.set("albumIds", Value(std::move(albums)));
        d.set("trackIds", Value(std::move(tracks)));
        d.set("parameters", sent);
        return Value(std::move(d));
    };
    // Nothing to look for: the caller hears at once, before this returns.
    if (request.query.empty()) {
        // The null returned next means that no request was made, not that the search failed: the
        // completion has already had its empty result by then.
        if (completion) completion(result({}, {}, {}), std::nullopt);
        return nullptr;
    }
    // An empty folder id means no folder, so albums and songs reach the consumer with none rather
    // than with an empty id.
    OptionalId folder = request.musicFolderId && !request.musicFolderId->empty() ? request.musicFolderId : std::nullopt;
    auto weak = weakSelf();
    auto op = opq_createSubsonicViewOperation(
        "search3", activeServerAddress(), sent, QualityOfService::UserInitiated,
        [weak, folder, completion, result, request](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            platform::Array artists = arrayFromKeyPath("subsonic-response.searchResult3.artist", reply);
            platform::Array albums = arrayFromKeyPath("subsonic-response.searchResult3.album", reply);
            platform::Array songs = arrayFromKeyPath("subsonic-response.searchResult3.song", reply);
            // Each list is trimmed by its own count: with 5 artists and 20 songs asked for, a
            // padded reply leaves at most 5 and 20.
            keepAsked(artists, request.artistCount);
            keepAsked(albums, request.albumCount);
            keepAsked(songs, request.songCount);
            // Built before the hand-over and copied into the stored notice, which may run after
            // this callback has returned and its arrays are gone.
            Value found = result(idListOf(artists), idListOf(albums), idListOf(songs));
            self->handOverBatch(
                [&](MediaHarvesterDelegate& c) {
                    // Artists are handed over without the folder; only albums and songs are tied
                    // to it.
                    c.harvesterBatchFoundArtists(*self, artists);
                    c.harvesterBatchFoundAlbums(*self, albums, folder);
                    c.harvesterBatchFoundSongs(*self, songs, folder);
                },
                nullptr,
                [completion, found] {
                    if (completion) completion(found, std::nullopt);
                });
        },
        [weak, completion, result](const platform::Error& e) {
            if (auto self = weak.lock()) self->batchFailed(e);
            // The error comes with a full dictionary of empty lists, so a caller can read the same
            // keys as on success.
            if (completion) completion(result({}, {}, {}), e);
        });
    enqueue(op);
    return op;
}

// ---- starred items

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_refreshStarredItemsWithCompletion(
    ResultCompletion completion) {
    // An empty completion is replaced once here, so both callbacks can call it without a check.
    if (!completion) completion = [](const Value&, const OptionalError&) {};
    auto weak = weakSelf();
    auto op = opq_createSubsonicViewOperation(
        "getStarred2", activeServerAddress(), Value(), QualityOfService::UserInitiated,
        [weak, completion](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            // These lists are not trimmed: the request names no count, and the consumer needs the
            // server's complete starred set.
            platform::Array artists = arrayFromKeyPath("subsonic-response.starred2.artist", reply);
            platform::Array albums = arrayFromKeyPath("subsonic-response.starred2.album", reply);
            platform::Array songs = arrayFromKeyPath("subsonic-response.starred2.song", reply);
            platform::Array artistIds = idListOf(artists), albumIds = idListOf(albums), trackIds = idListOf(songs);
            platform::Dictionary d;
            // The id arrays are copied, not moved, because the consumer is given them again at the
            // end of the batch.
            d.set("artistIds", Value(artistIds));
            d.set("albumIds", Value(albumIds));
            d.set("trackIds", Value(trackIds));
            Value found(std::move(d));
            self->handOverBatch(
                [&](MediaHarvesterDelegate& c) {
                    c.harvesterBatchFoundArtists(*self, artists);
                    c.harvesterBatchFoundAlbums(*self, albums, std::nullopt);
                    c.harvesterBatchFoundSongs(*self, songs, std::nullopt);
                    // What the server holds starred now, after the items themselves.
                    c.harvesterBatchFoundStarredSongIds(*self, trackIds, albumIds, artistIds);
                },
                nullptr, [completion, found] { completion(found, std::nullopt); });
        },
        [weak, completion](const platform::Error& e) {
            if (auto self = weak.lock()) self->batchFailed(e);
            // Unlike a failed search, this gives an empty Value without the id keys, so the caller
            // has to look at the error first.
            completion(Value(), e);
        });
    enqueue(op);
    return op;
}

// ---- songs of an artist

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::loadArtistSongs(const char* view, const char* listPath,
                                                                         const std::string& key, const std::string& value,
                                                                         std::uint64_t count, ResultCompletion completion) {
    // The ids go to the completion, so without one nothing is requested and nothing is stored. The
    // callbacks below rely on this and call it unchecked.
    if (!completion) return nullptr;
    auto weak = weakSelf();
    // The callback owns a copy of the path, so the pointer passed in need not outlive this call.
    std::string path = listPath;
    auto op = opq_createSubsonicViewOperation(
        view, activeServerAddress(),
        SubsonicViewParams().text(key, value).optionalNumber("count", signedCount(count)).value(),
        QualityOfService::Background,
        [weak, path, count, completion](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            platform::Array songs = arrayFromKeyPath(path, reply);
            keepAsked(songs, count);
            Value ids(idListOf(songs));
            self->handOverBatch(
                [&](MediaHarvesterDelegate& c) { c.harvesterBatchFoundSongs(*self, songs, std::nullopt); }, nullptr,
                [completion, ids] { completion(ids, std::nullopt); });
        },
        [completion](const platform::Error& e) { completion(Value(), e); });
    // Started at once, beside the queue.
    op->start();
    return op;
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadSimilarSongsForArtist(const std::string& artistId,
                                                                                        std::uint64_t count,
                                                                                        ResultCompletion completion) {
    // The artist goes out as a server id here, while the top songs request sends the artist's
    // name; the rest of the path is shared.
    return loadArtistSongs("getSimilarSongs2", "subsonic-response.similarSongs2.song", "id", artistId, count,
                       std::move(completion));
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadTopSongsForArtistNamed(const std::string& name,
                                                                                         std::uint64_t count,
                                                                                         ResultCompletion completion) {
    return loadArtistSongs("getTopSongs", "subsonic-response.topSongs.song", "artist", name, count,
                       std::move(completion));
}

// ---- album lists

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadAlbumList2(
    const std::string& type, const OptionalId& musicFolderId, std::uint64_t count, std::uint64_t index,
    std::uint64_t fromYear, std::uint64_t toYear, const OptionalId& genre, ResultCompletion completion) {
    // Used for the hand-over only; the request parameters take the folder id as it was given.
    OptionalId folder = musicFolderId && !musicFolderId->empty() ? musicFolderId : std::nullopt;
    auto weak = weakSelf();
    auto op = opq_createSubsonicViewOperation(
        "getAlbumList2", activeServerAddress(),
        albumListParams(type, musicFolderId, count, index, fromYear, toYear, genre).value(), QualityOfService::Background,
        [weak, folder, count, completion](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            platform::Array albums = arrayFromKeyPath("subsonic-response.albumList2.album", reply);
            keepAsked(albums, count);
            // The ids are taken from the trimmed list and told once the consumer has stored the
            // albums, so each can be looked up by then.
            Value ids(idListOf(albums));
            self->handOverBatch([&](MediaHarvesterDelegate& c) { c.harvesterBatchFoundAlbums(*self, albums, folder); },
                                nullptr, [completion, ids] {
                                    if (completion) completion(ids, std::nullopt);
                                });
        },
        [weak, completion](const platform::Error& e) {
            if (auto self = weak.lock()) self->batchFailed(e);
            if (completion) completion(Value(), e);
        });
    enqueue(op);
    return op;
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadAlbumList(
    const std::string& type, const OptionalId& musicFolderId, std::uint64_t count, std::uint64_t index,
    std::uint64_t fromYear, std::uint64_t toYear, const OptionalId& genre, ResultCompletion completion) {
    // Differs from impl_loadAlbumList2 in that the caller gets the album records themselves, not
    // ids. Nothing goes to the consumer, on success or failure, so the callbacks need no pointer
    // to the harvester.
    auto op = opq_createSubsonicViewOperation(
        "getAlbumList", activeServerAddress(),
        albumListParams(type, musicFolderId, count, index, fromYear, toYear, genre).value(), QualityOfService::Background,
        [count, completion](const Value& reply) {
            platform::Array albums = arrayFromKeyPath("subsonic-response.albumList.album", reply);
            keepAsked(albums, count);
            if (completion) completion(Value(std::move(albums)), std::nullopt);
        },
        [completion](const platform::Error& e) {
            if (completion) completion(Value(), e);
        });
    enqueue(op);
    return op;
}

// ---- genres

void MediaHarvesterSubsonic::impl_browseGenres(const EntityPtr& container) {
    // With the gate closed no request is made and the consumer hears neither genres nor a failure
    // for this container.
    if (!gateOpen(SubsonicView::getGenres)) return;
    auto weak = weakSelf();
    enqueue(opq_createSubsonicViewOperation(
        "getGenres", activeServerAddress(), Value(), QualityOfService::UserInitiated,
        [weak, container](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer())
                c->harvesterBrowsedToGenresContainer(*self, container,
                                                     arrayFromKeyPath("subsonic-response.genres.genre", reply));
        },
        [weak, container](const platform::Error& e) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer()) c->harvesterFailedToBrowse(*self, container, e);
        }));
}

}  // namespace tonaric
