#pragma once
// Custom presentation and navigation transitions: an animator (AnimatedTransitioning)
// moves views inside the context's container and tells the context when it is done; an
// interaction controller drives an animator by a fraction (PercentDrivenInteractiveTransition),
// finishing or cancelling it. Animations complete at once in the kit, so an interactive
// transition holds the animators' completions until it is finished or cancelled; a cancel
// puts the frames of the two views back where they were.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/KitObject.h"

namespace platform::ui {

class View;
class ViewController;
class TransitionContext;

class AnimatedTransitioning {
public:
    static constexpr const char* kInterfaceName = "AnimatedTransitioning";
    virtual ~AnimatedTransitioning() = default;
    virtual double transitionDuration(TransitionContext* context) = 0;
    virtual void animateTransition(TransitionContext& context) = 0;
    virtual void animationEnded(bool transitionCompleted) {}
};

class InteractiveTransitioning {
public:
    static constexpr const char* kInterfaceName = "InteractiveTransitioning";
    virtual ~InteractiveTransitioning() = default;
    virtual void startInteractiveTransition(TransitionContext& context) = 0;
};

class PercentDrivenInteractiveTransition : public KitObject, public InteractiveTransitioning {
public:
    TONARIC_UI_CLASS("PercentDrivenInteractiveTransition", KitObject)

    void startInteractiveTransition(TransitionContext& context) override;
    void updateInteractiveTransition(double percentComplete);
    void finishInteractiveTransition();
    void cancelInteractiveTransition();
    double percentComplete() const { return percent_; }
    bool isRunning() const { return context_ != nullptr; }
    // Every fraction the transition was updated to, for inspection.
    const std::vector<double>& updates() const { return updates_; }

private:
    void end(bool finish);
    std::shared_ptr<TransitionContext> context_;
    std::vector<std::function<void(bool)>> held_;
    double percent_ = 0;
    std::vector<double> updates_;
};

enum class TransitionKey { From, To };

class TransitionContext : public std::enable_shared_from_this<TransitionContext> {
public:
    TransitionContext(std::shared_ptr<View> container, std::shared_ptr<ViewController> from,
                      std::shared_ptr<ViewController> to, bool animated, bool interactive,
                      std::function<void(bool completed)> onComplete);

    std::shared_ptr<View> containerView() const { return container_; }
    std::shared_ptr<ViewController> viewControllerForKey(TransitionKey key) const { return key == TransitionKey::From ? from_ : to_; }
    std::shared_ptr<View> viewForKey(TransitionKey key) const;
    Rect initialFrameFor(const ViewController* vc) const;
    Rect finalFrameFor(const ViewController* vc) const;
    void setFinalFrame(const ViewController* vc, Rect frame);
    bool isAnimated() const { return animated_; }
    bool isInteractive() const { return interactive_; }
    bool transitionWasCancelled() const { return cancelled_; }

    // The animator calls this once when it is done (true: the transition completed).
    void completeTransition(bool didComplete);
    bool isCompleted() const { return completed_; }

    // Used by the interactive driver.
    void markCancelled() { cancelled_ = true; }
    void restoreInitialFrames();
    void setAnimator(std::shared_ptr<AnimatedTransitioning> animator) { animator_ = std::move(animator); }
    std::shared_ptr<AnimatedTransitioning> animator() const { return animator_; }

private:
    std::shared_ptr<View> container_;
    std::shared_ptr<ViewController> from_, to_;
    bool animated_, interactive_;
    bool cancelled_ = false;
    bool completed_ = false;
    std::function<void(bool)> onComplete_;
    std::shared_ptr<AnimatedTransitioning> animator_;
    Rect fromInitial_, toInitial_, toFinal_, fromFinal_;
    bool toFinalSet_ = false;
};

// The kit's own transition: the views are already where they end, so it only records the
// animation (kind and detail) and completes, on the next run-loop turn when animated.
class RecordedTransitionAnimator : public AnimatedTransitioning {
public:
    RecordedTransitionAnimator(int kind, std::string detail, double duration = 0.3)
        : kind_(kind), detail_(std::move(detail)), duration_(duration) {}
    double transitionDuration(TransitionContext*) override { return duration_; }
    void animateTransition(TransitionContext& context) override;

private:
    void recordMotion(TransitionContext& context);
    int kind_;  // an AnimationKind
    std::string detail_;
    double duration_;
};

// Runs `alongside` animations with a size change or a transition, and their completions.
class TransitionCoordinator {
public:
    using Block = std::function<void(TransitionCoordinator&)>;
    explicit TransitionCoordinator(double duration, bool animated = true) : duration_(duration), animated_(animated) {}
    // Runs the animation at once and keeps the completion for the end of the transition.
    void animateAlongside(Block animation, Block completion = {});
    double transitionDuration() const { return duration_; }
    bool isAnimated() const { return animated_; }
    bool isCancelled() const { return false; }
    // Posts the kept completions to the next run-loop turn (the transition's end).
    void finish();

private:
    double duration_;
    bool animated_;
    std::vector<Block> completions_;
};

}  // namespace platform::ui
