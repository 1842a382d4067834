// The rows of a library list in the car, what playing them starts, and the lists below them.

#include "CarPlaySupport/AudioEntityCarPlay.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayArtwork.h"
#include "CarPlaySupport/ContentSources/BrowseViewControllerDataSourceCarPlayContentSource.h"
#include "ViewControllers/DataSources/DecadeModel.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

using Source = BrowseViewControllerDataSourceCarPlayContentSource;

namespace {

// These numbers are stored as the action of the extra rows and read back in playItemAtIndexPath to
// decide what to start.
enum ExtraRowAction : std::uint64_t { kPlayRow = 1, kShuffleRow = 2, kArtistRadioRow = 3 };

}  // namespace

// The row stands for the list's presented entity, while its texts and the "hdr_" identifier come
// from the record passed in.
TNContentItem::Ptr Source::headerItemFor(const AudioEntity::Ptr& record) const {
    auto item = TNContentItem::newContentItemForAudioEntity(list_->presentedEntity(), kPlayRow,
                                                            "hdr_" + record->providerId().value_or("(null)"));
    item->setContainer(false);
    std::string title;
    // The title falls back step by step: the record's artist name, then the name of its parent
    // artist, then "Play".
    if (auto artist = carplayStringOrNil(record->artistName()))
        title = *artist;
    else if (auto parent = record->parentArtist())
        title = parent->nameValue();
    item->setTitle(title.empty() ? "Play" : title);

    std::vector<std::string> parts;
    // The subtitle joins the known parts with commas: an album from 1999 with 12 children starts
    // "1999, 12 tracks" and ends with the duration text. A year of 0 counts as unknown and is left
    // out.
    if (record->yearValue() != 0) parts.push_back(std::to_string(record->yearValue()));
    // Negative counts are raised to 0 first, since the cast to unsigned would turn them into huge
    // numbers.
    const auto count = static_cast<unsigned long>(std::max<std::int32_t>(0, record->childCountValue()));
    switch (record->type()) {
        case AudioEntityTypeAlbum: parts.push_back(std::to_string(count) + " tracks"); break;
        case AudioEntityTypeArtist: parts.push_back(std::to_string(count) + " albums"); break;
        case AudioEntityTypeFolder: parts.push_back(std::to_string(count) + " items"); break;
        default: break;
    }
    parts.push_back(carPlayDurationText(static_cast<std::uint64_t>(std::max<std::int32_t>(0, record->durationValue()))));
    std::string subtitle;
    for (const auto& part : parts) subtitle += (subtitle.empty() ? "" : ", ") + part;
    item->setSubtitle(subtitle);

    if (record->type() == AudioEntityTypeAlbum) {
        // The default picture is set at once so the row has something to show while the album's
        // own cover loads.
        item->setArtworkFromImage(defaultImage_);
        item->loadArtworkWithSize(kCarPlayArtworkSize, defaultImage_);
    } else {
        item->setImageName("play-button");
        item->setArtworkFromImage(carPlayTintedImage("play-button"));
    }
    return item;
}

// Built like the header row, but its action makes playItemAtIndexPath start the presented entity
// shuffled.
TNContentItem::Ptr Source::shuffleItemFor(const AudioEntity::Ptr&) const {
    auto item = TNContentItem::newContentItemForAudioEntity(list_->presentedEntity(), kShuffleRow);
    item->setContainer(false);
    item->setTitle("Shuffle");
    item->setSubtitle("");
    item->setImageName("shuffle");
    item->setArtworkFromImage(carPlayTintedImage("shuffle"));
    return item;
}

TNContentItem::Ptr Source::artistRadioItemFor(const AudioEntity::Ptr&) const {
    auto item = TNContentItem::newContentItemForAudioEntity(list_->presentedEntity(), kArtistRadioRow);
    item->setContainer(false);
    item->setTitle("Artist Radio");
    item->setSubtitle("");
    item->setImageName("radio");
    item->setArtworkFromImage(carPlayTintedImage("radio"));
    return item;
}

// ---- rows

