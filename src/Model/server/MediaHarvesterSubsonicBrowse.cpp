// Browse of one container: one request whose reply goes, with the container, to the browse
// consumer, which merges it into the library. Failures reach the consumer as well.
//
// Threads: main thread.

#include "Categories/ValueCoercion.h"
#include "Model/objects/AudioEntity.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"

namespace tonaric {

namespace {

using platform::QualityOfService;
using platform::Value;

// Copies the descriptive fields of a playlist and leaves out its entries, which the consumer gets
// as a separate list. A key the server did not send stays absent instead of becoming null, so the
// consumer can tell "not sent" from a value.
Value playlistInfo(const Value& playlist) {
    platform::Dictionary info;
    for (const char* key : {"owner", "public", "id", "coverArt", "created", "comment", "name"})
        if (const Value* v = playlist.find(key)) info.set(key, *v);
    return Value(std::move(info));
}

}  // namespace

// Declares a local named weak, which TONARIC_BROWSE_FAILURE captures by that name, so a method
// that uses the second macro has to use this one first. The weak pointer lets the client go away
// while a browse is under way; its reply is then dropped.
#define TONARIC_WEAK_SELF \
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this())

// A browse failure: the consumer hears it with the record browsed.
#define TONARIC_BROWSE_FAILURE(record)                                                       \
    [weak, record](const platform::Error& e) {                                              \
        auto self = weak.lock();                                                            \
        if (!self) return;                                                                  \
        if (auto c = self->browseMediaConsumer()) c->harvesterFailedToBrowse(*self, record, e); \
    }

// The reply groups the artists under index entries. The key path runs through all groups, so two
// groups of 2 and 3 artists reach the consumer as one list of 5.
void MediaHarvesterSubsonic::impl_browseArtists(const EntityPtr& container) {
    TONARIC_WEAK_SELF;
    enqueue(opq_createSubsonicViewOperation(
        "getArtists", activeServerAddress(), Value(), QualityOfService::UserInitiated,
        [weak, container](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer())
                c->harvesterBrowsedToArtistsContainer(*self, container,
                                                      arrayFromKeyPath("subsonic-response.artists.index.artist", reply));
        },
        TONARIC_BROWSE_FAILURE(container)));
}

// The artist must not be null, since its server id is read at once. The reply's albums are handed
// over with the same artist, so the consumer knows where they belong.
void MediaHarvesterSubsonic::impl_browseArtist(const EntityPtr& artist) {
    TONARIC_WEAK_SELF;
    enqueue(opq_createSubsonicViewOperation(
        "getArtist", activeServerAddress(), SubsonicViewParams().text("id", artist->providerIdValue()).value(),
        QualityOfService::UserInitiated,
        [weak, artist](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer())
                c->harvesterBrowsedToArtist(*self, artist, arrayFromKeyPath("subsonic-response.artist.album", reply));
        },
        TONARIC_BROWSE_FAILURE(artist)));
}

// Works like impl_browseArtist one level down: the album must not be null, and the consumer gets
// its songs.
void MediaHarvesterSubsonic::impl_browseAlbum(const EntityPtr& album) {
    TONARIC_WEAK_SELF;
    enqueue(opq_createSubsonicViewOperation(
        "getAlbum", activeServerAddress(), SubsonicViewParams().text("id", album->providerIdValue()).value(),
        QualityOfService::UserInitiated,
        [weak, album](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer())
                c->harvesterBrowsedToAlbum(*self, album, arrayFromKeyPath("subsonic-response.album.song", reply));
        },
        TONARIC_BROWSE_FAILURE(album)));
}

// Lists the top level of the folder view. Without a mediaFolderId the request is not limited to
// one media folder. The id is captured too, so the consumer can tell which folder the list was
// read for.
void MediaHarvesterSubsonic::impl_browseRootFolder(const EntityPtr& root, const OptionalId& mediaFolderId) {
    TONARIC_WEAK_SELF;
    enqueue(opq_createSubsonicViewOperation(
        "getIndexes", activeServerAddress(), SubsonicViewParams().optionalText("musicFolderId", mediaFolderId).value(),
        QualityOfService::UserInitiated,
        [weak, root, mediaFolderId](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            platform::Array folders = arrayFromKeyPath("subsonic-response.indexes.index.artist", reply);
            // Shortcuts are top-level entries as well, so they follow the indexed folders in the
            // same list.
            for (auto& s : arrayFromKeyPath("subsonic-response.indexes.shortcut", reply)) folders.push_back(std::move(s));
            // The files argument is nullopt, not an empty list, because no files are read from
            // this reply; impl_browseFolder passes a real list there.
            if (auto c = self->browseMediaConsumer())
                c->harvesterBrowsedToFolder(*self, root, folders, std::nullopt, mediaFolderId);
        },
        TONARIC_BROWSE_FAILURE(root)));
}

