/*
 * Counts the matches of a search text per category and turns the answers into table rows.
 * performFetch cancels what is still pending and calls search for the categories to count; search
 * builds the request, starts it and files it in asyncFetchResults_. Each answer reaches
 * categoryDidFinish, which removes the fetch from that map, stores the count in searchResults_ and
 * rebuilds indexToSearchType_, the row order read by the table methods. The pass has ended when
 * the map of pending fetches is empty.
 */
#include "Logging/Log.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/LibrarySearchSummaries.h"
#include "platform/foundation/Text.h"

namespace tonaric {

// Besides fixing the row order, this list drives the loops that start, cancel and index the
// counts, so a category left out of it is never counted by performFetch. A new entry also needs a
// case in rootForCategory, or it gets no request.
const std::vector<std::int32_t>& LocalLibrarySearchSummaryDataSource::searchDef() {
    static const std::vector<std::int32_t> categories{
        AudioEntityTypeTrack,          AudioEntityTypeAlbum,   AudioEntityTypeArtist,
        AudioEntityTypeFolder,         AudioEntityTypePlaylist, AudioEntityTypePodcastEpisode,
        AudioEntityTypePodcast,        AudioEntityTypeGenre,   AudioEntityTypeRadioStation};
    return categories;
}

std::shared_ptr<LocalLibrarySearchSummaryDataSource> LocalLibrarySearchSummaryDataSource::dataSource(
    TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    return create<LocalLibrarySearchSummaryDataSource>(std::move(tableView), std::move(delegate), filter);
}

int LocalLibrarySearchSummaryDataSource::numberOfRowsInSection(int section) const {
    return section == 0 ? static_cast<int>(searchResults_.size()) : 0;
}

BrowseObject LocalLibrarySearchSummaryDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    if (indexPath.section != 0 || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= indexToSearchType_.size())
        return {};
    // The row leads to a category and the category to its result. An unknown row or a missing
    // result gives an empty object.
    auto found = searchResults_.find(indexToSearchType_[static_cast<std::size_t>(indexPath.row)]);
    if (found == searchResults_.end()) return {};
    return found->second;
}

std::vector<BrowseObject> LocalLibrarySearchSummaryDataSource::allItemsInSection(int section) const {
    std::vector<BrowseObject> out;
    if (section != 0) return out;
    for (auto category : indexToSearchType_)
        if (auto found = searchResults_.find(category); found != searchResults_.end()) out.push_back(found->second);
    return out;
}

AudioEntity::Ptr LocalLibrarySearchSummaryDataSource::rootForCategory(std::int32_t category) {
    const auto roots = DataSourceEnvironment::roots();
    switch (category) {
        case AudioEntityTypeArtist: return roots.mediaRoot;
        case AudioEntityTypeAlbum: return roots.albumsRoot;
        case AudioEntityTypeTrack: return roots.tracksRoot;
        case AudioEntityTypeFolder: return roots.mediaRootFolder;
        case AudioEntityTypePlaylist: return roots.playlists;
        case AudioEntityTypeGenre: return roots.genresRoot;
        case AudioEntityTypePodcast: return roots.podcastsRoot;
        case AudioEntityTypePodcastEpisode: return roots.podcastsEpisodesRoot;
        case AudioEntityTypeRadioStation: return roots.radioStations;
        default: return nullptr;
    }
}

bool LocalLibrarySearchSummaryDataSource::performFetch(platform::Error*) {
    auto hint = searchHint();
    // Cancelled fetches leave the map at once, so a late answer from one no longer matches a
    // pending entry and categoryDidFinish drops it.
    for (auto category : searchDef()) {
        auto pending = asyncFetchResults_.find(category);
        if (pending == asyncFetchResults_.end()) continue;
        pending->second->cancel();
        asyncFetchResults_.erase(pending);
        // A cancelled count may belong to a category that has no row yet, and the loop below would
        // skip it if the hint stayed nonzero. Example: only songs have answered for "a" when "ab"
        // is typed; setting 0 counts all nine categories again instead of songs alone.
        hint = 0;
    }
    for (auto category : searchDef())
        if (hint == 0 || searchResults_.count(category)) search(category);
    return false;
}

