/*
 * Fills a storyboard with the scenes of the main interface, largely by passing it to the register
 * function of each screen. Settings, about, tip jar and downloads are also given Home's scene
 * identifier. The tab bar's factory later builds its two navigation stacks out of this same
 * storyboard, so the library and Home scenes have to be registered by the time it runs.
 */
#include "ViewControllers/Main/MainScenes.h"

#include "Themes/Views/NavBarLessNavigationController.h"
#include "ViewControllers/Downloads/DownloadQueueViewController.h"
#include "ViewControllers/Main/HomeViewController.h"
#include "ViewControllers/Main/MiniPlayerPlaceholder.h"
#include "ViewControllers/Main/MusicLibraryViewController.h"
#include "ViewControllers/Main/VLTabBarController.h"
#include "ViewControllers/Settings/About/AboutFormViewController.h"
#include "ViewControllers/Settings/GeneralSettingsScenes.h"
#include "ViewControllers/Settings/TipJar/TipJarViewController.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// Null means the storyboard could not build the scene. The bar item goes on the navigation
// controller, since the stack is what the tab bar receives.
std::shared_ptr<ui::ViewController> tabStack(ui::Storyboard& storyboard, const char* scene, const std::string& title,
                                             const char* image) {
    auto root = storyboard.instantiate(scene);
    if (!root) return nullptr;
    auto navigation = std::make_shared<ui::NavigationController>(root);
    navigation->setTabBarItem(std::make_shared<ui::TabBarItem>(title, platform::graphics::Image::named(image), 0));
    return navigation;
}
}  // namespace

void registerMainScenes(ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state, ServerStatusServicesPtr services,
                        std::shared_ptr<TNThemeManager> themeManager) {
    registerMusicLibraryScenes(storyboard, state, services, themeManager);
    registerHomeScenes(storyboard, state, services, themeManager);
    registerGeneralSettingsScenes(storyboard, state, HomeViewController::kSceneIdentifier);
    registerAboutScenes(storyboard, HomeViewController::kSceneIdentifier, themeManager);
    registerTipJarScenes(storyboard, HomeViewController::kSceneIdentifier, state, themeManager);
    registerDownloadQueueScenes(storyboard, state, HomeViewController::kSceneIdentifier, themeManager);
    storyboard.registerScene(VLTabBarController::kMiniPlayerScene, [] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<MiniPlayerPlaceholderViewController>());
    });
    // The storyboard keeps the factory below, so capturing a strong pointer would make it own
    // itself and never be freed. shared_from_this also requires that a shared_ptr already owns the
    // storyboard.
    std::weak_ptr<ui::Storyboard> weakBoard = storyboard.shared_from_this();
    storyboard.registerScene(VLTabBarController::kSceneIdentifier, [weakBoard, state, themeManager] {
        auto tabs = std::make_shared<VLTabBarController>(state, themeManager);
        tabs->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        if (auto board = weakBoard.lock()) {
            auto music = tabStack(*board, MusicLibraryViewController::kSceneIdentifier, "Music", "library-tabbar");
            auto home = tabStack(*board, HomeViewController::kSceneIdentifier, "Tonaric", "tonaric-tabbar-online");
            // home is the stack, so the title is set on the screen at its root.
            if (auto* nav = home ? home->asNavigationController() : nullptr) nav->topViewController()->setTitle("Tonaric");
            // Both or neither: if one stack is null, the tab bar is returned without these tabs.
            if (music && home) tabs->setStoryboardTabs({music, home});
        }
        return std::static_pointer_cast<ui::ViewController>(tabs);
    });
}

}  // namespace tonaric
