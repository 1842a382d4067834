/*
 * Draws three bars whose heights and motion follow one playback source shared by the whole
 * process. A new indicator reads the source once, then observes its key path; a change is moved to
 * the main queue and passes through setPlaying and setState to updateBars. Layout and entry into a
 * window end in updateBars too, which derives everything from the state, the bounds and the tint.
 * The source has to be set before an indicator is made, because the indicator looks it up only at
 * creation.
 */
#include "Themes/Views/TNPlaybackIndicatorView.h"

#include <any>
#include <limits>
#include <mutex>

#include "Themes/ThemeChange.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

namespace {
std::mutex& indicatorSourceMutex() {
    static std::mutex m;
    return m;
}
// Held weakly, so registering a source does not keep it alive; once it is gone, playbackSource
// returns null. Access goes through the mutex above.
std::weak_ptr<platform::Observable>& indicatorSource() {
    static std::weak_ptr<platform::Observable> source;
    return source;
}
// The pointer form of any_cast gives null for an empty value or another type, so a missing player
// counts as not playing instead of throwing.
bool sourceIsPlaying(const std::shared_ptr<platform::Observable>& source) {
    if (!source) return false;
    auto value = source->valueForKeyPath(TNPlaybackIndicatorView::kPlayingKeyPath);
    const bool* playing = std::any_cast<bool>(&value);
    return playing && *playing;
}
constexpr int kIndicatorBarCount = 3;
}  // namespace

void TNPlaybackIndicatorView::setPlaybackSource(std::weak_ptr<platform::Observable> source) {
    std::lock_guard lock(indicatorSourceMutex());
    indicatorSource() = std::move(source);
}

std::shared_ptr<platform::Observable> TNPlaybackIndicatorView::playbackSource() {
    std::lock_guard lock(indicatorSourceMutex());
    return indicatorSource().lock();
}

TNPlaybackIndicatorView::TNPlaybackIndicatorView() {
    for (int i = 0; i < kIndicatorBarCount; ++i) {
        auto bar = std::make_shared<platform::ui::View>();
        bars_.push_back(bar);
    }
}

std::shared_ptr<TNPlaybackIndicatorView> TNPlaybackIndicatorView::initWithCenterPoint(platform::graphics::Point center) {
    auto view = std::make_shared<TNPlaybackIndicatorView>();
    for (const auto& bar : view->bars_) view->addSubview(bar);
    // Half of 32 is 16: a centre of (100, 50) gives the origin (84, 34).
    view->setFrame({center.x - 16, center.y - 16, 32, 32});
    auto source = playbackSource();
    view->setPlaying(sourceIsPlaying(source));
    if (source) {
        std::weak_ptr<TNPlaybackIndicatorView> weak = view;
        std::weak_ptr<platform::Observable> weakSource = source;
        // The block ignores the reported change and reads the source again on the main queue, so
        // when several changes are queued the last run shows the current value. Both captures are
        // weak: the view keeps the token, and a strong capture could keep the view alive through
        // it.
        auto token = std::make_shared<platform::ObserverToken>(source->observe(
            kPlayingKeyPath, platform::ObserveOptions::New, [weak, weakSource](const platform::ObservedChange&) {
                platform::DispatchQueue::main().async([weak, weakSource] {
                    auto v = weak.lock();
                    if (v) v->setPlaying(sourceIsPlaying(weakSource.lock()));
                });
            }));
        view->setAttachedValue("tonaric.playbackIndicatorObservation", token);
    }
    // The theme's tint reached the view as the appearance's when it entered a window, and a
    // later theme is not applied to views already there: the bars would keep the day's colour
    // at night. A tint set on the view itself still wins.
    onThemeChange<TNPlaybackIndicatorView>(*view, [](TNPlaybackIndicatorView& v, const TNThemePtr& theme, TNThemeChangeType) {
        if (theme) v.setTintColorFromAppearance(theme->tintColor());
    });
    return view;
}

// False means Paused, not Stopped; Stopped is the state before the first call or after an explicit
// setState, which leaves playing_ as it was.
void TNPlaybackIndicatorView::setPlaying(bool playing) {
    setState(playing ? State::Playing : State::Paused);
    playing_ = playing;
}

void TNPlaybackIndicatorView::setState(State state) {
    state_ = state;
    updateBars();
}

void TNPlaybackIndicatorView::willMoveToWindow(platform::ui::Window* newWindow) {
    View::willMoveToWindow(newWindow);
    // Setting the state again restarts the bars, which stop when the view leaves a window.
    if (newWindow) setState(state_);
}

void TNPlaybackIndicatorView::layoutSubviews() {
    View::layoutSubviews();
    updateBars();
}

void TNPlaybackIndicatorView::tintColorDidChange() {
    View::tintColorDidChange();
    const auto tint = tintColor();
    for (const auto& bar : bars_) bar->setBackgroundColor(tint);
}

void TNPlaybackIndicatorView::updateBars() {
    const auto b = bounds();
    // One gap before each bar and one after the last: at 32 points wide, (32 - 2 * 4) / 3 = 8, so
    // the bars start at 2, 12 and 22.
    const double gap = 2, width = (b.size.width - gap * (kIndicatorBarCount + 1)) / kIndicatorBarCount;
    // Still bars at different heights while paused; moving bars while playing; flat when stopped.
    const double pausedHeights[kIndicatorBarCount] = {0.45, 0.8, 0.6};
    const double playingHeights[kIndicatorBarCount] = {0.9, 0.35, 0.7};
    for (int i = 0; i < kIndicatorBarCount; ++i) {
        auto& bar = bars_[static_cast<std::size_t>(i)];
        const double share = state_ == State::Stopped   ? 0.15
                             : state_ == State::Playing ? playingHeights[i]
                                                        : pausedHeights[i];
        // Bars stand on the bottom edge: a share of 0.45 of 32 points is 14.4 high, with its top
        // at 17.6.
        const double h = share * b.size.height;
        bar->setFrame({gap + i * (width + gap), b.size.height - h, width, h});
        bar->setBackgroundColor(tintColor());
        if (state_ == State::Playing) {
            platform::ui::LayerAnimation bounce;
            bounce.keyPath = "bounds.size.height";
            // Durations of 0.4, 0.5 and 0.6 keep the bars from moving in step.
            bounce.duration = 0.4 + 0.1 * i;
            bounce.repeatCount = std::numeric_limits<double>::infinity();
            bounce.autoreverses = true;
            bar->layer().addAnimation("playing", bounce);
        } else {
            bar->layer().removeAllAnimations();
        }
    }
}

}  // namespace tonaric
