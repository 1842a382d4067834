#pragma once
// The app's main screen: five tab slots over the library. Slot 0 is always the library menu
// ("Music"), slot 4 always Home; slots 1 to 3 show the list kinds the user picked in the tab
// settings (TabBarItemKind.h), stored under "VLTabBarController_tab1" to "_tab3". A kind picked
// for two slots shows once, at the first; None shows nothing. Tab controllers are made once
// per kind and kept, so a tab removed and added again comes back with its stack; a switch to
// another server makes the list tabs again over its library. Above the tab bar sits the mini player (66 points upright, 44 sideways; hidden on
// Home and Player). The selected position is remembered across launches, the Home icon
// follows the offline mode, the icons follow the theme, and tab switches cross-fade.
//
// It is the destination of the first screen's "mainUiSegue" and is kept in a process-wide
// reference from its view load on (`appTabBar`): the server switch and the application core
// dismiss what it presents through it.
//
// Threads: main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Application/ApplicationServices.h"
#include "Themes/TNTheme.h"
#include "ViewControllers/Main/ViewControllerFactory.h"
#include "ViewControllers/Player/PlayerTabBarHost.h"
#include "ViewControllers/Settings/TabSlotsController.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Transition.h"

namespace tonaric {

class ApplicationState;
class TNThemeManager;

// What the full-screen player pager offers the tab bar: back to its now-playing page.
class PlayerPageShowing {
public:
    static constexpr const char* kInterfaceName = "PlayerPageShowing";
    virtual ~PlayerPageShowing() = default;
    virtual void showPlayerPage() = 0;
};

class ModalPopupController;

class VLTabBarController : public platform::ui::TabBarController,
                           public platform::ui::TabBarControllerDelegate,
                           public platform::ui::AnimatedTransitioning,
                           public PlayerTabBarHost,
                           public TabSlotsController {
public:
    TONARIC_UI_CLASS("VLTabBarController", platform::ui::TabBarController)

    static constexpr const char* kSceneIdentifier = "VLTabBarController";
    static constexpr const char* kMiniPlayerScene = "miniPlayerVC";
    static constexpr const char* kPlayerSegue = "playerSegue2";
    static constexpr const char* kStartupTabIndexKey = "k_TabBar_StartupTabIndex";
    static constexpr double kTransitionDuration = 0.2;
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(INT64_MAX);

    explicit VLTabBarController(std::weak_ptr<ApplicationState> state, std::shared_ptr<TNThemeManager> themeManager = nullptr);
    ~VLTabBarController() override;

    // The tab bar whose view loaded last; nothing before.
    static std::shared_ptr<VLTabBarController> appTabBar();
    static void resetAppTabBar();

    // The storyboard's own tabs: the first is the library menu's stack, the last Home's.
    void setStoryboardTabs(std::vector<std::shared_ptr<platform::ui::ViewController>> tabs) { storyboardTabs_ = std::move(tabs); }

    // ---- configuration (the tab settings)
    static std::string keyForTabIndex(std::uint64_t slot);
    void loadTabBarDefaults();
    std::uint64_t tabBarItemForTabIndex(std::uint64_t slot) const override;
    void setTabBarItem(std::uint64_t kind, std::uint64_t slot) override;
    // The tab settings' questions (the tab bar registers itself for them as its view loads).
    std::vector<std::uint64_t> optionsForTabIndex(std::uint64_t slot) const override;
    std::string titleForTabBarItem(std::uint64_t kind) const override;
    std::vector<std::string> titlesForConfiguredTabs() const;
    void loadConfiguredTabContent(bool animated);
    std::shared_ptr<platform::ui::ViewController> viewControllerForTabBarItem(std::uint64_t kind);
    // Makes the list tabs again (the selected server changed); the selected position stays.
    void rebuildLibraryTabs();
    // How often the displayed tab list was replaced (a rebuild with the same tabs sets nothing).
    std::size_t tabListReplacements() const { return tabListReplacements_; }

    // ---- navigation
    void switchToTab(std::size_t position);
    void showHome();
    void showMusicLibrary();
    void showPlayer();
    bool showQueue() override;
    bool isShowingQueue() const override { return queueTabIndex_ != kNotFound; }
    void* adoptedInterface(std::string_view name) override;
    // Opens the player from the mini player by a tap or an upward drag (none before the mini
    // player shows).
    const std::shared_ptr<ModalPopupController>& miniPlayerPopup() const { return miniPlayerPopup_; }
    void showMusicLibraryPath(const std::vector<AudioEntity::Ptr>& path, bool showInfo);
    void dismissPresentedScreens(bool animated);
    std::size_t loadStartupTabIndex() const;
    void saveStartupTabIndex(std::size_t position);
    void setSelectedViewController(const std::shared_ptr<platform::ui::ViewController>& controller) override;

    const std::vector<std::uint64_t>& tabBarItemForDisplayedTabIndex() const { return displayedKinds_; }
    std::size_t playerTabIndex() const { return playerTabIndex_; }
    std::size_t queueTabIndex() const { return queueTabIndex_; }
    ViewControllerFactory* viewControllerFactory() const { return factory_.get(); }

    // ---- mini player
    double miniPlayerHeight() const;
    static double miniPlayerHeightForViewSize(platform::ui::Size size);
    bool miniPlayerHidden() const { return miniPlayerHidden_; }
    void setMiniPlayerHidden(bool hidden);
    void showMiniPlayerView();
    void hideMiniPlayerView();
    bool shouldHideMiniPlayerForTabIndex(std::size_t position) const;
    std::shared_ptr<platform::ui::ViewController> miniPlayerVC() const { return miniPlayerVC_; }
    std::shared_ptr<platform::ui::View> miniPlayerView() const { return miniPlayerView_.lock(); }
    // The height the mini player is laid out with (its constraint).
    double miniPlayerConstraintHeight() const { return miniPlayerConstraintHeight_; }
    platform::ui::Size transitionedToSize() const { return transitionedToSize_; }
    platform::graphics::ImagePtr tabBarScreenshot() const { return tabBarScreenshot_; }

    // ---- theme and icons
    void applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType);
    void updateTabBarImagesForTheme(const TNThemePtr& theme);
    void updateTonaricTabIcon();
    // The name of the Home tab's picture: "tonaric-tabbar-online" or "tonaric-tabbar-offline".
    const std::string& tonaricTabIconName() const { return tonaricTabIconName_; }
    void prepareNavBarForAppearingViewController();

