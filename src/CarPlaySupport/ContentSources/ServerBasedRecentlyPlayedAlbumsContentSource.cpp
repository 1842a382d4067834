/*
 * Fetches the recently played albums in two steps and serves them as rows. createItems asks the
 * server for album ids, albumIdsArrived has the repository turn them into entities, and the end of
 * either step clears the waiting flag, which makes the controller reload. Until the entities are
 * there, the rows come from items_ (a status row or nothing); afterwards they are built on demand
 * from recentItems_ and cached by index. Covers of ordinary albums are loaded only when the car
 * opens their row.
 */
#include "CarPlaySupport/ContentSources/ServerBasedRecentlyPlayedAlbumsContentSource.h"

#include "CarPlaySupport/CarPlayActionItems.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayArtwork.h"
#include "CarPlaySupport/CarPlayController.h"
#include "Logging/Log.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Themes/TNTheme.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

using RecentSource = ServerBasedRecentlyPlayedAlbumsContentSource;

namespace {

ImagePtr recentCoverPlaceholder() {
    auto theme = TNTheme::activeTheme();
    return theme ? theme->coverArtPlaceholderImage() : nullptr;
}

// The album ids of the server's answer: plain ids, or entries with an "id".
std::vector<std::string> recentAlbumIdsOf(const platform::Value& answer) {
    // The order of the answer is kept and entries of another shape are skipped: "a", {"id": "b"},
    // 7 gives a, b. An answer that is not an array gives an empty list.
    std::vector<std::string> ids;
    if (const auto* entries = answer.getArray())
        for (const auto& entry : *entries) {
            if (const auto* id = entry.getString())
                ids.push_back(*id);
            else if (const auto* inner = entry["id"].getString())
                ids.push_back(*inner);
        }
    return ids;
}

}  // namespace

RecentSource::Ptr RecentSource::create(const std::shared_ptr<CarPlayController>& controller, const std::shared_ptr<MediaFilterService>& mediaFilter,
                           bool offlineMode) {
    auto source = std::make_shared<RecentSource>(controller, mediaFilter, offlineMode);
    // The first fetch starts here and not in the constructor, because createItems calls
    // shared_from_this, which needs an owning shared pointer to exist already.
    source->createItems();
    return source;
}

RecentSource::ServerBasedRecentlyPlayedAlbumsContentSource(const std::shared_ptr<CarPlayController>& controller,
                                                     const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode)
    : BaseContentSource(controller, mediaFilter, offlineMode) {
    contentItemRoot_ = carPlayRootItem(className(), "Recent", "recent-small");
}

bool RecentSource::controllerOffline() const {
    // The controller's own mode decides while there is a controller; the application's mode is
    // only the fallback. With neither, the source counts as online.
    if (auto controller = carPlayController()) return controller->offlineMode();
    auto state = carPlayApplicationState();
    return state && state->effectiveOfflineMode();
}

std::optional<std::string> RecentSource::mediaFolderId() const {
    auto controller = carPlayController();
    auto filter = controller ? controller->mediaFilter() : nullptr;
    // The application's filter stands in when there is no controller or it has no filter. Without
    // any filter the request carries no folder.
    if (!filter)
        if (auto state = carPlayApplicationState()) filter = state->mediaFilter();
    return filter ? filter->mediaFilterState()->mediaFolderId() : std::nullopt;
}

void RecentSource::setWaitingForData(bool waiting) {
    // Only the step from waiting to not waiting reloads; setting false twice reloads once. Callers
    // must put the new rows in place first, since the reload may read them at once.
    const bool changed = waiting != waitingForData_;
    waitingForData_ = waiting;
    if (changed && !waiting)
        if (auto controller = carPlayController()) controller->reloadData();
}

void RecentSource::createItems() {
    // The cached rows go at every rebuild, even when the fetched albums are kept, so the next
    // request makes new items for them.
    contentItems_.clear();
    if (recentItems_) return;
    if (controllerOffline()) {
        items_ = {TNContentItem::createItemForAction(carplay_action::kNotAvailableOffline)};
        return;
    }
    // A reload during a running fetch must not send a second request.
    if (waitingForData_) return;
    auto state = carPlayApplicationState();
    auto client = state ? state->mediaHarvester() : nullptr;
    if (!client) {
        items_.clear();
        return;
    }
    // Set before the request goes out, so that the completion finds the flag true and its reset to
    // false counts as a change that reloads.
    waitingForData_ = true;
    items_ = {TNContentItem::createItemForAction(carplay_action::kFetchingData)};
    // The albums are looked up in the library of the server asked, even if another is
    // selected meanwhile.
    std::shared_ptr<AudioEntityRepository> repository = state->audioEntityRepository();
    std::weak_ptr<RecentSource> weak = std::static_pointer_cast<RecentSource>(shared_from_this());
    client->loadRecentlyPlayedAlbums(kAlbumCount, 0, mediaFolderId(),
                                     [weak, repository](const platform::Value& answer, const auto& error) {
                                         auto self = weak.lock();
                                         if (!self) return;
                                         if (error) {
                                             TN_LOG("carplay", kLogWarning, "recently played albums not fetched: %s",
                                                    error->description().c_str());
                                             self->items_.clear();
                                             self->setWaitingForData(false);
                                             return;
                                         }
                                         self->albumIdsArrived(recentAlbumIdsOf(answer), repository);
                                     });
}

