/*
 * Runs a view controller's life: it makes the view on demand, relays appearance to children, keeps
 * the parent and child links, and presents or dismisses other controllers. The appearance state is
 * the hub: a begin call moves it to a transitional state and sends the will-callback, and an end
 * or abandon call settles it. Presenting and dismissing link the two controllers, begin their
 * appearance changes and hand a TransitionContext to an animator or interactor. The context's
 * closure later receives whether the transition completed, and either settles the new arrangement
 * or restores the old one. Children and presented controllers are held strongly, parents and
 * presenters weakly, so those links form no ownership cycle.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/KitLog.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform::ui {

ViewController::ViewController() = default;

// The view knows its controller only as its owner; every owner is a controller.
ViewController* View::owningViewController() const { return static_cast<ViewController*>(owningController_); }

ViewController::~ViewController() {
    // The view is shared and may outlive its controller, so the raw back pointer is cleared here.
    // The comparison leaves it alone when another controller has since taken the view over.
    if (view_ && view_->owningController_ == this) view_->owningController_ = nullptr;
}

// --- the view ---------------------------------------------------------------------------

std::shared_ptr<View> ViewController::view() {
    // The flag stops recursion: a call to view() from inside loadView returns whatever is set so
    // far, possibly null, instead of loading again.
    if (!view_ && !loadingView_) {
        loadingView_ = true;
        loadView();
        // An override of loadView may set no view. This plain one as large as the screen makes
        // sure that embed segues and viewDidLoad find a view.
        if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
        loadingView_ = false;
        performEmbedSegues();
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    // The old view loses its owner before the new one gains it, so a replaced view no longer
    // reports to this controller. Setting the same view again also works, because the pointer is
    // cleared and then restored.
    if (view_ && view_->owningController_ == this) view_->owningController_ = nullptr;
    view_ = std::move(view);
    if (view_) view_->owningController_ = this;
}

void ViewController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setBackgroundColor(Color::whiteColor());
    setView(v);
}

void ViewController::setTitle(std::string title) {
    title_ = std::move(title);
    // An item that doesn't exist yet needs no update, since navigationItem() copies the current
    // title when it makes one.
    if (navigationItem_) navigationItem_->setTitle(title_);
}

std::shared_ptr<NavigationItem> ViewController::navigationItem() {
    if (!navigationItem_) {
        navigationItem_ = std::make_shared<NavigationItem>();
        navigationItem_->setTitle(title_);
    }
    return navigationItem_;
}

std::shared_ptr<TabBarItem> ViewController::tabBarItem() {
    if (!tabBarItem_) {
        tabBarItem_ = std::make_shared<TabBarItem>();
        tabBarItem_->setTitle(title_);
    }
    return tabBarItem_;
}

NavigationController* ViewController::navigationController() const {
    // The search starts at the parent, so a navigation controller asked for its own gets an
    // enclosing one or null, never itself.
    for (auto p = parent(); p; p = p->parent())
        if (auto* nav = p->asNavigationController()) return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (auto p = parent(); p; p = p->parent())
        if (auto* tabs = p->asTabBarController()) return tabs;
    return nullptr;
}

void ViewController::setAdditionalSafeAreaInsets(EdgeInsets insets) {
    additionalSafeArea_ = insets;
    // A view not yet loaded is left unloaded; going through view() here would load it just to
    // change insets.
    if (view_) view_->setNeedsLayout();
}

Responder* ViewController::nextResponder() const {
    // Events climb the view tree first. A view without a superview hands over to the parent
    // controller, and a controller without a parent to its presenter.
    if (view_ && view_->superviewPointer()) return view_->superviewPointer();
    if (auto p = parent()) return p.get();
    if (auto p = presentingViewController()) return p.get();
    return nullptr;
}

EdgeInsets ViewController::containerBarInsetsInWindow() const {
    EdgeInsets out;
    for (auto c = parent(); c; c = c->parent()) {
        EdgeInsets bars = c->barInsetsInWindow();
        // Each container measures from the window's edges, so overlapping bars are merged by the
        // larger value and not added up. Ancestors reporting tops of 44 and 64 give 64, not 108,
        // while a bottom of 49 from either of them is kept beside it.
        out.top = std::max(out.top, bars.top);
        out.left = std::max(out.left, bars.left);
        out.bottom = std::max(out.bottom, bars.bottom);
        out.right = std::max(out.right, bars.right);
    }
    return out;
}

std::shared_ptr<View> ViewController::hostWindow() const {
    if (view_)
        if (auto w = view_->windowView()) return w;
    // While a presentation is starting, the view is not yet in a window, so the window chosen in
    // present() answers. Failing that, the question goes up to the parent, then to the presenter.
    if (auto w = windowHosting_.lock()) return w;
    if (auto p = parent()) return p->hostWindow();
    if (auto p = presentingViewController()) return p->hostWindow();
    return nullptr;
}

// --- appearance -------------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // Repeating a begin in the same direction does nothing, so will-callbacks are not doubled.
        // The opposite direction is accepted in mid-transition: Disappearing can turn straight
        // into Appearing, which is how a cancelled presentation brings its presenter back.
        if (appearState_ == AppearState::Appeared || appearState_ == AppearState::Appearing) return;
        // Loading comes before the state change, so viewDidLoad runs ahead of viewWillAppear.
        view();
        appearState_ = AppearState::Appearing;
        appearAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearState_ == AppearState::Disappeared || appearState_ == AppearState::Disappearing) return;
        appearState_ = AppearState::Disappearing;
        appearAnimated_ = animated;
        viewWillDisappear(animated);
    }
    // Children are walked in a copy, because a callback may add or remove some. A child whose view
    // is unloaded or outside this view is skipped, which also avoids loading views merely to
    // announce an appearance.
    if (forwardsAppearanceToChildren())
        for (auto& c : std::vector<ViewControllerPtr>(children_))
            if (c->isViewLoaded() && c->view()->isDescendantOf(view_.get())) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (appearState_ == AppearState::Appearing) {
        appearState_ = AppearState::Appeared;
        viewDidAppear(appearAnimated_);
        // The flags are cleared after the callback, so viewDidAppear can still ask whether the
        // controller is being presented or moved to a parent.
        movingToParent_ = false;
        beingPresented_ = false;
    } else if (appearState_ == AppearState::Disappearing) {
        appearState_ = AppearState::Disappeared;
        viewDidDisappear(appearAnimated_);
        movingFromParent_ = false;
        beingDismissed_ = false;
    } else {
        // An end without a begin stops here and goes no further down. That lets the loop below
        // call every child without checking which of them took part.
        return;
    }
    if (forwardsAppearanceToChildren())
        for (auto& c : std::vector<ViewControllerPtr>(children_)) c->endAppearanceTransition();
}

void ViewController::abandonAppearanceTransition() {
    // Silently as far as the transition went, so that the way back is heard in full.
    if (appearState_ == AppearState::Appearing) appearState_ = AppearState::Appeared;
    else if (appearState_ == AppearState::Disappearing) appearState_ = AppearState::Disappeared;
    // Children follow even when this controller had no transition under way; for settled ones the
    // call changes nothing.
    if (forwardsAppearanceToChildren())
        for (auto& c : std::vector<ViewControllerPtr>(children_)) c->abandonAppearanceTransition();
}

// --- containment ------------------------------------------------------------------------

void ViewController::addChild(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this) return;
    // A child has one parent at a time, so it leaves the old one first, with both move callbacks.
    // Adding it again to its present parent falls through to the duplicate check and returns.
    if (auto old = child->parent(); old && old.get() != this) {
        child->willMoveToParent(nullptr);
        child->removeFromParent();
    }
    if (std::find(children_.begin(), children_.end(), child) != children_.end()) return;
    child->movingToParent_ = true;
    child->willMoveToParent(this);
    children_.push_back(child);
    child->parent_ = sharedController();
}

void ViewController::removeFromParent() {
    auto p = parent();
    if (!p) return;
    // The parent's list may hold the last strong reference, so this one keeps the controller alive
    // through the erase and the callback after it.
    auto keep = sharedController();
    auto& siblings = p->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
    parent_.reset();
    didMoveToParent(nullptr);
}

void ViewController::willMoveToParent(ViewController* parent) {
    if (!parent) movingFromParent_ = true;
}

void ViewController::didMoveToParent(ViewController* parent) {
    // If the view is still appearing, the flag stays set until endAppearanceTransition, so
    // viewDidAppear can read it. Otherwise the move is over now.
    if (parent && appearState_ != AppearState::Appearing) movingToParent_ = false;
}

// --- size transitions -------------------------------------------------------------------

void ViewController::viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
    for (auto& c : std::vector<ViewControllerPtr>(children_)) c->viewWillTransitionToSize(size, coordinator);
}

void ViewController::transitionToSize(Size size) {
    TransitionCoordinator coordinator(0.3);
    // One coordinator serves this controller, its children and the whole presented chain. It is
    // finished after all of them have been told, so whatever they registered on it is in place by
    // then.
    viewWillTransitionToSize(size, coordinator);
    // Everything presented above takes the new size too, a sheet over a presented screen included.
    for (auto p = presented_; p; p = p->presented_) p->viewWillTransitionToSize(size, coordinator);
    coordinator.finish();
}

// --- presentation -----------------------------------------------------------------------

bool ViewController::coversPresenter() const {
    // Automatic is absent because present() has turned it into PageSheet before it asks. A
    // controller that covers its presenter makes the presenter disappear, and dismissal must bring
    // that back.
    return presentationStyle_ == ModalPresentationStyle::FullScreen ||
           presentationStyle_ == ModalPresentationStyle::CurrentContext;
}

ViewController* ViewController::presentationContext() {
    ViewController* vc = this;
    // Climbs until a controller defines a context or has no parent. With a child in a tab in a
    // root, the root presents; if the tab defines a context, the tab does.
    while (auto p = vc->parent()) {
        if (vc->definesPresentationContext_) break;
        vc = p.get();
    }
    return vc;
}

namespace {

const char* transitionStyleName(ModalTransitionStyle style) {
    switch (style) {
        case ModalTransitionStyle::CrossDissolve: return "crossDissolve";
        case ModalTransitionStyle::FlipHorizontal: return "flipHorizontal";
        case ModalTransitionStyle::PartialCurl: return "partialCurl";
        case ModalTransitionStyle::CoverVertical: break;
    }
    return "coverVertical";
}

Rect presentedFrame(ModalPresentationStyle style, const Rect& container) {
    (void)style;
    // Each style gets the full container; sheets and popovers are not made smaller here.
    return container;
}

}  // namespace

std::optional<Error> ViewController::present(std::shared_ptr<ViewController> controller, bool animated,
                                             std::function<void()> completion) {
    // A refusal is logged and returned, and completion is not called. Code 4 covers both window
    // failures: the presenter has none, or the controller offers none.
    auto fail = [&](long long code, const std::string& why) -> std::optional<Error> {
        kitLog(KitLogLevel::Error, "cannot present " + std::string(controller ? controller->className() : "nothing") +
                                       " from " + className() + ": " + why);
        return Error(kPresentationErrorDomain, code);
    };
    if (!controller) return fail(1, "no controller");
    // The controller that presents may be an ancestor of the one asked, and it is the ancestor
    // whose presented_ must be empty. The original one is still passed to the delegate as the
    // source.
    ViewController* context = presentationContext();
    auto presenter = context->sharedController();
    if (presenter->presented_) return fail(2, std::string(presenter->className()) + " is already presenting " +
                                                  presenter->presented_->className());
    if (controller->presentingViewController() || controller->parent())
        return fail(3, "it is already presented or a child of another controller");
    auto presenterWindow = presenter->hostWindow();
    if (!presenterWindow) return fail(4, "the presenting controller is not in a window");
    if (auto why = controller->presentationRefusal()) return fail(5, *why);
    auto window = controller->windowForPresentation(presenterWindow);
    if (!window) return fail(4, "there is no window to present in");
    if (controller->presentationStyle_ == ModalPresentationStyle::Automatic)
        controller->presentationStyle_ = ModalPresentationStyle::PageSheet;

    // The links and the window are set before view() is called, so a viewDidLoad triggered there
    // can already find its presenter and host window.
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    controller->windowHosting_ = window;
    controller->beingPresented_ = true;
    // Read once and captured by the closure, so a style changed during the transition can't leave
    // the presenter with a begin and no matching end.
    bool covers = controller->coversPresenter();

    auto view = controller->view();
    view->setFrame(presentedFrame(controller->presentationStyle_, window->bounds()));
    // It fills the window and follows it, a rotation included, as a presentation's container does.
    if (view->autoresizingMask() == kAutoresizingNone) view->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    // Both will-callbacks come before the view enters the window.
    controller->beginAppearanceTransition(true, animated);
    if (covers) presenter->beginAppearanceTransition(false, animated);
    window->addSubview(view);

    std::shared_ptr<AnimatedTransitioning> animator;
    std::shared_ptr<InteractiveTransitioning> interactor;
    if (auto d = controller->transitioningDelegate()) {
        animator = d->animationControllerForPresented(*controller, *presenter, *this);
        // An interactor is requested only alongside a delegate's own animator; the default
        // animator always runs without one.
        if (animator) interactor = d->interactionControllerForPresentation(*animator);
    }
    if (!animator)
        animator = std::make_shared<RecordedTransitionAnimator>(
            static_cast<int>(AnimationKind::Presentation),
            std::string("present ") + transitionStyleName(controller->transitionStyle_));
    std::weak_ptr<ViewController> weakPresenter = presenter;
    auto ctx = std::make_shared<TransitionContext>(
        window, presenter, controller, animated, interactor != nullptr,
        [weakPresenter, controller, animated, completion, covers, animator](bool completed) {
            animator->animationEnded(completed);
            if (auto p = weakPresenter.lock()) p->finishPresentation(controller, completed, animated, completion, covers);
        });
    ctx->setAnimator(animator);
    if (interactor) interactor->startInteractiveTransition(*ctx);
    else animator->animateTransition(*ctx);
    return std::nullopt;
}

void ViewController::finishPresentation(const std::shared_ptr<ViewController>& controller, bool completed,
                                        bool animated, std::function<void()> completion, bool presenterDisappears) {
    if (completed) {
        // Did-callbacks come before the presenter's view is taken out, and completion comes last,
        // when the arrangement is final.
        controller->endAppearanceTransition();
        if (presenterDisappears) {
            endAppearanceTransition();
            // The presented view covers the presenter: take the presenter's view out of the window.
            if (view_ && view_->window()) {
                removedPresenterWindowSize_ = view_->window()->bounds().size;
                removedPresenterView_ = view_;
                view_->removeFromSuperview();
            }
        }
        if (completion) completion();
        return;
    }
    // Cancelled: the presented controller goes away again.
    controller->beginAppearanceTransition(false, false);
    if (presenterDisappears) beginAppearanceTransition(true, false);
    controller->view()->removeFromSuperview();
    controller->endAppearanceTransition();
    if (presenterDisappears) endAppearanceTransition();
    presented_.reset();
    controller->presenting_.reset();
    controller->windowHosting_.reset();
    controller->presentationDidEnd();
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
    // What this controller presents goes first, then the controller itself, then the request
    // climbs to the parent. If A presents B and B presents C, dismiss on B removes C, and a second
    // call removes B.
    if (presented_) {
        dismissPresented(animated, std::move(completion));
        return;
    }
    if (auto p = presentingViewController()) {
        p->dismissPresented(animated, std::move(completion));
        return;
    }
    if (auto p = parent()) {  // a child asks its container, as the platform does
        p->dismiss(animated, std::move(completion));
        return;
    }
    kitLog(KitLogLevel::Warning, std::string("dismiss: ") + className() + " presents nothing and is not presented");
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
    auto controller = presented_;
    // A second request while the dismissal is running is dropped, along with its completion.
    if (!controller || controller->beingDismissed_) return;
    // Controllers presented above the one dismissed go first, without animation.
    if (controller->presented_) controller->dismissPresented(false, {});
    auto window = controller->hostWindow();
    bool covers = controller->coversPresenter();
    controller->beingDismissed_ = true;
    controller->beginAppearanceTransition(false, animated);
    if (covers) {
        // The view returns below the presented one, so it is already in place when that one moves
        // away. Suppose it left at 400 by 800, filling the window, which is now 800 by 400: it is
        // resized to match. A view of another size keeps its frame.
        if (removedPresenterView_ && window) {
            // A view that filled the window before it left fills it again, at its new size.
            if (removedPresenterView_->frame().size == removedPresenterWindowSize_ &&
                window->bounds().size != removedPresenterWindowSize_)
                removedPresenterView_->setFrame(window->bounds());
            window->insertSubviewBelow(removedPresenterView_, controller->view().get());
            removedPresenterView_.reset();
        }
        beginAppearanceTransition(true, animated);
    }
    std::shared_ptr<AnimatedTransitioning> animator;
    std::shared_ptr<InteractiveTransitioning> interactor;
    if (auto d = controller->transitioningDelegate()) {
        animator = d->animationControllerForDismissed(*controller);
        if (animator) interactor = d->interactionControllerForDismissal(*animator);
    }
    if (!animator)
        animator = std::make_shared<RecordedTransitionAnimator>(
            static_cast<int>(AnimationKind::Presentation),
            std::string("dismiss ") + transitionStyleName(controller->transitionStyle_));
    // The closure holds the presenter strongly, so it survives until the dismissal ends; present()
    // holds it weakly and skips the finish if it is gone.
    auto self = sharedController();
    auto ctx = std::make_shared<TransitionContext>(
        window, controller, self, animated, interactor != nullptr,
        [self, controller, completion, covers, animator](bool completed) {
            animator->animationEnded(completed);
            if (completed) {
                controller->view()->removeFromSuperview();
                controller->endAppearanceTransition();
                if (covers) self->endAppearanceTransition();
                // This drops the presenter's reference, but the closure's own keeps the controller
                // valid for the remaining lines.
                self->presented_.reset();
                controller->presenting_.reset();
                controller->windowHosting_.reset();
                // Ending the appearance clears this flag too, but not for a controller that had
                // already disappeared, where that call returns early.
                controller->beingDismissed_ = false;
                controller->presentationDidEnd();
                if (completion) completion();
            } else {
                // The dismissal was called off: the presented controller stays on screen.
                // The presented controller hears that it appears again (it never disappeared); the
                // presenter, that it goes away again (it never appeared).
                controller->beingDismissed_ = false;
                // The state goes from Disappearing to Disappeared without a callback, then through
                // Appearing to Appeared with both. The presenter below takes the mirrored path and
                // ends Disappeared.
                controller->abandonAppearanceTransition();
                controller->beginAppearanceTransition(true, false);
                controller->endAppearanceTransition();
                if (covers) {
                    self->abandonAppearanceTransition();
                    self->beginAppearanceTransition(false, false);
                    self->endAppearanceTransition();
                    // The presenter's view was put back for the dismissal, so it is taken out
                    // again and remembered with the current window size, ready for the next
                    // attempt.
                    if (self->view_ && self->view_->window()) {
                        self->removedPresenterWindowSize_ = self->view_->window()->bounds().size;
                        self->removedPresenterView_ = self->view_;
                        self->view_->removeFromSuperview();
                    }
                }
            }
        });
    ctx->setAnimator(animator);
    if (interactor) interactor->startInteractiveTransition(*ctx);
    else animator->animateTransition(*ctx);
}

}  // namespace platform::ui
