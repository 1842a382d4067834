#pragma once
// A view controller: owns a view made on first use, hears when it appears and disappears,
// lays out with its view, contains child controllers, and presents and dismisses others.
//
// Appearance: `viewWillAppear` and `viewWillDisappear` come when a transition begins;
// `viewDidAppear` and `viewDidDisappear` when it ends, which for an animated transition is
// the next run-loop turn (animations complete at once) and for an unanimated one at once.
// Presenting: full-screen styles take the presenter's view out of the window once the
// presented view covers it (and the presenter disappears); the other styles leave it.
// Presenting from a controller whose presentation context already presents, or a
// controller that is already presented, is refused with an error.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/ui/Responder.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transition.h"
#include "platform/ui/View.h"

namespace platform::ui {

class NavigationController;
class Storyboard;
class StoryboardSegue;
class NavigationItem;
class TabBarController;
class TabBarItem;
class Window;

inline constexpr const char* kPresentationErrorDomain = "UIKitPresentationError";

enum class ModalPresentationStyle {
    FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3, Custom = 4, OverFullScreen = 5,
    OverCurrentContext = 6, Popover = 7, Automatic = -2,
};
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };
enum class StatusBarStyle { Default = 0, LightContent = 1, DarkContent = 3 };
enum InterfaceOrientationMask : unsigned {
    kOrientationPortrait = 1 << 1, kOrientationPortraitUpsideDown = 1 << 2, kOrientationLandscapeLeft = 1 << 4,
    kOrientationLandscapeRight = 1 << 3, kOrientationLandscape = (1 << 3) | (1 << 4),
    kOrientationAll = (1 << 1) | (1 << 2) | (1 << 3) | (1 << 4), kOrientationAllButUpsideDown = (1 << 1) | (1 << 3) | (1 << 4),
};

class ViewControllerTransitioningDelegate {
public:
    virtual ~ViewControllerTransitioningDelegate() = default;
    virtual std::shared_ptr<AnimatedTransitioning> animationControllerForPresented(
        ViewController& presented, ViewController& presenting, ViewController& source) {
        return nullptr;
    }
    virtual std::shared_ptr<AnimatedTransitioning> animationControllerForDismissed(ViewController& dismissed) {
        return nullptr;
    }
    virtual std::shared_ptr<InteractiveTransitioning> interactionControllerForPresentation(
        AnimatedTransitioning& animator) {
        return nullptr;
    }
    virtual std::shared_ptr<InteractiveTransitioning> interactionControllerForDismissal(AnimatedTransitioning& animator) {
        return nullptr;
    }
};

class ViewController : public Responder, public ViewOwner {
public:
    TONARIC_UI_CLASS("ViewController", Responder)

    ViewController();
    ~ViewController() override;

    std::shared_ptr<ViewController> sharedController() {
        return std::static_pointer_cast<ViewController>(shared_from_this());
    }

