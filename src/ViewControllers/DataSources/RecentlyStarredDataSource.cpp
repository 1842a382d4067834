/*
 * Gathers starred items of several kinds into one flat list. performFetch cancels what is still
 * running and calls search for the categories it needs; each answer arrives in categoryDidFinish,
 * which stores it per category. When no fetch is pending, prepareItemsFromSearchResults merges the
 * stored answers into items_, the only source of rows, and the delegate is told. The map of
 * pending fetches therefore decides both which answers count and when a pass is complete.
 */
#include "ViewControllers/DataSources/RecentlyStarredDataSource.h"

#include <algorithm>
#include <set>

#include "Logging/Log.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/foundation/Text.h"

namespace tonaric {

const std::vector<std::int32_t>& RecentlyStarredDataSource::searchDef() {
    static const std::vector<std::int32_t> categories{
        AudioEntityTypeTrack,    AudioEntityTypeAlbum,   AudioEntityTypeArtist, AudioEntityTypeFolder,
        AudioEntityTypePlaylist, AudioEntityTypePodcastEpisode, AudioEntityTypePodcast, AudioEntityTypeGenre,
        AudioEntityTypeRadioStation};
    return categories;
}

std::shared_ptr<RecentlyStarredDataSource> RecentlyStarredDataSource::dataSource(TableViewRef tableView,
                                                                                 DelegateRef delegate,
                                                                                 const MediaFilterState& filter) {
    return create<RecentlyStarredDataSource>(std::move(tableView), std::move(delegate), filter);
}

int RecentlyStarredDataSource::numberOfRowsInSection(int section) const {
    return section == 0 ? static_cast<int>(items_.size()) : 0;
}

// The sign of the row is checked before the cast, since a negative row would turn into a huge
// unsigned index. Anything out of range gives an empty object.
BrowseObject RecentlyStarredDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    if (indexPath.section != 0 || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= items_.size())
        return {};
    return items_[static_cast<std::size_t>(indexPath.row)];
}

std::vector<BrowseObject> RecentlyStarredDataSource::allItemsInSection(int section) const {
    if (section != 0) return {};
    return {items_.begin(), items_.end()};
}

