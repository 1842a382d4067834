/*
 * Forwards a list's content questions to a single child list and answers with empty values while
 * there is none. Setup copies the application's offline flag, asks the matching factory for a
 * child and hands it to the switch, which retires the old child and prepares and activates the new
 * one. A reset drops the child, so the next fetch has to choose one again before it can pass on
 * the search text and genre. Activation and deactivation reach the base first and then the child.
 */
#include "ViewControllers/DataSources/ConnectivityAdaptingDataSource.h"

#include "Logging/Log.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"

namespace tonaric {

namespace {
// Needed because the footer message is returned by reference: the empty fallback must outlive the
// call, which a temporary would not.
const std::optional<std::string> kNoText;
}  // namespace

std::shared_ptr<ConnectivityAdaptingDataSource> ConnectivityAdaptingDataSource::connectivityAdaptingDataSource(
    TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    return create<ConnectivityAdaptingDataSource>(std::move(tableView), std::move(delegate), filter);
}

ConnectivityAdaptingDataSource::ConnectivityAdaptingDataSource(TableViewRef tableView, DelegateRef delegate,
                                                               const MediaFilterState& filter)
    : BrowseViewControllerDataSource(std::move(tableView), std::move(delegate), filter) {}

// The choice of child waits for this step because it calls virtual factories, and a call from the
// constructor would not reach a subclass's overrides.
void ConnectivityAdaptingDataSource::didConstruct() {
    BrowseViewControllerDataSource::didConstruct();
    if (!bare_) setupDataSourceForCurrentConnectivity();
}

void ConnectivityAdaptingDataSource::setupDataSourceForCurrentConnectivity() {
    // The flag must be copied before the next line, which reads it back to pick the factory. Only
    // the chosen factory is called.
    setOfflineMode(DataSourceEnvironment::applicationOfflineMode());
    switchToDataSource(offlineMode() ? offlineDataSource() : onlineDataSource());
}

// Computes the flag for the child without changing this list's own. With the application online
// and a cached sub type, this answers true while offlineMode() stays false.
bool ConnectivityAdaptingDataSource::offlineModeForCurrentDataSource() const {
    const auto subType = activeSubType();
    if (subType == DataSourceSubTypeCached || subType == DataSourceSubTypeCachedSecondary) return true;
    return offlineMode();
}

// Returns true also when an existing child is replaced by null, since the content changed then
// too. Null over null returns false and leaves the table alone.
bool ConnectivityAdaptingDataSource::switchToDataSource(const BrowseViewControllerDataSource::Ptr& child) {
    // The same child may still need a new offline flag, for example after the sub type changed,
    // but it is neither deactivated nor given the filter again.
    if (child && child == activeDataSource_) {
        child->setOfflineMode(offlineModeForCurrentDataSource());
        return false;
    }
    if (!child && !activeDataSource_) return false;
    TN_LOG("dbg", kLogInfo, "switchToDataSource: %s", child ? child->debugDescription().c_str() : "(null)");
    if (activeDataSource_) activeDataSource_->deactivate();
    // The table shows no rows while the children change places.
    activeDataSource_.reset();
    reloadTableViewData();
    // Set before the filter hook below runs, so an override that asks for activeDataSource() sees
    // the new child and not null.
    activeDataSource_ = child;
    if (!child) return true;
    child->setOfflineMode(offlineModeForCurrentDataSource());
    // A child that comes back with the filter it has keeps its rows: no fetch again.
    const auto filter = adaptMediaFilterForCurrentDataSource(mediaFilterState());
    if (!(filter == child->mediaFilterState())) child->updateMediaFilter(filter);
    // Activation comes last, when the child already has its offline flag and filter.
    child->activateWithTableView(tableView());
    return true;
}

// ---- forwarding

int ConnectivityAdaptingDataSource::numberOfSections() const {
    return activeDataSource_ ? activeDataSource_->numberOfSections() : 0;
}
int ConnectivityAdaptingDataSource::numberOfRowsInSection(int section) const {
    return activeDataSource_ ? activeDataSource_->numberOfRowsInSection(section) : 0;
}
std::size_t ConnectivityAdaptingDataSource::numberOfItems() const {
    return activeDataSource_ ? activeDataSource_->numberOfItems() : 0;
}
// Index paths pass through unchanged because this list adds no rows or sections: section 1, row 4
// here is section 1, row 4 in the child.
BrowseObject ConnectivityAdaptingDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    return activeDataSource_ ? activeDataSource_->objectAtIndexPath(indexPath) : BrowseObject{};
}
// Without it a table sized every row of the library's albums or artists by loading the row.
std::optional<std::int32_t> ConnectivityAdaptingDataSource::entityTypeAtIndexPath(const IndexPath& indexPath) const {
    return activeDataSource_ ? activeDataSource_->entityTypeAtIndexPath(indexPath) : std::nullopt;
}
std::shared_ptr<platform::ui::View> ConnectivityAdaptingDataSource::viewForHeaderInSection(int section) {
    return activeDataSource_ ? activeDataSource_->viewForHeaderInSection(section) : nullptr;
}
double ConnectivityAdaptingDataSource::heightForHeaderInSection(int section) const {
    return activeDataSource_ ? activeDataSource_->heightForHeaderInSection(section) : 0;
}
std::optional<std::string> ConnectivityAdaptingDataSource::titleForHeaderInSection(int section) const {
    return activeDataSource_ ? activeDataSource_->titleForHeaderInSection(section) : std::nullopt;
}
std::vector<std::string> ConnectivityAdaptingDataSource::sectionIndexTitles() const {
    return activeDataSource_ ? activeDataSource_->sectionIndexTitles() : std::vector<std::string>{};
}
// Without a child the title's own position is the answer, so index 3 gives section 3.
int ConnectivityAdaptingDataSource::sectionForSectionIndexTitle(const std::string& title, int index) const {
    return activeDataSource_ ? activeDataSource_->sectionForSectionIndexTitle(title, index) : index;
}
bool ConnectivityAdaptingDataSource::shouldDisplaySectionIndex() const {
    return activeDataSource_ && activeDataSource_->shouldDisplaySectionIndex();
}
bool ConnectivityAdaptingDataSource::shouldDisplaySections() const {
    return activeDataSource_ && activeDataSource_->shouldDisplaySections();
}
std::vector<BrowseObject> ConnectivityAdaptingDataSource::allItems() const {
    return activeDataSource_ ? activeDataSource_->allItems() : std::vector<BrowseObject>{};
}
std::vector<BrowseObject> ConnectivityAdaptingDataSource::allItemsInSection(int section) const {
    return activeDataSource_ ? activeDataSource_->allItemsInSection(section) : std::vector<BrowseObject>{};
}
BasePlaylist::Ptr ConnectivityAdaptingDataSource::playlistForItemsAtIndexPath(const IndexPath& indexPath,
                                                                              std::int64_t count) {
    return activeDataSource_ ? activeDataSource_->playlistForItemsAtIndexPath(indexPath, count) : nullptr;
}
bool ConnectivityAdaptingDataSource::moveRowAtIndexPath(const IndexPath& from, const IndexPath& to) {
    return activeDataSource_ && activeDataSource_->moveRowAtIndexPath(from, to);
}
std::vector<IndexPath> ConnectivityAdaptingDataSource::indexPathsOfObjectsReferencingAudioEntity(
    const AudioEntity::Ptr& entity) const {
    return activeDataSource_ ? activeDataSource_->indexPathsOfObjectsReferencingAudioEntity(entity)
                             : std::vector<IndexPath>{};
}
bool ConnectivityAdaptingDataSource::supportsSearch() const {
    return activeDataSource_ && activeDataSource_->supportsSearch();
}
std::optional<std::string> ConnectivityAdaptingDataSource::title() const {
    return activeDataSource_ ? activeDataSource_->title() : std::nullopt;
}
std::uint64_t ConnectivityAdaptingDataSource::duration() const {
    return activeDataSource_ ? activeDataSource_->duration() : 0;
}
void ConnectivityAdaptingDataSource::scrollViewDidScroll(platform::ui::ScrollView& scrollView) {
    if (activeDataSource_) activeDataSource_->scrollViewDidScroll(scrollView);
}
std::shared_ptr<platform::ui::View> ConnectivityAdaptingDataSource::tableFooterView() const {
    return activeDataSource_ ? activeDataSource_->tableFooterView() : nullptr;
}
// The reference comes from the child, so don't hold it across a switch or reset, which may release
// that child.
const std::optional<std::string>& ConnectivityAdaptingDataSource::tableFooterMessage() const {
    return activeDataSource_ ? activeDataSource_->tableFooterMessage() : kNoText;
}
std::uint64_t ConnectivityAdaptingDataSource::refreshHint() const {
    return activeDataSource_ ? activeDataSource_->refreshHint() : 0;
}
bool ConnectivityAdaptingDataSource::didPerformFetch() const {
    return activeDataSource_ && activeDataSource_->didPerformFetch();
}

