/*
 * Turns the container and the active filters into one store query, and answers rows, item lists
 * and playlists from its result. The controller is built on first use and keeps the request it was
 * built with, so a changed filter takes effect after reinitFetch has dropped it and performFetch
 * has run again. Building it dereferences the presented entity, which is why the methods here that
 * read from it check for an entity first. Row lookups pass through fetchedIndexPathForRow, so
 * shown and fetched positions may differ.
 */
#include "ViewControllers/DataSources/ContainerFetchDataSource.h"

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Logging/Log.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/foundation/Text.h"

namespace tonaric {

namespace {
constexpr std::size_t kFetchBatchSize = 20;

// These are the sub types that add a predicate in makeFetchRequest. The two must agree: a sub type
// that gains a predicate there but is not listed here would be switched to without a new fetch.
bool changesTheFetch(std::uint64_t subType) {
    return subType == DataSourceSubTypeStarred || subType == DataSourceSubTypeCached;
}
}  // namespace

ContainerFetchDataSource::ContainerFetchDataSource(const AudioEntity::Ptr& container, TableViewRef tableView,
                                                   DelegateRef delegate, const MediaFilterState& filter)
    : BrowseViewControllerDataSource(container, std::move(tableView), std::move(delegate), filter) {
    setPresentedEntity(container);
    setSupportsSearch(true);
    setInitialDataSourceSubType(DataSourceSubTypeAll);
}

ContainerFetchDataSource::~ContainerFetchDataSource() {
    // The controller was given a delegate pointer to this object, so it is detached before the
    // object goes away.
    if (frc_) frc_->setDelegate({});
}

bool ContainerFetchDataSource::enhancedStarring() {
    auto state = DataSourceEnvironment::application();
    auto tweaks = state ? state->tweaks() : nullptr;
    // Answers false when the application state or its tweaks are not available.
    return tweaks && tweaks->starringMode() != 0;
}

std::int32_t ContainerFetchDataSource::presentedEntityType() const {
    auto container = presentedEntity();
    return container ? container->entityTypeValue() : 0;
}

// ---- the controller

platform::FetchRequest ContainerFetchDataSource::makeFetchRequest() const {
    // Needs a presented entity; it is not checked here.
    platform::FetchRequest request = presentedEntity()->fetchRequestForChildrenDefaultSorting();
    request.fetchBatchSize = kFetchBatchSize;
    std::vector<platform::Predicate> extra;
    if (offlineMode() || activeSubType() == DataSourceSubTypeCached)
        extra.push_back(platform::key("offlineAvailabilityCount") != 0);
    if (activeSubType() == DataSourceSubTypeStarred) extra.push_back(platform::key("starredDate") != nullptr);
    if (searchString() && !searchString()->empty())
        extra.push_back(platform::key("nameForSorting").contains(platform::text::lowercased(*searchString())));
    // The extra conditions are joined with AND to the container's own predicate, or to a true
    // predicate when it has none. Searching "Ab" in the Starred sub type while offline gives: own
    // predicate, offlineAvailabilityCount not 0, starredDate set, and nameForSorting containing
    // "ab". With no extras the request keeps its predicate untouched.
    if (!extra.empty()) {
        std::vector<platform::Predicate> all;
        all.push_back(request.predicate.value_or(platform::Predicate::truePredicate()));
        all.insert(all.end(), extra.begin(), extra.end());
        request.predicate = platform::Predicate::andPredicate(std::move(all));
    }
    return request;
}

ContainerFetchDataSource::FRC& ContainerFetchDataSource::fetchedResultsController() const {
    if (!frc_) {
        frc_ = std::make_unique<FRC>(makeFetchRequest(), presentedEntity()->context(), std::string());
        auto self = const_cast<ContainerFetchDataSource*>(this)->sharedDataSource();
        // The aliasing constructor makes a pointer to the Delegate base that shares ownership with
        // the data source, so no second owner count is created for the same object.
        frc_->setDelegate(std::shared_ptr<FRC::Delegate>(self, const_cast<ContainerFetchDataSource*>(this)));
    }
    return *frc_;
}

void ContainerFetchDataSource::reinitFetch() {
    BrowseViewControllerDataSource::reinitFetch();
    // Detached before release, as in the destructor. The next call of fetchedResultsController()
    // builds a new one from the filters in force then.
    if (frc_) frc_->setDelegate({});
    frc_.reset();
}

bool ContainerFetchDataSource::performFetch(platform::Error* error) {
    if (auto d = delegate()) d->dataSourceWillBeginSearch(*this);
    platform::Error e;
    // Without an entity the controller is not touched and the fetch counts as failed, with the
    // error left at its default. The local error lets a failure be logged even when the caller
    // passed null.
    const bool ok = presentedEntity() && fetchedResultsController().performFetch(&e);
    ++fetchCount_;
    if (ok) {
        fetchedObjectsChanged();
    } else {
        TN_LOG("browse", kLogError, "[E] Error fetching browse items%s, %s", e.description().c_str(),
               e.userInfo ? e.userInfo->description().c_str() : "");
        if (error) *error = e;
    }
    // Set after a failure too, and the delegate's begin and finish calls stay paired either way.
    // fetchCount_ likewise counts attempts, not successes.
    setDidPerformFetch(true);
    if (auto d = delegate()) d->dataSourceDidFinishSearch(*this);
    configureFooterMessage();
    return ok;
}

// ---- rows

BrowseObject ContainerFetchDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    if (!presentedEntity()) return {};
    auto fetched = fetchedIndexPathForRow(indexPath);
    // An unmapped, negative or out-of-range path gives an empty object. In a section of 3 objects,
    // rows 0 to 2 are valid and row 3 is refused.
    if (!fetched || fetched->section < 0 || fetched->row < 0) return {};
    const auto& sections = fetchedResultsController().sections();
    const auto section = static_cast<std::size_t>(fetched->section), row = static_cast<std::size_t>(fetched->row);
    if (section >= sections.size() || row >= sections[section].numberOfObjects()) return {};
    return std::static_pointer_cast<AudioEntity>(sections[section].objects[row]);
}

