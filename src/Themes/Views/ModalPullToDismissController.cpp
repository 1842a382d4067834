/*
 * Lets a vertical pan drive the dismissal of a presented screen. The recognizer sums the touch
 * steps and settles the axis before it passes a step on to its base class. handleGesture() then
 * starts the dismissal, feeds it the travelled fraction of the view's height, and finishes or
 * cancels it on release. The controller is also transitioning delegate, animator and gesture
 * delegate; panGestureDidStart_ tells those roles whether a pull or a plain dismissal is under
 * way.
 */
#include "Themes/Views/ModalPullToDismissController.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"

namespace tonaric {

using platform::ui::GestureState;

// ---- the direction lock

void DirectionPanGestureRecognizer::touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) {
    if (state() == GestureState::Failed || touches.empty()) return PanGestureRecognizer::touchesMoved(touches, event);
    const auto& touch = touches.front();
    auto v = view();
    const auto previous = touch->previousLocationIn(v.get());
    const auto current = touch->locationIn(v.get());
    // Summed with their fractions: whole points per step would lose every step of a slow drag.
    sumX_ += previous.x - current.x;
    // Previous minus current makes a downward pull negative. The lock below compares absolute
    // values, so an upward move commits a vertical pan too.
    sumY_ += previous.y - current.y;
    // The lock decides before the pan may begin: a first step long enough to begin the pan
    // along the wrong axis must fail it, not begin it and then fail (a begun pull starts the
    // dismissal, which a failure never ends).
    if (!dragging_) {
        const bool alongX = std::abs(sumX_) >= kLockDistance;
        if (alongX || std::abs(sumY_) >= kLockDistance) {
            // Fails when the axis that reached the distance is not the configured one. If both
            // reach it in the same step, x wins: sums of 7 and 9 fail a vertical pan.
            if (alongX == (direction_ == kDirectionVertical)) {
                setState(GestureState::Failed);
                return;
            }
            dragging_ = true;
        }
    }
    PanGestureRecognizer::touchesMoved(touches, event);
}

void DirectionPanGestureRecognizer::reset() {
    PanGestureRecognizer::reset();
    // The sums and the lock belong to one touch sequence; left over, they would decide the axis of
    // the next one before it had moved.
    dragging_ = false;
    sumX_ = sumY_ = 0;
}

// ---- the pull

std::shared_ptr<ModalPullToDismissController> ModalPullToDismissController::initWithViewController(
    const std::shared_ptr<platform::ui::ViewController>& viewController) {
    auto controller = std::make_shared<ModalPullToDismissController>();
    controller->interactor_ = std::make_shared<platform::ui::PercentDrivenInteractiveTransition>();
    controller->viewController_ = viewController;
    // The view holds the pan, and the pan reaches the controller only through weak pointers. The
    // caller must therefore keep the returned controller, or the pull does nothing.
    std::weak_ptr<ModalPullToDismissController> weak = controller;
    auto pan = std::make_shared<DirectionPanGestureRecognizer>([weak](platform::ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->handleGesture(recognizer);
    });
    pan->setDirection(DirectionPanGestureRecognizer::kDirectionVertical);
    pan->setDelegate(std::weak_ptr<platform::ui::GestureRecognizerDelegate>(controller));
    viewController->view()->addGestureRecognizer(pan);
    controller->panGesture_ = pan;
    return controller;
}

bool ModalPullToDismissController::isEnabled() const {
    auto pan = panGesture();
    return pan && pan->isEnabled();
}

void ModalPullToDismissController::setEnabled(bool enabled) {
    if (auto pan = panGesture()) pan->setEnabled(enabled);
}

