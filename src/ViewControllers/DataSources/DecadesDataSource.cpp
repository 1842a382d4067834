/*
 * Turns the repository's album counts per year into decade rows and prepares the filter with which
 * a row opens. The rows live in a CollectionCalendarStats object, and performFetch either shows
 * the decades it already has or asks the repository to count and fills it from the callback. The
 * row queries only read that object, so they answer with nothing until a fetch, or a call of
 * collectionStats(), has made it.
 */
#include "ViewControllers/DataSources/DecadeLists.h"

#include "ViewControllers/DataSources/DataSourceEnvironment.h"

namespace tonaric {

std::shared_ptr<DecadesDataSource> DecadesDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                 const MediaFilterState& filter) {
    return create<DecadesDataSource>(std::move(tableView), std::move(delegate), filter.copy());
}

// Prefers the counts of the current music folder and takes those of the whole library when there
// are none. With neither, the new object has no decades, which is what makes performFetch start a
// count.
const std::shared_ptr<CollectionCalendarStats>& DecadesDataSource::collectionStats() {
    if (!collectionStats_) {
        auto repository = DataSourceEnvironment::audioEntityRepository();
        AudioEntityRepository::YearCountsPtr counts;
        if (repository) {
            counts = repository->albumCountsPerYearForCurrentMusicFolder();
            if (!counts) counts = repository->albumCountsPerYear();
        }
        collectionStats_ = CollectionCalendarStats::newWithAlbumCounts(counts);
    }
    return collectionStats_;
}

int DecadesDataSource::numberOfRowsInSection(int section) const {
    if (section != 0 || !collectionStats_ || !collectionStats_->decadesAvailable()) return 0;
    return static_cast<int>(collectionStats_->decadesAvailable()->size());
}

std::vector<BrowseObject> DecadesDataSource::allItemsInSection(int section) const {
    if (section != 0 || !collectionStats_ || !collectionStats_->decadesAvailable()) return {};
    const auto& decades = *collectionStats_->decadesAvailable();
    return {decades.begin(), decades.end()};
}

// Gives null for another section, a row outside the list, or decades not yet there; the callers
// pass that on as an empty object or no filter.
std::shared_ptr<DecadeModel> DecadesDataSource::decadeAt(const IndexPath& indexPath) const {
    if (indexPath.section != 0 || indexPath.row < 0 || !collectionStats_ || !collectionStats_->decadesAvailable())
        return nullptr;
    const auto& decades = *collectionStats_->decadesAvailable();
    const auto row = static_cast<std::size_t>(indexPath.row);
    return row < decades.size() ? decades[row] : nullptr;
}

BrowseObject DecadesDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    if (auto decade = decadeAt(indexPath)) return decade;
    return {};
}

std::optional<std::string> DecadesDataSource::dataSourceClassForBrowsingItemAtIndexPath(const IndexPath&) const {
    return std::string(DecadeDataSource::kClassName);
}

std::optional<MediaFilterState> DecadesDataSource::mediaFilterForBrowsingItemAtIndexPath(const IndexPath& indexPath) const {
    auto decade = decadeAt(indexPath);
    if (!decade) return std::nullopt;
    auto filter = mediaFilterState().copy();
    filter.setFromYear(decade->fromYear());
    // The end is the first year after the decade: a row for 1990 gives 1990 and 2000.
    filter.setToYear(decade->fromYear() + 10);
    // Stored as std::shared_ptr<DecadeModel>, the exact type DecadeDataSource's constructor looks
    // for; another type would leave its titles without the decade.
    filter.setExtraInfo(decade);
    return filter;
}

bool DecadesDataSource::performFetch(platform::Error*) {
    // An empty list of decades also counts as available, so a library without dated albums is not
    // counted again on each fetch.
    if (collectionStats()->decadesAvailable()) {
        reloadTableViewData();
        return true;
    }
    if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
    auto repository = DataSourceEnvironment::audioEntityRepository();
    if (!repository) {
        // No library to count: an empty list, and the search is over.
        collectionStats_->setAlbumCountPerYear({});
        reloadTableViewData();
        if (auto d = delegate()) d->dataSourceDidFinishSearch(*this);
        return false;
    }
    std::weak_ptr<BrowseViewControllerDataSource> weakSelf = weakDataSource();
    repository->loadAlbumCountsPerYearWithCompletion(
        [weakSelf](AudioEntityRepository::YearCountsPtr all, AudioEntityRepository::YearCountsPtr current) {
            auto self = std::static_pointer_cast<DecadesDataSource>(weakSelf.lock());
            if (!self) return;
            const auto& counts = current ? current : all;
            // Missing counts are stored as empty ones. That still sets the decades, to an empty
            // list, and so ends the waiting state.
            self->collectionStats()->setAlbumCountPerYear(counts ? *counts : CollectionCalendarStats::YearCounts{});
            // Lists without a table (the car's) learn of the decades this way.
            self->incrementContentGeneration();
            self->reloadTableViewData();
            if (auto d = self->delegate()) d->dataSourceDidFinishSearch(*self);
        });
    return false;
}

// A fresh object is used because a null one would let collectionStats() fill itself from counts
// the repository already holds, and performFetch could then show those instead of loading.
void DecadesDataSource::updateMediaFilter(const MediaFilterState& filter) {
    // Counts without decades: the next fetch counts again, for the new folder.
    collectionStats_ = std::make_shared<CollectionCalendarStats>();
    BrowseViewControllerDataSource::updateMediaFilter(filter);
}

}  // namespace tonaric