    // --- the view -------------------------------------------------------------------------
    // Makes the view on first use (`loadView`, then `viewDidLoad`).
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { view(); }
    // Sets the view (call from `loadView`, or to replace it).
    void setView(std::shared_ptr<View> view);
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // A size change (rotation); the base passes it on to the children.
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator);

    bool isMovingToParent() const { return movingToParent_; }
    bool isMovingFromParent() const { return movingFromParent_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    // Whether the view is on screen (between did-appear and will-disappear).
    bool isAppeared() const { return appearState_ == AppearState::Appeared; }

    // --- containment ----------------------------------------------------------------------
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    // Adds a child (calls its `willMoveToParent`); the caller adds the child's view and then
    // calls `didMoveToParent` on it, as containers do.
    void addChild(std::shared_ptr<ViewController> child);
    // Removes from the parent (calls `didMoveToParent(nullptr)`; the caller calls
    // `willMoveToParent(nullptr)` first and removes the view).
    void removeFromParent();
    virtual void willMoveToParent(ViewController* parent);
    virtual void didMoveToParent(ViewController* parent);
    // Whether appearance callbacks reach the children by themselves (containers that show
    // one child at a time say no and forward them to that child).
    virtual bool forwardsAppearanceToChildren() const { return true; }

    // --- presentation ---------------------------------------------------------------------
    std::optional<Error> present(std::shared_ptr<ViewController> controller, bool animated,
                                 std::function<void()> completion = {});
    void dismiss(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { presentationStyle_ = style; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle style) { transitionStyle_ = style; }
    std::shared_ptr<ViewControllerTransitioningDelegate> transitioningDelegate() const { return transitioningDelegate_.lock(); }
    void setTransitioningDelegate(std::weak_ptr<ViewControllerTransitioningDelegate> d) { transitioningDelegate_ = std::move(d); }
    bool isModalInPresentation() const { return modalInPresentation_; }
    void setModalInPresentation(bool v) { modalInPresentation_ = v; }

    // --- bars, traits and the rest --------------------------------------------------------
    const std::string& title() const { return title_; }
    virtual void setTitle(std::string title);
    std::shared_ptr<NavigationItem> navigationItem();
    std::shared_ptr<TabBarItem> tabBarItem();
    void setTabBarItem(std::shared_ptr<TabBarItem> item) { tabBarItem_ = std::move(item); }
    // The nearest navigation or tab bar controller up the parent chain.
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    virtual unsigned supportedInterfaceOrientations() const { return kOrientationAllButUpsideDown; }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    void setNeedsStatusBarAppearanceUpdate() { ++statusBarUpdates_; }
    int statusBarAppearanceUpdates() const { return statusBarUpdates_; }
    EdgeInsets additionalSafeAreaInsets() const { return additionalSafeArea_; }
    void setAdditionalSafeAreaInsets(EdgeInsets insets);
    Size preferredContentSize() const { return preferredContentSize_; }
    virtual void setPreferredContentSize(Size size) { preferredContentSize_ = size; }
    TraitCollection traitCollection() const { return Screen::main().traitCollection(); }
    bool definesPresentationContext() const { return definesPresentationContext_; }
    void setDefinesPresentationContext(bool v) { definesPresentationContext_ = v; }

    Responder* nextResponder() const override;

    // --- storyboards (Storyboard.h) -------------------------------------------------------
    std::shared_ptr<Storyboard> storyboard() const { return storyboard_.lock(); }
    const std::string& storyboardIdentifier() const { return sceneIdentifier_; }
    void setStoryboardScene(std::weak_ptr<Storyboard> storyboard, std::string sceneIdentifier) {
        storyboard_ = std::move(storyboard);
        sceneIdentifier_ = std::move(sceneIdentifier);
    }
    // Runs the segue of this controller's scene; an error (logged) when there is none.
    std::optional<Error> performSegue(const std::string& identifier, KitObject* sender);
    virtual bool shouldPerformSegue(const std::string& identifier, KitObject* sender) { return true; }
    virtual void prepareForSegue(StoryboardSegue& segue, KitObject* sender) {}
    // Whether this controller is the target of an unwind action, and the action itself.
    virtual bool canPerformUnwindAction(const std::string& action, ViewController& from, KitObject* sender) {
        return false;
    }
    virtual void performUnwindAction(const std::string& action, StoryboardSegue& segue) {}

    // --- driven by containers and windows -------------------------------------------------
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Drops a transition that was called off without its did-callback.
    void abandonAppearanceTransition();
    // Tells this controller (and its presented ones) that the screen goes to a new size.
    void transitionToSize(Size size);
    // The window that shows this controller's view, if any (as the view it is).
    std::shared_ptr<View> hostWindow() const;
    // Whether the controller is on screen or on its way there.
    bool isAppearedOrAppearing() const {
        return appearState_ == AppearState::Appeared || appearState_ == AppearState::Appearing;
    }

    // --- hooks for containers and special presentations -----------------------------------
    // How much of the window a container's bars cover, from the window's edges, for the safe
    // area of the views of its children (a navigation bar on top, a tab bar below).
    virtual EdgeInsets barInsetsInWindow() const { return {}; }
    // Why this controller cannot be presented now, or nothing when it can.
    virtual std::optional<std::string> presentationRefusal() const { return std::nullopt; }
    // The window the presented view goes into (the presenter's, unless the controller
    // brings a window of its own, as alerts do).
    virtual std::shared_ptr<View> windowForPresentation(const std::shared_ptr<View>& presenterWindow) {
        return presenterWindow;
    }
    // This controller as a navigation or tab bar controller (the containers answer themselves).
    virtual NavigationController* asNavigationController() { return nullptr; }
    virtual TabBarController* asTabBarController() { return nullptr; }

    // What the controller's view asks of its owner (ViewOwner).
    Responder* ownerResponder() override { return this; }
    const char* ownerClassName() const override { return className(); }
    void ownedViewWillLayoutSubviews() override { viewWillLayoutSubviews(); }
    void ownedViewDidLayoutSubviews() override { viewDidLayoutSubviews(); }
    EdgeInsets containerBarInsetsInWindow() const override;
    EdgeInsets ownerAdditionalSafeAreaInsets() const override { return additionalSafeAreaInsets(); }
    // The presentation ended (dismissed, or called off before it showed).
    virtual void presentationDidEnd() {}

private:
    friend class Window;
    friend class NavigationController;
    friend class TabBarController;
    enum class AppearState { Disappeared, Appearing, Appeared, Disappearing };
    bool coversPresenter() const;
    ViewController* presentationContext();
    void finishPresentation(const std::shared_ptr<ViewController>& presented, bool completed, bool animated,
                            std::function<void()> completion, bool presenterDisappears);
    void dismissPresented(bool animated, std::function<void()> completion);

    std::shared_ptr<View> view_;
    bool loadingView_ = false;
    AppearState appearState_ = AppearState::Disappeared;
    bool appearAnimated_ = false;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;
    bool movingToParent_ = false, movingFromParent_ = false;
    bool beingPresented_ = false, beingDismissed_ = false;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::weak_ptr<View> windowHosting_;
    std::shared_ptr<View> removedPresenterView_;
    // The size of the window when the presenter's view left it: a rotation meanwhile is made
    // up for when the view comes back.
    Size removedPresenterWindowSize_;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::Automatic;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
    std::weak_ptr<ViewControllerTransitioningDelegate> transitioningDelegate_;
    bool modalInPresentation_ = false;
    std::string title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::shared_ptr<TabBarItem> tabBarItem_;
    int statusBarUpdates_ = 0;
    EdgeInsets additionalSafeArea_;
    Size preferredContentSize_;
    bool definesPresentationContext_ = false;
    std::weak_ptr<Storyboard> storyboard_;
    std::string sceneIdentifier_;
    void performEmbedSegues();
};

using ViewControllerPtr = std::shared_ptr<ViewController>;

}  // namespace platform::ui