void MediaHarvesterSubsonic::impl_browseFolder(const EntityPtr& folder) {
    TONARIC_WEAK_SELF;
    // The id is read when the request is made and travels with the reply, so the children are
    // filed under the media folder that was browsed even if the record changes meanwhile.
    OptionalId musicFolderId = folder->musicFolderId();
    enqueue(opq_createSubsonicViewOperation(
        "getMusicDirectory", activeServerAddress(), SubsonicViewParams().text("id", folder->providerIdValue()).value(),
        QualityOfService::UserInitiated,
        [weak, folder, musicFolderId](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            platform::Array files, subFolders;
            // One reply mixes folders and files, and isDir decides which list a child joins. The
            // server's order is kept within each list: folder A, file 1, folder B gives A, B and
            // 1.
            for (const Value& child : arrayFromKeyPath("subsonic-response.directory.child", reply))
                (boolValue(child["isDir"]) ? subFolders : files).push_back(child);
            if (auto c = self->browseMediaConsumer())
                c->harvesterBrowsedToFolder(*self, folder, subFolders, files, musicFolderId);
        },
        TONARIC_BROWSE_FAILURE(folder)));
}

// Fetches only the list of playlists. The entries of one playlist come through impl_browsePlaylist
// or impl_loadPlaylist.
void MediaHarvesterSubsonic::impl_browsePlaylists(const EntityPtr& container) {
    TONARIC_WEAK_SELF;
    enqueue(opq_createSubsonicViewOperation(
        "getPlaylists", activeServerAddress(), Value(), QualityOfService::UserInitiated,
        [weak, container](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->browseMediaConsumer())
                c->harvesterBrowsedToPlaylistContainer(*self, container,
                                                       arrayFromKeyPath("subsonic-response.playlists.playlist", reply));
        },
        TONARIC_BROWSE_FAILURE(container)));
}

namespace {

// Builds the request that both impl_browsePlaylist and impl_loadPlaylist use; they differ in
// priority and in whether the caller gets the operation. It only creates the operation, so the
// caller has to enqueue it.
MediaHarvesterBase::OperationPtr refreshPlaylistOperation(MediaHarvesterSubsonic& client, const std::string& playlistId,
                                                          QualityOfService qos) {
    std::weak_ptr<MediaHarvesterSubsonic> weak = std::static_pointer_cast<MediaHarvesterSubsonic>(client.shared_from_this());
    return client.opq_createSubsonicViewOperation(
        "getPlaylist", client.activeServerAddress(), SubsonicViewParams().text("id", playlistId).value(), qos,
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            Value playlist = reply.valueForKeyPath("subsonic-response.playlist");
            // The description and the entries are split here, so the consumer can update the
            // playlist record apart from its tracks.
            if (auto c = self->browseMediaConsumer())
                c->harvesterRefreshPlaylist(*self, playlistInfo(playlist), arrayFromKeyPath("entry", playlist));
        },
        [weak, playlistId](const platform::Error& e) {
            auto self = weak.lock();
            if (!self) return;
            // The failure is reported by playlist id, as this helper is given no playlist record.
            if (auto c = self->browseMediaConsumer()) c->harvesterFailedToRefreshPlaylist(*self, playlistId, e);
        });
}

}  // namespace

void MediaHarvesterSubsonic::impl_browsePlaylist(const EntityPtr& playlist) {
    enqueue(refreshPlaylistOperation(*this, playlist->providerIdValue(), QualityOfService::UserInitiated));
}

// Same request as a browse but at background priority. The operation is returned so that the
// caller can wait for it or cancel it.
MediaHarvesterBase::OperationPtr MediaHarvesterSubsonic::impl_loadPlaylist(const EntityPtr& playlist) {
    auto op = refreshPlaylistOperation(*this, playlist->providerIdValue(), QualityOfService::Background);
    enqueue(op);
    return op;
}

// No failure callback is set: if the list cannot be read, the consumer is not told and the
// temporary playlists stay as they are.
void MediaHarvesterSubsonic::impl_refreshPlaylists() {
    TONARIC_WEAK_SELF;
    enqueue(opq_createSubsonicViewOperation(
        "getPlaylists", activeServerAddress(), Value(), QualityOfService::UserInitiated,
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            platform::Array playlists = arrayFromKeyPath("subsonic-response.playlists.playlist", reply);
            if (auto c = self->browseMediaConsumer()) c->harvesterRefreshPlaylists(*self, playlists);
            // This comes after the consumer has taken the new list, and it runs even when there is
            // no consumer. It needs the same server list, which is why that is kept in a local.
            self->deleteTemporaryPlaylists(playlists);
        },
        nullptr));
}

#undef TONARIC_BROWSE_FAILURE
#undef TONARIC_WEAK_SELF

}  // namespace tonaric
