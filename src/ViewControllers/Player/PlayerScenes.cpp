#include "ViewControllers/Player/PlayerScenes.h"

#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/Player/MiniPlayerViewController.h"
#include "ViewControllers/Player/PlayQueueNavigationController.h"
#include "ViewControllers/Player/PlayerPageViewController.h"

namespace tonaric {

namespace ui = platform::ui;

void registerPlayerScenes(ui::Storyboard& storyboard, NowPlayingEnvironment environment) {
    storyboard.registerScene(NowPlayingViewController::kSceneIdentifier, [environment] {
        auto screen = std::make_shared<NowPlayingViewController>(environment);
        screen->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        return std::static_pointer_cast<ui::ViewController>(screen);
    });
    std::weak_ptr<ApplicationState> state = environment.state;
    storyboard.registerScene(PlayerPageViewController::kSceneIdentifier, [state] {
        auto pages = std::make_shared<PlayerPageViewController>(state);
        pages->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        return std::static_pointer_cast<ui::ViewController>(pages);
    });
    storyboard.registerScene(MiniPlayerViewController::kSceneIdentifier, [state] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<MiniPlayerViewController>(state));
    });
    std::weak_ptr<ui::Storyboard> weakBoard = storyboard.shared_from_this();
    storyboard.registerScene(PlayerPageViewController::kQueueSceneIdentifier, [state, weakBoard] {
        auto board = weakBoard.lock();
        auto list = board ? board->instantiate(BrowseViewController::kSceneIdentifier) : nullptr;
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<PlayQueueNavigationController>(list, state));
    });
}

void registerPlayerSegue(ui::Storyboard& storyboard, const std::string& sourceScene) {
    ui::SegueDefinition segue;
    segue.identifier = PlayerPageViewController::kPlayerSegue;
    segue.kind = ui::SegueKind::PresentModally;
    segue.destinationScene = PlayerPageViewController::kSceneIdentifier;
    storyboard.registerSegue(sourceScene, std::move(segue));
}

}  // namespace tonaric
