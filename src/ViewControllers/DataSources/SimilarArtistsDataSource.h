#pragma once
// The artists of the library the server names as similar to one artist: the artist's stored
// information record at once, then again after the server refreshed it; each answer becomes
// the rows (ordinary artist rows, which open like any artist).
//
// Threads: main thread only; the information controller answers on the main thread.

#include <memory>
#include <vector>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"

namespace tonaric {

class ArtistInfoController;

class SimilarArtistsDataSource final : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "SimilarArtistsDataSource";
    static constexpr const char* kNoSimilarArtists = "No similar artists found";
    static std::shared_ptr<SimilarArtistsDataSource> similarArtistsDataSource(
        const AudioEntity::Ptr& artist, const std::shared_ptr<ArtistInfoController>& artistInfoController,
        TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    SimilarArtistsDataSource(const AudioEntity::Ptr& artist, const std::shared_ptr<ArtistInfoController>& controller,
                             TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    AudioEntity::Ptr artist() const { return artist_.lock(); }
    std::shared_ptr<ArtistInfoController> artistInfoController() const { return controller_.lock(); }
    const std::vector<AudioEntity::Ptr>& similarArtists() const { return similarArtists_; }

    // True when the artist had a stored record as the fetch began (its rows follow at once).
    bool performFetch(platform::Error* error = nullptr) override;
    int numberOfSections() const override { return 1; }
    int numberOfRowsInSection(int) const override { return static_cast<int>(similarArtists_.size()); }
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::vector<BrowseObject> allItemsInSection(int section) const override;
    std::int32_t presentedEntityType() const override { return AudioEntityTypeArtist; }

private:
    std::weak_ptr<AudioEntity> artist_;
    std::weak_ptr<ArtistInfoController> controller_;
    std::vector<AudioEntity::Ptr> similarArtists_;
};

}  // namespace tonaric
