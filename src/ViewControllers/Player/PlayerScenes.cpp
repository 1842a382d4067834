#include "ViewControllers/Player/PlayerScenes.h"

namespace tonaric {

namespace ui = platform::ui;

void registerPlayerScenes(ui::Storyboard& storyboard, NowPlayingEnvironment environment) {
    storyboard.registerScene(NowPlayingViewController::kSceneIdentifier, [environment] {
        auto screen = std::make_shared<NowPlayingViewController>(environment);
        screen->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        return std::static_pointer_cast<ui::ViewController>(screen);
    });
}

}  // namespace tonaric
