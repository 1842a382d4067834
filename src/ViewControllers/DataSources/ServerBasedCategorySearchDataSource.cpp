/*
 * Feeds the paging of the base class with one category of a server search. didConstruct hands the
 * ids of the summary to loadItemsWithIds, which fills the first rows and also advances the offset
 * for the next page. From then on the base calls loadMoreItemsFromIndex, which asks for the
 * category fixed at construction and passes the ids found in the answer to the page completion.
 */
#include "ViewControllers/DataSources/ServerBasedCategorySearchDataSource.h"

#include "Application/ApplicationState.h"
#include "Model/server/MediaHarvesterBase.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"

namespace tonaric {

std::shared_ptr<ServerBasedCategorySearchDataSource> ServerBasedCategorySearchDataSource::dataSource(
    TableViewRef tableView, DelegateRef delegate, const std::shared_ptr<LibrarySearchResult>& initialSearchResult,
    const MediaFilterState& filter) {
    return create<ServerBasedCategorySearchDataSource>(std::move(tableView), std::move(delegate), initialSearchResult,
                                                       filter);
}

// Without an initial result the container is null and the category is 0. The base then has no
// parent under which to resolve ids, so no items can be loaded.
ServerBasedCategorySearchDataSource::ServerBasedCategorySearchDataSource(
    TableViewRef tableView, DelegateRef delegate, const std::shared_ptr<LibrarySearchResult>& initialSearchResult,
    const MediaFilterState& filter)
    : ServerBasedDataSource(std::move(tableView), std::move(delegate),
                            initialSearchResult ? initialSearchResult->container() : nullptr, filter),
      initialSearchResult_(initialSearchResult),
      searchType_(initialSearchResult ? initialSearchResult->resultType() : 0) {
    setSupportsSearch(true);
}

void ServerBasedCategorySearchDataSource::didConstruct() {
    ServerBasedDataSource::didConstruct();
    if (!initialSearchResult_) return;
    // Set before the load, because the merge reads it to choose the footer message. With five ids
    // from an unfinished summary, the next page starts at index 5.
    setEndOfData(initialSearchResult_->searchComplete());
    // The first rows are the hits the summary already has; the pages go on after them.
    loadItemsWithIds(initialSearchResult_->resultIds().value_or(std::vector<std::string>{}), 0, [](bool) {});
}

ServerBasedDataSource::OperationPtr ServerBasedCategorySearchDataSource::loadMoreItemsFromIndex(std::size_t index,
                                                                                               std::size_t count,
                                                                                               PageCompletion completion) {
    auto state = DataSourceEnvironment::application();
    auto client = state ? state->mediaHarvester() : nullptr;
    // No request means that the completion never runs. The base is left without a pending
    // operation, so a later scroll can ask again.
    if (!client) return nullptr;
    MediaHarvesterBase::SearchRequest request;
    request.query = searchString().value_or("");
    const std::size_t offset = count == 0 ? 0 : index;
    const char* key = nullptr;
    // Just one category gets a count and an offset. For any other type key stays null, so the
    // answer yields no ids and 0 < 20 ends the list.
    switch (searchType_) {
        case AudioEntityTypeArtist:
            request.artistCount = count;
            request.artistIndex = offset;
            key = "artistIds";
            break;
        case AudioEntityTypeAlbum:
            request.albumCount = count;
            request.albumIndex = offset;
            key = "albumIds";
            break;
        case AudioEntityTypeTrack:
            request.songCount = count;
            request.songIndex = offset;
            key = "trackIds";
            break;
        default: break;
    }
    // key points to a string literal, so it is still valid when the answer arrives after this
    // method has returned.
    return client->searchFor(request, [completion, count, key](const platform::Value& answer,
                                                              const std::optional<platform::Error>& error) {
        std::vector<std::string> ids;
        if (key)
            if (const auto* entries = answer[key].getArray())
                for (const auto& entry : *entries)
                    if (const auto* id = entry.getString()) ids.push_back(*id);
        // A short page is the last one: 13 ids of 20 end the list, while a full 20 lead to another
        // request. A total of exactly 40 therefore costs one more, empty page. On an error this
        // flag may be true as well, but pageArrived looks at the error first.
        const bool end = ids.size() < count;
        completion(std::move(ids), end, error);
    });
}

}  // namespace tonaric
