// Actions on the server (stars, scrobbles) and the information kept beside library items
// (artist and album information, lyrics). Stars and scrobbles report only to their caller;
// the information records go to the browse consumer as one batch before the caller hears.
//
// Threads: main thread (the request callbacks run there).

#include <algorithm>

#include "Categories/ValueCoercion.h"
#include "Logging/Log.h"
#include "Model/objects/AudioEntity.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"

namespace tonaric {

using platform::QualityOfService;
using platform::Value;

namespace {

// Builds a list value of texts in the order given, with duplicates kept. An empty vector gives an
// empty list, not a null value. It serves both the request parameters and the id lists handed back
// to callers.
Value textList(const std::vector<std::string>& ids) {
    platform::Array out;
    out.reserve(ids.size());
    for (const auto& id : ids) out.emplace_back(id);
    return Value(std::move(out));
}

// Renders request parameters for the log: a dictionary with id holding 3 and 5 and albumId holding
// 7 can come out as {id=(3,5), albumId=(7)}, in whatever order the dictionary iterates. Lists get
// round brackets, single values none. A value that is no dictionary gives {}.
std::string describe(const Value& params) {
    std::string out;
    if (const platform::Dictionary* d = params.getDictionary()) {
        for (const auto& [key, value] : *d) {
            // The separator goes in before every key but the first, since out is still empty only
            // then.
            out += out.empty() ? "" : ", ";
            out += key + "=";
            if (const platform::Array* list = value.getArray()) {
                std::string items;
                for (const Value& v : *list) {
                    if (!items.empty()) items += ',';
                    // An item with no text form adds nothing but keeps its comma, so a list of 3,
                    // such an item and 5 reads (3,,5).
                    items += stringify(v).value_or("");
                }
                out += "(" + items + ")";
            } else {
                out += stringify(value).value_or("");
            }
        }
    }
    return "{" + out + "}";
}

}  // namespace

// ---- stars

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_setStarring(bool star, const EntityPtr& entity,
                                                                          ResultCompletion completion) {
    // A null entity, or a type outside the switch below, returns null without calling completion.
    // Callers have to read a null operation as "nothing was sent".
    if (!entity) return nullptr;
    const char* key = nullptr;
    // The server takes artist and album ids under names of their own, while tracks and folders
    // share the plain id parameter. A wrong key would address an item of another kind.
    switch (entity->type()) {
        case AudioEntityTypeArtist: key = "artistId"; break;
        case AudioEntityTypeAlbum: key = "albumId"; break;
        case AudioEntityTypeTrack:
        case AudioEntityTypeFolder: key = "id"; break;
        default: return nullptr;  // nothing else can be starred on the server
    }
    // The id is copied out here and captured by both callbacks, so the caller hears the id that
    // was sent even if the entity changes while the request is under way.
    const std::string id = entity->providerIdValue();
    auto op = opq_createSubsonicViewOperation(
        star ? "star" : "unstar", activeServerAddress(), SubsonicViewParams().text(key, id).value(),
        QualityOfService::Background,
        [id, completion](const Value&) {
            if (completion) completion(Value(id), std::nullopt);
        },
        [id, completion](const platform::Error& e) {
            // A failure carries the id as well as the error, so a caller with several requests
            // open can tell which item it concerns.
            if (completion) completion(Value(id), e);
        });
    // The request waits its turn on the client's queue, unlike the one for several items in
    // impl_starStarring, which starts at once.
    enqueue(op);
    return op;
}

// Stars or unstars many items with one request. The result given to completion is a dictionary of
// the four id lists as they were passed in, both on success and on failure, so the caller can
// apply or undo the change for each kind.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_starStarring(
    bool star, const std::vector<std::string>& tracks, const std::vector<std::string>& albums,
    const std::vector<std::string>& artists, const std::vector<std::string>& folders, ResultCompletion completion) {
    // Folders and tracks travel together under id, folders first: folders f1 with tracks t1 and t2
    // give f1, t1, t2.
    std::vector<std::string> ids = folders;
    ids.insert(ids.end(), tracks.begin(), tracks.end());
    SubsonicViewParams params;
    params.list("id", ids);
    params.list("albumId", albums);
    params.list("artistId", artists);
    // With nothing to send there is no request, and completion is not called.
    if (params.empty()) return nullptr;
    const char* view = star ? "star" : "unstar";
    // The parameters are built once so that the log line shows exactly what the request sends.
    const Value sent = params.value();
    TN_LOG("subsonic", 3, "setStarring: action=%s, params=%s", view, describe(sent).c_str());

    // The lists are kept apart here because the merged id list above no longer tells a folder from
    // a track.
    platform::Dictionary passed;
    passed.set("trackIds", textList(tracks));
    passed.set("albumIds", textList(albums));
    passed.set("artistIds", textList(artists));
    passed.set("folderIds", textList(folders));
    Value lists(std::move(passed));
    auto op = opq_createSubsonicViewOperation(
        view, activeServerAddress(), sent, QualityOfService::Background,
        [lists, completion](const Value&) {
            if (completion) completion(lists, std::nullopt);
        },
        [lists, completion](const platform::Error& e) {
            if (completion) completion(lists, e);
        });
    // Started directly instead of through enqueue, so it does not wait behind harvest steps and is
    // not among the operations cancelled when a harvest fails.
    op->start();
    return op;
}

