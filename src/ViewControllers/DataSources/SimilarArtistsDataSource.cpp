/*
 * Fills the rows with the library artists that resemble one artist, in two steps through the
 * information controller: first the artist's information record, then the artists found from it.
 * Each path ends in the same finish step, which replaces similarArtists_, marks the fetch as done
 * and informs the delegate and the table. The artist and the controller are held weakly, so either
 * may disappear before or during a fetch.
 */
#include "ViewControllers/DataSources/SimilarArtistsDataSource.h"

#include "Model/objects/ArtistInfo.h"
#include "Model/server/ArtistInfoController.h"

namespace tonaric {

std::shared_ptr<SimilarArtistsDataSource> SimilarArtistsDataSource::similarArtistsDataSource(
    const AudioEntity::Ptr& artist, const std::shared_ptr<ArtistInfoController>& artistInfoController,
    TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    return create<SimilarArtistsDataSource>(artist, artistInfoController, std::move(tableView), std::move(delegate),
                                            filter);
}

SimilarArtistsDataSource::SimilarArtistsDataSource(const AudioEntity::Ptr& artist,
                                                   const std::shared_ptr<ArtistInfoController>& controller,
                                                   TableViewRef tableView, DelegateRef delegate,
                                                   const MediaFilterState& filter)
    : BrowseViewControllerDataSource(std::move(tableView), std::move(delegate), filter),
      artist_(artist),
      controller_(controller) {
    setSupportsSearch(false);
    setNoDataTableFooterMessage(std::string(kNoSimilarArtists));
}

// Needs an object owned by a shared_ptr, as shared_from_this is used; the factory function
// provides that.
bool SimilarArtistsDataSource::performFetch(platform::Error*) {
    auto artist = artist_.lock();
    // Read before the fetch starts, because the fetch itself may store a record and change the
    // result.
    const bool stored = artist && artist->object("artistInfo") != nullptr;
    // Comes before any call of finish, which can run within this method, so the delegate hears the
    // beginning before the end.
    if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
    auto controller = controller_.lock();
    std::weak_ptr<SimilarArtistsDataSource> weakSelf =
        std::static_pointer_cast<SimilarArtistsDataSource>(shared_from_this());
    // Every answer ends the wait, also the one that finds nothing.
    auto finish = [weakSelf](const std::vector<AudioEntity::Ptr>& artists) {
        auto self = weakSelf.lock();
        if (!self) return;
        // Replaces the rows instead of adding to them, so a second answer leaves no duplicates.
        // Rows and fetch state are set before the footer, the delegate and the table are updated
        // from them.
        self->similarArtists_ = artists;
        self->setDidPerformFetch(true);
        self->configureFooterMessage();
        if (auto d = self->delegate()) d->dataSourceDidFinishSearch(*self);
        self->reloadTableViewData();
    };
    if (!controller || !artist) {
        finish({});
        return stored;
    }
    // Weak, so that a callback kept by the controller does not keep the controller itself alive.
    std::weak_ptr<ArtistInfoController> weakController = controller;
    controller->fetchInfoForArtist(artist, [weakController, finish](const AudioEntity::Ptr&,
                                                                    const std::shared_ptr<ArtistInfo>& info,
                                                                    const OptionalError&) {
        auto controller = weakController.lock();
        if (!controller) return finish({});
        // The error of the first step is not looked at; the record is passed on as it came, and
        // this second step decides the rows.
        controller->fetchSimilarArtistsUsingArtistInfo(
            info, [finish](const std::shared_ptr<ArtistInfo>&, const std::vector<AudioEntity::Ptr>& artists,
                           const OptionalError&) { finish(artists); });
    });
    return stored;
}

BrowseObject SimilarArtistsDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    // The section is ignored, as there is only one. A row outside the list gives an empty object.
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= similarArtists_.size()) return {};
    return similarArtists_[static_cast<std::size_t>(indexPath.row)];
}

std::vector<BrowseObject> SimilarArtistsDataSource::allItemsInSection(int) const {
    return {similarArtists_.begin(), similarArtists_.end()};
}

}  // namespace tonaric
