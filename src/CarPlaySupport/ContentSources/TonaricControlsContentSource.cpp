/*
 * Builds six fixed rows for the player's settings and keeps three of them current between reloads.
 * Each row is held twice, in items_ for its position in the list and in a named member so that an
 * observer can find it. The constructor builds the rows, and create then adds the observers, so a
 * source made by the constructor alone does not follow changes.
 */
#include "CarPlaySupport/ContentSources/TonaricControlsContentSource.h"

#include "Application/UITweaks.h"
#include "CarPlaySupport/CarPlayActionItems.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayArtwork.h"

namespace tonaric {

using namespace carplay_action;

TonaricControlsContentSource::TonaricControlsContentSource(const std::shared_ptr<CarPlayController>& controller,
                                                           const std::shared_ptr<MediaFilterService>& mediaFilter,
                                                           bool offlineMode)
    : BaseContentSource(controller, mediaFilter, offlineMode) {
    contentItemRoot_ = carPlayRootItem(className(), "Controls", "tonaric-logo-2016-12");
    TonaricControlsContentSource::createItems();
}

std::shared_ptr<TonaricControlsContentSource> TonaricControlsContentSource::create(
    const std::shared_ptr<CarPlayController>& controller, const std::shared_ptr<MediaFilterService>& mediaFilter,
    bool offlineMode) {
    auto source = std::make_shared<TonaricControlsContentSource>(controller, mediaFilter, offlineMode);
    // Must follow make_shared, since observeSettings calls shared_from_this.
    source->observeSettings();
    return source;
}

void TonaricControlsContentSource::observeSettings() {
    std::weak_ptr<TonaricControlsContentSource> weak =
        std::static_pointer_cast<TonaricControlsContentSource>(shared_from_this());
    // The observer keeps a pointer to the member, not to the row itself. createItems replaces the
    // row objects at each rebuild, and looking the member up at the time of the change finds the
    // row now in the list. After reset the member is null and the change is ignored.
    auto refresh = [weak](TNContentItem::Ptr TonaricControlsContentSource::*row) {
        return [weak, row](const platform::ObservedChange&) {
            auto self = weak.lock();
            if (self && (*self).*row) ((*self).*row)->refreshDisplayData();
        };
    };
    auto state = carPlayApplicationState();
    // Without an equalizer manager only the equalizer row goes unobserved; the other two are still
    // followed.
    if (auto equalizer = state->equalizerManager())
        equalizerToken_ = equalizer->observe("activeEqualizer", platform::ObserveOptions::New,
                                             refresh(&TonaricControlsContentSource::equalizersItem_));
    crossfadeToken_ = state->observe("playerCrossFadeEnabled", platform::ObserveOptions::New,
                                     refresh(&TonaricControlsContentSource::crossfadeItem_));
    replayGainToken_ = state->tweaks()->observe("replayGainEnabled", platform::ObserveOptions::New,
                                                refresh(&TonaricControlsContentSource::replayGainItem_));
}

void TonaricControlsContentSource::createItems() {
    serversItem_ = TNContentItem::createItemForAction(kSelectServer);
    mediaFoldersItem_ = TNContentItem::createItemForAction(kMediaFilter);
    offlineModeItem_ = TNContentItem::createItemForAction(kOfflineMode);
    crossfadeItem_ = TNContentItem::createItemForAction(kCrossfade);
    replayGainItem_ = TNContentItem::createItemForAction(kReplayGain);
    equalizersItem_ = TNContentItem::createItemForAction(kEqualizer);
    // The order here is the order in the car, and the first index of a path refers to it: 0 is
    // offline mode, 2 the equalizer, 5 the server.
    items_ = {offlineModeItem_, mediaFoldersItem_, equalizersItem_, crossfadeItem_, replayGainItem_, serversItem_};
}

void TonaricControlsContentSource::beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) {
    // For path {3} the crossfade row's child gets the empty path, which stands for its own list.
    // The completion is moved away only in the branch that returns, so it is still whole for the
    // base class below.
    if (path.size() == 1) {
        if (auto child = contentSourceForIndexPath(path)) {
            child->beginLoadingChildItemsAtIndexPath({}, std::move(completion));
            return;
        }
    }
    BaseContentSource::beginLoadingChildItemsAtIndexPath(path, std::move(completion));
}

// Lets go of the rows in both places, list and members. The observer tokens stay, which is
// harmless to the callbacks because they check for a null row.
void TonaricControlsContentSource::reset() {
    BaseContentSource::reset();
    contentItemRoot_.reset();
    items_.clear();
    offlineModeItem_.reset();
    mediaFoldersItem_.reset();
    equalizersItem_.reset();
    crossfadeItem_.reset();
    replayGainItem_.reset();
    serversItem_.reset();
}

}  // namespace tonaric