// ---- information records

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_getArtistInfo(const EntityPtr& artist,
                                                                            ResultCompletion completion) {
    // The completion is required here, whereas the star actions accept an empty one. Without it,
    // or without an artist, no request is made.
    if (!completion || !artist) return nullptr;
    const std::string id = artist->providerIdValue();
    // The callbacks hold the client weakly, so an open request does not keep it alive. If the
    // client is gone when the reply comes, the reply is dropped and completion is not called.
    auto weak = weakSelf();
    auto op = opq_createSubsonicViewOperation(
        "getArtistInfo2", activeServerAddress(), SubsonicViewParams().text("id", id).number("count", 20).value(),
        QualityOfService::Background,
        [weak, artist, id, completion](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            // This is a reference into reply, so it is valid only while the reply callback runs.
            const Value& info = reply["subsonic-response"]["artistInfo2"];
            // The first callback captures by reference, so it has to run before this reply
            // callback returns. The closing one holds copies of the id and the completion and does
            // not depend on these locals.
            self->handOverBatch(
                [&](MediaHarvesterDelegate& c) {
                    // A reply without an information record gives the consumer nothing, yet the
                    // caller still hears success with the artist's id.
                    if (!info.isDictionary()) return;
                    platform::Array similar = arrayFromKeyPath("similarArtist", info);
                    platform::Array ids;
                    // Only the ids of the similar artists are collected, then turned into strings
                    // in one go. The full similar records stay reachable through info.
                    for (const Value& a : similar) ids.push_back(a["id"]);
                    c.harvesterBatchFoundArtistInfo(*self, info, stringArrayFromArray(Value(std::move(ids))), artist);
                },
                nullptr, [id, completion] { completion(Value(id), std::nullopt); });
        },
        [id, completion](const platform::Error& e) { completion(Value(id), e); });
    // Runs outside the client's queue, so artist information does not wait for a running harvest.
    op->start();
    return op;
}

// Follows the same path as impl_getArtistInfo: a weakly held client, a batch for the consumer,
// then the completion with the id. There are no related ids to collect.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_getAlbumInfo(const EntityPtr& album,
                                                                           ResultCompletion completion) {
    if (!completion || !album) return nullptr;
    const std::string id = album->providerIdValue();
    auto weak = weakSelf();
    auto op = opq_createSubsonicViewOperation(
        "getAlbumInfo2", activeServerAddress(), SubsonicViewParams().text("id", id).value(), QualityOfService::Background,
        [weak, album, id, completion](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            // The record sits under albumInfo although the view is getAlbumInfo2; the artist view,
            // in contrast, answers under artistInfo2.
            const Value& info = reply["subsonic-response"]["albumInfo"];
            // The record is passed on without a check of its type, so the consumer has to cope
            // with a reply that held none.
            self->handOverBatch([&](MediaHarvesterDelegate& c) { c.harvesterBatchFoundAlbumInfo(*self, info, album); },
                                nullptr, [id, completion] { completion(Value(id), std::nullopt); });
        },
        [id, completion](const platform::Error& e) { completion(Value(id), e); });
    op->start();
    return op;
}

