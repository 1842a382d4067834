// The tab bar's motion: the cross-fade of a tab switch, the tab bar and mini player moving
// out of the way while a full-screen presentation covers them, the navigation bar a list asks
// to hide, and opening a path of library items on the Music tab.
#include "ViewControllers/Main/VLTabBarController.h"
#include "ViewControllers/Player/ModalPopupController.h"

#include "Themes/KitExtensions.h"
#include "Themes/Views/NavBarLessNavigationController.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/Main/MusicLibraryViewController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

namespace ui = platform::ui;

// Recognises a second tap by comparing the tapped controller with the one still selected. The
// answer is true in each case: taking the pager back is a side effect and does not hold up the
// selection.
bool VLTabBarController::shouldSelectViewController(ui::TabBarController&, ui::ViewController& controller) {
    // A tap on the selected Player tab takes the pager back to its now-playing page.
    if (playerTabIndex_ != kNotFound && selectedViewController().get() == &controller &&
        controller.isKindOfClass("PlayerPageViewController")) {
        // The lookup gives an untyped pointer, so the name asked for and the type cast to must
        // belong to the same interface. A controller that does not adopt it gives null and is left
        // alone.
        if (auto* pager = static_cast<PlayerPageShowing*>(controller.adoptedInterface(PlayerPageShowing::kInterfaceName)))
            pager->showPlayerPage();
    }
    return true;
}

// The tab bar controller is its own animator, so a tab switch ends up in `animateTransition`
// below, whichever two tabs are involved.
std::shared_ptr<ui::AnimatedTransitioning> VLTabBarController::animationControllerForTransition(ui::TabBarController&,
                                                                                                 ui::ViewController&,
                                                                                                 ui::ViewController&) {
    return std::static_pointer_cast<ui::AnimatedTransitioning>(sharedTabBar());
}

// Fades in the incoming view only; the outgoing one is not touched. Each path through here has to
// complete the transition, also the one with nothing to fade.
void VLTabBarController::animateTransition(ui::TransitionContext& context) {
    auto to = context.viewControllerForKey(ui::TransitionKey::To);
    auto view = to ? to->view() : nullptr;
    if (!view) {
        context.completeTransition(true);
        return;
    }
    view->setAlpha(0);
    // Done while the view is still at alpha 0, so a list that wants no navigation bar does not
    // fade in with one.
    prepareNavBarForAppearingViewController();
    // The completion runs after this call has returned, when the reference parameter can no longer
    // be relied on; the shared pointer keeps the context until then.
    auto ctx = context.shared_from_this();
    ui::Animation::animate(kTransitionDuration, [view] { view->setAlpha(1); },
                           [view, ctx](bool finished) {
                               // Set again for a fade that was cut short, which could otherwise
                               // leave the tab half transparent.
                               view->setAlpha(1);
                               ctx->completeTransition(finished);
                           });
    // Called right after the fade is started rather than in its completion, so the mini player
    // does not wait for the fade to end.
    setMiniPlayerHidden(shouldHideMiniPlayerForTabIndex(selectedIndex()));
}

// Hides the bar and never shows it again. It acts only when the selected tab is a navigation
// controller with a browse list on top of its stack; a different screen on top leaves the bar as
// it is.
void VLTabBarController::prepareNavBarForAppearingViewController() {
    auto* navigation = selectedViewController() ? selectedViewController()->asNavigationController() : nullptr;
    if (!navigation) return;
    auto list = std::dynamic_pointer_cast<BrowseViewController>(navigation->topViewController());
    if (list && list->shouldHideNavigationBar()) navigation->setNavigationBarHidden(true);
}

