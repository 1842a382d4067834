#pragma once
// BrowsePlaylistContainerDataSource: the server's playlists, with the sub types All, Mine,
// Shared, Starred (enhanced starring only) and Cached. All, Mine and Shared filter the fetched
// playlists in memory through a map from shown rows to fetched rows, so switching among them
// fetches nothing; Starred and Cached change the fetch itself. A playlist deleted on the
// device (still to be deleted on the server) is never shown.
//
// Threads: main thread only.

#include <map>
#include <memory>

#include "ViewControllers/DataSources/ContainerFetchDataSource.h"

namespace tonaric {

class BrowsePlaylistContainerDataSource : public ContainerFetchDataSource {
public:
    static constexpr const char* kClassName = "BrowsePlaylistContainerDataSource";

    static std::shared_ptr<BrowsePlaylistContainerDataSource> dataSourceForAudioEntity(const AudioEntity::Ptr& container,
                                                                                       TableViewRef tableView,
                                                                                       DelegateRef delegate,
                                                                                       const MediaFilterState& filter);
    BrowsePlaylistContainerDataSource() = default;
    BrowsePlaylistContainerDataSource(const AudioEntity::Ptr& container, TableViewRef tableView, DelegateRef delegate,
                                      const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    std::vector<std::uint64_t> subTypesAvailable() const override;
    std::string titleForSubType(std::uint64_t subType) const override;
    int numberOfRowsInSection(int section) const override;

    // Every fetched row (a hidden one maps to nothing) and every shown row.
    const std::map<IndexPath, std::optional<IndexPath>>& fetchIndexPathToPresentationIndexPath() const { return fetchToShown_; }
    const std::map<IndexPath, IndexPath>& presentationIndexPathToFetchIndexPath() const { return shownToFetch_; }
    void setupIndexPathMappings();

protected:
    std::optional<IndexPath> fetchedIndexPathForRow(const IndexPath& row) const override;
    void fetchedObjectsChanged() override { setupIndexPathMappings(); }

private:
    bool isShown(const AudioEntity& playlist) const;

    std::map<IndexPath, std::optional<IndexPath>> fetchToShown_;
    std::map<IndexPath, IndexPath> shownToFetch_;
};

}  // namespace tonaric
