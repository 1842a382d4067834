#pragma once
// A list of numbered action rows from a first to a last action, ending at the first number
// that makes no row (so a list of presets, folders or servers ends where its list ends).
// Child sources are made by the factory for a row and kept under the row's action number.
// The subclasses fix the numbers and the root row (ActionRangeSources.h).
//
// Threads: main thread only.

#include <map>
#include <vector>

#include "CarPlaySupport/CarPlayContentSource.h"
#include "CarPlaySupport/TNContentItem.h"

namespace tonaric {

class BaseActionRangeContentSource : public CarPlayContentSource {
public:
    // Builds the rows at once.
    BaseActionRangeContentSource(const std::shared_ptr<CarPlayController>& controller, std::uint64_t startAction,
                                 std::uint64_t endAction);

    platform::carplay::ContentItemPtr contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) override;
    std::int64_t numberOfChildItemsAtIndexPath(const ContentIndexPath& path) override;
    std::optional<std::string> playItemAtIndexPath(const ContentIndexPath& path) override;
    // Only the children reload; the rows stay.
    void reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode) override;
    void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) override;
    void reset() override;

    virtual void createItems();
    CarPlayContentSource::Ptr contentSourceForIndexPath(const ContentIndexPath& path);

    std::uint64_t startAction() const { return startAction_; }
    std::uint64_t endAction() const { return endAction_; }
    const std::vector<TNContentItem::Ptr>& items() const { return items_; }
    const platform::carplay::ContentItemPtr& contentItemRoot() const { return contentItemRoot_; }

protected:
    // A root row: identifier the class name, the title, a container, the asset tinted.
    void setRootItem(const std::string& title, const std::string& iconName);

    platform::carplay::ContentItemPtr contentItemRoot_;
    std::vector<TNContentItem::Ptr> items_;
    std::map<std::uint64_t, CarPlayContentSource::Ptr> children_;

private:
    std::uint64_t startAction_, endAction_;
};

}  // namespace tonaric
