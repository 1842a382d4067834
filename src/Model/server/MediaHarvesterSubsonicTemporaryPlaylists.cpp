// Tracks by id: the Subsonic API reads songs one at a time, so a list of tracks is read
// through a temporary server playlist that holds them, named "TonaricTemp:" and a new UUID.
// The playlist is deleted as soon as its tracks are read; one left behind (the app ended,
// the delete failed) is removed by a later playlist refresh. That clean-up deletes only
// what this client would have made: its name form, the current user as owner, and a last
// change more than five minutes away, so that it never touches a playlist a user named so,
// another user's playlist, or one of a load still running on another device.
//
// Threads: main thread (the steps run one after the other in the request callbacks).

#include "Categories/ValueCoercion.h"
#include "Logging/Log.h"
#include "Model/objects/MediaProvider.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Digest.h"

#include <cctype>
#include <cmath>

namespace tonaric {

using platform::QualityOfService;
using platform::Value;

namespace {

// The canonical upper-case UUID text: 8-4-4-4-12 hex digits.
bool isUpperCaseUuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) {
            return false;
        }
    }
    return true;
}

Value noTracks() { return Value(platform::Array{}); }

}  // namespace

bool MediaHarvesterSubsonic::isTemporaryPlaylistName(const std::string& name) {
    const std::string_view prefix = kTemporaryPlaylistPrefix;
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           isUpperCaseUuid(std::string_view(name).substr(prefix.size()));
}

// ---- the steps

