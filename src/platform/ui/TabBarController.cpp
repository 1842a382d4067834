/*
 * Shows the view of one tab at a time under a shared bar. Selection from code is checked and
 * passed to switchTo; a tap goes through selectTabByUser, which puts the delegate's questions
 * around the same path. switchTo moves the selection, inserts the new view and leaves the removal
 * of the old one to a closing step, run at once or when the delegate's animator ends. Between the
 * two transitioning_ is set, which holds off other switches and the layout of the content.
 * Replacing the tabs swaps views by itself, with no animator.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ContainerView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace platform::ui {

// The bar is made in loadView, so asking for it loads the view first.
std::shared_ptr<TabBar> TabBarController::tabBar() {
    view();
    return bar_;
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    // kNotFound is the largest size_t, so this one comparison also covers the state with no
    // selection.
    return selected_ < tabs_.size() ? tabs_[selected_] : nullptr;
}

void TabBarController::loadView() {
    auto root = ContainerView::forController(*this, &TabBarController::layoutContainer);
    std::weak_ptr<ViewController> weak = sharedController();
    bar_ = std::make_shared<TabBar>();
    bar_->setSelectAction([weak](std::size_t index) {
        if (auto self = weak.lock()) static_cast<TabBarController&>(*self).selectTabByUser(index);
    });
    root->addSubview(bar_);
    setView(root);
    // A tab selected before the view was loaded has changed only selected_; its view is put in
    // here.
    if (auto selected = selectedViewController()) {
        selected->view()->setFrame(root->bounds());
        root->insertSubviewBelow(selected->view(), bar_.get());
    }
    refreshBarItems();
}

void TabBarController::layoutContainer() {
    auto root = viewIfLoaded();
    if (!root || !bar_) return;
    Rect b = root->bounds();
    double bottom = root->safeAreaInsets().bottom;
    // With a root 812 high and a bottom inset of 34 the bar is 49 + 34 = 83 high and starts at y
    // 729. Content under an opaque bar is then 729 high, under a translucent or hidden one 812.
    double height = TabBar::kHeight + bottom;
    bar_->setFrame({0, b.height() - height, b.width(), height});
    // A translucent bar floats over the content; an opaque one ends it.
    double contentHeight = bar_->isTranslucent() || bar_->isHidden() ? b.height() : b.height() - height;
    // While a transition runs, the frames belong to the animator, and setting them here would
    // disturb it.
    if (auto s = selectedViewController(); s && s->isViewLoaded() && !transitioning_)
        s->view()->setFrame({0, 0, b.width(), contentHeight});
}

EdgeInsets TabBarController::barInsetsInWindow() const {
    if (!bar_ || bar_->isHidden() || !bar_->window()) return {};
    auto w = bar_->window();
    // Measured from the bar's top to the window's bottom edge, so it counts the safe area the bar
    // covers and holds even if the root does not fill the window.
    return {0, 0, w->bounds().height() - bar_->frameInWindow().minY(), 0};
}

void TabBarController::refreshBarItems() {
    if (!bar_) return;
    std::vector<std::shared_ptr<TabBarItem>> items;
    for (auto& c : tabs_) items.push_back(c->tabBarItem());
    bar_->setItems(std::move(items));
    if (auto s = selectedViewController()) bar_->setSelectedItem(s->tabBarItem());
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool) {
    // Nulls are dropped and a repeated controller keeps its first place: [A, null, B, A] becomes
    // [A, B]. Later code relies on this and uses the tabs without null checks.
    std::vector<std::shared_ptr<ViewController>> unique;
    for (auto& c : controllers)
        if (c && std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
    auto previous = selectedViewController();
    std::vector<std::shared_ptr<ViewController>> leaving, arriving;
    for (auto& c : tabs_)
        if (std::find(unique.begin(), unique.end(), c) == unique.end()) leaving.push_back(c);
    for (auto& c : unique)
        if (std::find(tabs_.begin(), tabs_.end(), c) == tabs_.end()) arriving.push_back(c);
    // Containment is told in two halves around the view swap: willMoveToParent and addChild before
    // it, didMoveToParent and removeFromParent after it.
    for (auto& c : leaving) c->willMoveToParent(nullptr);
    for (auto& c : arriving) addChild(c);

    std::size_t oldIndex = selected_;
    tabs_ = std::move(unique);
    std::size_t next = kNotFound;
    // The shown controller is followed to its new position. If it is gone, the old index is cut to
    // the new range: with index 2 selected and two tabs left, min(2, 1) picks index 1.
    if (auto it = std::find(tabs_.begin(), tabs_.end(), previous); previous && it != tabs_.end())
        next = static_cast<std::size_t>(it - tabs_.begin());
    else if (!tabs_.empty())
        next = oldIndex == kNotFound ? 0 : std::min(oldIndex, tabs_.size() - 1);

    auto nextController = next == kNotFound ? nullptr : tabs_[next];
    selected_ = next;
    // Before the view is loaded there is nothing to swap, as loadView inserts the selected view
    // itself. The swap is also skipped when the same controller stays selected.
    if (isViewLoaded() && nextController != previous) {
        bool onScreen = isAppearedOrAppearing();
        auto root = view();
        if (nextController) {
            nextController->view()->setFrame(root->bounds());
            root->insertSubviewBelow(nextController->view(), bar_.get());
        }
        if (onScreen) {
            // Both begin calls come before the old view is taken out and both end calls after it,
            // so the controllers hear "will" and "did" on the proper sides of the change.
            if (previous) previous->beginAppearanceTransition(false, false);
            if (nextController) nextController->beginAppearanceTransition(true, false);
        }
        if (previous && previous->isViewLoaded()) previous->view()->removeFromSuperview();
        if (onScreen) {
            if (previous) previous->endAppearanceTransition();
            if (nextController) nextController->endAppearanceTransition();
        }
        // The new view was given the full root bounds; the layout pass shortens it if the bar is
        // opaque.
        root->setNeedsLayout();
    }
    for (auto& c : arriving) c->didMoveToParent(this);
    for (auto& c : leaving) c->removeFromParent();
    refreshBarItems();
}

void TabBarController::setSelectedIndex(std::size_t index) {
    // kNotFound is refused here too, so the selection cannot be cleared by index.
    if (index >= tabs_.size()) {
        kitLog(KitLogLevel::Error, "cannot select tab " + std::to_string(index) + ": there are " +
                                       std::to_string(tabs_.size()) + " tabs");
        return;
    }
    switchTo(index, true);
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
    auto it = std::find(tabs_.begin(), tabs_.end(), controller);
    if (it == tabs_.end()) {
        kitLog(KitLogLevel::Error, std::string("cannot select ") + (controller ? controller->className() : "nothing") +
                                       ": it is not one of the tabs");
        return;
    }
    setSelectedIndex(static_cast<std::size_t>(it - tabs_.begin()));
}

void TabBarController::selectTabByUser(std::size_t index) {
    if (index >= tabs_.size() || transitioning_) return;
    auto to = tabs_[index];
    if (auto d = delegate(); d && !d->shouldSelectViewController(*this, *to)) return;
    if (index == selected_) {
        // Tapping the selected tab again takes a navigation stack back to its root.
        if (to->isKindOfClass(NavigationController::kClassName))
            static_cast<NavigationController&>(*to).popToRootViewController(true);
    } else {
        // Goes through the virtual setter, so a subclass that overrides it also sees switches made
        // by taps.
        setSelectedViewController(to);
    }
    // The delegate is fetched again because it is held weakly and the switch may have run code
    // that replaced or released it. It is told after a second tap on the selected tab as well.
    if (auto d = delegate()) d->didSelectViewController(*this, *to);
}

// The index must be below tabs_.size(); the callers check it, this method does not.
void TabBarController::switchTo(std::size_t index, bool animated) {
    auto from = selectedViewController();
    auto to = tabs_[index];
    if (from == to || transitioning_) {
        if (transitioning_ && from != to)
            kitLog(KitLogLevel::Warning, "tab switch asked for while another runs; ignored");
        return;
    }
    // The selection moves before the transition starts, so selectedIndex already names the new tab
    // while the animation runs. A cancelled transition puts it back in `finish`.
    selected_ = index;
    if (bar_) bar_->setSelectedItem(to->tabBarItem());
    if (!isViewLoaded()) return;
    bool onScreen = isAppearedOrAppearing();
    auto root = view();
    to->view()->setFrame(root->bounds());
    root->insertSubviewBelow(to->view(), bar_.get());
    // A tab the person picked comes up with a short fade.
    if (onScreen && animated && from) {
        Animation::record({AnimationKind::Transition, 0.15, 0, "tab switch", to->view()->dumpId(), "easeOut"});
        to->view()->recordEntrance({0, 0}, 0, {0.15, 0, "easeOut"});
    }
    if (onScreen) {
        if (from) from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    std::shared_ptr<AnimatedTransitioning> animator;
    std::shared_ptr<InteractiveTransitioning> interactor;
    // The first selection has no old controller to animate from, so the delegate is not asked. An
    // interactor is asked for only when there is an animator for it to drive.
    if (auto d = delegate(); d && from) {
        animator = d->animationControllerForTransition(*this, *from, *to);
        if (animator) interactor = d->interactionControllerForAnimationController(*this, *animator);
    }
    auto finish = [this, from, to, onScreen](bool completed) {
        if (completed) {
            if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
            if (onScreen) {
                if (from) from->endAppearanceTransition();
                to->endAppearanceTransition();
            }
        } else {
            // Called off: the old tab stays selected.
            auto it = std::find(tabs_.begin(), tabs_.end(), from);
            // The old tab is looked up again by pointer, since the list may have changed while the
            // transition ran.
            selected_ = it == tabs_.end() ? kNotFound : static_cast<std::size_t>(it - tabs_.begin());
            if (bar_ && from) bar_->setSelectedItem(from->tabBarItem());
            to->view()->removeFromSuperview();
            if (onScreen) {
                if (from) {
                    // Both controllers were already told of a change that did not happen. Each
                    // begun transition is abandoned and a complete one is run the other way, so
                    // the old tab ends as appeared and the new one as disappeared.
                    from->abandonAppearanceTransition();
                    from->beginAppearanceTransition(true, false);
                    from->endAppearanceTransition();
                }
                to->abandonAppearanceTransition();
                to->beginAppearanceTransition(false, false);
                to->endAppearanceTransition();
            }
        }
        // Cleared before layout is asked for, or layoutContainer would skip the content view and
        // leave it at the full root bounds.
        transitioning_ = false;
        if (auto v = viewIfLoaded()) v->setNeedsLayout();
    };
    if (!animator) {
        finish(true);
        return;
    }
    // Set before the animator starts, because one that completes within the call would have
    // `finish` clear the flag first and it would then stay on.
    transitioning_ = true;
    // `finish` captures a bare this; the strong pointer kept in the context's completion block
    // keeps the controller alive until the transition is over.
    auto self = sharedController();
    auto ctx = std::make_shared<TransitionContext>(root, from, to, animated && onScreen, interactor != nullptr,
                                                   [self, animator, finish](bool completed) {
                                                       animator->animationEnded(completed);
                                                       finish(completed);
                                                   });
    ctx->setFinalFrame(to.get(), root->bounds());
    ctx->setAnimator(animator);
    if (interactor) interactor->startInteractiveTransition(*ctx);
    else animator->animateTransition(*ctx);
}

}  // namespace platform::ui
