/*
 * Runs one server search for tracks, albums and artists and shows one summary row for each of the
 * three. performFetch sends the request and returns before the rows are known; searchDidFinish
 * later fills searchResults_, tells the delegate and reloads the table. The row order comes from
 * searchDef, while the results are stored by category. A generation number ties each answer to the
 * search that asked for it, so a late one cannot replace newer rows.
 */
#include "Application/ApplicationState.h"
#include "Logging/Log.h"
#include "Model/server/MediaHarvesterBase.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/LibrarySearchSummaries.h"

namespace tonaric {

namespace {
// A missing key or a value that is no array gives an empty list, so that category reads 0. Entries
// that are not strings are skipped.
std::vector<std::string> idsAt(const platform::Value& answer, const char* key) {
    std::vector<std::string> ids;
    if (const auto* entries = answer[key].getArray())
        for (const auto& entry : *entries)
            if (const auto* id = entry.getString()) ids.push_back(*id);
    return ids;
}
}  // namespace

// The position in this list is the row number: row 0 tracks, row 1 albums, row 2 artists. The
// static vector lets callers keep the reference.
const std::vector<std::int32_t>& ServerBasedSearchSummaryDataSource::searchDef() {
    static const std::vector<std::int32_t> categories{AudioEntityTypeTrack, AudioEntityTypeAlbum, AudioEntityTypeArtist};
    return categories;
}

std::shared_ptr<ServerBasedSearchSummaryDataSource> ServerBasedSearchSummaryDataSource::dataSource(
    TableViewRef tableView, DelegateRef delegate, const MediaFilterState& filter) {
    return create<ServerBasedSearchSummaryDataSource>(std::move(tableView), std::move(delegate), filter);
}

// No rows before the first answer, three after it, because searchDidFinish stores all categories
// even when they are empty.
int ServerBasedSearchSummaryDataSource::numberOfRowsInSection(int section) const {
    return section == 0 ? static_cast<int>(searchResults_.size()) : 0;
}

BrowseObject ServerBasedSearchSummaryDataSource::objectAtIndexPath(const IndexPath& indexPath) const {
    if (indexPath.section != 0 || indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= searchDef().size())
        return {};
    // The row is first turned into its category, since the order inside searchResults_ need not be
    // the order of the rows. A category without a result gives an empty object.
    auto found = searchResults_.find(searchDef()[static_cast<std::size_t>(indexPath.row)]);
    if (found == searchResults_.end()) return {};
    return found->second;
}

std::vector<BrowseObject> ServerBasedSearchSummaryDataSource::allItemsInSection(int section) const {
    std::vector<BrowseObject> out;
    if (section != 0) return out;
    for (auto category : searchDef())
        if (auto found = searchResults_.find(category); found != searchResults_.end()) out.push_back(found->second);
    return out;
}

bool ServerBasedSearchSummaryDataSource::performFetch(platform::Error*) {
    if (searchOperation_ && !searchOperation_->isFinished()) searchOperation_->cancel();
    // The generation is raised even if no client is found below, so an answer still under way can
    // no longer overwrite the result. If search 1 answers after search 2 began, its 1 no longer
    // equals the stored 2 and it is dropped.
    searchOperation_.reset();
    // A cancelled search may still answer; only the newest one counts.
    const auto generation = ++generation_;
    auto state = DataSourceEnvironment::application();
    auto client = state ? state->mediaHarvester() : nullptr;
    // Finishes at once as a failed search, so the delegate and the table still hear of an end.
    if (!client) {
        searchDidFinish(platform::Value(), platform::Error("search", 1));
        return false;
    }
    MediaHarvesterBase::SearchRequest request;
    request.query = searchString().value_or("");
    request.musicFolderId = mediaFilterState().mediaFolderId();
    request.artistCount = kArtistCount;
    request.albumCount = kAlbumCount;
    request.songCount = kSongCount;
    std::weak_ptr<BrowseViewControllerDataSource> weakSelf = weakDataSource();
    searchOperation_ = client->searchFor(
        request, [weakSelf, generation](const platform::Value& answer, const std::optional<platform::Error>& error) {
            auto self = std::static_pointer_cast<ServerBasedSearchSummaryDataSource>(weakSelf.lock());
            if (self && self->generation_ == generation) self->searchDidFinish(answer, error);
        });
    // False because the rows come later through searchDidFinish. Earlier results are not cleared
    // here and stay until then.
    return false;
}

void ServerBasedSearchSummaryDataSource::searchDidFinish(const platform::Value& answer,
                                                         const std::optional<platform::Error>& error) {
    const auto roots = DataSourceEnvironment::roots();
    auto store = [&](std::int32_t category, const char* key, const AudioEntity::Ptr& container, std::size_t asked) {
        auto ids = error ? std::vector<std::string>{} : idsAt(answer, key);
        // Taken before the ids are moved in the call below, where the order of evaluating the
        // arguments is not fixed. The last argument is true when the answer fills the request: of
        // 20 asked, 20 ids set it and 19 do not.
        const auto count = ids.size();
        searchResults_[category] = LibrarySearchResult::resultWithType(category, static_cast<std::int64_t>(count),
                                                                       container, std::move(ids), count == asked);
    };
    store(AudioEntityTypeTrack, "trackIds", roots.tracksRoot, kSongCount);
    store(AudioEntityTypeAlbum, "albumIds", roots.albumsRoot, kAlbumCount);
    store(AudioEntityTypeArtist, "artistIds", roots.mediaRoot, kArtistCount);
    // A failed search ends like an empty one: the busy footer goes and the rows read 0.
    if (error) TN_LOG("search", kLogError, "[E] The server search failed: %s", error->description().c_str());
    setDidPerformFetch(true);
    if (auto d = delegate()) d->dataSourceDidFinishSearch(*this);
    reloadTableViewData();
}

}  // namespace tonaric