// Covered by a full-screen presentation: the tab bar and mini player are kept as pictures, and
// the screen dims under it.
void VLTabBarController::viewWillDisappear(bool animated) {
    TabBarController::viewWillDisappear(animated);
    // Taken at each disappearance, also when nothing is presented, and before the dimming starts,
    // so the pictures show the bars at full strength. The width of this one later tells
    // `viewWillAppear` whether the screen turned.
    if (auto bar = tabBar()) tabBarScreenshot_ = createSnapshotImageOfView(*this, *bar);
    if (auto mini = miniPlayerView_.lock()) miniPlayerScreenshot_ = createSnapshotImageOfView(*this, *mini);
    if (!presentedViewController()) return;
    auto root = view();
    // The animation holds the root view itself, while the completion holds the controller weakly,
    // so a pending fade does not keep the controller alive.
    ui::Animation::animate(kTransitionDuration, [root] { root->setAlpha(0.2); },
                           [weak = std::weak_ptr<VLTabBarController>(sharedTabBar())](bool) {
                               if (auto self = weak.lock()) self->prepareNavBarForAppearingViewController();
                           });
}

// Uncovered: unless the screen turned since the picture was taken, it brightens back.
void VLTabBarController::viewWillAppear(bool animated) {
    TabBarController::viewWillAppear(animated);
    auto root = viewIfLoaded();
    // Full alpha means nothing dimmed the view, so there is nothing to undo.
    if (!root || root->alpha() >= 1) return;
    // With a picture 390 wide and a recorded size 844 wide the screen counts as turned; with 390
    // and 390 it does not. A recorded width of 0 or a missing picture also counts as not turned.
    const bool turned = tabBarScreenshot_ && transitionedToSize_.width != 0 &&
                        transitionedToSize_.width != tabBarScreenshot_->size().width;
    auto finish = [weak = std::weak_ptr<VLTabBarController>(sharedTabBar())](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->view()->setAlpha(1);
        self->prepareNavBarForAppearingViewController();
    };
    // After a turn the view gets its full alpha at once, through the same closure that otherwise
    // ends the animation.
    if (turned) {
        finish(true);
        return;
    }
    ui::Animation::animate(kTransitionDuration, [root] { root->setAlpha(1); }, finish);
}

void VLTabBarController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject* sender) {
    TabBarController::prepareForSegue(segue, sender);
    // The full-screen player slides up from the mini player.
    if (segue.identifier() == kPlayerSegue && miniPlayerPopup_) miniPlayerPopup_->prepareForSegue(segue);
}

// Relies on the Music tab being the first one, with the library menu at the bottom of its
// navigation stack. If either does not hold, the call does nothing.
void VLTabBarController::showMusicLibraryPath(const std::vector<AudioEntity::Ptr>& path, bool showInfo) {
    if (viewControllers().empty()) return;
    auto* navigation = viewControllers().front()->asNavigationController();
    if (!navigation || navigation->viewControllers().empty()) return;
    auto menu = std::dynamic_pointer_cast<MusicLibraryViewController>(navigation->viewControllers().front());
    if (!menu) return;
    // Read before anything moves: the steps are animated only if the Music tab is the one selected
    // at the time of the call.
    const bool animated = selectedIndex() == 0;
    if (auto top = std::dynamic_pointer_cast<BrowseViewController>(navigation->topViewController())) top->exitSearchMode();
    std::weak_ptr<VLTabBarController> weak = sharedTabBar();
    std::weak_ptr<MusicLibraryViewController> weakMenu = menu;
    // May run after a dismissal, so it carries its own copy of the path and checks that the tab
    // bar and the menu still exist.
    auto step = [weak, weakMenu, path, animated, showInfo] {
        auto self = weak.lock();
        auto menu = weakMenu.lock();
        if (!self || !menu) return;
        menu->browseTo(path, animated, showInfo);
        self->showMusicLibrary();
    };
    // With something presented, the step waits as the completion of the dismissal, so the browsing
    // starts once the covering screen is gone.
    if (presentedViewController()) {
        dismiss(true, step);
    } else {
        step();
    }
}

namespace {
// Keeps no tab bar of its own but looks it up at each request, so one instance goes on working
// when the tab bar is replaced and does nothing while there is none.
class AppTabBarPresentedScreens final : public PresentedScreensTarget {
public:
    void dismissPresented(bool animated) override {
        if (auto tabs = VLTabBarController::appTabBar()) tabs->dismissPresentedScreens(animated);
    }
};
}  // namespace

std::shared_ptr<PresentedScreensTarget> appTabBarPresentedScreens() { return std::make_shared<AppTabBarPresentedScreens>(); }

}  // namespace tonaric
