#pragma once
// The full-screen player: a pager over the now-playing screen, the play queue and the
// information page of the playing track. Presented over the tab bar it has a dismiss chevron
// at the top and can be pulled down to go; as the content of a Player tab it has neither, and
// leaves the queue to the tab bar when the tab bar has a Queue tab. The pages wrap around in
// both directions. Whether the pages swipe follows the tweak "playerSwipeMode": in mode 1 the
// now-playing page keeps its horizontal swipes for changing tracks.
//
// The pages come from the storyboard ("playerVC", "queueVC", "BrowseViewControllerId") on first
// use and live as long as the container.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "Themes/KitExtensions.h"
#include "Themes/Views/ModalPullToDismissController.h"
#include "ViewControllers/Player/NowPlayingViewController.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/ui/PageViewController.h"
#include "platform/ui/ValueControls.h"

namespace tonaric {

class ApplicationState;

class PlayerPageViewController : public platform::ui::PageViewController,
                                 public platform::ui::PageViewControllerDataSource,
                                 public platform::ui::PageViewControllerDelegate,
                                 public NowPlayingViewControllerDelegate,
                                 public PlayerPage {
public:
    TONARIC_UI_CLASS("PlayerPageViewController", PageViewController)

    static constexpr const char* kSceneIdentifier = "playerPageVC";
    static constexpr const char* kQueueSceneIdentifier = "queueVC";
    static constexpr const char* kPlayerSegue = "playerSegue2";

    explicit PlayerPageViewController(std::weak_ptr<ApplicationState> state);
    ~PlayerPageViewController() override;

    // ---- the pages (made on first use)
    std::shared_ptr<NowPlayingViewController> nowPlayingViewController();
    std::shared_ptr<platform::ui::ViewController> queueViewController();
    std::shared_ptr<platform::ui::ViewController> infoViewController();
    // In a tab whose tab bar has a Queue tab: now playing, information. Otherwise now
    // playing, queue, information.
    std::vector<std::shared_ptr<platform::ui::ViewController>> orderedViewControllers();
    // The page shown now.
    std::shared_ptr<platform::ui::ViewController> currentPage() const;

    // ---- what the container offers
    bool isPresentedPlayer() const { return tabBarController() == nullptr; }
    void showPlayerPage();
    void switchToViewController(const std::shared_ptr<platform::ui::ViewController>& page,
                                platform::ui::PageNavigationDirection direction);
    void enableGestures(bool enable);
    void enableSwipeGesture(bool enable);
    // Whether the pager's scroll view takes swipes now.
    bool isSwipeEnabled() const;
    void onSwipeModeSettingChanged();
    void dismissButtonClicked();
    std::shared_ptr<platform::ui::Button> dismissButton() override { return dismissButton_.lock(); }
    const std::shared_ptr<ModalPullToDismissController>& pullToDismiss() const { return pullToDismiss_; }
    std::shared_ptr<platform::ui::PageControl> accessibilityPageControl() const { return pageControl_.lock(); }
    void configureAccessibilityPageControl();
    void updatePageControl();
    void pageControlChangedPage();

    // ---- NowPlayingViewControllerDelegate
    void queueButtonClicked() override;
    void infoButtonClicked() override;

    // ---- pager data source and delegate
    std::shared_ptr<platform::ui::ViewController> viewControllerBefore(platform::ui::PageViewController&,
                                                                      platform::ui::ViewController& page) override;
    std::shared_ptr<platform::ui::ViewController> viewControllerAfter(platform::ui::PageViewController&,
                                                                     platform::ui::ViewController& page) override;
    void didFinishAnimating(platform::ui::PageViewController&, bool finished,
                            const std::vector<std::shared_ptr<platform::ui::ViewController>>& previous,
                            bool completed) override;

    // ---- view controller
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() const override { return platform::ui::kOrientationAll; }
    platform::ui::StatusBarStyle preferredStatusBarStyle() const override;
    void* adoptedInterface(std::string_view name) override;

private:
    std::shared_ptr<platform::ui::Storyboard> board() const;
    std::shared_ptr<PlayerPageViewController> self() {
        return std::static_pointer_cast<PlayerPageViewController>(sharedController());
    }
    void addDismissButton();
    void keepClearOfDismissButton(const std::shared_ptr<platform::ui::ViewController>& page);
    void observeVoiceOverStatus();
    void trackScrollViewOfPage(const std::shared_ptr<platform::ui::ViewController>& page);

    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<NowPlayingViewController> nowPlaying_;
    std::shared_ptr<platform::ui::ViewController> queue_, info_;
    std::shared_ptr<ModalPullToDismissController> pullToDismiss_;
    std::weak_ptr<platform::ui::Button> dismissButton_;
    std::weak_ptr<platform::ui::PageControl> pageControl_;
    platform::ObserverToken swipeModeObservation_, voiceOverObservation_;
};

// The player page holding the controller (walking up from its parent), or null.
PlayerPageViewController* playerPageViewController(const platform::ui::ViewController& controller);

}  // namespace tonaric