void ModalPullToDismissController::handleGesture(platform::ui::GestureRecognizer& recognizer) {
    if (!interactor_) return;
    auto controller = viewController();
    if (!controller) return;
    auto v = controller->view();
    // The cast is unchecked, so this method must be called with a DirectionPanGestureRecognizer.
    auto& pan = static_cast<DirectionPanGestureRecognizer&>(recognizer);
    switch (recognizer.state()) {
        case GestureState::Began: {
            // The flag and the delegate must be in place before dismiss(), because the choice of
            // interactor and the duration both depend on the flag.
            panGestureDidStart_ = true;
            gestureBeginPoint_ = pan.locationInView(v.get());
            controller->setTransitioningDelegate(weak_from_this());
            controller->dismiss(true);
            break;
        }
        case GestureState::Changed: {
            const double height = v->bounds().height();
            // While the dismissal runs the view already stands one height lower, so the finger's
            // location in it is smaller by that height: adding it back gives the travel.
            float fraction = height > 0 ? static_cast<float>((pan.locationInView(v.get()).y + height - gestureBeginPoint_.y) / height)
                                        : 0.0f;
            // With height 800, a start at y = 100 and a present location of -500, the fraction is
            // (-500 + 800 - 100) / 800 = 0.25, above the default threshold of 0.2. A finger above
            // its starting point gives a negative value, which becomes 0.
            fraction = std::clamp(fraction, 0.0f, 1.0f);
            // Decided again at each change, so moving back up under the threshold before release
            // cancels the dismissal.
            shouldDismiss_ = fraction >= dismissThreshold_;
            interactor_->updateInteractiveTransition(fraction);
            break;
        }
        case GestureState::Ended:
            panGestureDidStart_ = false;
            if (shouldDismiss_)
                interactor_->finishInteractiveTransition();
            else
                interactor_->cancelInteractiveTransition();
            break;
        // A cancelled touch brings the screen back however far it was pulled; shouldDismiss_ is
        // not consulted.
        case GestureState::Cancelled:
            panGestureDidStart_ = false;
            interactor_->cancelInteractiveTransition();
            break;
        default:
            break;
    }
}

std::shared_ptr<platform::ui::AnimatedTransitioning> ModalPullToDismissController::animationControllerForDismissed(
    platform::ui::ViewController&) {
    // The returned pointer shares ownership of the controller itself, so the controller lives as
    // long as its animator is held.
    return std::shared_ptr<platform::ui::AnimatedTransitioning>(shared_from_this(), this);
}

std::shared_ptr<platform::ui::InteractiveTransitioning> ModalPullToDismissController::interactionControllerForDismissal(
    platform::ui::AnimatedTransitioning&) {
    // A dismissal that no pull began gets no interactor, so it plays straight through without
    // waiting for finger updates.
    return panGestureDidStart_ ? interactor_ : nullptr;
}

double ModalPullToDismissController::transitionDuration(platform::ui::TransitionContext*) {
    return panGestureDidStart_ ? 0.6 : 0.3;
}

void ModalPullToDismissController::animateTransition(platform::ui::TransitionContext& context) {
    auto from = context.viewControllerForKey(platform::ui::TransitionKey::From);
    auto to = context.viewControllerForKey(platform::ui::TransitionKey::To);
    auto container = context.containerView();
    auto presented = from ? from->view() : nullptr;
    if (to && container && presented) {
        auto destination = to->view();
        // The screen underneath has to be in the container, below the presented one, to be seen
        // while that slides away. If it is there already, its place is left alone.
        if (destination && destination->superview().get() != container.get()) container->insertSubviewBelow(destination, presented.get());
    }
    // The completion block holds the context, so it still exists when the animation ends.
    auto ctx = context.shared_from_this();
    platform::ui::Animation::animate(
        transitionDuration(&context),
        [presented] {
            if (!presented) return;
            auto f = presented->frame();
            f.origin.y += f.height();
            presented->setFrame(f);
        },
        [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); });
}

bool ModalPullToDismissController::gestureRecognizerShouldRecognizeSimultaneously(platform::ui::GestureRecognizer&,
                                                                                  platform::ui::GestureRecognizer&) {
    // The pull may run together with another gesture only while the tracked scroll view is at its
    // top or beyond. Without a tracked view, or once it is gone, the answer is no.
    auto scroll = trackScrollView_.lock();
    return scroll && scroll->contentOffset().y <= 0;
}

}  // namespace tonaric
