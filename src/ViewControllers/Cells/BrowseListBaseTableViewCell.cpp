/*
 * Keeps the marks on a library row in step with its item: the playing indicator, the status
 * indicator and a brief acknowledgement image. Configuring a row stores the item and its playing
 * flag, then goes through updateCellBackgroundColor, which refreshes both indicators. The status
 * is worked out in a block on the main queue and applied through setStatusIndicator, which
 * rebuilds the mark only when the value changed. Both indicators are held weakly here and owned by
 * the view tree, so an expired pointer means that the mark is gone.
 */
#include "ViewControllers/Cells/BrowseListBaseTableViewCell.h"

#include <cstdio>

#include "Application/UITweaks.h"
#include "Themes/ThemedLabel.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"

namespace tonaric {

namespace ui = platform::ui;

std::string browseDurationText(std::uint64_t seconds) { return themed::durationText(seconds); }

// The flag keeps the subviews from being installed twice, while the theme registration and the two
// observations are renewed on each run. prepareForReuse empties the token bag first; a repeated
// call without that would add a second pair of observers.
void BrowseListBaseTableViewCell::commonInit() {
    if (!subviewsInstalled_) {
        subviewsInstalled_ = true;
        installSubviews();
    }
    ThemeAwareCell::commonInit();
    std::weak_ptr<BrowseListBaseTableViewCell> weak = sharedCell();
    auto follow = [weak](const platform::ObservedChange&) {
        if (auto cell = weak.lock()) cell->updateCachingIndicator();
    };
    auto tweaks = UITweaks::sharedTweaks();
    observations_ += tweaks->observe("showCachingStatusIndicator", follow);
    observations_ += tweaks->observe("showStarringStatusIndicator", follow);
}

// Overrides call this before they read audioEntity(). The playing flag is written directly because
// setShowPlayingState returns early on an equal value, and a new item needs its indicators
// refreshed even then.
void BrowseListBaseTableViewCell::configureCellForAudioEntity(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& parent,
                                                              ImagePtr) {
    audioEntity_ = entity;
    parentType_ = parent ? parent->entityTypeValue() : 0;
    showPlayingState_ = entity && entity->isPlayingValue();
    updateCellBackgroundColor();
}

void BrowseListBaseTableViewCell::setShowPlayingState(bool show) {
    if (show == showPlayingState_) return;
    showPlayingState_ = show;
    updateCellBackgroundColor();
}

void BrowseListBaseTableViewCell::updateCellBackgroundColor() {
    ThemeAwareCell::updateCellBackgroundColor();
    updatePlayingIndicatorView();
    updateCachingIndicator();
}

// Only the dot of value 1 carries the theme colour as its background; values 2 and 3 are images
// that receive the colour when they are made.
void BrowseListBaseTableViewCell::updateForTheme(const TNThemePtr& theme) {
    ThemeAwareCell::updateForTheme(theme);
    if (auto dot = cachingIndicator_.lock(); dot && statusIndicator_ == 1 && theme)
        dot->setBackgroundColor(theme->cellBackgroundColorForCachedItems());
}

void BrowseListBaseTableViewCell::updatePlayingIndicatorView() {
    if (showPlayingState_)
        showPlayingIndicator();
    else
        hidePlayingIndicator();
}

// An indicator that still exists is kept, so repeated refreshes do not stack a second one. The
// local shared_ptr holds the new view until the hook has given it an owner.
void BrowseListBaseTableViewCell::showPlayingIndicator() {
    if (!showPlayingState_ || playbackIndicator_.lock()) return;
    // Made also while the player is paused: the bars then stand still.
    auto indicator = TNPlaybackIndicatorView::initWithCenterPoint(centerPointForPlayingIndicatorView());
    showPlayingIndicatorView(indicator);
    playbackIndicator_ = indicator;
}

void BrowseListBaseTableViewCell::hidePlayingIndicator() {
    if (auto indicator = playbackIndicator_.lock()) hidePlayingIndicatorView(indicator);
}

void BrowseListBaseTableViewCell::showPlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) {
    setAccessoryView(indicator);
}

