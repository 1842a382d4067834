#pragma once
// The "Recent" list: the 50 albums the server says were played last, fetched once per source
// and kept (going offline keeps them). Offline before the first fetch it shows one row "Not
// Available Offline"; while the fetch runs one row "Fetching data...". The end of a fetch,
// good or bad, makes the controller reload; a failed fetch leaves the list empty and the next
// reload asks again.
//
// Threads: main thread only; the server's and the repository's completions arrive there and
// hold the source weakly.

#include <map>
#include <vector>

#include "CarPlaySupport/BaseContentSource.h"

namespace tonaric {

class AudioEntityRepository;

class ServerBasedRecentlyPlayedAlbumsContentSource final : public BaseContentSource {
public:
    using Ptr = std::shared_ptr<ServerBasedRecentlyPlayedAlbumsContentSource>;
    static constexpr std::uint64_t kAlbumCount = 50;

    static Ptr create(const std::shared_ptr<CarPlayController>& controller, const std::shared_ptr<MediaFilterService>& mediaFilter,
                      bool offlineMode);
    ServerBasedRecentlyPlayedAlbumsContentSource(const std::shared_ptr<CarPlayController>& controller,
                                                 const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode);
    const char* className() const override { return "ServerBasedRecentlyPlayedAlbumsContentSource"; }

    void createItems() override;
    TNContentItem::Ptr contentItemForIndex(std::int64_t index) override;
    platform::carplay::ContentItemPtr contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) override;
    std::int64_t numberOfChildItemsAtIndexPath(const ContentIndexPath& path) override;
    void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) override;

    const std::optional<std::vector<AudioEntity::Ptr>>& recentItems() const { return recentItems_; }
    bool waitingForData() const { return waitingForData_; }
    // A new value NO makes the controller reload.
    void setWaitingForData(bool waiting);

private:
    bool controllerOffline() const;
    std::optional<std::string> mediaFolderId() const;
    void albumIdsArrived(const std::vector<std::string>& ids, const std::shared_ptr<AudioEntityRepository>& repository);

    std::optional<std::vector<AudioEntity::Ptr>> recentItems_;
    std::map<std::int64_t, TNContentItem::Ptr> contentItems_;
    bool waitingForData_ = false;
};

}  // namespace tonaric