    // ---- view controller
    unsigned supportedInterfaceOrientations() const override { return platform::ui::kOrientationAll; }
    void viewDidLoad() override;
    platform::ui::EdgeInsets barInsetsInWindow() const override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewWillTransitionToSize(platform::ui::Size size, platform::ui::TransitionCoordinator& coordinator) override;
    void prepareForSegue(platform::ui::StoryboardSegue& segue, platform::ui::KitObject* sender) override;

    // ---- as its own tab bar delegate and animator
    bool shouldSelectViewController(platform::ui::TabBarController& tabs, platform::ui::ViewController& controller) override;
    std::shared_ptr<platform::ui::AnimatedTransitioning> animationControllerForTransition(platform::ui::TabBarController& tabs,
                                                                                         platform::ui::ViewController& from,
                                                                                         platform::ui::ViewController& to) override;
    double transitionDuration(platform::ui::TransitionContext* context) override { return kTransitionDuration; }
    void animateTransition(platform::ui::TransitionContext& context) override;

private:
    std::shared_ptr<VLTabBarController> sharedTabBar() {
        return std::static_pointer_cast<VLTabBarController>(sharedController());
    }
    std::shared_ptr<platform::UserDefaults> defaults() const;
    void layoutMiniPlayer();
    void updateMiniPlayerSafeArea();
    void restoreFullscreenPlayerIfNeeded();

    std::weak_ptr<ApplicationState> state_;
    std::shared_ptr<TNThemeManager> themeManager_;
    std::vector<std::shared_ptr<platform::ui::ViewController>> storyboardTabs_;
    std::unique_ptr<ViewControllerFactory> factory_;
    std::map<std::uint64_t, std::shared_ptr<platform::ui::ViewController>> viewControllerCache_;
    std::vector<std::uint64_t> displayedKinds_;
    std::size_t playerTabIndex_ = kNotFound, queueTabIndex_ = kNotFound;
    std::size_t tabListReplacements_ = 0;
    std::shared_ptr<platform::ui::ViewController> miniPlayerVC_;
    std::weak_ptr<platform::ui::View> miniPlayerView_;
    std::shared_ptr<ModalPopupController> miniPlayerPopup_;
    double miniPlayerConstraintHeight_ = 0;
    bool miniPlayerHidden_ = true;
    platform::ui::Size transitionedToSize_{0, 0};
    platform::graphics::ImagePtr tabBarScreenshot_, miniPlayerScreenshot_;
    std::string tonaricTabIconName_;
    platform::ObserverTokenBag observations_;
};

// What the application state asks of the app's tab bar: dismiss what it presents (a server
// switch), through `appTabBar` at the time of asking.
std::shared_ptr<PresentedScreensTarget> appTabBarPresentedScreens();

}  // namespace tonaric
