/*
 * Lists the user's quick actions as playable rows and starts the chosen one. The rows come from a
 * local copy of the manager's presentation order, read in the constructor and again on each
 * observed change of the manager. Reading a row and playing it use the same index into that copy,
 * so what the car shows and what it starts stay in step.
 */
#include "CarPlaySupport/ContentSources/PlaySomethingForMeCarPlayContentSource.h"

#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayArtwork.h"
#include "CarPlaySupport/CarPlayController.h"
#include "CarPlaySupport/TNContentItem.h"
#include "DeepLinks/QuickActionsManager.h"
#include "Logging/Log.h"

namespace tonaric {

using PlaySource = PlaySomethingForMeCarPlayContentSource;

PlaySource::Ptr PlaySource::create() {
    auto source = std::make_shared<PlaySource>();
    std::weak_ptr<PlaySource> weak = source;
    // Subscribing needs a weak pointer to the finished object, which the constructor cannot supply
    // yet. The callback holds the source weakly, so the subscription does not keep it alive.
    if (auto manager = source->quickActionsManager())
        source->changeToken_ = manager->observe("changeCount", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
            auto self = weak.lock();
            if (!self) return;
            // The copy is replaced before the controller reloads, so the rows read by that reload
            // already have the new order.
            if (auto m = self->quickActionsManager()) self->quickActions_ = m->presentationOrderForUser();
            if (auto controller = self->carPlayController()) controller->reloadData();
        });
    return source;
}

PlaySource::PlaySomethingForMeCarPlayContentSource() {
    root_ = carPlayRootItem(className(), "Play...", "shuffle");
    auto state = carPlayApplicationState();
    auto manager = std::dynamic_pointer_cast<QuickActionsManager>(state ? state->quickActionsManager() : nullptr);
    manager_ = manager;
    if (manager) quickActions_ = manager->presentationOrderForUser();
}

platform::carplay::ContentItemPtr PlaySource::contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath&) {
    if (path.empty()) return root_;
    const std::int64_t i = path.front();
    // With three actions the indexes 0 to 2 are valid; 3 or -1 gives no row.
    if (i < 0 || i >= static_cast<std::int64_t>(quickActions_.size())) return nullptr;
    const auto kind = quickActions_[static_cast<std::size_t>(i)];
    auto item = std::make_shared<TNContentItem>("QA_" + std::to_string(kind));
    item->setTitle(QuickActionsManager::nameForQuickAction(kind));
    item->setContainer(false);
    item->setPlayable(true);
    if (auto image = QuickActionsManager::imageNameForQuickAction(kind)) {
        item->setImageName(*image);
        item->setArtworkFromImage(carPlayTintedImage(*image));
    }
    return item;
}

std::int64_t PlaySource::numberOfChildItemsAtIndexPath(const ContentIndexPath&) { return static_cast<std::int64_t>(quickActions_.size()); }

std::optional<std::string> PlaySource::playItemAtIndexPath(const ContentIndexPath& path) {
    if (path.empty()) return std::nullopt;
    const std::int64_t i = path.front();
    if (i < 0 || i >= static_cast<std::int64_t>(quickActions_.size())) return std::nullopt;
    const auto kind = quickActions_[static_cast<std::size_t>(i)];
    // The identifier is returned even when the manager is gone and nothing was started. It has the
    // same form as the row's own.
    if (auto manager = quickActionsManager()) manager->performActionForQuickAction(kind);
    return "QA_" + std::to_string(kind);
}

void PlaySource::beginLoadingChildItemsAtIndexPath(const ContentIndexPath&, LoadCompletion completion) {
    TN_LOG("carplay", kLogDebug, "%p %s", static_cast<const void*>(this), __func__);
    completion(std::nullopt);
}

}  // namespace tonaric