namespace {

// A queued playlist request whose completion gets the server record and the record the reply
// holds at `path` (None on failure).
MediaHarvesterBase::OperationPtr playlistRecordRequest(MediaHarvesterSubsonic& client, const char* view,
                                                      const Value& params, const char* path,
                                                      MediaHarvesterSubsonic::PlaylistRecordResult completion) {
    auto provider = client.mediaProvider();
    return client.opq_executeSubsonicView(
        view, client.activeServerAddress(), params, QualityOfService::Background,
        [provider, path, completion](const Value& reply) {
            if (completion) completion(provider, reply.valueForKeyPath(path), std::nullopt);
        },
        [provider, completion](const platform::Error& e) {
            if (completion) completion(provider, Value(), e);
        });
}

}  // namespace

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::susCreatePlaylistNamed(const std::string& name,
                                                                                const std::vector<std::string>& trackIds,
                                                                                PlaylistRecordResult completion) {
    return playlistRecordRequest(*this, "createPlaylist",
                                 SubsonicViewParams().optionalText("name", name).list("songId", trackIds).value(),
                                 "subsonic-response.playlist", std::move(completion));
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::susGetPlaylistNamed(const std::string& name,
                                                                             PlaylistRecordResult completion) {
    auto provider = mediaProvider();
    auto weak = weakSelf();
    auto op = opq_createSubsonicViewOperation(
        "getPlaylists", activeServerAddress(), Value(), QualityOfService::Background,
        [weak, provider, name, completion](const Value& reply) {
            for (const Value& playlist : arrayFromKeyPath("subsonic-response.playlists.playlist", reply)) {
                if (stringify(playlist["name"]).value_or("") != name) continue;
                auto self = weak.lock();
                auto id = stringify(playlist["id"]);
                if (self && id && !id->empty()) {
                    self->susGetPlaylistWithId(*id, completion);
                    return;
                }
                break;
            }
            if (completion) completion(provider, Value(), std::nullopt);
        },
        [provider, completion](const platform::Error& e) {
            if (completion) completion(provider, Value(), e);
        });
    enqueue(op);
    return op;
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::susGetPlaylistWithId(const std::string& id,
                                                                              PlaylistRecordResult completion) {
    return playlistRecordRequest(*this, "getPlaylist", SubsonicViewParams().text("id", id).value(),
                                 "subsonic-response.playlist", std::move(completion));
}

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::susDeletePlaylist(const std::string& id,
                                                                           PlaylistDeleteResult completion) {
    auto provider = mediaProvider();
    auto op = opq_createSubsonicViewOperation(
        "deletePlaylist", activeServerAddress(), SubsonicViewParams().text("id", id).value(), QualityOfService::Background,
        [provider, id, completion](const Value&) {
            if (completion) completion(provider, id, std::nullopt);
        },
        [provider, id, completion](const platform::Error& e) {
            if (completion) completion(provider, id, e);
        });
    enqueue(op);
    return op;
}

bool MediaHarvesterSubsonic::storePlaylistSongs(const platform::Array& tracks, const std::string& playlistId,
                                                bool deletePlaylist, ResultCompletion completion) {
    if (playlistId.empty()) return false;
    if (tracks.empty()) {
        if (completion) completion(noTracks(), std::nullopt);
    } else {
        handOverBatch([&](MediaHarvesterDelegate& c) { c.harvesterBatchFoundSongs(*this, tracks, std::nullopt); }, nullptr,
                      [tracks, completion] {
                          if (completion) completion(Value(tracks), std::nullopt);
                      });
    }
    // The playlist has served its purpose once read; the store does not need it.
    if (deletePlaylist) susDeletePlaylist(playlistId, nullptr);
    return true;
}

// ---- tracks by id

MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadSongs(const std::vector<std::string>& songIds,
                                                                        ResultCompletion completion) {
    if (songIds.empty()) {
        if (completion) completion(noTracks(), std::nullopt);
        return nullptr;
    }
    const std::string name = std::string(kTemporaryPlaylistPrefix) + platform::uuidString();
    auto weak = weakSelf();
    susCreatePlaylistNamed(name, songIds, [weak, name, completion](const ProviderPtr&, const Value& created,
                                                                   const OptionalError& createError) {
        auto self = weak.lock();
        if (!self) {
            if (completion) completion(noTracks(), createError);
            return;
        }
        const std::string createdId = stringify(created["id"]).value_or("");
        if (self->storePlaylistSongs(arrayFromKeyPath("entry", created), createdId, true, completion)) return;
        // Servers before API 1.14 answer the create without the playlist: find it by its name.
        self->susGetPlaylistNamed(name, [weak, createError, completion](const ProviderPtr&, const Value& found,
                                                                       const OptionalError& lookupError) {
            auto me = weak.lock();
            const std::string foundId = stringify(found["id"]).value_or("");
            if (lookupError || !me || !me->storePlaylistSongs(arrayFromKeyPath("entry", found), foundId, true, completion)) {
                if (completion) completion(noTracks(), lookupError ? lookupError : createError);
            }
        });
    });
    return nullptr;
}

// ---- the clean-up of leftovers

void MediaHarvesterSubsonic::deleteTemporaryPlaylists(const platform::Array& playlists) {
    auto provider = mediaProvider();
    const std::string user = provider ? provider->username() : std::string();
    const platform::Date now = platform::Date::now();
    for (const Value& playlist : playlists) {
        auto name = stringify(playlist["name"]);
        auto id = stringify(playlist["id"]);
        if (!name || !id || id->empty() || !isTemporaryPlaylistName(*name)) continue;
        auto owner = stringify(playlist["owner"]);
        if (!owner || user.empty() || *owner != user) continue;
        const std::string* changedText = playlist["changed"].getString();
        auto changed = changedText ? platform::parseIso8601(*changedText) : std::nullopt;
        if (!changed || std::fabs(now.timeIntervalSince(*changed)) <= kTemporaryPlaylistMaxAgeSeconds) continue;
        TN_LOG("subsonic", 3, "Cleaning up temporary playlist %s", id->c_str());
        susDeletePlaylist(*id, [](const ProviderPtr&, const std::string& deleted, const OptionalError& error) {
            TN_LOG("subsonic", 3, "Deleted temporary playlist %s, err=%s", deleted.c_str(),
                   error ? error->description().c_str() : "(null)");
        });
    }
}

}  // namespace tonaric