// The comparison leaves an accessory of another kind in place, such as a subclass's spinner.
void BrowseListBaseTableViewCell::hidePlayingIndicatorView(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) {
    if (accessoryView() == indicator) setAccessoryView(nullptr);
}

// Alpha goes to 0 before the view is added, so it does not appear at full strength ahead of the
// fade.
void BrowseListBaseTableViewCell::fadeInPlayingIndicatorOverAffectedViews(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) {
    indicator->setAlpha(0);
    contentView()->addSubview(indicator);
    auto faded = viewsAffectedByPlaybackIndicator();
    ui::Animation::animate(0.3, [indicator, faded] {
        indicator->setAlpha(1);
        for (const auto& v : faded) v->setAlpha(0);
    });
}

// The indicator leaves its superview only in the completion, since removing it earlier would cut
// the fade short.
void BrowseListBaseTableViewCell::fadeOutPlayingIndicatorOverAffectedViews(const std::shared_ptr<TNPlaybackIndicatorView>& indicator) {
    auto faded = viewsAffectedByPlaybackIndicator();
    ui::Animation::animate(
        0.3,
        [indicator, faded] {
            indicator->setAlpha(0);
            for (const auto& v : faded) v->setAlpha(1);
        },
        [indicator](bool) { indicator->removeFromSuperview(); });
}

std::vector<std::shared_ptr<ui::View>> BrowseListBaseTableViewCell::viewsAffectedByPlaybackIndicator() {
    std::vector<std::shared_ptr<ui::View>> views;
    if (auto status = cachingIndicator_.lock()) views.push_back(status);
    return views;
}

// The item is read inside the block, so a cell reused in the meantime gets the status of its new
// item. With both tweaks on, a cached and starred item gives 1 | 2 = 3; with the caching tweak off
// it gives 2.
void BrowseListBaseTableViewCell::updateCachingIndicator() {
    std::weak_ptr<BrowseListBaseTableViewCell> weak = sharedCell();
    platform::DispatchQueue::main().async([weak] {
        auto cell = weak.lock();
        if (!cell) return;
        auto item = cell->audioEntity_;
        std::uint64_t value = 0;
        if (item && !item->serverSideActionNeededValue()) {
            auto tweaks = UITweaks::sharedTweaks();
            if (item->offlineAvailabilityCountValue() != 0) value = tweaks->showCachingStatusIndicator() ? 1 : 0;
            if (item->starredDate() && tweaks->showStarringStatusIndicator()) value |= 2;
        }
        cell->setStatusIndicator(value);
    });
}

// Without an item the value is forced to 0, so a late call cannot mark an empty row. The new value
// is stored before addCachingIndicatorView runs, because that method picks the kind of view from
// it.
void BrowseListBaseTableViewCell::setStatusIndicator(std::uint64_t value) {
    if (!audioEntity_) value = 0;
    if (value == statusIndicator_) return;
    statusIndicator_ = value;
    if (auto old = cachingIndicator_.lock()) old->removeFromSuperview();
    if (audioEntity_ && value != 0) addCachingIndicatorView();
}

