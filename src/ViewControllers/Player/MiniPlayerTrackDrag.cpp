// The mini player's drag on the track text: dragged sideways it fades the text and shows the
// track it would go to (left: the next, right: the previous); from 60 % of the text's width
// the preview lights up with a tick, and a release there moves the player. Without a track
// on that side the preview says "No track", dimmed, but a release still asks the player,
// which ignores a move its list refuses.
#include "ViewControllers/Player/MiniPlayerViewController.h"

#include <algorithm>

#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "platform/ui/Animation.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kReturnDuration = 0.3;
}  // namespace

void MiniPlayerViewController::handleNextPrevGesture(ui::GestureRecognizer& recognizer) {
    auto& o = outlets();
    auto& label = *o.trackInfoLabel;
    switch (recognizer.state()) {
        case ui::GestureState::Began:
            gestureBeginPoint_ = recognizer.locationInView(&label);
            // A new drag starts from nothing: the last drag's progress would count a crossing
            // of the threshold at its first move.
            gestureProgress_ = 0;
            updateTrackInfo();
            break;
        case ui::GestureState::Changed: {
            const double width = label.bounds().width();
            const double x = recognizer.locationInView(&label).x;
            const double dx = x - gestureBeginPoint_.x;
            float progress = 0;
            if (width > 0 && dx > 0) progress = static_cast<float>(x / width);
            if (width > 0 && dx < 0) progress = static_cast<float>((width - x) / width);
            const float previous = gestureProgress_;
            gestureProgress_ = progress;
            playNext_ = dx < 0;
            label.setAlpha(std::max(1.0 - 2.0 * progress, 0.0));
            showDragPreview(progress, previous);
            break;
        }
        case ui::GestureState::Ended: {
            auto weak = weakSelf();
            ui::Animation::animate(
                kReturnDuration, [weak] { if (auto self = weak.lock()) self->endDragPreview(); },
                [weak](bool) {
                    auto self = weak.lock();
                    if (!self || self->gestureProgress_ < kChangeTrackThreshold) return;
                    auto p = self->player();
                    if (!p) return;
                    if (self->playNext_)
                        p->moveNext();
                    else
                        p->movePrev();
                });
            break;
        }
        case ui::GestureState::Cancelled:
            endDragPreview();
            break;
        default:
            break;
    }
}

void MiniPlayerViewController::showDragPreview(float progress, float previous) {
    auto& o = outlets_;
    auto p = player();
    auto list = p ? p->playlist() : nullptr;
    auto candidate = list ? (playNext_ ? list->next() : list->prev()) : nullptr;
    auto& shownLabel = playNext_ ? *o.nextTrackLabel : *o.prevTrackLabel;
    auto& shownImage = playNext_ ? *o.nextTrackImageView : *o.prevTrackImageView;
    (playNext_ ? *o.prevTrackLabel : *o.nextTrackLabel).setAlpha(0);
    (playNext_ ? *o.prevTrackImageView : *o.nextTrackImageView).setAlpha(0);
    const auto detail = theme_ ? theme_->detailColor() : platform::graphics::Color::grayColor();
    const auto title = theme_ ? theme_->titleColor() : platform::graphics::Color::blackColor();
    if (!candidate || progress < kChangeTrackThreshold) {
        shownLabel.setAlpha(0.5);
        shownImage.setAlpha(0.2);
        shownImage.setTintColor(detail);
    } else {
        shownLabel.setAlpha(progress);
        shownImage.setAlpha(1.0);
        shownImage.setTintColor(title);
    }
    const bool crossed = (previous < kChangeTrackThreshold) != (progress < kChangeTrackThreshold);
    if (crossed) ui::Haptics::play(ui::HapticKind::Selection);
}

void MiniPlayerViewController::endDragPreview() {
    auto& o = outlets_;
    o.trackInfoLabel->setAlpha(1);
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{o.prevTrackLabel, o.nextTrackLabel, o.prevTrackImageView, o.nextTrackImageView})
        v->setAlpha(0);
}

}  // namespace tonaric
