/*
 * Runs banners one at a time from a queue. show() queues a banner and starts it when none is
 * current; showNext() builds its view, puts it in a window of its own, runs the appearance
 * callback and starts the timer. The timer or a tap leads to dismissCurrent(), which takes the
 * window down and posts the completion, followed by the next showNext(). current_ gates this
 * cycle: while it is set, showNext() returns without touching the queue.
 */
#include "platform/ui/ToastPresenter.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

constexpr double kToastSlideSeconds = 0.4;

// The banner, a class of its own so that the dump and the renderer can tell it apart.
class ToastBannerView : public View {
public:
    TONARIC_UI_CLASS("ToastView", View)
    using View::View;
};

}  // namespace

ToastPresenter& ToastPresenter::shared() {
    static ToastPresenter presenter;
    return presenter;
}

// Null when no banner is current. The pointer reaches into the current banner, so don't keep it
// past a dismissal or reset.
const ToastOptions* ToastPresenter::currentOptions() const { return current_ ? &current_->options : nullptr; }

void ToastPresenter::show(ToastOptions options, Callback appearance, Callback completion) {
    auto banner = std::make_shared<Banner>();
    banner->options = std::move(options);
    banner->appearance = std::move(appearance);
    banner->completion = std::move(completion);
    queue_.push_back(std::move(banner));
    if (!current_) showNext();
}

void ToastPresenter::layoutBanner(View& banner, const ToastOptions& options) {
    Rect screen = Screen::main().bounds();
    double statusBar = Screen::main().statusBarFrame().height();
    // With a status bar 20 high, a NavigationBar banner is 64 tall and its texts get the lower 44.
    // A StatusBar banner is at least 20 tall, even if the status bar's frame has no height.
    double height = options.kind == ToastOptions::Kind::NavigationBar ? statusBar + 44 : std::max(statusBar, 20.0);
    banner.setFrame({0, 0, screen.width(), height});
    // The texts sit below the status bar's area unless the banner is only that tall.
    double top = options.kind == ToastOptions::Kind::NavigationBar ? statusBar : 0;
    Rect content = Rect(0, top, screen.width(), height - top).insetBy(options.padding, options.padding);
    std::vector<std::shared_ptr<Label>> labels;
    auto addLabel = [&](const std::string& text, const Font& font) {
        auto label = std::make_shared<Label>();
        label->setText(text);
        label->setFont(font);
        label->setTextColor(options.textColor);
        label->setTextAlignment(options.alignment);
        banner.addSubview(label);
        labels.push_back(label);
    };
    if (options.text) addLabel(*options.text, options.textFont);
    if (options.subtitle) addLabel(*options.subtitle, options.subtitleFont);
    double total = 0;
    for (auto& l : labels) total += l->sizeThatFits({content.width(), 0}).height;
    // The labels are centred as one block: with content from 24 to 60 the middle is 42, so texts
    // 14 and 18 high start at 26 and 40.
    double y = content.midY() - total / 2;
    for (auto& l : labels) {
        double h = l->sizeThatFits({content.width(), 0}).height;
        l->setFrame({content.x(), y, content.width(), h});
        y += h;
    }
}

void ToastPresenter::showNext() {
    if (current_ || queue_.empty()) return;
    current_ = queue_.front();
    queue_.pop_front();
    const ToastOptions& options = current_->options;

    auto banner = std::make_shared<ToastBannerView>();
    banner->setBackgroundColor(options.backgroundColor);
    layoutBanner(*banner, options);
    if (options.dismissOnTap) {
        // A recognizer is set to one finger count, so each count gets its own.
        for (int fingers : {1, 2}) {
            auto tap = std::make_shared<TapGestureRecognizer>([](GestureRecognizer&) {
                ToastPresenter::shared().dismissCurrent();
            });
            tap->setNumberOfTouchesRequired(fingers);
            banner->addGestureRecognizer(tap);
        }
    }
    window_ = std::make_shared<Window>(Rect{0, 0, banner->frame().width(), banner->frame().height()});
    window_->setWindowLevel(kWindowLevelStatusBar);
    window_->addSubview(banner);
    window_->setHidden(false);
    Animation::record({AnimationKind::Basic, kToastSlideSeconds, 0, "toast in", banner->dumpId()});
    // The appearance callback may dismiss this banner. Holding it here keeps `options` valid for
    // the duration read below, and lets the timer check that the same banner is still current.
    auto shown = current_;
    if (shown->appearance) shown->appearance();
    timer_ = Timer::scheduled(platform::seconds(options.duration), false, [shown](Timer&) {
        auto& presenter = ToastPresenter::shared();
        if (presenter.current_ == shown) presenter.dismissCurrent();
    });
}

void ToastPresenter::dismissCurrent() {
    if (!current_ || dismissing_) return;
    dismissing_ = true;
    if (timer_) timer_->invalidate();
    timer_.reset();
    // current_ is empty from here on, so a show() made before the posted turn starts a banner at
    // once; the showNext() in that turn then does nothing.
    auto gone = std::move(current_);
    current_.reset();
    if (window_) {
        if (!window_->subviews().empty())
            Animation::record({AnimationKind::Basic, kToastSlideSeconds, 0, "toast out", window_->subviews().front()->dumpId()});
        window_->setHidden(true);
        window_.reset();
    }
    dismissing_ = false;
    RunLoop::main().post([gone] {
        if (gone->completion) gone->completion();
        ToastPresenter::shared().showNext();
    });
}

// A completion already posted by dismissCurrent() is not withdrawn, since its closure owns the
// banner.
void ToastPresenter::reset() {
    queue_.clear();
    if (timer_) timer_->invalidate();
    timer_.reset();
    current_.reset();
    if (window_) window_->setHidden(true);
    window_.reset();
}

}  // namespace platform::ui
