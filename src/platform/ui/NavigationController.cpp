/*
 * Keeps a stack of child controllers and swaps their views inside one container view, with the bar
 * fed from the same stack. Each change first edits the stack and then hands over to transition(),
 * which installs the new top's view, starts the appearance callbacks and runs an animator. The
 * animator's completion either settles the change or puts the old stack back. While an animator
 * runs, transitioning_ is true and further changes wait in queued_; finishTransition() runs them
 * in the order they were asked for. Before the view is loaded, changes touch just the stack and
 * parent links, and loadView() later shows whatever is on top.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ContainerView.h"
#include "platform/ui/Window.h"

namespace platform::ui {

NavigationController::NavigationController(std::shared_ptr<ViewController> root) : pendingRoot_(std::move(root)) {}

// The pending root is cleared before addChild(), so a callback that comes back in here finds
// nothing pending and cannot install the root twice. The root is on the stack before
// didMoveToParent(), so that callback already sees it as the top.
void NavigationController::ensureRoot() {
    if (!pendingRoot_) return;
    auto root = std::move(pendingRoot_);
    pendingRoot_.reset();
    addChild(root);
    stack_.push_back(root);
    root->didMoveToParent(this);
}

const std::vector<std::shared_ptr<ViewController>>& NavigationController::viewControllers() {
    ensureRoot();
    return stack_;
}

std::shared_ptr<ViewController> NavigationController::topViewController() {
    ensureRoot();
    return stack_.empty() ? nullptr : stack_.back();
}

// Follows the chain of presentations to its end: if this controller presents A and A presents B,
// the answer is B. The stack's top counts only when this controller presents nothing.
std::shared_ptr<ViewController> NavigationController::visibleViewController() {
    if (auto p = presentedViewController()) {
        while (p->presentedViewController()) p = p->presentedViewController();
        return p;
    }
    return topViewController();
}

// The bar is made in loadView(), so asking for it loads the view.
std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    view();
    return bar_;
}

void NavigationController::loadView() {
    ensureRoot();
    auto root = ContainerView::forController(*this, &NavigationController::layoutContainer);
    container_ = std::make_shared<View>(root->bounds());
    container_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    root->addSubview(container_);
    bar_ = std::make_shared<NavigationBar>();
    // The hidden state is applied before the observer is installed, so this first setting is not
    // reported back as a change.
    bar_->setHidden(barHidden_);
    // The bar belongs to this controller, so a strong pointer in the observer would form a cycle
    // and keep both alive.
    bar_->setHiddenObserver([weak = std::weak_ptr<ViewController>(sharedController())](bool hidden) {
        if (auto self = weak.lock()) static_cast<NavigationController&>(*self).barHiddenChanged(hidden);
    });
    root->addSubview(bar_);
    setView(root);
    // transition() does no view work before loading, so the top reached by then gets its view
    // installed here.
    if (auto top = topViewController()) {
        top->view()->setFrame(container_->bounds());
        top->view()->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
        container_->addSubview(top->view());
    }
    updateBar();
}

// Places the bar below the top safe area inset and the container around it. With a 390 by 844 root
// and an inset of 47, the bar spans 47 to 91; an opaque bar gives the container y 91 and height
// 753, a translucent or hidden one y 0 and height 844.
void NavigationController::layoutContainer() {
    auto root = viewIfLoaded();
    if (!root || !bar_) return;
    Rect b = root->bounds();
    double top = root->safeAreaInsets().top;
    bar_->setFrame({0, top, b.width(), NavigationBar::kHeight});
    // Under an opaque bar the content starts below it; a translucent bar floats over it.
    double contentTop = (!barHidden_ && !bar_->isTranslucent()) ? bar_->frame().maxY() : 0;
    container_->setFrame({0, contentTop, b.width(), b.height() - contentTop});
    // During a transition the top view's frame is left to the animator; the completion sets it to
    // the container's bounds.
    if (auto t = stack_.empty() ? nullptr : stack_.back(); t && t->isViewLoaded() && !transitioning_)
        t->view()->setFrame(container_->bounds());
}

// The inset is the bar's bottom edge in window coordinates, so it includes whatever lies above the
// bar: a bar from 47 to 91 gives 91, not 44. It is zero while the bar is hidden, not yet made or
// outside a window.
EdgeInsets NavigationController::barInsetsInWindow() const {
    if (!bar_ || barHidden_ || !bar_->window()) return {};
    return {bar_->frameInWindow().maxY(), 0, 0, 0};
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (barHidden_ == hidden) return;
    // Stored before the bar is told, so the observer's call to barHiddenChanged() finds no
    // difference and the layout is requested once. Without a bar the flag simply waits for
    // loadView().
    barHidden_ = hidden;
    if (!bar_) return;
    if (animated) Animation::record({AnimationKind::Basic, 0.2, 0, hidden ? "hide navigation bar" : "show navigation bar", bar_->dumpId()});
    bar_->setHidden(hidden);
    relayoutUnderBar();
}

void NavigationController::barHiddenChanged(bool hidden) {
    if (barHidden_ == hidden) return;
    barHidden_ = hidden;
    relayoutUnderBar();
}

void NavigationController::relayoutUnderBar() {
    if (auto v = viewIfLoaded()) {
        v->setNeedsLayout();
        // Covered controllers are marked too, because their views come back on a pop and must not
        // keep a layout made for the other bar state.
        for (auto& c : stack_)
            if (c->isViewLoaded()) c->view()->setNeedsLayout();
    }
}

// Copies the navigation items of the stack, bottom first, into the bar. The bar does not follow
// the stack by itself, so this must run after each change to stack_, including a rollback.
void NavigationController::updateBar() {
    if (!bar_) return;
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (auto& c : stack_) items.push_back(c->navigationItem());
    bar_->setItems(std::move(items));
    std::weak_ptr<ViewController> weak = sharedController();
    bar_->setBackAction([weak] {
        if (auto self = weak.lock()) static_cast<NavigationController&>(*self).popViewController(true);
    });
}

// Runs the change now, or after the current transition and those queued before it. A queued change
// must read the stack when it runs, not when it was asked for, since earlier changes may have
// altered it.
void NavigationController::runOrQueue(std::function<void()> change) {
    ensureRoot();
    if (transitioning_) {
        queued_.push_back(std::move(change));
        return;
    }
    change();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    if (!controller) return;
    auto self = std::static_pointer_cast<NavigationController>(sharedController());
    // The checks sit inside the closure because the stack or the controller's parent may differ by
    // the time a queued push runs. The strong self keeps the navigation controller alive until
    // then.
    runOrQueue([self, controller, animated] {
        auto& stack = self->stack_;
        if (std::find(stack.begin(), stack.end(), controller) != stack.end()) {
            kitLog(KitLogLevel::Error, std::string("cannot push ") + controller->className() +
                                           ": it is already in the navigation stack");
            return;
        }
        if (controller->parent() || controller->presentingViewController()) {
            kitLog(KitLogLevel::Error, std::string("cannot push ") + controller->className() +
                                           ": it is the child of another controller or presented");
            return;
        }
        // The old top has to be read before push_back(), since transition() expects the new top to
        // be last in the stack already.
        auto from = stack.empty() ? nullptr : stack.back();
        self->addChild(controller);
        stack.push_back(controller);
        self->transition(from, controller, NavigationOperation::Push, {}, {controller}, animated);
    });
}

// A pop asked for during a transition is queued and returns null, although it may still take place
// later. Null therefore does not prove that nothing will be popped.
std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    ensureRoot();
    if (transitioning_) {
        auto self = std::static_pointer_cast<NavigationController>(sharedController());
        queued_.push_back([self, animated] { self->popViewController(animated); });
        return nullptr;
    }
    if (stack_.size() < 2) return nullptr;
    auto popped = popToViewController(stack_[stack_.size() - 2].get(), animated);
    return popped.empty() ? nullptr : popped.front();
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* target,
                                                                                      bool animated) {
    ensureRoot();
    if (transitioning_) {
        auto self = std::static_pointer_cast<NavigationController>(sharedController());
        // Held weakly, so a waiting pop does not keep its target alive; if the target is gone by
        // then, the pop is dropped.
        std::weak_ptr<ViewController> weakTarget =
            target ? const_cast<ViewController*>(target)->sharedController() : nullptr;
        queued_.push_back([self, weakTarget, animated] {
            if (auto t = weakTarget.lock()) self->popToViewController(t.get(), animated);
        });
        return {};
    }
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == target; });
    if (it == stack_.end()) {
        kitLog(KitLogLevel::Error, std::string("cannot pop to ") + (target ? target->className() : "nothing") +
                                       ": it is not in the navigation stack");
        return {};
    }
    // Everything above the target, lowest first: popping A, B, C, D to B gives C, D. If the target
    // is already the top, the list is empty and no callbacks are sent.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
    if (popped.empty()) return {};
    auto from = stack_.back();
    auto to = *it;
    for (auto& c : popped) c->willMoveToParent(nullptr);
    stack_.erase(it + 1, stack_.end());
    transition(from, to, NavigationOperation::Pop, popped, {}, animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    ensureRoot();
    if (stack_.empty()) return {};
    // The root is chosen at the time of the call, even when the pop itself has to wait.
    return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                              bool animated) {
    auto self = std::static_pointer_cast<NavigationController>(sharedController());
    // Compares the old and new stacks so that controllers in both keep their parent link and get
    // no membership callbacks. Going from A, B, C to A, D, B and C leave and D arrives. Nulls are
    // dropped, and of duplicates the first is kept.
    runOrQueue([self, controllers = std::move(controllers), animated]() mutable {
        std::vector<std::shared_ptr<ViewController>> unique;
        for (auto& c : controllers)
            if (c && std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
        auto old = self->stack_;
        auto contains = [](const std::vector<std::shared_ptr<ViewController>>& list, const ViewControllerPtr& c) {
            return std::find(list.begin(), list.end(), c) != list.end();
        };
        std::vector<std::shared_ptr<ViewController>> leaving, arriving;
        for (auto& c : old)
            if (!contains(unique, c)) leaving.push_back(c);
        for (auto& c : unique)
            if (!contains(old, c)) arriving.push_back(c);
        for (auto& c : leaving) c->willMoveToParent(nullptr);
        for (auto& c : arriving) self->addChild(c);
        auto from = old.empty() ? nullptr : old.back();
        auto to = unique.empty() ? nullptr : unique.back();
        self->stack_ = std::move(unique);
        // A new top that was already in the old stack counts as going back: A, B, C to A, B is a
        // pop, A, B to A, D a push.
        auto operation = to && contains(old, to) ? NavigationOperation::Pop : NavigationOperation::Push;
        self->transition(from, to, operation, std::move(leaving), std::move(arriving), animated);
    });
}

void NavigationController::transition(std::shared_ptr<ViewController> from, std::shared_ptr<ViewController> to,
                                      NavigationOperation operation, std::vector<std::shared_ptr<ViewController>> leaving,
                                      std::vector<std::shared_ptr<ViewController>> arriving, bool animated) {
    // Captures copies of the lists, because it may run long after transition() has returned.
    auto settleMembership = [this, leaving, arriving] {
        for (auto& c : arriving) c->didMoveToParent(this);
        for (auto& c : leaving) c->removeFromParent();
    };
    // With the same top, or no view yet, nothing visible moves: the bar and membership are
    // updated, without appearance callbacks or delegate calls.
    if (from == to || !isViewLoaded()) {
        updateBar();
        settleMembership();
        return;
    }
    bool onScreen = isAppearedOrAppearing();
    animated = animated && onScreen && from && to;
    auto self = std::static_pointer_cast<NavigationController>(sharedController());
    if (auto d = delegate(); d && to) d->willShowViewController(*this, *to, animated);

    if (to) {
        auto v = to->view();
        v->setFrame(container_->bounds());
        v->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
        // On a pop the returning view goes underneath, so the leaving one can move away and
        // uncover it; on a push the new view goes on top.
        if (operation == NavigationOperation::Pop && from && from->isViewLoaded())
            container_->insertSubviewBelow(v, from->view().get());
        else
            container_->addSubview(v);
    }
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    updateBar();

    if (!from || !to) {
        // Nothing to animate between: the stack was emptied or had been empty.
        if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
        if (onScreen) {
            if (from) from->endAppearanceTransition();
            if (to) to->endAppearanceTransition();
        }
        settleMembership();
        if (auto d = delegate(); d && to) d->didShowViewController(*this, *to, animated);
        return;
    }

    std::shared_ptr<AnimatedTransitioning> animator;
    std::shared_ptr<InteractiveTransitioning> interactor;
    if (auto d = delegate()) {
        animator = d->animationControllerForOperation(*this, operation, *from, *to);
        if (animator) interactor = d->interactionControllerForAnimationController(*this, *animator);
    }
    if (!animator)
        animator = std::make_shared<RecordedTransitionAnimator>(static_cast<int>(AnimationKind::Navigation),
                                                                operation == NavigationOperation::Push ? "push" : "pop");
    // Set before the animator starts, since an unanimated transition can complete inside that
    // call, and the completion must be what clears it.
    transitioning_ = true;
    // The stack to return to if the transition is called off. Popping A, B, C to A leaves A, and
    // adding the leaving B, C restores all three; after pushing B over A, dropping the last entry
    // leaves A.
    auto previousStack = stack_;
    if (operation == NavigationOperation::Pop) {
        previousStack.insert(previousStack.end(), leaving.begin(), leaving.end());
    } else {
        previousStack.pop_back();
    }
    auto ctx = std::make_shared<TransitionContext>(
        container_, from, to, animated, interactor != nullptr,
        [self, from, to, animator, leaving, arriving, onScreen, animated, previousStack, settleMembership](bool completed) {
            animator->animationEnded(completed);
            if (completed) {
                from->view()->removeFromSuperview();
                to->view()->setFrame(self->container_->bounds());
                if (onScreen) {
                    from->endAppearanceTransition();
                    to->endAppearanceTransition();
                }
                // Membership settles while transitioning_ is still true, so a change asked for in
                // didMoveToParent() is queued. The flag is cleared before didShowViewController(),
                // so a change made there can start at once.
                settleMembership();
                self->transitioning_ = false;
                if (auto d = self->delegate()) d->didShowViewController(*self, *to, animated);
            } else {
                // Called off (an interactive pop let go): the old top stays.
                self->stack_ = previousStack;
                to->view()->removeFromSuperview();
                // These are still children, since removeFromParent() runs only when a transition
                // completes. They are told they stay, and both moving flags end up false.
                for (auto& c : leaving) {
                    c->movingFromParent_ = false;
                    c->willMoveToParent(self.get());
                    c->movingToParent_ = false;
                }
                if (onScreen) {
                    // The half-done callbacks are dropped, then each controller gets a full pair
                    // in the other direction, so the old top ends as appeared and the other as
                    // disappeared.
                    from->abandonAppearanceTransition();
                    from->beginAppearanceTransition(true, false);
                    from->endAppearanceTransition();
                    to->abandonAppearanceTransition();
                    to->beginAppearanceTransition(false, false);
                    to->endAppearanceTransition();
                }
                for (auto& c : arriving) {
                    c->willMoveToParent(nullptr);
                    c->removeFromParent();
                }
                self->updateBar();
                self->transitioning_ = false;
            }
            self->finishTransition();
        });
    ctx->setFinalFrame(to.get(), container_->bounds());
    ctx->setAnimator(animator);
    if (interactor) interactor->startInteractiveTransition(*ctx);
    else animator->animateTransition(*ctx);
}

void NavigationController::finishTransition() {
    // Stops as soon as a queued change starts a transition that is still running; that one's
    // completion calls this again for the rest. Each change is taken off the queue before it runs,
    // because it may finish or queue others itself.
    while (!transitioning_ && !queued_.empty()) {
        auto next = std::move(queued_.front());
        queued_.pop_front();
        next();
    }
}

}  // namespace platform::ui
