#pragma once
// OfflinePlaylistAdapter: the offline view of a play list. It holds only the tracks of the
// underlying list that are in the audio cache, in the underlying list's playback order, and
// passes every step and edit on to the underlying list, so that the full list follows the
// position and can be handed back when the app is online again.
//
// `indexMapping` holds, per adapter item, its position in the underlying list's playback
// order at the last rebuild. Edits reach the underlying list by item: a position is used
// as it stands when the underlying list holds exactly that item there, else the item's first
// occurrence in list order, so a shuffled underlying list loses or gains exactly the track
// meant.
//
// The item that plays when the adapter is made may be kept although it is not cached: its
// sound is already coming, and the list must go on naming it while it plays.
//
// Threads: main thread only.

#include "AudioPlayback/Playlists/MusicPlaylist.h"

namespace tonaric {

class OfflinePlaylistAdapter : public MusicPlaylist {
public:
    using AdapterPtr = std::shared_ptr<OfflinePlaylistAdapter>;

    // `playing`: the underlying list's item that plays now, kept in the adapter when it is
    // not cached (none: only cached items).
    static AdapterPtr offlinePlaylistForPlaylist(const Ptr& underlying, const Item& playing = nullptr);
    ~OfflinePlaylistAdapter() override;

    const char* className() const override { return "OfflinePlaylistAdapter"; }

    const Ptr& underlyingPlaylist() const { return underlying_; }
    const IndexSequence& indexMapping() const { return indexMapping_; }

    // Recomputes the items and the mapping from the underlying list (no counter changes).
    void rebuildOfflineOnlineMapping();

    std::optional<std::string> name() const override { return underlying_->name(); }
    std::string debugDescription() const override;

    bool moveNext() override;
    bool movePrev() override;
    void selectRandomStartTrack() override;
    void append(const Items& items) override;
    void removeItemAtIndex(std::uint64_t index) override;
    void moveItemAtIndex(std::uint64_t from, std::uint64_t to) override;
    Ptr playlistByFilteringPlaylist(const ItemFilter& filter) override;
    void prepareForSave() override;
    Ptr playlistForSavingPlayQueue() override { return underlying_; }

    // Called after every edit; a place to put consistency checks while debugging.
    virtual void sanityCheck() {}

private:
    explicit OfflinePlaylistAdapter(const Ptr& underlying);
    // The underlying list's list index of the adapter's item at mapping position `position`.
    std::uint64_t underlyingListIndex(std::uint64_t position, const Item& item) const;

    bool playsOffline(const Item& item) const { return item && (item->isCached() || item == playing_); }

    Ptr underlying_;
    Item playing_;
    IndexSequence indexMapping_;
};

}  // namespace tonaric
