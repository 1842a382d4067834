#pragma once
// PlaylistDataSource: one playlist's tracks in playlist order. The tracks come from the
// play-list factory (which resolves the playlist's ordered track identifiers) and are held in
// memory, not behind a fetched-results controller. Offline, only the tracks with something
// cached are shown, and moves are refused then (the list may show only part of the playlist).
// A move is written into the database at once (the identifiers, the sync flag, a save); the
// upload to the server comes with the next synchronisation of modified playlists.
//
// The list follows the playlist's `fullyLoaded`, `duration` and `childIdsCSV`: any change
// fetches again and tells the screen the playlist changed (its header). Until the playlist is
// fully loaded the list is empty and a fetch answers false.
//
// A playlist the server gives no picture of its own wears a collage of its tracks' covers as
// its header, unless collage headers are turned off.
//
// Shuffled order: with `shuffle` the rows follow a random sequence; the rows taken by
// `indexPathsOfObjectsReferencingAudioEntity` and `moveRowAtIndexPath` stay positions in the
// playlist order (nothing turns shuffle on for a playlist today).
//
// Threads: main thread only; the entity's observers are called on the main context's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class PlaylistDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "PlaylistDataSource";

    static std::shared_ptr<PlaylistDataSource> dataSourceForAudioEntity(const AudioEntity::Ptr& playlist,
                                                                        TableViewRef tableView, DelegateRef delegate,
                                                                        const MediaFilterState& filter);
    PlaylistDataSource(const AudioEntity::Ptr& playlist, TableViewRef tableView, DelegateRef delegate,
                       const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    const AudioEntity::List& allPlaylistItems() const { return allItems_; }
    const AudioEntity::List& presentedItems() const { return presentedItems_; }
    const std::optional<std::vector<std::uint32_t>>& randomSeq() const { return randomSeq_; }
    bool shuffle() const { return shuffle_; }
    void setShuffle(bool v) { shuffle_ = v; }
    // Kept for the container lists' interface; a playlist applies none of them.
    bool starredItemsOnly() const { return starredItemsOnly_; }
    void setStarredItemsOnly(bool v) { starredItemsOnly_ = v; }

    void onPlaylistUpdated();
    void initIterationSequence();

    // ---- the base's questions
    std::int32_t presentedEntityType() const override;
    std::optional<std::string> title() const override;
    std::uint64_t duration() const override;
    std::size_t childCount() const override;
    bool performFetch(platform::Error* error = nullptr) override;
    bool shouldDisplaySections() const override { return false; }
    int numberOfSections() const override { return 1; }
    int numberOfRowsInSection(int section) const override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::vector<BrowseObject> allItemsInSection(int section) const override;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t count) override;
    bool moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) override;
    std::vector<IndexPath> indexPathsOfObjectsReferencingAudioEntity(const AudioEntity::Ptr& entity) const override;

protected:
    void didConstruct() override;
    // A playlist without a picture of its own shows a collage of its tracks' covers, one
    // tile per cover (the tracks of one album would fill every tile with the same picture).
    std::vector<AudioEntity::Ptr> collageCandidates() const override;
    std::size_t collageImageCount() const override;

private:
    // Rows only: an empty playlist shows nothing, online or offline.
    void configurePlaylistFooterMessage();

    AudioEntity::List allItems_, presentedItems_;
    std::optional<std::vector<std::uint32_t>> randomSeq_;
    bool shuffle_ = false, starredItemsOnly_ = false;
    platform::ObserverTokenBag observations_;
};

}  // namespace tonaric