TNContentItem::Ptr Source::itemRowAt(std::int64_t row, const ContentIndexPath& fullPath) {
    if (row < 0) return nullptr;
    // Rows count the extra rows first. With two of them, row 5 is item 3 of the list.
    if (row < extraCount()) return extraItems_[static_cast<std::size_t>(row)];
    const auto object = objectForItem(row - extraCount());
    TNContentItem::Ptr item;
    if (auto record = entityOf(object)) {
        // The row handed out before for the same record is read again with its picture: the
        // car reads its lists anew when a cover arrives, and a new row would load it again.
        if (auto it = contentItems_.find(row); it != contentItems_.end() && it->second->audioEntity() == record) {
            // Reuse needs the same record object at the same row, so a row that now holds another
            // record gets a new item. The texts are set again because the record may have changed
            // since.
            item = it->second;
            item->setTitle(record->nameValue());
            item->setSubtitle(carPlayItemSubtitle(*record).value_or(""));
        } else {
            item = TNContentItem::newContentItemForAudioEntity(record);
            // Tracks get no default picture. Of the others, only radio stations and bookmarks load
            // their artwork here; the rest wait for beginLoadingChildItemsAtIndexPath, so reading
            // a long list does not start a load for each row.
            if (record->type() != AudioEntityTypeTrack) item->setArtworkFromImage(defaultImage_);
            if (record->isRadioStation() || record->isBookmark()) item->loadArtworkWithSize(kCarPlayArtworkSize, defaultImage_);
        }
    } else if (const auto* decade = std::get_if<std::shared_ptr<DecadeModel>>(&object); decade && *decade) {
        item = TNContentItem::newContentItemForDecadeModel(*decade);
    }
    if (!item) return nullptr;
    // This is worked out at each hand-out, for reused rows too, because it depends on the full
    // path and the car's depth limit can change.
    item->setHierarchyDepthReached(depthReachedAt(fullPath));
    // Later calls look the row up here: contentSourceForIndexPath takes its record, and
    // beginLoadingChildItemsAtIndexPath loads its picture.
    contentItems_[row] = item;
    return item;
}

TNContentItem::Ptr Source::sectionRowAt(std::int64_t row, const ContentIndexPath& fullPath) {
    const std::int64_t section = row - extraCount();
    // A row below extraCount() gives a negative section and so no item.
    if (section < 0 || section >= list_->numberOfSections()) return nullptr;
    const int s = static_cast<int>(section);
    const auto count = static_cast<unsigned long>(list_->numberOfRowsInSection(s));
    const char* noun = presentedEntityType_ == AudioEntityTypeAlbum ? " albums"
                       : presentedEntityType_ == AudioEntityTypeArtist ? " artists"
                                                                       : " items";
    const auto record = list_->presentedEntity();
    // The identifier joins the presented entity's id and the section number, so sections with the
    // same title stay apart: id 42 and section 3 give one starting with "42_3_".
    auto item = TNContentItem::newContentItemWithTitle(
        list_->titleForHeaderInSection(s).value_or(""), std::to_string(count) + noun,
        (record ? record->providerId().value_or("(null)") : "(null)") + "_" + std::to_string(section) +
            "_contentItemAtIndexPath_Sectioned");
    item->setHierarchyDepthReached(depthReachedAt(fullPath));
    contentItems_[row] = item;
    return item;
}

// The path is relative to this source and loses its first index at each level, while fullPath is
// passed down unchanged so that a deep source can still judge its depth. For {4, 2, 0}, the child
// at row 4 is asked for {2, 0}.
platform::carplay::ContentItemPtr Source::contentItemAtIndexPath(const ContentIndexPath& path, const ContentIndexPath& fullPath) {
    if (path.empty()) return root_;
    if (!list_) return nullptr;
    readIfStale();
    if (path.size() == 1)
        return effectiveDisplayMode_ == CarPlayListDisplayModeSections ? sectionRowAt(path.front(), fullPath)
                                                                       : itemRowAt(path.front(), fullPath);
    // Only the first index is passed, because contentSourceForIndexPath builds a missing child for
    // a one-index path only.
    auto child = contentSourceForIndexPath({path.front()});
    return child ? child->contentItemAtIndexPath(indexPathByRemovingFirstIndex(path), fullPath) : nullptr;
}

