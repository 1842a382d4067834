#pragma once
// A stack of controllers with a navigation bar on top: push, pop, pop to one or to the root,
// and replace the whole stack, animated or not. Only the top controller's view is in the
// navigation controller's view, and only the top controller hears appearance callbacks.
//
// Order of callbacks for a push of B over A (a pop is the mirror image, with the popped
// controller's `willMoveToParent(nullptr)` first and its `didMoveToParent(nullptr)` last):
//   B.willMoveToParent(nav), delegate willShow(B), A.viewWillDisappear, B.viewWillAppear,
//   ... the transition ...,
//   A.viewDidDisappear, B.viewDidAppear, B.didMoveToParent(nav), delegate didShow(B).
// Unanimated, everything happens before the call returns; animated, the transition ends on
// the next run-loop turn (or when an interactive transition finishes). A change asked for
// while a transition runs waits for it to end.
//
// The delegate can supply the animator of a push or pop and an interaction controller.
//
// Threads: main thread only.

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class NavigationController;

enum class NavigationOperation { None = 0, Push = 1, Pop = 2 };

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController& navigation, ViewController& controller, bool animated) {}
    virtual void didShowViewController(NavigationController& navigation, ViewController& controller, bool animated) {}
    virtual std::shared_ptr<AnimatedTransitioning> animationControllerForOperation(
        NavigationController& navigation, NavigationOperation operation, ViewController& from, ViewController& to) {
        return nullptr;
    }
    virtual std::shared_ptr<InteractiveTransitioning> interactionControllerForAnimationController(
        NavigationController& navigation, AnimatedTransitioning& animator) {
        return nullptr;
    }
};

class NavigationController : public ViewController {
public:
    NavigationController* asNavigationController() override { return this; }
    TONARIC_UI_CLASS("NavigationController", ViewController)

    NavigationController() = default;
    // The root is installed when the stack is first used or the view loads.
    explicit NavigationController(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers();
    std::shared_ptr<ViewController> topViewController();
    // What is on screen: the top controller, or what it (and so on) presents.
    std::shared_ptr<ViewController> visibleViewController();

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Pops the top controller (never the root); returns it, or null when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    // Pops down to `controller` (which must be in the stack); returns what was popped.
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller, bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    // Whether a push or pop transition is running now.
    bool isTransitioning() const { return transitioning_; }

    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void loadView() override;
    EdgeInsets barInsetsInWindow() const override;

private:
    void ensureRoot();
    void layoutContainer();
    // The bar was shown or hidden through the bar itself.
    void barHiddenChanged(bool hidden);
    void relayoutUnderBar();
    void updateBar();
    // Moves from the current top to `to` (already last in `stack_`); `leaving` are the
    // controllers that leave the stack with this change.
    void transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                    NavigationOperation operation, std::vector<std::shared_ptr<ViewController>> leaving,
                    std::vector<std::shared_ptr<ViewController>> arriving, bool animated);
    void runOrQueue(std::function<void()> change);
    void finishTransition();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<ViewController> pendingRoot_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<View> container_;
    bool barHidden_ = false;
    bool transitioning_ = false;
    std::deque<std::function<void()>> queued_;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
};

}  // namespace platform::ui