// A category without a root here yields null, which fetchRequestForCategory turns into no request
// and search into no fetch.
AudioEntity::Ptr RecentlyStarredDataSource::rootForCategory(std::int32_t category) const {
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

bool RecentlyStarredDataSource::performFetch(platform::Error*) {
    // A hint other than 0 limits the pass to categories that already have stored results; 0
    // searches them all.
    auto hint = searchHint();
    for (auto category : searchDef()) {
        auto pending = asyncFetchResults_.find(category);
        if (pending == asyncFetchResults_.end()) continue;
        pending->second->cancel();
        asyncFetchResults_.erase(pending);
        // A category cancelled before its first answer has no stored results, so a limited pass
        // would skip it. Going back to 0 makes sure it is searched again.
        hint = 0;
    }
    for (auto category : searchDef())
        if (hint == 0 || searchResults_.count(category)) search(category);
    return false;
}

std::optional<platform::FetchRequest> RecentlyStarredDataSource::fetchRequestForCategory(std::int32_t category) const {
    auto root = rootForCategory(category);
    if (!root || !root->context()) return std::nullopt;
    platform::FetchRequest request = root->fetchRequestForChildrenDefaultSorting();
    // The conditions are joined with AND, so a root request without a predicate of its own
    // contributes one that is true for everything.
    std::vector<platform::Predicate> all{request.predicate.value_or(platform::Predicate::truePredicate()),
                                         platform::key("starredDate") != nullptr};
    if (offlineMode()) all.push_back(platform::key("offlineAvailabilityCount") != 0);
    // The search text is lowercased before it is compared with nameForSorting; unset or empty text
    // adds no condition.
    if (const auto& text = searchString(); text && !text->empty())
        all.push_back(platform::key("nameForSorting").contains(platform::text::lowercased(*text)));
    // The media folder narrows only artists, albums, tracks and folders. Starred playlists,
    // genres, podcasts, episodes and radio stations are listed whichever folder is chosen.
    const bool folderFiltered = category == AudioEntityTypeArtist || category == AudioEntityTypeAlbum ||
                                category == AudioEntityTypeTrack || category == AudioEntityTypeFolder;
    if (folderFiltered && mediaFilterState().mediaFolderId())
        all.push_back(platform::key("musicFolderId") == *mediaFilterState().mediaFolderId());
    request.predicate = platform::Predicate::andPredicate(std::move(all));
    return request;
}

void RecentlyStarredDataSource::search(std::int32_t category) {
    auto request = fetchRequestForCategory(category);
    if (!request) return;
    auto root = rootForCategory(category);
    std::weak_ptr<BrowseViewControllerDataSource> weakSelf = weakDataSource();
    // The callback must know which fetch it belongs to, but that handle exists only once execute
    // returns. The shared slot is filled in afterwards, and it holds the fetch weakly so that the
    // callback does not keep its own fetch alive.
    auto slot = std::make_shared<std::weak_ptr<platform::AsynchronousFetch>>();
    auto fetch = platform::AsynchronousFetch::execute(
        root->context(), std::move(*request), [weakSelf, category, slot](const platform::AsynchronousFetchResult& result) {
            auto self = std::static_pointer_cast<RecentlyStarredDataSource>(weakSelf.lock());
            if (self) self->categoryDidFinish(category, slot->lock(), result);
        });
    *slot = fetch;
    asyncFetchResults_[category] = fetch;
}

void RecentlyStarredDataSource::categoryDidFinish(std::int32_t category,
                                                  const std::shared_ptr<platform::AsynchronousFetch>& fetch,
                                                  const platform::AsynchronousFetchResult& result) {
    auto pending = asyncFetchResults_.find(category);
    // Accepts an answer only from the fetch now registered for the category. If a track fetch is
    // replaced by a newer one and still answers, the map holds the newer handle and the old answer
    // is dropped without ending the pass.
    if (pending == asyncFetchResults_.end() || pending->second != fetch) return;
    asyncFetchResults_.erase(pending);
    if (!result.ok) {
        // The category keeps what it had; the pass still ends with the others.
        TN_LOG("search", kLogError, "[E] Unable to execute asynchronous fetch result.");
        TN_LOG("search", kLogError, "[E] %s, %s", result.error.description().c_str(),
               result.error.userInfo ? result.error.userInfo->description().c_str() : "");
    } else {
        // The entry is created even when nothing was found, so an empty answer still counts as a
        // result for later limited passes. A category whose first fetch fails gets no entry.
        auto& found = searchResults_[category];
        found.clear();
        for (const auto& object : result.objects)
            if (auto entity = std::dynamic_pointer_cast<AudioEntity>(object)) found.push_back(entity);
    }
    // Rebuilt in searchDef order after each accepted answer, so the index does not depend on which
    // fetch finished first.
    indexToSearchType_.clear();
    for (auto c : searchDef())
        if (searchResults_.count(c)) indexToSearchType_.push_back(c);
    // The last pending answer ends the pass. The rows are merged before the footer is configured
    // and the delegate is called, so both work with the new items.
    if (asyncFetchResults_.empty()) {
        prepareItemsFromSearchResults();
        setDidPerformFetch(true);
        configureFooterMessage();
        if (auto d = delegate()) d->dataSourceDidFinishSearch(*this);
    }
    // Runs for every accepted answer, but items_ changes only with the last one, so earlier
    // reloads show the same rows again.
    reloadTableViewData();
}

void RecentlyStarredDataSource::prepareItemsFromSearchResults() {
    std::vector<AudioEntity::Ptr> merged;
    // Entities are compared by address: an object found under two categories is listed once, while
    // two objects with equal names both stay.
    std::set<const AudioEntity*> seen;
    for (const auto& [category, found] : searchResults_)
        for (const auto& entity : found)
            if (seen.insert(entity.get()).second) merged.push_back(entity);
    std::stable_sort(merged.begin(), merged.end(), [](const AudioEntity::Ptr& a, const AudioEntity::Ptr& b) {
        const auto da = a->starredDate(), db = b->starredDate();
        if (da != db) return da < db;
        return a->nameForSortingValue() < b->nameForSortingValue();
    });
    // Reversing the ascending order flips names as well as dates. With A starred on day 1 and B
    // and C together on day 2, sorting gives A, B, C and the list shows C, B, A.
    std::reverse(merged.begin(), merged.end());
    items_ = std::move(merged);
}

}  // namespace tonaric