std::int64_t Source::numberOfChildItemsAtIndexPath(const ContentIndexPath& path) {
    if (!list_) return 0;
    readIfStale();
    if (path.empty()) {
        const std::int64_t rows = effectiveDisplayMode_ == CarPlayListDisplayModeSections
                                      ? std::max(0, list_->numberOfSections())
                                      : static_cast<std::int64_t>(items_.size());
        return rows + extraCount();
    }
    // The whole path is passed here. One index may build the child, but a longer path is answered
    // only by a child built before, and otherwise counts 0.
    auto child = contentSourceForIndexPath(path);
    return child ? child->numberOfChildItemsAtIndexPath(indexPathByRemovingFirstIndex(path)) : 0;
}

// ---- children

CarPlayContentSource::Ptr Source::contentSourceForIndexPath(const ContentIndexPath& path) {
    if (path.empty()) return shared_from_this();
    if (!list_) return nullptr;
    readIfStale();
    const std::int64_t row = path.front();
    // Whatever the length of the path, the result is the direct child at its first index; callers
    // strip that index and let the child go on from there.
    if (auto it = children_.find(row); it != children_.end()) return it->second;
    if (path.size() > 1 || row < extraCount()) return nullptr;
    const std::int64_t k = row - extraCount();
    CarPlayContentSource::Ptr child;
    if (effectiveDisplayMode_ == CarPlayListDisplayModeSections) {
        if (k >= list_->numberOfSections()) return nullptr;
        // A section's child shares this source's list instead of fetching one of its own.
        child = newWithControllerForSection(carPlayController(), list_, defaultImage_, title_, static_cast<std::uint64_t>(k));
    } else {
        // The bound is tested only when items_ holds something; with none, the record may still
        // come from a row handed out earlier.
        if (!items_.empty() && k >= static_cast<std::int64_t>(items_.size())) return nullptr;
        AudioEntity::Ptr record;
        // The record of the row already handed to the car comes first, so the list that opens
        // belongs to the row the user saw.
        if (auto it = contentItems_.find(row); it != contentItems_.end()) record = it->second->audioEntity();
        if (!record) record = entityOf(objectForItem(k));
        if (!record) return nullptr;
        // The child's list starts with this list's media filter state, so opening a row does not
        // widen what is shown.
        child = newWithController(carPlayController(), listForRecord(record, list_->mediaFilterState()), nullptr, std::nullopt);
    }
    if (!child) return nullptr;
    child->setCarPlayController(carPlayController());
    children_[row] = child;
    return child;
}

// ---- playing

std::optional<std::string> Source::playItemAtIndexPath(const ContentIndexPath& path) {
    if (path.empty() || !list_) return std::nullopt;
    readIfStale();
    if (path.size() > 1) {
        // Playing builds no children: a deeper path works only through a child that browsing has
        // already made.
        auto it = children_.find(path.front());
        return it == children_.end() ? std::nullopt : it->second->playItemAtIndexPath(indexPathByRemovingFirstIndex(path));
    }
    auto state = carPlayApplicationState();
    if (!state) return std::nullopt;
    const std::int64_t row = path.front();
    if (row < 0) return std::nullopt;
    const auto presented = list_->presentedEntity();
    // Extra rows act on the presented entity and do nothing without one. An empty result does not
    // mean that nothing started, since artist radio and decade radio return no id.
    if (row < extraCount()) {
        const auto action = extraItems_[static_cast<std::size_t>(row)]->action();
        if (!presented) return std::nullopt;
        if (action == kPlayRow || action == kShuffleRow) {
            state->loadAndPlayAudioEntity(presented, action == kShuffleRow, -1);
            return presented->providerId();
        }
        if (action == kArtistRadioRow) state->playArtistRadioNext(presented);
        return std::nullopt;
    }
    const std::int64_t k = row - extraCount();
    const auto object = objectForItem(k);
    if (auto record = entityOf(object)) {
        // The bookmark test comes first, so a bookmark uses its own call whatever its type. A
        // track in a list with a presented entity starts that entity at the track's index: with
        // two extra rows, row 4 passes 2. Other records are played themselves.
        if (record->isBookmark())
            state->loadAndPlayBookmark(record);
        else if (record->type() == AudioEntityTypeTrack && presented)
            state->loadAndPlayAudioEntity(presented, false, static_cast<double>(k));
        else
            state->loadAndPlayAudioEntity(record);
        return record->providerId();
    }
    if (const auto* decade = std::get_if<std::shared_ptr<DecadeModel>>(&object); decade && *decade)
        state->startDecadeRadioFromYear(static_cast<std::int64_t>((*decade)->fromYear()));
    return std::nullopt;
}