std::vector<BrowseObject> ContainerFetchDataSource::allItems() const {
    std::vector<BrowseObject> out;
    if (!presentedEntity()) return out;
    for (const auto& o : fetchedResultsController().fetchedObjects()) out.emplace_back(std::static_pointer_cast<AudioEntity>(o));
    return out;
}

// The window starts at the row's place among all fetched objects, also those a sub type hides.
BasePlaylist::Ptr ContainerFetchDataSource::playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t count) {
    if (!presentedEntity()) return nullptr;
    auto fetched = fetchedIndexPathForRow(indexPath);
    if (!fetched) return nullptr;
    const auto& frc = fetchedResultsController();
    // Adds the sizes of the earlier sections to the row, giving an index into the flat fetched
    // list. With sections of 4 and 3 objects, the fetched path {1, 2} becomes 4 + 2 = 6.
    std::int64_t position = fetched->row;
    for (int s = 0; s < fetched->section && static_cast<std::size_t>(s) < frc.sections().size(); ++s)
        position += static_cast<std::int64_t>(frc.sections()[static_cast<std::size_t>(s)].numberOfObjects());
    return PlaylistFactory::playlistForAudioEntity(presentedEntity(), AudioEntity::listFromObjects(frc.fetchedObjects()),
                                                   position, count);
}

void ContainerFetchDataSource::didChangeObject(FRC&, const std::shared_ptr<platform::ManagedObject>&,
                                               std::optional<platform::IndexPath>, FRC::ChangeType,
                                               std::optional<platform::IndexPath>) {
    // The hook runs before the reload so that a subclass can renew its row mapping before the
    // table asks for rows again.
    fetchedObjectsChanged();
    reloadTableViewData();
}

void ContainerFetchDataSource::switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) {
    // The old sub type counts too: going from Starred to All has to remove the starred predicate.
    if (changesTheFetch(newSubType) || changesTheFetch(oldSubType)) {
        reinitFetch();
        performFetch();
    }
    // After a successful refetch this is a second call, as performFetch has already made one. It
    // is needed for switches that only re-filter.
    fetchedObjectsChanged();
    reloadTableViewData();
}

}  // namespace tonaric
