#pragma once
// RecentlyStarredDataSource: everything the user starred (songs, albums, artists, folders,
// playlists, podcast episodes, podcasts, genres, radio stations) in one list, newest star
// first; items starred at the same moment in descending name order. One asynchronous fetch
// per category over that category's root; the rows change only once every category of a pass
// has answered, so the previous pass stays on screen until then. A new pass cancels the
// fetches still running (their answers are dropped). Offline only what plays offline.
//
// Threads: main thread only; the fetches run on the store's queue and answer on the main queue.

#include <map>
#include <memory>
#include <vector>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "platform/store/AsynchronousFetch.h"

namespace tonaric {

class RecentlyStarredDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "RecentlyStarredDataSource";
    // Songs, albums, artists, folders, playlists, podcast episodes, podcasts, genres, radio.
    static const std::vector<std::int32_t>& searchDef();

    static std::shared_ptr<RecentlyStarredDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                 const MediaFilterState& filter);
    using BrowseViewControllerDataSource::BrowseViewControllerDataSource;
    const char* className() const override { return kClassName; }

    int numberOfSections() const override { return 1; }
    int numberOfRowsInSection(int section) const override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::vector<BrowseObject> allItemsInSection(int section) const override;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath&, std::int64_t) override { return nullptr; }
    void reinitFetch() override {}
    // Starts a pass; the rows come with its last answer, so this answers NO.
    bool performFetch(platform::Error* error = nullptr) override;
    void search(std::int32_t category);
    // The request a category's fetch runs: the root's children that are starred, with the
    // offline, search-text and media-folder conditions; none without the category's root.
    std::optional<platform::FetchRequest> fetchRequestForCategory(std::int32_t category) const;
    void prepareItemsFromSearchResults();

    const std::vector<AudioEntity::Ptr>& items() const { return items_; }
    const std::map<std::int32_t, std::vector<AudioEntity::Ptr>>& searchResults() const { return searchResults_; }
    const std::vector<std::int32_t>& indexToSearchType() const { return indexToSearchType_; }
    std::size_t pendingFetchCount() const { return asyncFetchResults_.size(); }

private:
    AudioEntity::Ptr rootForCategory(std::int32_t category) const;
    void categoryDidFinish(std::int32_t category, const std::shared_ptr<platform::AsynchronousFetch>& fetch,
                           const platform::AsynchronousFetchResult& result);

    std::map<std::int32_t, std::vector<AudioEntity::Ptr>> searchResults_;
    std::vector<std::int32_t> indexToSearchType_;
    std::map<std::int32_t, std::shared_ptr<platform::AsynchronousFetch>> asyncFetchResults_;
    std::vector<AudioEntity::Ptr> items_;
};

}  // namespace tonaric
