/*
 * Turns the fetched playlists into the rows that the active sub type lets through. When the
 * fetched objects change, setupIndexPathMappings tests each of them with isShown and rebuilds two
 * maps, one per direction. The row count and the row lookup read these maps and not the filter, so
 * the maps must be rebuilt before rows are read under new objects or a new sub type.
 */
#include "ViewControllers/DataSources/BrowsePlaylistContainerDataSource.h"

namespace tonaric {

std::shared_ptr<BrowsePlaylistContainerDataSource> BrowsePlaylistContainerDataSource::dataSourceForAudioEntity(
    const AudioEntity::Ptr& container, TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    return create<BrowsePlaylistContainerDataSource>(container, std::move(tableView), std::move(delegate), filter);
}

BrowsePlaylistContainerDataSource::BrowsePlaylistContainerDataSource(const AudioEntity::Ptr& container,
                                                                     TableViewRef tableView, DelegateRef delegate,
                                                                     const MediaFilterState& filter)
    : ContainerFetchDataSource(container, std::move(tableView), std::move(delegate), filter) {
    setNoDataTableFooterMessage(
        std::string("When you create a playlist,\nor someone shares a playlist with you,\nit appears here..."));
}

std::vector<std::uint64_t> BrowsePlaylistContainerDataSource::subTypesAvailable() const {
    // All stands first in both lists, which makes it the fallback of lastUsedSubType when nothing
    // is stored.
    if (enhancedStarring())
        return {DataSourceSubTypeAll, DataSourceSubTypeMine, DataSourceSubTypeShared, DataSourceSubTypeStarred,
                DataSourceSubTypeCached};
    return {DataSourceSubTypeAll, DataSourceSubTypeMine, DataSourceSubTypeShared, DataSourceSubTypeCached};
}

std::string BrowsePlaylistContainerDataSource::titleForSubType(std::uint64_t subType) const {
    switch (subType) {
        case DataSourceSubTypeAll: return "All playlists";
        case DataSourceSubTypeMine: return "My playlists";
        case DataSourceSubTypeShared: return "Shared playlists";
        case DataSourceSubTypeStarred: return "Starred playlists";
        case DataSourceSubTypeCached: return "Cached playlists";
        default: return {};
    }
}

bool BrowsePlaylistContainerDataSource::isShown(const AudioEntity& playlist) const {
    // Tested before the switch, so that no sub type can bring a deleted playlist back.
    if (playlist.isDeletedLocally()) return false;
    switch (activeSubType()) {
        case DataSourceSubTypeAll:
        // Cached needs no test here because the fetch has already narrowed the playlists.
        case DataSourceSubTypeCached: return true;
        case DataSourceSubTypeStarred: return playlist.isStarred();
        case DataSourceSubTypeMine: return playlist.isOwnedPlaylist();
        case DataSourceSubTypeShared: return !playlist.isOwnedPlaylist();
        // Sub type 0 lands here too and hides everything, so a sub type must be active before the
        // maps are built.
        default: return false;
    }
}

void BrowsePlaylistContainerDataSource::setupIndexPathMappings() {
    // Cleared before the early return, so a list without its container or its fetch has no rows
    // instead of stale ones.
    fetchToShown_.clear();
    shownToFetch_.clear();
    if (!presentedEntity() || !hasFetchedResultsController()) return;
    int shown = 0;
    const auto& objects = fetchedResultsController().fetchedObjects();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const IndexPath fetched{0, static_cast<int>(i)};
        auto playlist = std::static_pointer_cast<AudioEntity>(objects[i]);
        if (playlist && isShown(*playlist)) {
            // The shown number advances for visible playlists alone. Under Mine, with fetched rows
            // mine, shared, mine, row 0 maps to 0, row 1 to nothing and row 2 to 1; shown row 1
            // leads back to fetched row 2.
            const IndexPath row{0, shown++};
            fetchToShown_[fetched] = row;
            shownToFetch_[row] = fetched;
        } else {
            // The entry tells a hidden playlist from a row that was never fetched.
            fetchToShown_[fetched] = std::nullopt;
        }
    }
}

int BrowsePlaylistContainerDataSource::numberOfRowsInSection(int) const { return static_cast<int>(shownToFetch_.size()); }

std::optional<IndexPath> BrowsePlaylistContainerDataSource::fetchedIndexPathForRow(const IndexPath& row) const {
    auto found = shownToFetch_.find(row);
    if (found == shownToFetch_.end()) return std::nullopt;
    return found->second;
}

}  // namespace tonaric
