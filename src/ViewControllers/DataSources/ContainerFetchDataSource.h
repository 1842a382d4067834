#pragma once
// ContainerFetchDataSource: what the playlists and the podcasts lists share. Each runs its own
// fetched-results controller over the children of its container, in the container's default
// order, and narrows it by offline mode (or the Cached sub type), the Starred sub type and the
// search text in the sort name. Any change of a fetched object reloads the whole table.
// Switching to or from Starred or Cached makes a new fetch; other switches only re-filter.
//
// A subclass may show only some of the fetched rows (`fetchedIndexPathForRow`) and hears when
// the fetched objects were replaced or changed (`fetchedObjectsChanged`).
//
// Threads: main thread only; the controller runs on the container's (main) context.

#include <memory>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "platform/store/FetchedResultsController.h"

namespace tonaric {

class ContainerFetchDataSource : public BrowseViewControllerDataSource,
                                 public platform::FetchedResultsController::Delegate {
public:
    using FRC = platform::FetchedResultsController;

    ContainerFetchDataSource() = default;
    ContainerFetchDataSource(const AudioEntity::Ptr& container, TableViewRef tableView, DelegateRef delegate,
                             const MediaFilterState& filter);
    ~ContainerFetchDataSource() override;

    // Enhanced starring offers the Starred sub types.
    static bool enhancedStarring();

    FRC& fetchedResultsController() const;
    bool hasFetchedResultsController() const { return frc_ != nullptr; }
    platform::FetchRequest makeFetchRequest() const;
    // How many fetches ran (a sub-type switch that only re-filters runs none).
    std::size_t fetchCount() const { return fetchCount_; }

    std::int32_t presentedEntityType() const override;
    std::optional<std::string> title() const override { return titleForSubType(activeSubType()); }
    void reinitFetch() override;
    bool performFetch(platform::Error* error = nullptr) override;
    int numberOfSections() const override { return 1; }
    std::vector<std::string> sectionIndexTitles() const override { return {}; }
    bool shouldDisplaySectionIndex() const override { return false; }
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::vector<BrowseObject> allItems() const override;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t count) override;

    void didChangeObject(FRC& controller, const std::shared_ptr<platform::ManagedObject>& object,
                         std::optional<platform::IndexPath> indexPath, FRC::ChangeType type,
                         std::optional<platform::IndexPath> newIndexPath) override;

protected:
    // The fetched row a shown row stands for; nothing for a row not shown.
    virtual std::optional<IndexPath> fetchedIndexPathForRow(const IndexPath& row) const { return row; }
    virtual void fetchedObjectsChanged() {}
    void switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) override;

private:
    mutable std::unique_ptr<FRC> frc_;
    std::size_t fetchCount_ = 0;
};

}  // namespace tonaric
