/*
 * Answers the car's questions about a tree whose top level is a run of numbered actions. Each call
 * takes an index path: an empty one means this source, a single index one of its rows, and for a
 * longer one the first index is removed and the rest handed to that row's child source. Children
 * are made on first need and held by action number, so they outlive a rebuild of the rows; reset
 * drops both.
 */
#include "CarPlaySupport/BaseActionRangeContentSource.h"

#include "CarPlaySupport/CarPlayArtwork.h"
#include "CarPlaySupport/CarPlayContentSourceFactory.h"

namespace tonaric {

BaseActionRangeContentSource::BaseActionRangeContentSource(const std::shared_ptr<CarPlayController>& controller,
                                                           std::uint64_t startAction, std::uint64_t endAction)
    : startAction_(startAction), endAction_(endAction) {
    setCarPlayController(controller);
    // Virtual calls do not reach a subclass from a constructor. The qualified name makes plain
    // that this version runs and that an override takes no part in the first build.
    BaseActionRangeContentSource::createItems();
}

void BaseActionRangeContentSource::createItems() {
    std::vector<TNContentItem::Ptr> items;
    for (std::uint64_t action = startAction_; action <= endAction_; ++action) {
        auto item = TNContentItem::createItemForAction(action);
        // A missing row ends the whole list, not just its own slot: with three servers the fourth
        // number gives nothing, and the rest of the range is not tried.
        if (!item) break;
        items.push_back(std::move(item));
    }
    items_ = std::move(items);
}

void BaseActionRangeContentSource::setRootItem(const std::string& title, const std::string& iconName) {
    contentItemRoot_ = carPlayRootItem(className(), title, iconName);
}

CarPlayContentSource::Ptr BaseActionRangeContentSource::contentSourceForIndexPath(const ContentIndexPath& path) {
    if (path.empty()) return shared_from_this();
    const std::int64_t first = firstIndex(path);
    if (first < 0 || first >= static_cast<std::int64_t>(items_.size())) return nullptr;
    const auto& item = items_[static_cast<std::size_t>(first)];
    if (auto it = children_.find(item->action()); it != children_.end()) return it->second;
    // A longer path is served by a child already held; none is made for it here. For {2, 0}, row 2
    // must have got its child before, for instance by a child count asked at {2}.
    if (path.size() > 1) return nullptr;
    auto child = CarPlayContentSourceFactory::contentSourceForItem(item);
    if (child) children_[item->action()] = child;
    return child;
}

platform::carplay::ContentItemPtr BaseActionRangeContentSource::contentItemAtIndexPath(const ContentIndexPath& path,
                                                                                      const ContentIndexPath& fullPath) {
    if (path.empty()) return contentItemRoot_;
    if (path.size() == 1) {
        const std::int64_t i = path.front();
        if (i < 0 || i >= static_cast<std::int64_t>(items_.size())) return nullptr;
        const auto& item = items_[static_cast<std::size_t>(i)];
        // Depth is judged by the full path, since path loses an index at each level down.
        item->setHierarchyDepthReached(depthReachedAt(fullPath));
        return item;
    }
    // Only the first index is passed, so the child is made if it is not held yet.
    auto child = contentSourceForIndexPath({path.front()});
    return child ? child->contentItemAtIndexPath(indexPathByRemovingFirstIndex(path), fullPath) : nullptr;
}

std::int64_t BaseActionRangeContentSource::numberOfChildItemsAtIndexPath(const ContentIndexPath& path) {
    if (path.empty()) return static_cast<std::int64_t>(items_.size());
    auto source = contentSourceForIndexPath(path);
    return source ? source->numberOfChildItemsAtIndexPath(indexPathByRemovingFirstIndex(path)) : 0;
}

std::optional<std::string> BaseActionRangeContentSource::playItemAtIndexPath(const ContentIndexPath& path) {
    if (path.size() < 2) return std::nullopt;
    auto source = contentSourceForIndexPath(path);
    return source ? source->playItemAtIndexPath(indexPathByRemovingFirstIndex(path)) : std::nullopt;
}

void BaseActionRangeContentSource::reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>& mediaFilter,
                                                             bool offlineMode) {
    for (const auto& [action, child] : children_) child->reloadDataWithMediaFilter(mediaFilter, offlineMode);
}

void BaseActionRangeContentSource::beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) {
    if (path.size() < 2) {
        completion(std::nullopt);
        return;
    }
    auto child = contentSourceForIndexPath({path.front()});
    if (!child) {
        completion(std::nullopt);
        return;
    }
    child->beginLoadingChildItemsAtIndexPath(indexPathByRemovingFirstIndex(path), std::move(completion));
}

void BaseActionRangeContentSource::reset() {
    for (const auto& [action, child] : children_) child->reset();
    // Leaves the source without rows until createItems runs again.
    items_.clear();
    children_.clear();
}

}  // namespace tonaric
