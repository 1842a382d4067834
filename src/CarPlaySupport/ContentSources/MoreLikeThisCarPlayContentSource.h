#pragma once
// "More...": a header for the track that plays now and the ways to queue related music after
// it (the artist's top, starred and random songs, artist, genre and decade radio, the artist or
// the album), each offered only when the track has what it needs. Rebuilt, and the car told,
// whenever the current track changes.
//
// Threads: main thread only.

#include <vector>

#include "CarPlaySupport/CarPlayContentSource.h"
#include "CarPlaySupport/TNContentItem.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class MoreLikeThisCarPlayContentSource final : public CarPlayContentSource {
public:
    using Ptr = std::shared_ptr<MoreLikeThisCarPlayContentSource>;
    static Ptr create();
    MoreLikeThisCarPlayContentSource();
    const char* className() const override { return "MoreLikeThisCarPlayContentSource"; }

    platform::carplay::ContentItemPtr contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) override;
    std::int64_t numberOfChildItemsAtIndexPath(const ContentIndexPath& path) override;
    std::optional<std::string> playItemAtIndexPath(const ContentIndexPath& path) override;
    void reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>&, bool) override {}
    void beginLoadingChildItemsAtIndexPath(const ContentIndexPath&, LoadCompletion completion) override { completion(std::nullopt); }
    void reset() override {}

    void createItems();
    void setupActiveItemsForCurrentlyPlayingTrack();
    TNContentItem::Ptr setupHeaderItemForCurrentlyPlayingTrack();

    const std::vector<TNContentItem::Ptr>& activeItems() const { return activeItems_; }
    const TNContentItem::Ptr& headerItem() const { return headerItem_; }
    const platform::carplay::ContentItemPtr& contentItemRoot() const { return root_; }

private:
    // The playing track, its artist, its album, and what its play list was made from.
    struct Playing {
        AudioEntity::Ptr track, artist, album, source;
    };
    static Playing playing();

    platform::carplay::ContentItemPtr root_;
    std::vector<TNContentItem::Ptr> items_;
    std::vector<TNContentItem::Ptr> activeItems_;
    TNContentItem::Ptr headerItem_;
    platform::ObserverToken currentToken_;
};

}  // namespace tonaric