// Both kinds of mark are centred 9 points from the right edge: 6 + 6 / 2 for the dot and 4 + 10 /
// 2 for the image. In a content view of 320 by 60 the dot's origin is (308, 27) and the image's is
// (306, 25).
void BrowseListBaseTableViewCell::addCachingIndicatorView() {
    auto theme = TNTheme::activeTheme();
    const Color color = theme ? theme->cellBackgroundColorForCachedItems() : Color::grayColor();
    std::shared_ptr<ui::View> view;
    double size = 0, rightInset = 0;
    if (statusIndicator_ == 1) {
        view = std::make_shared<ui::View>();
        view->setBackgroundColor(color);
        view->layer().cornerRadius = 3;
        view->setClipsToBounds(true);
        size = 6;
        rightInset = 6;
    } else if (statusIndicator_ == 2 || statusIndicator_ == 3) {
        auto image = std::make_shared<ui::ImageView>();
        image->setImage(TNTheme::imageNamed(statusIndicator_ == 2 ? kStarredStatusImage : kStarredCachedStatusImage, color));
        view = image;
        size = 10;
        rightInset = 4;
    } else {
        return;
    }
    view->setAccessibilityIdentifier("statusIndicator");
    auto content = contentView();
    const auto b = content->bounds();
    view->setFrame({b.size.width - rightInset - size, (b.size.height - size) / 2, size, size});
    view->setAutoresizingMask(ui::kFlexibleLeftMargin | ui::kFlexibleTopMargin | ui::kFlexibleBottomMargin);
    // The fade that hides the affected views has already begun by now and would miss this new one,
    // so it starts transparent.
    if (auto indicator = playbackIndicator_.lock(); indicator && indicator->alpha() > 0) view->setAlpha(0);
    content->addSubview(view);
    cachingIndicator_ = view;
}

// The image scales with the row: a height of 50 gives a square of 40 at (15, 5). The animations
// hold it weakly, and the content view owns it until the second completion removes it.
void BrowseListBaseTableViewCell::showActionAck() {
    auto content = contentView();
    const double h = content->bounds().size.height;
    auto ack = std::make_shared<ui::ImageView>(platform::graphics::Image::named(kAckImage));
    ack->setAccessibilityIdentifier("actionAck");
    ack->setFrame({0.3 * h, 0.1 * h, 0.8 * h, 0.8 * h});
    ack->setAlpha(0);
    content->addSubview(ack);
    std::weak_ptr<ui::ImageView> weak = ack;
    // Fades in over the first fifth of half a second and out over its last 30 %.
    ui::Animation::animate(0.1, [weak] { if (auto v = weak.lock()) v->setAlpha(1); });
    ui::Animation::animate(0.15, 0.35, [weak] { if (auto v = weak.lock()) v->setAlpha(0); },
                           [weak](bool) { if (auto v = weak.lock()) v->removeFromSuperview(); });
}

// The delegate is held weakly, so a request made after it is gone, or before one is set, is
// dropped.
void BrowseListBaseTableViewCell::browseListTableViewCellPlayRequest() {
    if (auto d = delegate()) d->playBrowseListCell(*this);
}
void BrowseListBaseTableViewCell::browseListTableViewCellAddToPlayQueueRequest() {
    if (auto d = delegate()) d->queueForPlayBrowseListCell(*this);
}
void BrowseListBaseTableViewCell::browseListTableViewCellDownloadRequest() {
    if (auto d = delegate()) d->downloadBrowseListCell(*this);
}
void BrowseListBaseTableViewCell::browseListTableViewCellStarRequest() {
    if (auto d = delegate()) d->starBrowseListCell(*this);
}
void BrowseListBaseTableViewCell::browseListTableViewCellRadioRequest() {
    if (auto d = delegate()) d->radioBrowseListCell(*this);
}

// The old observations go before commonInit adds new ones. The delegate is cleared as well and has
// to be set again for the next use.
void BrowseListBaseTableViewCell::prepareForReuse() {
    ThemeAwareCell::prepareForReuse();
    observations_.clear();
    audioEntity_.reset();
    delegate_.reset();
    setStatusIndicator(0);
    commonInit();
}

void BrowseListBaseTableViewCell::layoutSubviews() {
    ThemeAwareCell::layoutSubviews();
    setSeparatorInset({0, 0, 0, 0});
    // An indicator the row placed itself follows a new width (a turned screen).
    if (auto indicator = playbackIndicator_.lock(); indicator && indicator != accessoryView())
        indicator->setCenter(centerPointForPlayingIndicatorView());
}

}  // namespace tonaric