// ---- loading, reloads

void Source::beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) {
    // Each way through this method calls the completion or hands it on, and a new early return
    // must do the same, or the car is left waiting.
    if (path.empty()) {
        completion(std::nullopt);
        return;
    }
    if (list_) readIfStale();
    if (path.size() > 1) {
        auto child = contentSourceForIndexPath({path.front()});
        if (!child) {
            completion(std::nullopt);
            return;
        }
        child->beginLoadingChildItemsAtIndexPath(indexPathByRemovingFirstIndex(path), std::move(completion));
        return;
    }
    TNContentItem::Ptr item;
    // The row is looked up now and held strongly, so it outlives a reset that clears contentItems_
    // before the queued part runs.
    if (auto it = contentItems_.find(path.front()); it != contentItems_.end()) item = it->second;
    std::weak_ptr<Source> weak = std::static_pointer_cast<Source>(shared_from_this());
    platform::DispatchQueue::main().async([weak, item, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        // The source may be gone by now, or reset, which leaves list_ null; the request then
        // completes without loading.
        if (!self || !self->list_) {
            completion(std::nullopt);
            return;
        }
        auto record = item ? item->audioEntity() : nullptr;
        if (auto state = carPlayApplicationState(); state && record)
            state->refreshEntity(record, self->list_->mediaFilterState().mediaFolderId());
        // This holds the row, the picture and the completion but not the source, so it still
        // completes if the source goes away during the delay. It moves the completion in and is
        // meant to run once.
        auto finish = [item, image = self->defaultImage_, completion = std::move(completion)]() mutable {
            auto shown = item ? item->audioEntity() : nullptr;
            if (shown && shown->type() != AudioEntityTypeTrack) item->loadArtworkWithSize(kCarPlayArtworkSize, image);
            completion(std::nullopt);
        };
        // The empty path counts this source's own rows, extra rows included, so the delay applies
        // only while this list has nothing to show.
        if (self->numberOfChildItemsAtIndexPath({}) > 0) {
            finish();
        } else {
            // Wait a little for what the refresh brings before the car shows an empty list.
            auto shared = std::make_shared<decltype(finish)>(std::move(finish));
            // The address of the shared closure serves as the target of the delayed call, which
            // gives each load its own. The lambda keeps that closure alive until it has run.
            platform::performAfterDelay(shared.get(), "finishLoading", platform::seconds(kEmptyListLoadDelay),
                                        [shared] { (*shared)(); });
        }
    });
}

void Source::reloadDataWithMediaFilter(const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode) {
    if (!list_) return;
    // The list takes the effective offline mode from the application state; the offlineMode
    // argument is only passed on to the children.
    if (auto state = carPlayApplicationState()) list_->setOfflineMode(state->effectiveOfflineMode());
    if (mediaFilter) list_->updateMediaFilter(*mediaFilter->mediaFilterState());
    // A list not read yet is fetched, with this filter, when it is first asked for.
    if (read_) fetchData();
    // Children hold lists of their own and need the same update. Skipping this source itself keeps
    // the call from recursing without end.
    for (const auto& [row, child] : children_)
        if (child.get() != this) child->reloadDataWithMediaFilter(mediaFilter, offlineMode);
}

// Children are reset before children_ lets go of them, since others may still hold them.
// Afterwards the null list_ marks the source as empty: it counts 0 rows, hands out no items and
// plays nothing.
void Source::reset() {
    for (const auto& [row, child] : children_)
        if (child.get() != this) child->reset();
    // A fetch still waiting is cancelled so that it does not run after list_ has been released.
    platform::cancelPreviousPerformRequests(this, "fetchData");
    generationToken_.reset();
    root_.reset();
    list_.reset();
    defaultImage_.reset();
    items_.clear();
    children_.clear();
    contentItems_.clear();
    extraItems_.clear();
}

}  // namespace tonaric
