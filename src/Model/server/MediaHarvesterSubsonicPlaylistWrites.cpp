// Playlist writes: a playlist made or edited on the device (its name and track list), its
// name, comment and public flag, and its deletion. The requests go out at once with
// background priority, beside the client's queue: a harvest neither holds them back nor
// cancels them.
//
// Threads: main thread; the results arrive on it.

#include "Categories/ValueCoercion.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicEndpoints.h"

namespace tonaric {

using platform::Value;

namespace {

// The playlist id a create reply names (servers from API 1.14.0 on), else none.
OptionalId playlistWriteCreatedId(const Value& reply) {
    auto id = stringify(reply.valueForKeyPath("subsonic-response.playlist.id"));
    if (!id || id->empty()) return std::nullopt;
    return id;
}

}  // namespace

void MediaHarvesterSubsonic::impl_syncPlaylist(const OptionalId& playlistId, const std::string& name,
                                               const std::vector<std::optional<std::string>>& trackIds,
                                               PlaylistHookResult completion) {
    const bool exists = playlistId && !playlistId->empty();
    SubsonicViewParams params;
    if (exists) params.text("playlistId", *playlistId);
    if (!name.empty()) params.text("name", name);
    std::vector<std::string> songs;
    for (const auto& id : trackIds)
        if (id && !id->empty()) songs.push_back(*id);
    params.list("songId", songs);
    auto provider = mediaProvider();
    makeCatalogueOperation(
        SubsonicView::createPlaylist, activeServerAddress(), params.value(),
        [provider, playlistId, exists, completion](const Value& reply) {
            if (completion) completion(provider, exists ? playlistId : playlistWriteCreatedId(reply), std::nullopt);
        },
        [provider, playlistId, completion](const platform::Error& error) {
            if (completion) completion(provider, playlistId, error);
        });
}

void MediaHarvesterSubsonic::impl_updatePlaylist(const OptionalId& playlistId, const std::string& name,
                                                 const std::string& comment, bool shared,
                                                 PlaylistHookResult completion) {
    Value params = SubsonicViewParams()
                       .text("playlistId", playlistId.value_or(""))
                       .text("name", name.empty() ? std::string("Unnamed playlist") : name)
                       .text("comment", comment)
                       .value();
    params.set("public", Value(shared));
    auto provider = mediaProvider();
    makeCatalogueOperation(
        SubsonicView::updatePlaylist, activeServerAddress(), params,
        [provider, playlistId, completion](const Value&) {
            if (completion) completion(provider, playlistId, std::nullopt);
        },
        [provider, playlistId, completion](const platform::Error& error) {
            if (completion) completion(provider, playlistId, error);
        });
}

void MediaHarvesterSubsonic::impl_deletePlaylist(const std::string& playlistId, PlaylistHookResult completion) {
    auto provider = mediaProvider();
    makeCatalogueOperation(
        SubsonicView::deletePlaylist, activeServerAddress(), SubsonicViewParams().text("id", playlistId).value(),
        [provider, playlistId, completion](const Value&) {
            if (completion) completion(provider, playlistId, std::nullopt);
        },
        [provider, playlistId, completion](const platform::Error& error) {
            if (completion) completion(provider, playlistId, error);
        });
}

}  // namespace tonaric
