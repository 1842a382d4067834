#pragma once
// The Home tab: the ways to start music without browsing, and the way to the controls. A
// fixed menu of numbered rows, answered like the action-range lists (children kept under the
// row's number); the menu never changes.
//
// Threads: main thread only.

#include "CarPlaySupport/BaseActionRangeContentSource.h"

namespace tonaric {

class HomeCarPlayContentSource final : public BaseActionRangeContentSource {
public:
    const char* className() const override { return "HomeCarPlayContentSource"; }
    HomeCarPlayContentSource(const std::shared_ptr<CarPlayController>& controller,
                             const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode);

    void createItems() override;
    void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) override;
    // Resets the children, then drops the root row, the menu and the children.
    void reset() override;
    const std::vector<TNContentItem::Ptr>& activeItems() const { return items_; }

    // The menu by row number, in order.
    static const std::vector<std::uint64_t>& menuActions();
};

}  // namespace tonaric
