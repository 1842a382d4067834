#pragma once
// PlaylistFactory: turns library items into play lists, derives filtered lists and converts
// a list between its online form and its offline form (the offline view of its cached tracks).
//
// Lists of track containers are looked up among the children of the selected server's tracks
// root, which the application state supplies through setTracksRootProvider.
//
// Threads: main thread, with items of the main-thread database context; the database fetches
// run synchronously on the calling thread.

#include <functional>

#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "AudioPlayback/Playlists/OfflinePlaylistAdapter.h"

namespace tonaric {

class PlaylistFactory {
public:
    using Item = BasePlaylist::Item;
    using Items = BasePlaylist::Items;
    using Ptr = BasePlaylist::Ptr;

    // The selected server's tracks root, or nothing without a selected server.
    static void setTracksRootProvider(std::function<Item()> provider);

    // The list of an entity's tracks with index 0; nothing for entities without tracks.
    static Ptr playlistForAudioEntity(const Item& entity);
    static Ptr playlistForItems(const Items& items);
    // Never nothing; a limit above 0 cuts a window of that many items around `index`.
    static Ptr playlistForAudioEntity(const Item& entity, const Items& items, std::int64_t index, std::int64_t limit);
    // The first of a playlist's first `lookAhead` tracks that has a cover: the picture of a
    // playlist the server gives none. Nothing when none of them has one (or they are not
    // in the library yet).
    static Item firstTrackWithCoverArt(const Item& playlist, std::size_t lookAhead = 20);

    static Ptr playlistForCachingPlaylist(const Ptr& playlist);
    static Ptr playlistForUncachingPlaylist(const Ptr& playlist);
    static Ptr playlistForCachingAudioEntity(const Item& entity);
    static Ptr playlistForUncachingAudioEntity(const Item& entity);

    // The offline view when some track of the list is not cached, else the list itself.
    // `playing`: the list's item that plays now, which the view keeps though not cached.
    static Ptr offlinePlaylistForPlaylist(const Ptr& playlist, const Item& playing = nullptr);
    static Ptr onlinePlaylistForPlaylist(const Ptr& playlist);
    static Ptr adaptPlaylist(const Ptr& playlist, bool offlineMode);
    static Ptr unplayedPlaylistForPlaylist(const Ptr& playlist);
};

}  // namespace tonaric
