/*
 * Drives the opening of the full-screen player from the bar, acting as gesture target,
 * transitioning delegate and animator in one object. A tap or the start of an upward drag runs the
 * open block, whose segue must pass through prepareForSegue so that the presentation asks this
 * object for its animation. panGestureDidStart_ links the two halves: while it is set, the
 * presentation is interactive and follows handleGesture; otherwise it simply plays.
 */
#include "ViewControllers/Player/ModalPopupController.h"

#include <algorithm>

#include "Themes/Views/ModalPullToDismissController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/View.h"

namespace tonaric {

namespace ui = platform::ui;

// A factory rather than a constructor, because the recognizers' callbacks need a weak pointer to
// an object already owned by a shared_ptr. The controller owns the recognizers, so a strong
// capture would form a cycle. Without a drag view they are created but attached to nothing.
std::shared_ptr<ModalPopupController> ModalPopupController::initWithViewController(
    const std::shared_ptr<ui::ViewController>& viewController, const std::shared_ptr<ui::View>& dragView, OpenBlock openPopup) {
    auto controller = std::make_shared<ModalPopupController>();
    controller->viewController_ = viewController;
    controller->dragSourceView_ = dragView;
    controller->openBlock_ = std::move(openPopup);
    controller->interactor_ = std::make_shared<ui::PercentDrivenInteractiveTransition>();
    std::weak_ptr<ModalPopupController> weak = controller;
    // Locked upright, so that a sideways drag on the bar's text (which changes the track)
    // never opens the player.
    auto pan = std::make_shared<DirectionPanGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->handleGesture(recognizer);
    });
    pan->setDirection(DirectionPanGestureRecognizer::kDirectionVertical);
    controller->pan_ = pan;
    controller->tap_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto self = weak.lock(); self && recognizer.state() == ui::GestureState::Ended) self->tapToOpen();
    });
    if (dragView) {
        dragView->addGestureRecognizer(controller->pan_);
        dragView->addGestureRecognizer(controller->tap_);
    }
    return controller;
}

void ModalPopupController::prepareForSegue(ui::StoryboardSegue& segue) {
    // The destination gets only a weak reference, so whoever made this controller must keep it
    // alive until the presentation asks for it.
    if (auto destination = segue.destination()) destination->setTransitioningDelegate(weak_from_this());
}

void ModalPopupController::tapToOpen() {
    if (openBlock_) openBlock_(*this);
}

void ModalPopupController::handleGesture(ui::GestureRecognizer& recognizer) {
    if (!interactor_ || !dragEnabled_) return;
    auto presenting = viewController();
    auto v = presenting ? presenting->view() : nullptr;
    if (!v) return;
    switch (recognizer.state()) {
        case ui::GestureState::Began:
            // Must be set before the open block runs: the presentation it starts reads this flag
            // to choose the interactive path and the longer duration.
            panGestureDidStart_ = true;
            gestureBeginPoint_ = recognizer.locationInView(v.get());
            if (openBlock_) openBlock_(*this);
            break;
        case ui::GestureState::Changed: {
            const double height = v->bounds().height();
            // While the player opens over it, the presenting view stays where it is: the
            // finger's travel upwards is read in its coordinates.
            const double travel = gestureBeginPoint_.y - recognizer.locationInView(v.get()).y;
            // With a view 800 high, 120 points upwards gives 0.15, short of the 0.2 threshold, and
            // 240 gives 0.3, beyond it. Downward travel is negative and is held at 0.
            const float progress = height > 0 ? static_cast<float>(std::clamp(travel / height, 0.0, 1.0)) : 0.0f;
            shouldOpen_ = progress >= openThreshold_;
            interactor_->updateInteractiveTransition(progress);
            break;
        }
        case ui::GestureState::Ended:
            panGestureDidStart_ = false;
            // The choice was made by the last Changed event, so dragging back below the threshold
            // before letting go cancels the opening.
            if (shouldOpen_)
                interactor_->finishInteractiveTransition();
            else
                interactor_->cancelInteractiveTransition();
            break;
        // A drag the system interrupts goes back to the bar, however far it had come.
        case ui::GestureState::Cancelled:
            panGestureDidStart_ = false;
            interactor_->cancelInteractiveTransition();
            break;
        default:
            break;
    }
}

std::shared_ptr<ui::AnimatedTransitioning> ModalPopupController::animationControllerForPresented(ui::ViewController&,
                                                                                               ui::ViewController&,
                                                                                               ui::ViewController&) {
    // The returned pointer shares ownership of this controller, so the animator stays alive for as
    // long as the transition holds it.
    return std::shared_ptr<ui::AnimatedTransitioning>(shared_from_this(), this);
}

std::shared_ptr<ui::InteractiveTransitioning> ModalPopupController::interactionControllerForPresentation(ui::AnimatedTransitioning&) {
    // Null tells the presentation to run without interaction, which is what a tap needs.
    return panGestureDidStart_ ? interactor_ : nullptr;
}

double ModalPopupController::transitionDuration(ui::TransitionContext*) {
    return panGestureDidStart_ ? kDragDuration : kTapDuration;
}

void ModalPopupController::animateTransition(ui::TransitionContext& context) {
    auto presented = context.viewControllerForKey(ui::TransitionKey::To);
    auto container = context.containerView();
    auto v = presented ? presented->view() : nullptr;
    auto ctx = context.shared_from_this();
    if (!v || !container) {
        // Completion has to be reported even with nothing to animate, or the transition would stay
        // unfinished.
        ctx->completeTransition(!ctx->transitionWasCancelled());
        return;
    }
    container->addSubview(v);
    // The final frame is read before the view is moved onto the bar. If the bar is gone, the view
    // stays at its final frame and the animation only runs out its time.
    const ui::Rect final = v->frame();
    if (auto source = dragSourceView()) v->setFrame(source->frameInWindow());
    // The completion asks whether the transition was cancelled only at the end, since a drag can
    // still be given up while it runs. Holding ctx keeps the context alive until then.
    ui::Animation::animate(
        transitionDuration(&context), [v, final] { v->setFrame(final); },
        [ctx](bool) { ctx->completeTransition(!ctx->transitionWasCancelled()); });
}

}  // namespace tonaric
