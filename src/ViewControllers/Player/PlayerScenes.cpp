/*
 * Registers factories for the player's screens in a storyboard, and the segues that lead from one
 * screen to another by scene identifier. A factory runs when its scene is instantiated, long after
 * registration, so it carries what it needs in its captures. The now-playing factory captures the
 * whole environment; the others that need the application state hold it weakly and look it up when
 * they run or pass the weak reference on. The output picker and its two follow-up screens share
 * one environment, built once from the player's.
 */
#include "ViewControllers/Player/PlayerScenes.h"

#include "Application/ApplicationState.h"
#include "Application/AudioRoutes.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/ContextMenu/AudioEntityOptionsMenuNavigationController.h"
#include "ViewControllers/Player/MiniPlayerViewController.h"
#include "ViewControllers/Player/PlayQueueNavigationController.h"
#include "ViewControllers/Player/PlayerPageViewController.h"
#include "ViewControllers/Player/Sheets/AudioRouteChoiceScreens.h"
#include "ViewControllers/Player/Sheets/AudioRouteSelectorViewController.h"
#include "ViewControllers/Player/Sheets/EqualizerSelectorViewController.h"
#include "ViewControllers/Player/Sheets/SleepTimerViewController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// The picker has two scenes: its own, and this one, which wraps it in a navigation controller.
// Segues that open the card lead here.
constexpr const char* kRouteSelectorNavigationScene = "audioRouteSelectorNav";
// The options page in its card's navigation controller (the options-menu scenes).
constexpr const char* kOptionsMenuScene = "aeOptionsNavVC";

// Narrows the player's environment to what the output screens use. Without an application state
// only the theme manager is filled in, and the other fields keep their defaults.
AudioRouteScreensEnvironment routeScreensEnvironment(const NowPlayingEnvironment& environment) {
    AudioRouteScreensEnvironment env;
    auto state = environment.state;
    env.themeManager = environment.themeManager;
    if (!state) return env;
    // The route manager is reached through the app's own manager type. If the state holds another
    // kind, or none, the cast gives null and routeManager stays null, which the choice screens
    // check before using it.
    auto app = std::dynamic_pointer_cast<AppAudioRouteManager>(state->audioRouteManager());
    env.routeManager = app ? app->manager() : nullptr;
    env.toasts = state->services().toasts;
    std::weak_ptr<ApplicationState> weakState = state;
    // Looked up at each call, because the active player can change while the screens exist. The
    // result is null when the state is gone, when nothing is active, or when the controlled player
    // is not an AudioPlayerBase.
    env.activePlayer = [weakState]() -> std::shared_ptr<AudioPlayerBase> {
        auto s = weakState.lock();
        auto active = s ? s->audioPlayer() : nullptr;
        return std::dynamic_pointer_cast<AudioPlayerBase>(active ? active->controlledPlayer() : nullptr);
    };
    env.repository = [weakState]() -> AudioEntityRepository::Ptr {
        auto s = weakState.lock();
        return s ? s->audioEntityRepository() : nullptr;
    };
    return env;
}

ui::SegueDefinition sheetSegue(const char* identifier, const char* scene) {
    return ui::SegueDefinition{identifier, ui::SegueKind::FormSheet, scene};
}
}  // namespace

