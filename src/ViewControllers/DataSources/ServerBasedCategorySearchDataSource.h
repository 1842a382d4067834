#pragma once
// ServerBasedCategorySearchDataSource: the matches of one category of a server search (songs,
// albums or artists), paged from the server. It opens on the hits the search summary already
// received and, when that result may have more, asks for further pages of the same search
// from where the summary's hits end; a new text starts over from the first page.
//
// Threads: main thread; the server client answers on the main thread.

#include <memory>

#include "ViewControllers/DataSources/LibrarySearchResult.h"
#include "ViewControllers/DataSources/ServerBasedDataSource.h"

namespace tonaric {

class ServerBasedCategorySearchDataSource : public ServerBasedDataSource {
public:
    static constexpr const char* kClassName = "ServerBasedCategorySearchDataSource";
    static std::shared_ptr<ServerBasedCategorySearchDataSource> dataSource(
        TableViewRef tableView, DelegateRef delegate, const std::shared_ptr<LibrarySearchResult>& initialSearchResult,
        const MediaFilterState& filter);

    ServerBasedCategorySearchDataSource(TableViewRef tableView, DelegateRef delegate,
                                        const std::shared_ptr<LibrarySearchResult>& initialSearchResult,
                                        const MediaFilterState& filter);
    const char* className() const override { return kClassName; }

    std::int32_t searchType() const { return searchType_; }
    bool supportsSearch() const override { return true; }

protected:
    void didConstruct() override;
    OperationPtr loadMoreItemsFromIndex(std::size_t index, std::size_t count, PageCompletion completion) override;

private:
    std::shared_ptr<LibrarySearchResult> initialSearchResult_;
    std::int32_t searchType_ = 0;
};

void registerLibrarySearchClasses();

}  // namespace tonaric
