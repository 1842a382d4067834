#pragma once
// The Controls tab (the "Tonaric Controls" row of Home): offline mode, media filter,
// equalizer, crossfade, replay gain and server, each row showing the current state. The rows
// are built again at every reload of the controller; crossfade, replay gain and the preset in
// force are also followed directly, so their rows follow a change made on the phone.
//
// The car's begin-loading of one of these rows is handed to the row's child (made when
// needed) as the loading of its own list: that is what arms a switch for one run (see
// MessageActionContentSource.h).
//
// Threads: main thread only.

#include "CarPlaySupport/BaseContentSource.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class TonaricControlsContentSource final : public BaseContentSource {
public:
    const char* className() const override { return "TonaricControlsContentSource"; }
    static std::shared_ptr<TonaricControlsContentSource> create(const std::shared_ptr<CarPlayController>& controller,
                                                                const std::shared_ptr<MediaFilterService>& mediaFilter,
                                                                bool offlineMode);
    TonaricControlsContentSource(const std::shared_ptr<CarPlayController>& controller,
                                 const std::shared_ptr<MediaFilterService>& mediaFilter, bool offlineMode);

    void createItems() override;
    void beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) override;
    void reset() override;

    const TNContentItem::Ptr& offlineModeItem() const { return offlineModeItem_; }
    const TNContentItem::Ptr& mediaFoldersItem() const { return mediaFoldersItem_; }
    const TNContentItem::Ptr& equalizersItem() const { return equalizersItem_; }
    const TNContentItem::Ptr& crossfadeItem() const { return crossfadeItem_; }
    const TNContentItem::Ptr& replayGainItem() const { return replayGainItem_; }
    const TNContentItem::Ptr& serversItem() const { return serversItem_; }

private:
    void observeSettings();

    TNContentItem::Ptr offlineModeItem_, mediaFoldersItem_, equalizersItem_, crossfadeItem_, replayGainItem_, serversItem_;
    platform::ObserverToken equalizerToken_, crossfadeToken_, replayGainToken_;
};

}  // namespace tonaric
