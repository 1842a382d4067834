/*
 * Serves a tree level whose rows a subclass supplies, and tells content sources whether a path has
 * reached the greatest depth of the tree. Index paths are resolved one step at a time: the first
 * index picks a row, and the rest goes to that row's child source, which sees itself as the root
 * of what remains. Children are held by row position, so a subclass's createItems must keep rows
 * in place for held children to go on matching them until reset.
 */
#include "CarPlaySupport/BaseContentSource.h"

#include "CarPlaySupport/CarPlayContentSourceFactory.h"
#include "CarPlaySupport/CarPlayController.h"
#include "Logging/Log.h"

namespace tonaric {

bool CarPlayContentSource::depthReachedAt(const ContentIndexPath& fullPath) const {
    auto controller = carPlayController();
    // Without a controller the default limit applies. With a limit of 3, a row at {1, 0, 2} has
    // reached it and one at {1, 0} has not.
    const std::int64_t limit = controller ? controller->maxContentTreeDepth() : CarPlayController::kDefaultContentTreeDepth;
    return static_cast<std::int64_t>(fullPath.size()) >= limit;
}

BaseContentSource::BaseContentSource(const std::shared_ptr<CarPlayController>& controller,
                                     const std::shared_ptr<MediaFilterService>&, bool) {
    // No rows are built here, since a virtual createItems called from this constructor would not
    // reach the subclass.
    setCarPlayController(controller);
}

TNContentItem::Ptr BaseContentSource::contentItemForIndex(std::int64_t index) {
    if (index < 0 || index >= static_cast<std::int64_t>(items_.size())) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

CarPlayContentSource::Ptr BaseContentSource::contentSourceForIndexPath(const ContentIndexPath& path) {
    if (path.empty()) return shared_from_this();
    const std::int64_t first = firstIndex(path);
    if (auto it = children_.find(first); it != children_.end()) return it->second;
    if (path.size() > 1) return nullptr;
    auto item = contentItemForIndex(first);
    if (!item) return nullptr;
    auto child = CarPlayContentSourceFactory::contentSourceForItem(item);
    if (child) children_[first] = child;
    return child;
}

platform::carplay::ContentItemPtr BaseContentSource::contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) {
    TN_LOG("carplay", kLogDebug, "%s %s", __func__, stringValue(path).c_str());
    if (path.empty()) return contentItemRoot_;
    if (path.size() == 1) {
        auto item = contentItemForIndex(path.front());
        if (item) item->setHierarchyDepthReached(depthReachedAt(fullPath));
        return item;
    }
    // A single-index path lets the child be made on demand, which the longer path would not.
    auto child = contentSourceForIndexPath({path.front()});
    return child ? child->contentItemAtIndexPath(indexPathByRemovingFirstIndex(path), fullPath) : nullptr;
}

std::int64_t BaseContentSource::numberOfChildItemsAtIndexPath(const ContentIndexPath& path) {
    if (path.empty()) return static_cast<std::int64_t>(items_.size());
    auto source = contentSourceForIndexPath(path);
    return source ? source->numberOfChildItemsAtIndexPath(indexPathByRemovingFirstIndex(path)) : 0;
}

std::optional<std::string> BaseContentSource::playItemAtIndexPath(const ContentIndexPath& path) {
    if (path.size() < 2) return std::nullopt;
    // Looks among held children without making one, so an item can be played only below a row
    // whose child was made earlier.
    auto it = children_.find(path.front());
    if (it == children_.end()) return std::nullopt;
    return it->second->playItemAtIndexPath(indexPathByRemovingFirstIndex(path));
}

void BaseContentSource::reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode) {
    createItems();
    for (const auto& [index, child] : children_) child->reloadDataWithMediaFilter(mediaFilter, offlineMode);
}

void BaseContentSource::beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) {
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

void BaseContentSource::reset() {
    // The rows stay, so the next request can make fresh children from them.
    for (const auto& [index, child] : children_) child->reset();
    children_.clear();
}

}  // namespace tonaric
