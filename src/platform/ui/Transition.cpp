/*
 * Carries a transition from its animator to its completion callback. The context holds the two
 * controllers, their start and end frames and the completed and cancelled flags; an animator works
 * on it and calls completeTransition(). The interactive driver runs the animator inside an
 * animation capture, keeps the completions it gets back and runs them one turn after finish or
 * cancel. The coordinator is separate: it runs side animations at once and posts their completions
 * when finish() is called.
 */
#include "platform/ui/Transition.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

TransitionContext::TransitionContext(std::shared_ptr<View> container, std::shared_ptr<ViewController> from,
                                     std::shared_ptr<ViewController> to, bool animated, bool interactive,
                                     std::function<void(bool)> onComplete)
    : container_(std::move(container)), from_(std::move(from)), to_(std::move(to)), animated_(animated),
      interactive_(interactive), onComplete_(std::move(onComplete)) {
    // A view not loaded yet leaves its initial frame at the default Rect. The `to` view is meant
    // to end filling the container, or where it started if there is none.
    if (from_ && from_->isViewLoaded()) fromInitial_ = from_->view()->frame();
    if (to_ && to_->isViewLoaded()) toInitial_ = to_->view()->frame();
    fromFinal_ = fromInitial_;
    toFinal_ = container_ ? container_->bounds() : toInitial_;
}

std::shared_ptr<View> TransitionContext::viewForKey(TransitionKey key) const {
    auto vc = viewControllerForKey(key);
    return vc ? vc->view() : nullptr;
}

// A controller that is not part of this transition gets an empty Rect.
Rect TransitionContext::initialFrameFor(const ViewController* vc) const {
    if (vc == from_.get()) return fromInitial_;
    if (vc == to_.get()) return toInitial_;
    return {};
}

Rect TransitionContext::finalFrameFor(const ViewController* vc) const {
    if (vc == to_.get()) return toFinal_;
    if (vc == from_.get()) return fromFinal_;
    return {};
}

void TransitionContext::setFinalFrame(const ViewController* vc, Rect frame) {
    if (vc == to_.get()) toFinal_ = frame;
    else if (vc == from_.get()) fromFinal_ = frame;
}

void TransitionContext::restoreInitialFrames() {
    if (from_ && from_->isViewLoaded()) from_->view()->setFrame(fromInitial_);
    // A zero initial size means the `to` view had no frame to go back to, for instance because it
    // was loaded after the context was made, so it is left as it is.
    if (to_ && to_->isViewLoaded() && toInitial_.size != Size{0, 0}) to_->view()->setFrame(toInitial_);
}

void TransitionContext::completeTransition(bool didComplete) {
    if (completed_) return;
    // Set before the callback runs, so a nested or repeated call returns above and the callback
    // runs at most once.
    completed_ = true;
    // The callback may drop the last outside reference to this context. This needs the context to
    // be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (onComplete_) onComplete_(didComplete && !cancelled_);
}

void RecordedTransitionAnimator::animateTransition(TransitionContext& context) {
    Animation::record({static_cast<AnimationKind>(kind_), context.isAnimated() ? duration_ : 0, 0, detail_, "", "easeOut"});
    if (context.isAnimated()) recordMotion(context);
    // The completion closure owns the context, which keeps it alive until the animation is
    // reported done. That closure ignores its own argument and asks the context whether it was
    // cancelled.
    auto ctx = context.shared_from_this();
    if (context.isAnimated())
        Animation::finishCompletion([ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); });
    else
        context.completeTransition(true);
}

// How the page shows the kit's own transitions: a push slides the new screen in from the right
// over the old one, which moves a third of the way left (a pop the other way round); a
// presentation slides up from the bottom edge (down again when dismissed); a cross-dissolve
// (an alert) fades.
void RecordedTransitionAnimator::recordMotion(TransitionContext& context) {
    auto container = context.containerView();
    auto to = context.viewForKey(TransitionKey::To), from = context.viewForKey(TransitionKey::From);
    if (!container) return;
    const Size size = container->bounds().size;
    const MotionTiming timing{duration_, 0, "easeOut"};
    const bool fades = detail_.find("crossDissolve") != std::string::npos;
    auto enter = [&](Point offset, double alpha) {
        if (to) to->recordEntrance(offset, alpha, timing);
    };
    auto leave = [&](Point offset, double alpha) {
        if (from) View::recordExit(*from, offset, alpha, timing);
    };
    // In a container 390 wide, a push brings the new view in from x offset 390 and sends the old
    // one to -130. A present moves just the `to` view and a dismiss just the `from` view; other
    // details record no motion.
    if (detail_ == "push") {
        enter({size.width, 0}, 1);
        leave({-size.width / 3, 0}, 1);
    } else if (detail_ == "pop") {
        enter({-size.width / 3, 0}, 1);
        leave({size.width, 0}, 1);
    } else if (detail_.rfind("present", 0) == 0) {
        if (fades) enter({0, 0}, 0);
        else enter({0, size.height}, 1);
    } else if (detail_.rfind("dismiss", 0) == 0) {
        if (fades) leave({0, 0}, 0);
        else leave({0, size.height}, 1);
    }
}

void PercentDrivenInteractiveTransition::startInteractiveTransition(TransitionContext& context) {
    context_ = context.shared_from_this();
    percent_ = 0;
    updates_.clear();
    // Between begin and end of the capture, the animator's completions are collected in held_
    // instead of running, so the transition stays open until end().
    Animation::beginCapture();
    if (auto animator = context.animator()) animator->animateTransition(context);
    held_ = Animation::endCapture();
}

void PercentDrivenInteractiveTransition::updateInteractiveTransition(double percentComplete) {
    if (!context_) return;
    percent_ = percentComplete;
    updates_.push_back(percentComplete);
}

void PercentDrivenInteractiveTransition::finishInteractiveTransition() { end(true); }
void PercentDrivenInteractiveTransition::cancelInteractiveTransition() { end(false); }

void PercentDrivenInteractiveTransition::end(bool finish) {
    // Emptying context_ first makes a second finish or cancel return at once, and later updates
    // are ignored.
    auto ctx = std::move(context_);
    if (!ctx) return;
    if (!finish) {
        // Must come before the held completions run: RecordedTransitionAnimator's completion reads
        // this flag to choose between true and false.
        ctx->markCancelled();
        ctx->restoreInitialFrames();
    }
    auto held = std::move(held_);
    Animation::record({AnimationKind::Basic, 0, 0, finish ? "interactive finish" : "interactive cancel", ""});
    RunLoop::main().post([held, finish, ctx] {
        for (auto& c : held)
            if (c) c(finish);
        // An animator that completed nothing by itself is completed here.
        if (!ctx->isCompleted()) ctx->completeTransition(finish);
    });
}

void TransitionCoordinator::animateAlongside(Block animation, Block completion) {
    if (animation) animation(*this);
    if (completion) completions_.push_back(std::move(completion));
}

void TransitionCoordinator::finish() {
    if (completions_.empty()) return;
    // Moving the blocks out means a second finish() posts nothing. The closure gets a copy of the
    // coordinator because this one may be gone by the next turn.
    auto blocks = std::move(completions_);
    auto self = std::make_shared<TransitionCoordinator>(*this);
    RunLoop::main().post([blocks, self] {
        for (auto& b : blocks) b(*self);
    });
}

}  // namespace platform::ui
