#pragma once
// Pull-to-dismiss for a screen presented full-screen (the player): the screen follows the
// finger down and on release slides away (from a fifth of its height on) or springs back.
// The pull is a pan locked to one direction, so that a vertical pull does not fight the
// horizontal page swipes of the same screen.
//
// Threads: main thread only (touch handling and transitions).

#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Transition.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

// A pan that commits to one axis after 6 points of movement, and fails at once when the
// finger moves that far along the other axis first. Movement is summed with its fractions,
// so a slow drag of many small steps commits as surely as a fast one.
class DirectionPanGestureRecognizer : public platform::ui::PanGestureRecognizer {
public:
    TONARIC_UI_CLASS("DirectionPanGestureRecognizer", PanGestureRecognizer)
    using PanGestureRecognizer::PanGestureRecognizer;

    static constexpr int kDirectionVertical = 0;
    static constexpr int kDirectionHorizontal = 1;
    static constexpr double kLockDistance = 6;

    int direction() const { return direction_; }
    void setDirection(int direction) { direction_ = direction; }
    // The movement since the touch began in whole points (previous minus current location).
    int dx() const { return static_cast<int>(sumX_); }
    int dy() const { return static_cast<int>(sumY_); }
    bool isDragging() const { return dragging_; }

    void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event& event) override;
    void reset() override;

private:
    int direction_ = kDirectionVertical;
    double sumX_ = 0, sumY_ = 0;
    bool dragging_ = false;
};

class ModalPullToDismissController : public std::enable_shared_from_this<ModalPullToDismissController>,
                                     public platform::ui::ViewControllerTransitioningDelegate,
                                     public platform::ui::AnimatedTransitioning,
                                     public platform::ui::GestureRecognizerDelegate {
public:
    static std::shared_ptr<ModalPullToDismissController> initWithViewController(
        const std::shared_ptr<platform::ui::ViewController>& viewController);

    std::shared_ptr<platform::ui::ViewController> viewController() const { return viewController_.lock(); }
    std::shared_ptr<DirectionPanGestureRecognizer> panGesture() const { return panGesture_.lock(); }
    const std::shared_ptr<platform::ui::PercentDrivenInteractiveTransition>& interactor() const { return interactor_; }
    float dismissThreshold() const { return dismissThreshold_; }
    void setDismissThreshold(float threshold) { dismissThreshold_ = threshold; }
    bool panGestureDidStart() const { return panGestureDidStart_; }
    bool shouldDismiss() const { return shouldDismiss_; }
    platform::graphics::Point gestureBeginPoint() const { return gestureBeginPoint_; }
    void setTrackScrollView(std::weak_ptr<platform::ui::ScrollView> scrollView) { trackScrollView_ = std::move(scrollView); }
    bool isEnabled() const;
    void setEnabled(bool enabled);

    void handleGesture(platform::ui::GestureRecognizer& recognizer);

    // Transitioning delegate.
    std::shared_ptr<platform::ui::AnimatedTransitioning> animationControllerForDismissed(
        platform::ui::ViewController& dismissed) override;
    std::shared_ptr<platform::ui::InteractiveTransitioning> interactionControllerForDismissal(
        platform::ui::AnimatedTransitioning& animator) override;
    // Animator.
    double transitionDuration(platform::ui::TransitionContext* context) override;
    void animateTransition(platform::ui::TransitionContext& context) override;
    // Gesture delegate.
    bool gestureRecognizerShouldRecognizeSimultaneously(platform::ui::GestureRecognizer& recognizer,
                                                        platform::ui::GestureRecognizer& other) override;

private:
    std::weak_ptr<platform::ui::ViewController> viewController_;
    std::weak_ptr<DirectionPanGestureRecognizer> panGesture_;
    std::shared_ptr<platform::ui::PercentDrivenInteractiveTransition> interactor_;
    float dismissThreshold_ = 0.2f;
    bool panGestureDidStart_ = false;
    bool shouldDismiss_ = false;
    platform::graphics::Point gestureBeginPoint_;
    std::weak_ptr<platform::ui::ScrollView> trackScrollView_;
};

}  // namespace tonaric