// Lyrics are looked up by title and artist name, not by a track id, so the result depends on how
// the track is tagged. The text goes straight to the caller and no consumer is involved.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_getLyricsForTrack(const std::string& title,
                                                                                const std::string& artistName,
                                                                                ResultCompletion completion) {
    // The lyrics have no other receiver than the completion, so without one there is no reason to
    // ask. A failed request answers with a null value and the error.
    if (!completion) return nullptr;
    // A server without lyrics hears nothing; the caller learns so before this returns.
    return makeCatalogueOperation(
        SubsonicView::getLyrics, activeServerAddress(),
        SubsonicViewParams().text("title", title).text("artist", artistName).value(),
        [completion](const Value& reply) { completion(subsonicLyricsText(reply), std::nullopt); },
        [completion](const platform::Error& e) { completion(Value(), e); });
}

// ---- the server's library scan

// Both scan views answer with the scan status.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::scanViewOperation(SubsonicView view,
                                                                           ResultCompletion completion) {
    // Without a completion no request is made. For impl_startScan this means that the server is
    // not told to scan at all.
    if (!completion) return nullptr;
    return makeCatalogueOperation(
        view, activeServerAddress(), Value(),
        [completion](const Value& reply) { completion(subsonicScanStatus(reply), std::nullopt); },
        [completion](const platform::Error& e) { completion(Value(), e); });
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_updateScanStatus(ResultCompletion completion) {
    return scanViewOperation(SubsonicView::getScanStatus, std::move(completion));
}

// The caller gets the status from this same reply, and follows the scan afterwards with
// impl_updateScanStatus.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_startScan(ResultCompletion completion) {
    return scanViewOperation(SubsonicView::startScan, std::move(completion));
}

// ---- scrobbles

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_scrobbleNowPlaying(const EntityPtr& track,
                                                                                 platform::Date timeStamp) {
    // A track without a server id cannot be reported, so it is dropped before a request is built.
    if (!track || track->providerIdValue().empty()) return nullptr;
    platform::Dictionary d;
    // The id and the time go out as lists of one, the same shape that impl_scrobbleTracks uses for
    // many.
    d.set("id", textList({track->providerIdValue()}));
    // Zero marks the track as playing now; impl_scrobbleTracks sends 1 for plays to be recorded.
    d.set("submission", Value(0));
    d.set("time", Value(platform::Array{Value(timeStamp)}));
    // There is no success callback and no completion: a failure shows up only in the log.
    auto op = opq_createSubsonicViewOperation(
        "scrobble", activeServerAddress(), Value(std::move(d)), QualityOfService::Background, nullptr,
        [](const platform::Error& e) { TN_LOG("subsonic", 1, "[E] scrobbleNowPlaying: error=%s", e.description().c_str()); });
    enqueue(op);
    return op;
}

// Reports finished plays in one request. The server pairs trackIds and timeStamps by position, so
// the caller passes them in the same order and with the same length: the second time belongs to
// the second track.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_scrobbleTracks(const std::vector<std::string>& trackIds,
                                                                             const std::vector<platform::Date>& timeStamps,
                                                                             ResultCompletion completion) {
    platform::Dictionary d;
    d.set("id", textList(trackIds));
    d.set("submission", Value(1));
    platform::Array times;
    for (const auto& t : timeStamps) times.emplace_back(t);
    d.set("time", Value(std::move(times)));
    // The parameters move into the request below, so the caller's copy of the ids is built
    // separately. Both callbacks return it, and on failure it tells the caller which plays were
    // not accepted.
    Value ids = textList(trackIds);
    auto op = opq_createSubsonicViewOperation(
        "scrobble", activeServerAddress(), Value(std::move(d)), QualityOfService::Background,
        [ids, completion](const Value&) {
            if (completion) completion(ids, std::nullopt);
        },
        [ids, completion](const platform::Error& e) {
            if (completion) completion(ids, e);
        });
    enqueue(op);
    return op;
}

}  // namespace tonaric
