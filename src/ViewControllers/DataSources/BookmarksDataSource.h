#pragma once
// BookmarksDataSource: the bookmarks of the selected server, by date (sections of relative
// dates, newest first) or by name (the container's own order and index). Bookmarks are never
// narrowed by the media folder of the filter: it is dropped from the list's copy, now and at
// every later change of the filter. Playing a row plays the track or episode the bookmark
// points at.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"

namespace tonaric {

class BookmarksDataSource : public BrowseAudioEntityContainerDataSource {
public:
    static constexpr const char* kClassName = "BookmarksDataSource";

    // Over the bookmarks container of the application state (made when missing).
    static std::shared_ptr<BookmarksDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                           const MediaFilterState& filter);
    BookmarksDataSource() = default;
    BookmarksDataSource(const AudioEntity::Ptr& bookmarks, TableViewRef tableView, DelegateRef delegate,
                        const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    void configureSorting();
    std::optional<std::string> title() const override { return std::string("Bookmarks"); }
    std::string titleForSubType(std::uint64_t subType) const override;
    std::vector<std::uint64_t> subTypesAvailable() const override { return {DataSourceSubTypeAll, DataSourceSubTypeByName}; }
    bool supportsSearch() const override { return false; }
    std::int32_t audioEntityTypeForSubType(std::uint64_t) const override { return AudioEntityTypeBookmark; }
    bool shouldDisplaySections() const override { return true; }
    bool shouldDisplaySectionIndex() const override;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t count) override;
    void updateMediaFilter(const MediaFilterState& filter) override;

protected:
    void didConstruct() override;
    void switchToDataSourceSubType(std::uint64_t newSubType, std::uint64_t oldSubType) override;
};

}  // namespace tonaric
