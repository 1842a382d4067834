#pragma once
// BrowseListBaseTableViewCell: the base of every list row that shows a library item. It holds
// the item, the type of the container the row is listed in and whether the item plays; marks
// the playing row with the playing indicator (also while paused: the indicator then stands
// still, so a row paused and resumed keeps its mark), marks cached and starred items with a
// small status indicator at the right edge (following the two tweaks without a reload), plays
// a short acknowledgement when a tap queued the item, restyles itself on theme and text-size
// changes, and hands five requests to its delegate.
//
// Subclasses lay out one kind of row (BrowseListTrackCell, BrowseListTrackWithCoverCell,
// PlaylistCell, BrowseListCell, BrowseListTableViewCell) and override the hooks
// `updateCellText`, `centerPointForPlayingIndicatorView`, `showPlayingIndicatorView`,
// `hidePlayingIndicatorView`, `viewsAffectedByPlaybackIndicator` and `accountForSectionIndex`.
// Cells are made from the storyboard's prototypes (BrowseCellPrototypes.h), then `commonInit`.
//
// Status indicator values: bit 0 cached, bit 1 starred. The status is worked out on a later
// turn of the main queue, from the item the cell holds then.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "Model/objects/AudioEntity.h"
#include "Themes/Views/ThemeAwareCell.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/graphics/Image.h"

namespace tonaric {

class BrowseListBaseTableViewCell;
class TNPlaybackIndicatorView;

class BrowseListBaseTableViewCellDelegate {
public:
    virtual ~BrowseListBaseTableViewCellDelegate() = default;
    virtual void playBrowseListCell(BrowseListBaseTableViewCell& cell) = 0;
    virtual void queueForPlayBrowseListCell(BrowseListBaseTableViewCell& cell) = 0;
    virtual void downloadBrowseListCell(BrowseListBaseTableViewCell& cell) = 0;
    virtual void starBrowseListCell(BrowseListBaseTableViewCell& cell) = 0;
    virtual void radioBrowseListCell(BrowseListBaseTableViewCell& cell) = 0;
};

class BrowseListBaseTableViewCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("BrowseListBaseTableViewCell", ThemeAwareCell)
    using ImagePtr = platform::graphics::ImagePtr;
    static constexpr const char* kStarredStatusImage = "starred-status";
    static constexpr const char* kStarredCachedStatusImage = "starred-cached-status";
    static constexpr const char* kAckImage = "positive-ack-context-menu";

    using ThemeAwareCell::ThemeAwareCell;
    // The theme registration and the tweak observation (runs at creation and after reuse).
    void commonInit();

    AudioEntity::Ptr audioEntity() const { return audioEntity_; }
    std::int32_t parentType() const { return parentType_; }
    bool showPlayingState() const { return showPlayingState_; }
    void setShowPlayingState(bool show);
    std::shared_ptr<BrowseListBaseTableViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BrowseListBaseTableViewCellDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TNPlaybackIndicatorView> playbackIndicatorView() const { return playbackIndicator_.lock(); }
    std::shared_ptr<platform::ui::View> cachingIndicatorView() const { return cachingIndicator_.lock(); }
    std::uint64_t statusIndicator() const { return statusIndicator_; }
    void setStatusIndicator(std::uint64_t value);

    // Stores the item, the container's type (0 for none) and the item's playing flag.
    virtual void configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                             ImagePtr coverArtPlaceholderImage);
    // Whether the table shows a section index at its right edge.
    virtual void accountForSectionIndex(bool shown) {}
    // The acknowledgement after a tap that queued the item.
    void showActionAck();

    // The five requests (the row's edit-menu actions).
    void browseListTableViewCellPlayRequest();
    void browseListTableViewCellAddToPlayQueueRequest();
    void browseListTableViewCellDownloadRequest();
    void browseListTableViewCellStarRequest();
    void browseListTableViewCellRadioRequest();

    void prepareForReuse() override;
    void layoutSubviews() override;
    void updateForTheme(const TNThemePtr& theme) override;
    void updateCellBackgroundColor() override;

protected:
    virtual platform::graphics::Point centerPointForPlayingIndicatorView() { return {0, 0}; }
    virtual void showPlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator);
    virtual void hidePlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator);
    virtual std::vector<std::shared_ptr<platform::ui::View>> viewsAffectedByPlaybackIndicator();
    // The indicator over the row's own views: it fades in (out) in 0.3 s while the views of
    // `viewsAffectedByPlaybackIndicator` fade out (in), so that the two never show together.
    void fadeInPlayingIndicatorOverAffectedViews(const std::shared_ptr<TNPlaybackIndicatorView>& indicator);
    void fadeOutPlayingIndicatorOverAffectedViews(const std::shared_ptr<TNPlaybackIndicatorView>& indicator);
    // Puts the row's own views into the content view (once, from the first commonInit: the
    // cell must be owned by its shared_ptr by then).
    virtual void installSubviews() {}
    // Observations a subclass adds end with the cell's reuse.
    platform::ObserverTokenBag& observations() { return observations_; }

    void updatePlayingIndicatorView();
    void showPlayingIndicator();
    void hidePlayingIndicator();
    void updateCachingIndicator();
    void addCachingIndicatorView();
    std::shared_ptr<BrowseListBaseTableViewCell> sharedCell() {
        return std::static_pointer_cast<BrowseListBaseTableViewCell>(sharedView());
    }

private:
    AudioEntity::Ptr audioEntity_;
    std::int32_t parentType_ = 0;
    bool showPlayingState_ = false;
    std::weak_ptr<BrowseListBaseTableViewCellDelegate> delegate_;
    std::weak_ptr<TNPlaybackIndicatorView> playbackIndicator_;
    std::weak_ptr<platform::ui::View> cachingIndicator_;
    std::uint64_t statusIndicator_ = 0;
    platform::ObserverTokenBag observations_;
    bool subviewsInstalled_ = false;
};

// Seconds as "m:ss" below an hour and "h:mm:ss" from an hour on; empty for 0.
std::string browseDurationText(std::uint64_t seconds);

}  // namespace tonaric
