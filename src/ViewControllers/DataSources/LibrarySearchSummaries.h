#pragma once
// The two summaries of a library search: one row per category with its number of matches.
//
// `LocalLibrarySearchSummaryDataSource` counts on the device: songs, albums, artists, folders,
// playlists, podcast episodes, podcasts, genres and radio stations (a category whose root the
// server lacks has no row), each by one asynchronous count over the category's root with the
// search text in the sort name (bound, matched literally), offline only what plays offline,
// and the filter's media folder for songs, albums, artists and folders. A text that extends
// the one searched re-counts only the categories that have rows; a new pass cancels the
// counts still running, whose answers are then dropped. The previous counts stay on screen
// until the new ones replace them; the end of the search is reported when no count is
// pending, also when the last one could not run.
//
// `ServerBasedSearchSummaryDataSource` asks the server once for 50 songs, 20 albums and 10
// artists; a category that got exactly as many as asked for may have more ("50+"). Without a
// text nothing is asked and the three rows read 0; a failed search also ends with the three
// rows at 0 (the error logged), so the list never keeps its busy footer.
//
// Threads: main thread only; the counts run on the store's queue and the server client
// answers on the main thread.

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ViewControllers/DataSources/BrowseViewControllerDataSource.h"
#include "ViewControllers/DataSources/LibrarySearchResult.h"
#include "platform/foundation/Operation.h"
#include "platform/store/AsynchronousFetch.h"

namespace tonaric {

class LocalLibrarySearchSummaryDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "LocalLibrarySearchSummaryDataSource";
    // Row order.
    static const std::vector<std::int32_t>& searchDef();

    static std::shared_ptr<LocalLibrarySearchSummaryDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                           const MediaFilterState& filter);
    using BrowseViewControllerDataSource::BrowseViewControllerDataSource;
    const char* className() const override { return kClassName; }

    int numberOfSections() const override { return 1; }
    int numberOfRowsInSection(int section) const override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::vector<BrowseObject> allItemsInSection(int section) const override;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath&, std::int64_t) override { return nullptr; }
    void reinitFetch() override {}
    // Starts a pass and answers NO: the rows come with the counts.
    bool performFetch(platform::Error* error = nullptr) override;
    // Starts the count of one category; the request it runs, or none without the root.
    std::optional<platform::FetchRequest> search(std::int32_t category);
    std::optional<platform::FetchRequest> fetchRequestForCategory(std::int32_t category) const;

    const std::map<std::int32_t, std::shared_ptr<LibrarySearchResult>>& searchResults() const { return searchResults_; }
    const std::vector<std::int32_t>& indexToSearchType() const { return indexToSearchType_; }
    std::size_t pendingFetchCount() const { return asyncFetchResults_.size(); }

private:
    static AudioEntity::Ptr rootForCategory(std::int32_t category);
    void categoryDidFinish(std::int32_t category, const std::shared_ptr<platform::AsynchronousFetch>& fetch,
                           const platform::AsynchronousFetchResult& result);

    std::map<std::int32_t, std::shared_ptr<LibrarySearchResult>> searchResults_;
    std::vector<std::int32_t> indexToSearchType_;
    std::map<std::int32_t, std::shared_ptr<platform::AsynchronousFetch>> asyncFetchResults_;
};

class ServerBasedSearchSummaryDataSource : public BrowseViewControllerDataSource {
public:
    static constexpr const char* kClassName = "ServerBasedSearchSummaryDataSource";
    static constexpr std::size_t kArtistCount = 10, kAlbumCount = 20, kSongCount = 50;
    static const std::vector<std::int32_t>& searchDef();

    static std::shared_ptr<ServerBasedSearchSummaryDataSource> dataSource(TableViewRef tableView, DelegateRef delegate,
                                                                          const MediaFilterState& filter);
    using BrowseViewControllerDataSource::BrowseViewControllerDataSource;
    const char* className() const override { return kClassName; }

    int numberOfSections() const override { return 1; }
    int numberOfRowsInSection(int section) const override;
    BrowseObject objectAtIndexPath(const IndexPath& indexPath) const override;
    std::vector<BrowseObject> allItemsInSection(int section) const override;
    BasePlaylist::Ptr playlistForItemsAtIndexPath(const IndexPath&, std::int64_t) override { return nullptr; }
    void reinitFetch() override {}
    bool performFetch(platform::Error* error = nullptr) override;

    const std::map<std::int32_t, std::shared_ptr<LibrarySearchResult>>& searchResults() const { return searchResults_; }
    const std::shared_ptr<platform::Operation>& searchOperation() const { return searchOperation_; }

private:
    void searchDidFinish(const platform::Value& answer, const std::optional<platform::Error>& error);

    std::map<std::int32_t, std::shared_ptr<LibrarySearchResult>> searchResults_;
    std::shared_ptr<platform::Operation> searchOperation_;
    std::uint64_t generation_ = 0;
};

}  // namespace tonaric