std::optional<platform::FetchRequest> LocalLibrarySearchSummaryDataSource::fetchRequestForCategory(
    std::int32_t category) const {
    auto root = rootForCategory(category);
    // Without a root or its context there is nothing to count: search then files no pending fetch,
    // and the category does not hold up the end of the pass.
    if (!root || !root->context()) return std::nullopt;
    platform::FetchRequest request = root->fetchRequestForChildrenDefaultSorting();
    // Only the number of matches is shown: the store counts them instead of handing over
    // every match.
    request.resultType = platform::FetchResultType::Count;
    // Order has no effect on a count, so the default sorting of the children request is dropped.
    request.sortDescriptors.clear();
    std::vector<platform::Predicate> extra;
    if (DataSourceEnvironment::applicationOfflineMode()) extra.push_back(platform::key("offlineAvailabilityCount") != 0);
    if (const auto& text = searchString(); text && !text->empty())
        extra.push_back(platform::key("nameForSorting").contains(platform::text::lowercased(*text)));
    // Only these four categories are narrowed by media folder; the others are counted across all
    // folders even when the filter names one.
    const bool folderFiltered = category == AudioEntityTypeArtist || category == AudioEntityTypeAlbum ||
                                category == AudioEntityTypeTrack || category == AudioEntityTypeFolder;
    if (folderFiltered && mediaFilterState().mediaFolderId())
        extra.push_back(platform::key("musicFolderId") == *mediaFilterState().mediaFolderId());
    if (!extra.empty()) {
        // The request's own predicate stays first in the conjunction, so the extra conditions can
        // only narrow the root's children. Offline with the text "Abc", a playlist must be a child
        // of the root, have a nonzero offlineAvailabilityCount and contain "abc" in its sort name.
        std::vector<platform::Predicate> all{request.predicate.value_or(platform::Predicate::truePredicate())};
        for (auto& p : extra) all.push_back(std::move(p));
        request.predicate = platform::Predicate::andPredicate(std::move(all));
    }
    return request;
}

std::optional<platform::FetchRequest> LocalLibrarySearchSummaryDataSource::search(std::int32_t category) {
    auto request = fetchRequestForCategory(category);
    if (!request) return std::nullopt;
    auto root = rootForCategory(category);
    // The callback holds the data source weakly, so an answer that comes after the list is gone
    // does nothing.
    std::weak_ptr<BrowseViewControllerDataSource> weakSelf = weakDataSource();
    // The callback has to name its own fetch, which does not exist until execute returns. The
    // shared slot is filled afterwards, and it is weak so that the callback does not keep its
    // fetch alive. The slot and the map entry must both be set before the answer is handled, since
    // categoryDidFinish compares them.
    auto slot = std::make_shared<std::weak_ptr<platform::AsynchronousFetch>>();
    auto fetch = platform::AsynchronousFetch::execute(
        root->context(), *request, [weakSelf, category, slot](const platform::AsynchronousFetchResult& result) {
            auto self = std::static_pointer_cast<LocalLibrarySearchSummaryDataSource>(weakSelf.lock());
            if (self) self->categoryDidFinish(category, slot->lock(), result);
        });
    *slot = fetch;
    asyncFetchResults_[category] = fetch;
    return request;
}

void LocalLibrarySearchSummaryDataSource::categoryDidFinish(std::int32_t category,
                                                            const std::shared_ptr<platform::AsynchronousFetch>& fetch,
                                                            const platform::AsynchronousFetchResult& result) {
    auto pending = asyncFetchResults_.find(category);
    // Comparing the fetch and not just the category rejects an answer from an earlier pass when a
    // newer count for the same category is already pending.
    if (pending == asyncFetchResults_.end() || pending->second != fetch) return;
    asyncFetchResults_.erase(pending);
    if (!result.ok) {
        // The category keeps its previous row; it is no longer pending, so the pass still ends.
        TN_LOG("search", kLogError, "[E] Unable to execute asynchronous fetch result.");
        TN_LOG("search", kLogError, "[E] %s, %s", result.error.description().c_str(),
               result.error.userInfo ? result.error.userInfo->description().c_str() : "");
    } else {
        searchResults_[category] = LibrarySearchResult::resultWithType(
            category, static_cast<std::int64_t>(result.count), rootForCategory(category));
    }
    // Rebuilding from searchDef keeps the row order independent of the order of the answers: if
    // albums answer first they are row 0, and move to row 1 once songs arrive.
    indexToSearchType_.clear();
    for (auto c : searchDef())
        if (searchResults_.count(c)) indexToSearchType_.push_back(c);
    // The table reloads after every accepted answer, but the delegate hears of the end only once,
    // when the last pending count has left the map.
    if (asyncFetchResults_.empty()) {
        setDidPerformFetch(true);
        if (auto d = delegate()) d->dataSourceDidFinishSearch(*this);
    }
    reloadTableViewData();
}

}  // namespace tonaric