void RecentSource::albumIdsArrived(const std::vector<std::string>& ids, const std::shared_ptr<AudioEntityRepository>& repository) {
    // Without a repository the ids cannot be resolved, so this ends like a failed fetch: no rows,
    // waiting over, recentItems_ still unset.
    if (!repository) {
        items_.clear();
        setWaitingForData(false);
        return;
    }
    std::weak_ptr<RecentSource> weak = std::static_pointer_cast<RecentSource>(shared_from_this());
    repository->loadAlbumsWithIds(ids, [weak](const auto& albums) {
        auto self = weak.lock();
        if (!self) return;
        // An empty result also sets the optional. It counts as fetched, so createItems does not
        // ask again, unlike after a failure.
        self->recentItems_ = std::vector<AudioEntity::Ptr>(albums.begin(), albums.end());
        self->items_.clear();
        self->setWaitingForData(false);
    });
}

TNContentItem::Ptr RecentSource::contentItemForIndex(std::int64_t index) {
    auto it = contentItems_.find(index);
    return it == contentItems_.end() ? nullptr : it->second;
}

std::int64_t RecentSource::numberOfChildItemsAtIndexPath(const ContentIndexPath& path) {
    // Once the albums are there their number counts, not that of items_, which was cleared when
    // they arrived. Before that the base class answers.
    if (path.empty() && recentItems_) return static_cast<std::int64_t>(recentItems_->size());
    return BaseContentSource::numberOfChildItemsAtIndexPath(path);
}

platform::carplay::ContentItemPtr RecentSource::contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) {
    if (path.size() != 1) return BaseContentSource::contentItemAtIndexPath(path, fullPath);
    const std::int64_t i = path.front();
    // Before the albums arrive, index 0 can be the status row held in items_; an index outside
    // that list gives null.
    if (!recentItems_) return i >= 0 && i < static_cast<std::int64_t>(items_.size()) ? items_[static_cast<std::size_t>(i)] : nullptr;
    if (i < 0 || i >= static_cast<std::int64_t>(recentItems_->size())) return nullptr;
    const auto& record = (*recentItems_)[static_cast<std::size_t>(i)];
    if (!record) return nullptr;
    // The row handed out before keeps the cover loaded when it was opened.
    TNContentItem::Ptr item = contentItemForIndex(i);
    // The cached row is reused only while it still stands for the same entity at this index;
    // otherwise a new one replaces it below.
    if (!item || item->audioEntity() != record) {
        item = TNContentItem::newContentItemForAudioEntity(record);
        if (record->type() != AudioEntityTypeTrack) item->setArtworkFromImage(recentCoverPlaceholder());
        // Radio stations and bookmarks load their cover at once. Other rows show the placeholder
        // until beginLoadingChildItemsAtIndexPath loads theirs.
        if (record->isRadioStation() || record->isBookmark()) item->loadArtworkWithSize(kCarPlayArtworkSize, recentCoverPlaceholder());
    }
    // Set on cached rows as well, since the answer depends on the full path of the present
    // request.
    item->setHierarchyDepthReached(depthReachedAt(fullPath));
    contentItems_[i] = item;
    return item;
}

void RecentSource::beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) {
    if (path.size() != 1) {
        BaseContentSource::beginLoadingChildItemsAtIndexPath(path, std::move(completion));
        return;
    }
    // Looked up now, not in the block, because a rebuild could empty the cache before the block
    // runs. A row that was never handed out is null here, and then the block only completes.
    auto item = contentItemForIndex(path.front());
    const auto folder = mediaFolderId();
    // The work is queued, so completion runs after this method has returned. It reports no error
    // and does not wait for the cover, which reaches the item later.
    platform::DispatchQueue::main().async([item, folder, completion = std::move(completion)] {
        auto record = item ? item->audioEntity() : nullptr;
        if (auto state = carPlayApplicationState(); state && record) state->refreshEntity(record, folder);
        if (record && record->type() != AudioEntityTypeTrack) item->loadArtworkWithSize(kCarPlayArtworkSize, recentCoverPlaceholder());
        completion(std::nullopt);
    });
}

}  // namespace tonaric
