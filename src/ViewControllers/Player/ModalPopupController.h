#pragma once
// The pop-up of the full-screen player out of the mini player: a tap on the bar opens the
// player, which grows from the bar's frame to the screen in 0.3 s; an upward drag on the bar
// opens it under the finger (0.6 s to finish), and released beyond a fifth of the screen's
// height it opens, short of that it sinks back into the bar. The tab bar makes one over its
// mini-player view with a block that opens the player (the segue "playerSegue2", or the
// Player tab), and hands it that segue so that it presents the player.
//
// Threads: main thread only (touches and transitions).

#include <functional>
#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Transition.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class ModalPopupController : public std::enable_shared_from_this<ModalPopupController>,
                             public platform::ui::ViewControllerTransitioningDelegate,
                             public platform::ui::AnimatedTransitioning {
public:
    using OpenBlock = std::function<void(ModalPopupController&)>;

    static constexpr float kOpenThreshold = 0.2f;
    static constexpr double kDragDuration = 0.6;
    static constexpr double kTapDuration = 0.3;

    static std::shared_ptr<ModalPopupController> initWithViewController(const std::shared_ptr<platform::ui::ViewController>& viewController,
                                                                        const std::shared_ptr<platform::ui::View>& dragView,
                                                                        OpenBlock openPopup);

    std::shared_ptr<platform::ui::ViewController> viewController() const { return viewController_.lock(); }
    std::shared_ptr<platform::ui::View> dragSourceView() const { return dragSourceView_.lock(); }
    const std::shared_ptr<platform::ui::PercentDrivenInteractiveTransition>& interactor() const { return interactor_; }
    float openThreshold() const { return openThreshold_; }
    void setOpenThreshold(float threshold) { openThreshold_ = threshold; }
    bool dragEnabled() const { return dragEnabled_; }
    void setDragEnabled(bool enabled) { dragEnabled_ = enabled; }
    bool panGestureDidStart() const { return panGestureDidStart_; }
    bool shouldOpen() const { return shouldOpen_; }
    platform::graphics::Point gestureBeginPoint() const { return gestureBeginPoint_; }
    const std::shared_ptr<platform::ui::PanGestureRecognizer>& panGesture() const { return pan_; }
    const std::shared_ptr<platform::ui::TapGestureRecognizer>& tapGesture() const { return tap_; }

    // The player's segue: the controller presents its destination.
    void prepareForSegue(platform::ui::StoryboardSegue& segue);
    void tapToOpen();
    void handleGesture(platform::ui::GestureRecognizer& recognizer);

    // Transitioning delegate: the presentation only (a dismissal runs the default, or the
    // player's own pull-down).
    std::shared_ptr<platform::ui::AnimatedTransitioning> animationControllerForPresented(
        platform::ui::ViewController& presented, platform::ui::ViewController& presenting,
        platform::ui::ViewController& source) override;
    std::shared_ptr<platform::ui::InteractiveTransitioning> interactionControllerForPresentation(
        platform::ui::AnimatedTransitioning& animator) override;
    // Animator.
    double transitionDuration(platform::ui::TransitionContext* context) override;
    void animateTransition(platform::ui::TransitionContext& context) override;

private:
    std::weak_ptr<platform::ui::ViewController> viewController_;
    std::weak_ptr<platform::ui::View> dragSourceView_;
    std::shared_ptr<platform::ui::PercentDrivenInteractiveTransition> interactor_;
    OpenBlock openBlock_;
    float openThreshold_ = kOpenThreshold;
    bool dragEnabled_ = true;
    bool panGestureDidStart_ = false;
    bool shouldOpen_ = false;
    platform::graphics::Point gestureBeginPoint_;
    std::shared_ptr<platform::ui::PanGestureRecognizer> pan_;
    std::shared_ptr<platform::ui::TapGestureRecognizer> tap_;
};

}  // namespace tonaric