// The environment is taken by value, since the factories that copy from it go on being used after
// this call returns.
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
    // Takes just the chosen output out of the environment; capturing all of it would also keep the
    // application state alive.
    storyboard.registerScene(MiniPlayerViewController::kSceneIdentifier, [state, output = environment.chosenOutput] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<MiniPlayerViewController>(state, output));
    });
    // The factories are kept by the board, so a strong reference to the board inside one would be
    // a cycle that never ends. The storyboard must already be owned by a shared_ptr, or
    // shared_from_this fails.
    std::weak_ptr<ui::Storyboard> weakBoard = storyboard.shared_from_this();
    storyboard.registerScene(PlayerPageViewController::kQueueSceneIdentifier, [state, weakBoard] {
        auto board = weakBoard.lock();
        // The list screen is made through the board, not constructed directly, so that it comes
        // from its own registered scene. The lookup happens when the queue page is made.
        auto list = board ? board->instantiate(BrowseViewController::kSceneIdentifier) : nullptr;
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<PlayQueueNavigationController>(list, state));
    });

    // Built once and copied into the three factories below. The route manager and the toasts are
    // therefore those of registration time, while the active player and the repository are looked
    // up afresh at each call.
    const auto routes = routeScreensEnvironment(environment);
    storyboard.registerScene(AudioRouteSelectorViewController::kSceneIdentifier, [routes] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<AudioRouteSelectorViewController>(routes));
    });
    // The return type is spelled out because the two returns, nullptr and a shared_ptr to a
    // derived class, would not deduce to one type.
    storyboard.registerScene(kRouteSelectorNavigationScene, [weakBoard]() -> std::shared_ptr<ui::ViewController> {
        // The picker is made as a scene of its own, so that its segues are found.
        auto board = weakBoard.lock();
        auto picker = board ? board->instantiate(AudioRouteSelectorViewController::kSceneIdentifier) : nullptr;
        if (!picker) return nullptr;
        return std::make_shared<AudioEntityOptionsMenuNavigationController>(picker);
    });
    storyboard.registerScene(AudioRouteQueueSelectorViewController::kSceneIdentifier, [routes] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<AudioRouteQueueSelectorViewController>(routes));
    });
    storyboard.registerScene(AudioRouteDisconnectViewController::kSceneIdentifier, [routes] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<AudioRouteDisconnectViewController>(routes));
    });
    // Both pushes start from the picker's own scene, not from the navigation controller's, because
    // the picker is the screen that performs them.
    storyboard.registerSegue(AudioRouteSelectorViewController::kSceneIdentifier,
                             {AudioRouteSelectorViewController::kQueueSegue, ui::SegueKind::Show,
                              AudioRouteQueueSelectorViewController::kSceneIdentifier});
    storyboard.registerSegue(AudioRouteSelectorViewController::kSceneIdentifier,
                             {AudioRouteSelectorViewController::kDisconnectSegue, ui::SegueKind::Show,
                              AudioRouteDisconnectViewController::kSceneIdentifier});

    auto themeManager = environment.themeManager;
    storyboard.registerScene(EqualizerSelectorViewController::kSceneIdentifier, [themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<EqualizerSelectorViewController>(themeManager));
    });
    std::weak_ptr<ApplicationState> weakState = environment.state;
    storyboard.registerScene(SleepTimerViewController::kSceneIdentifier, [weakState, themeManager] {
        // The sleep timer is fetched when the card is made; if the state has gone by then, the
        // card gets a null controller.
        auto state = weakState.lock();
        return std::static_pointer_cast<ui::ViewController>(
            std::make_shared<SleepTimerViewController>(state ? state->sleepTimerController() : nullptr, themeManager));
    });

    const char* player = NowPlayingViewController::kSceneIdentifier;
    storyboard.registerSegue(player, sheetSegue("showAudioRouteSelector", kRouteSelectorNavigationScene));
    storyboard.registerSegue(player, sheetSegue("selectEqualizerSegue", EqualizerSelectorViewController::kSceneIdentifier));
    storyboard.registerSegue(player, sheetSegue("showSleepTimerContextMenu", SleepTimerViewController::kSceneIdentifier));
    storyboard.registerSegue(player, sheetSegue("showNowPlayingContextMenu", kOptionsMenuScene));
    // The mini player opens the same picker card as the now-playing screen, under a segue
    // identifier of its own.
    storyboard.registerSegue(MiniPlayerViewController::kSceneIdentifier,
                             sheetSegue(MiniPlayerViewController::kRouteSegue, kRouteSelectorNavigationScene));
}

// Call it once for each scene that should open the player; the segue has the same identifier and
// destination whatever the source.
void registerPlayerSegue(ui::Storyboard& storyboard, const std::string& sourceScene) {
    ui::SegueDefinition segue;
    segue.identifier = PlayerPageViewController::kPlayerSegue;
    segue.kind = ui::SegueKind::PresentModally;
    segue.destinationScene = PlayerPageViewController::kSceneIdentifier;
    storyboard.registerSegue(sourceScene, std::move(segue));
}

}  // namespace tonaric
