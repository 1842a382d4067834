#pragma once
// A fixed list of rows with a child source made per row through the factory and kept under
// the row's index until the source is reset. Subclasses fill `items` in createItems and set
// the root row.
//
// Threads: main thread only.

#include <map>
#include <vector>

#include "CarPlaySupport/CarPlayContentSource.h"
#include "CarPlaySupport/TNContentItem.h"

namespace tonaric {

class BaseContentSource : public CarPlayContentSource {
public:
    const char* className() const override { return "BaseContentSource"; }
    // Keeps the controller; the filter and offline flag are the subclasses' to keep.
    BaseContentSource(const std::shared_ptr<CarPlayController>& controller, const std::shared_ptr<MediaFilterService>& mediaFilter,
                      bool offlineMode);

    platform::carplay::ContentItemPtr contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) override;
    std::int64_t numberOfChildItemsAtIndexPath(const ContentIndexPath& path) override;
    std::optional<std::string> playItemAtIndexPath(const ContentIndexPath& path) override;
    void reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode) override;
    void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) override;
    void reset() override;

    virtual void createItems() {}
    // The row at the index, or nothing beyond the end.
    virtual TNContentItem::Ptr contentItemForIndex(std::int64_t index);
    // Empty: this source; one index: the child for that row (made when needed); longer: only
    // a child already held.
    CarPlayContentSource::Ptr contentSourceForIndexPath(const ContentIndexPath& path);

    const platform::carplay::ContentItemPtr& contentItemRoot() const { return contentItemRoot_; }
    const std::vector<TNContentItem::Ptr>& items() const { return items_; }
    const std::map<std::int64_t, CarPlayContentSource::Ptr>& childContentSources() const { return children_; }

protected:
    platform::carplay::ContentItemPtr contentItemRoot_;
    std::vector<TNContentItem::Ptr> items_;
    std::map<std::int64_t, CarPlayContentSource::Ptr> children_;
};

}  // namespace tonaric
