/*
 * Supplies the rows, titles and empty-list messages for a list of podcasts. The container fetch of
 * the base class does the querying; this code counts the fetched objects as rows and keeps the
 * footer text in step with the selected sub type. Row changes and sub type switches both pass
 * through here to the base, one before the footer is updated and the other after.
 */
#include "ViewControllers/DataSources/PodcastsContainerDataSource.h"

namespace tonaric {

namespace {
constexpr const char* kNoPodcasts = "When you subscribe\nto a podcast on the server,\nit appears here...";
}  // namespace

std::shared_ptr<PodcastsContainerDataSource> PodcastsContainerDataSource::dataSourceForAudioEntity(
    const AudioEntity::Ptr& container, TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    return create<PodcastsContainerDataSource>(container, std::move(tableView), std::move(delegate), filter);
}

PodcastsContainerDataSource::PodcastsContainerDataSource(const AudioEntity::Ptr& container, TableViewRef tableView,
                                                         DelegateRef delegate, const MediaFilterState& filter)
    : ContainerFetchDataSource(container, std::move(tableView), std::move(delegate), filter) {
    // A new list has not been through switchToDataSourceSubType, so the message for the All sub
    // type is set here.
    setNoDataTableFooterMessage(std::string(kNoPodcasts));
}

// Starred is offered only with enhanced starring, and it then sits between All and Cached.
std::vector<std::uint64_t> PodcastsContainerDataSource::subTypesAvailable() const {
    if (enhancedStarring()) return {DataSourceSubTypeAll, DataSourceSubTypeStarred, DataSourceSubTypeCached};
    return {DataSourceSubTypeAll, DataSourceSubTypeCached};
}

// Answers for Starred even when subTypesAvailable leaves it out; an unknown sub type gives an
// empty string.
std::string PodcastsContainerDataSource::titleForSubType(std::uint64_t subType) const {
    switch (subType) {
        case DataSourceSubTypeAll: return "All podcasts";
        case DataSourceSubTypeStarred: return "Starred podcasts";
        case DataSourceSubTypeCached: return "Cached podcasts";
        default: return {};
    }
}

// The section is ignored, so the count is that of the whole fetch. Without a presented entity or a
// results controller the list is empty, and the controller is not touched before that check.
int PodcastsContainerDataSource::numberOfRowsInSection(int) const {
    if (!presentedEntity() || !hasFetchedResultsController()) return 0;
    return static_cast<int>(fetchedResultsController().fetchedObjects().size());
}

void PodcastsContainerDataSource::didChangeObject(FRC& controller, const std::shared_ptr<platform::ManagedObject>& object,
                                                  std::optional<platform::IndexPath> indexPath, FRC::ChangeType type,
                                                  std::optional<platform::IndexPath> newIndexPath) {
    ContainerFetchDataSource::didChangeObject(controller, object, indexPath, type, newIndexPath);
    // Runs after the base has handled the change, because the first podcast added or the last one
    // removed decides whether the message applies.
    configureFooterMessage();
}

// The message is set before the base switches, so anything the base does during the switch already
// finds the new text. An unknown sub type keeps the current message but is still passed on.
void PodcastsContainerDataSource::switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) {
    switch (newSubType) {
        case DataSourceSubTypeCached: setNoDataTableFooterMessage(std::string("No podcasts with cached episodes.")); break;
        case DataSourceSubTypeStarred: setNoDataTableFooterMessage(std::string("No starred podcasts.")); break;
        case DataSourceSubTypeAll: setNoDataTableFooterMessage(std::string(kNoPodcasts)); break;
        default: break;
    }
    ContainerFetchDataSource::switchToDataSourceSubType(newSubType, oldSubType);
}

}  // namespace tonaric