// ---- fetching and activation

void ConnectivityAdaptingDataSource::reinitFetch() {
    // The child is reset before the pointer is dropped, which matters when a subclass keeps its
    // children and hands the same one out again. Until the next setup, content questions get the
    // empty answers.
    BrowseViewControllerDataSource::reinitFetch();
    if (activeDataSource_) activeDataSource_->reinitFetch();
    activeDataSource_.reset();
}

// Works after a reset too, by choosing a child on demand. With no child to be had it returns false
// and leaves `error` untouched.
bool ConnectivityAdaptingDataSource::performFetch(platform::Error* error) {
    if (!activeDataSource_) {
        setupDataSourceForCurrentConnectivity();
        // The factory may return a child that was used before, so its fetch state is reset as
        // well.
        if (activeDataSource_) activeDataSource_->reinitFetch();
    }
    // This copy keeps the child alive until the fetch returns, even if a callback replaces the
    // active one meanwhile.
    auto child = activeDataSource_;
    if (!child) return false;
    const auto& text = searchString();
    // The text goes only to a child that can search and holds a different one: if both have "abc",
    // the setter is not called. Text and genre must arrive before the fetch that uses them.
    if (child->supportsSearch() && child->searchString() != text) child->setSearchString(text);
    child->setGenre(genre());
    return child->performFetch(error);
}

void ConnectivityAdaptingDataSource::reinitForCurrentConnectivity() {
    // Holding the old child also keeps its address from being reused, so the comparison below
    // can't mistake a new child for it.
    const auto previous = activeDataSource_;
    setupDataSourceForCurrentConnectivity();
    // An unchanged child would otherwise keep its earlier fetch state. A child that was just
    // switched in is not reset here.
    if (activeDataSource_ && activeDataSource_ == previous) activeDataSource_->reinitFetch();
    if (performFetchIfNeeded(nullptr)) reloadTableViewData();
}

void ConnectivityAdaptingDataSource::activateWithTableView(TableViewRef tableView) {
    // The base gets a copy first; the handle is moved only at its last use, or the base could
    // receive an emptied one.
    BrowseViewControllerDataSource::activateWithTableView(tableView);
    if (activeDataSource_) activeDataSource_->activateWithTableView(std::move(tableView));
}

// The child is kept, so a later activation reaches the same one.
void ConnectivityAdaptingDataSource::deactivate() {
    BrowseViewControllerDataSource::deactivate();
    if (activeDataSource_) activeDataSource_->deactivate();
}

}  // namespace tonaric
