/*
 * Lists the bookmarks under the application's bookmarks root, by date or by name. Both orders use
 * this one data source: a switch changes the sort and section overrides and fetches again. The
 * media folder is taken out of every filter before the base class sees it, so choosing a folder
 * does not narrow the list.
 */
#include "ViewControllers/DataSources/BookmarksDataSource.h"

#include "Application/ApplicationState.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"

namespace tonaric {

namespace {
// Works on a copy, so the caller's filter keeps its folder for other lists.
MediaFilterState withoutMediaFolder(const MediaFilterState& filter) {
    auto copy = filter.copy();
    copy.setMediaFolderId(std::nullopt);
    return copy;
}
}  // namespace

std::shared_ptr<BookmarksDataSource> BookmarksDataSource::dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                     const MediaFilterState& filter) {
    auto state = DataSourceEnvironment::application();
    auto bookmarks = state ? state->bookmarksRoot() : nullptr;
    // Without an application state or a bookmarks root there is nothing to list, so callers must
    // be ready for null.
    if (!bookmarks) return nullptr;
    return create<BookmarksDataSource>(bookmarks, std::move(tableView), std::move(delegate), filter);
}

BookmarksDataSource::BookmarksDataSource(const AudioEntity::Ptr& bookmarks, TableViewRef tableView, DelegateRef delegate,
                                         const MediaFilterState& filter)
    : BrowseAudioEntityContainerDataSource(bookmarks, std::move(tableView), std::move(delegate), withoutMediaFolder(filter)) {}

void BookmarksDataSource::didConstruct() {
    BrowseAudioEntityContainerDataSource::didConstruct();
    // The sub type has to be set before configureSorting, which reads the active one to choose the
    // order.
    setInitialDataSourceSubType(initialSubType());
    configureSorting();
    // An empty list says where its entries come from, as the podcasts and playlists do.
    setNoDataTableFooterMessage(std::string("When you bookmark a track\nor a podcast episode,\nit appears here..."));
}

void BookmarksDataSource::configureSorting() {
    if (activeSubType() == DataSourceSubTypeAll) {
        setOverrideSectionKey(std::string("relativeDate"));
        // Equal creation times are ordered by providerId, so such bookmarks do not change places
        // between fetches.
        setOverrideSortDescriptors({platform::SortDescriptor("createdTime", false), platform::SortDescriptor("providerId", false)});
    } else {
        // Clearing both overrides hands sectioning and sorting back to the base class. Leaving
        // either would carry the date order into the list by name.
        setOverrideSectionKey(std::nullopt);
        setOverrideSortDescriptors({});
    }
}

std::string BookmarksDataSource::titleForSubType(std::uint64_t subType) const {
    switch (subType) {
        case DataSourceSubTypeAll: return "Bookmarks by date";
        case DataSourceSubTypeByName: return "Bookmarks by name";
        default: return {};
    }
}

bool BookmarksDataSource::shouldDisplaySectionIndex() const {
    // An index of section titles suits names, not relative dates, so the date order never shows
    // one.
    return activeSubType() == DataSourceSubTypeByName && BrowseAudioEntityContainerDataSource::shouldDisplaySectionIndex();
}

// A bookmark is resolved to its audio entity first, and the playlist is made from that. A row
// without an entity gives null, and the second argument is not used.
BasePlaylist::Ptr BookmarksDataSource::playlistForItemsAtIndexPath(const IndexPath& indexPath, std::int64_t) {
    auto bookmark = entityOf(objectAtIndexPath(indexPath));
    if (!bookmark) return nullptr;
    return PlaylistFactory::playlistForAudioEntity(AudioEntityRepository::resolvedAudioEntityFor(bookmark));
}

// Strips the folder as the constructor does, so a later filter change cannot bring it back.
void BookmarksDataSource::updateMediaFilter(const MediaFilterState& filter) {
    BrowseAudioEntityContainerDataSource::updateMediaFilter(withoutMediaFolder(filter));
}

// Relies on the new sub type already being active, since configureSorting reads it and the
// arguments are ignored. The fetch is set up anew after the overrides change, and the table
// reloads last.
void BookmarksDataSource::switchToDataSourceSubType(std::uint64_t, std::uint64_t) {
    configureSorting();
    reinitFetch();
    performFetch();
    reloadTableViewData();
}

}  // namespace tonaric
