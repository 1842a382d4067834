/*
 * Builds three library lists on the base container list by giving it a root, a sort order and a
 * refresh hint. The song list adds a background loop: a successful or failed fetch while online
 * asks the repository for albums that are not fully loaded, and delayed passes then load them in
 * small groups. The queue of albums and the count of those already requested are the state the
 * passes share. A pass schedules its successor until the count passes its limit, the queue is
 * empty or the app goes offline.
 */
#include "ViewControllers/DataSources/RecentlyAddedLists.h"

#include <algorithm>

#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/foundation/DelayedPerform.h"

namespace tonaric {

namespace {
constexpr const char* kContinueAlbumRefresh = "continueAlbumRefresh";
constexpr int kRankWithSections = 19;

// Both keys are descending; providerId gives items with the same createdTime a fixed order instead
// of leaving them to the store.
std::vector<platform::SortDescriptor> newestFirst() {
    return {platform::SortDescriptor("createdTime", false), platform::SortDescriptor("providerId", false)};
}
}  // namespace

// ---- recently added albums

std::shared_ptr<LocalLibraryRecentlyAddedAlbumsDataSource> LocalLibraryRecentlyAddedAlbumsDataSource::recentlyAddedDataSource(
    TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    return create<LocalLibraryRecentlyAddedAlbumsDataSource>(std::move(tableView), std::move(delegate), filter);
}

LocalLibraryRecentlyAddedAlbumsDataSource::LocalLibraryRecentlyAddedAlbumsDataSource(TableViewRef tableView,
                                                                                     DelegateRef delegate,
                                                                                     const MediaFilterState& filter)
    : BrowseAudioEntityContainerDataSource(DataSourceEnvironment::roots().albumsRoot, std::move(tableView),
                                           std::move(delegate), filter) {
    setOverrideSortDescriptors(newestFirst());
    // The section key is also what shouldDisplaySections looks at, so leaving it unset is what
    // makes the list flat.
    if (deviceShowsSections()) setOverrideSectionKey(std::string("relativeDate"));
    setRefreshHint(DataSourceRefreshHintAlbums);
}

// Only phones are judged by rank: rank 18 gives a flat list, rank 19 gives sections. An unknown
// product type gets the flat list.
bool LocalLibraryRecentlyAddedAlbumsDataSource::deviceShowsSections() {
    const auto device = DataSourceEnvironment::device();
    switch (device.productType) {
        case SystemProductTypeIPad: return true;
        case SystemProductTypeIPhone: return device.rank >= kRankWithSections;
        case SystemProductTypeSimulator: return true;
        default: return false;
    }
}

// ---- recently added songs

std::shared_ptr<RecentlyAddedSongsDataSource> RecentlyAddedSongsDataSource::recentlyAddedSongsDataSource(
    TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    return create<RecentlyAddedSongsDataSource>(std::move(tableView), std::move(delegate), filter);
}

RecentlyAddedSongsDataSource::RecentlyAddedSongsDataSource(TableViewRef tableView, DelegateRef delegate,
                                                           const MediaFilterState& filter)
    : BrowseAudioEntityContainerDataSource(DataSourceEnvironment::roots().tracksRoot, std::move(tableView),
                                           std::move(delegate), filter) {
    setOverrideSortDescriptors(newestFirst());
    setRefreshHint(DataSourceRefreshHintAlbums);
}

// Drops every delayed perform registered under this address, whatever its key, so that none stays
// behind for an object that is gone.
RecentlyAddedSongsDataSource::~RecentlyAddedSongsDataSource() { platform::cancelPreviousPerformRequests(this); }

// The result is that of the base fetch alone; the album refresh runs afterwards and does not
// affect it.
bool RecentlyAddedSongsDataSource::performFetch(platform::Error* error) {
    const bool ok = BrowseAudioEntityContainerDataSource::performFetch(error);
    if (!offlineMode()) {
        // Each online fetch starts with a full allowance. Otherwise a list that had reached the
        // limit would load just one more pass after later fetches.
        refreshCount_ = 0;
        if (auto repository = DataSourceEnvironment::audioEntityRepository()) {
            std::weak_ptr<BrowseViewControllerDataSource> weakSelf = weakDataSource();
            // The answer may come after the list has been released, so the callback holds it
            // weakly and does nothing once it is gone.
            repository->fetchAlbumsNotFullyLoaded([weakSelf](std::vector<AudioEntity::Ptr> albums) {
                if (auto self = std::static_pointer_cast<RecentlyAddedSongsDataSource>(weakSelf.lock()))
                    self->beginRefreshWithAlbumList(albums);
            });
        }
    }
    return ok;
}

// Cancels the waiting pass before the base starts over, so that a pass from the earlier fetch does
// not run on into the new one.
void RecentlyAddedSongsDataSource::reinitFetch() {
    cancelAlbumRefresh();
    BrowseAudioEntityContainerDataSource::reinitFetch();
}

// Replaces what is left of the previous queue instead of adding to it. The first pass also waits
// the full interval, so nothing is loaded at once.
void RecentlyAddedSongsDataSource::beginRefreshWithAlbumList(const std::vector<AudioEntity::Ptr>& albums) {
    albumToRefresh_ = albums;
    scheduleContinueAlbumRefresh();
}

void RecentlyAddedSongsDataSource::scheduleContinueAlbumRefresh() {
    std::weak_ptr<BrowseViewControllerDataSource> weakSelf = weakDataSource();
    // Registered under this object and a key, the pair cancelAlbumRefresh uses to find it again.
    platform::performAfterDelay(this, kContinueAlbumRefresh, platform::seconds(kRefreshInterval), [weakSelf] {
        if (auto self = std::static_pointer_cast<RecentlyAddedSongsDataSource>(weakSelf.lock())) self->continueAlbumRefresh();
    });
}

void RecentlyAddedSongsDataSource::continueAlbumRefresh() {
    // The offline state is checked again here because it can change during the delay. Returning
    // without scheduling ends the loop.
    if (albumToRefresh_.empty() || offlineMode()) return;
    // The last group may be smaller: 10 queued albums go out as 3, 3, 3 and 1.
    const auto take = std::min(kAlbumsPerPass, albumToRefresh_.size());
    // The group is copied out and removed from the queue before any load starts, so the loop does
    // not depend on the queue staying unchanged during the loads.
    std::vector<AudioEntity::Ptr> pass(albumToRefresh_.begin(), albumToRefresh_.begin() + static_cast<std::ptrdiff_t>(take));
    albumToRefresh_.erase(albumToRefresh_.begin(), albumToRefresh_.begin() + static_cast<std::ptrdiff_t>(take));
    for (const auto& album : pass) DataSourceEnvironment::loadAlbumFromServer(album);
    refreshCount_ += take;
    // The limit is tested after the pass is counted, so it can be overshot: at 18 the test against
    // 19 still allows another pass, which ends at 21 and stops the loop. If the queue runs out
    // earlier, one more pass is scheduled and returns at its first check.
    if (refreshCount_ <= kMaximumRefreshCount && !offlineMode()) scheduleContinueAlbumRefresh();
}

void RecentlyAddedSongsDataSource::cancelAlbumRefresh() { platform::cancelPreviousPerformRequests(this, kContinueAlbumRefresh); }

// ---- frequently played albums

std::shared_ptr<LocalLibraryFrequentlyPlayedDataSource> LocalLibraryFrequentlyPlayedDataSource::frequentlyPlayedDataSource(
    TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    // Callers must expect null: without known capabilities, or without clientsideAlbumPlayCount,
    // no list is made.
    auto capabilities = DataSourceEnvironment::capabilities();
    if (!capabilities || !capabilities->clientsideAlbumPlayCount()) return nullptr;
    return create<LocalLibraryFrequentlyPlayedDataSource>(std::move(tableView), std::move(delegate), filter);
}

LocalLibraryFrequentlyPlayedDataSource::LocalLibraryFrequentlyPlayedDataSource(TableViewRef tableView,
                                                                               DelegateRef delegate,
                                                                               const MediaFilterState& filter)
    : BrowseAudioEntityContainerDataSource(DataSourceEnvironment::roots().albumsRoot, std::move(tableView),
                                           std::move(delegate), filter) {
    setOverrideSortDescriptor(platform::SortDescriptor("playCount", false));
    setNavigationTitle(std::string("Frequently played albums"));
    setRefreshHint(DataSourceRefreshHintAlbums);
}

std::optional<std::string> LocalLibraryFrequentlyPlayedDataSource::title() const {
    return std::string("Frequently played albums");
}

}  // namespace tonaric
