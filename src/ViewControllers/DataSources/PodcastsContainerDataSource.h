#pragma once
// PodcastsContainerDataSource: the server's podcast channels, with the sub types All, Starred
// (enhanced starring only) and Cached, each with its own message when it lists nothing. The
// shown rows are the fetched rows.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/DataSources/ContainerFetchDataSource.h"

namespace tonaric {

class PodcastsContainerDataSource : public ContainerFetchDataSource {
public:
    static constexpr const char* kClassName = "PodcastsContainerDataSource";

    static std::shared_ptr<PodcastsContainerDataSource> dataSourceForAudioEntity(const AudioEntity::Ptr& container,
                                                                                 TableViewRef tableView, DelegateRef delegate,
                                                                                 const MediaFilterState& filter);
    PodcastsContainerDataSource() = default;
    PodcastsContainerDataSource(const AudioEntity::Ptr& container, TableViewRef tableView, DelegateRef delegate,
                                const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    std::int32_t audioEntityTypeForSubType(std::uint64_t) const override { return AudioEntityTypePodcast; }
    int numberOfRowsInSection(int section) const override;
    std::vector<BrowseObject> allItemsInSection(int) const override { return allItems(); }

    void didChangeObject(FRC& controller, const std::shared_ptr<platform::ManagedObject>& object,
                         std::optional<platform::IndexPath> indexPath, FRC::ChangeType type,
                         std::optional<platform::IndexPath> newIndexPath) override;

protected:
    void switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) override;
};

}  // namespace tonaric
