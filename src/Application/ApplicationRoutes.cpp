// The output routes of the application state: the route manager with the state as its
// delegate, the jukebox's detector, controller and player, the Cast controller and player, and
// the route callbacks that make a route's player the active one.
#include "Application/ApplicationState.h"
#include "Application/AudioRoutes.h"
#include "Application/RemotePlayer.h"
#include "Application/SystemInformation.h"
#include "AudioPlayback/ChromecastAudioPlayer/ChromecastAudioPlayer.h"
#include "AudioPlayback/SubsonicJukebox/SubsonicJukeboxPlayer.h"
#include "Logging/Log.h"

namespace tonaric {

// Translates between the application's target interfaces and the types of the route manager:
// wrappers go into the state, and the inner object is taken out again by a dynamic cast where it
// is needed. installOutputRoutes fills only empty factory slots, and an object is made when its
// slot is called. Asked for a route's player, the delegate gets a target from the state by
// category number and returns the player inside it; on activation it goes the other way, from the
// player to the target that holds it. Jukebox and Cast players get their shared wiring from
// remotePlayerTarget.
void AppAudioRouteManager::addAudioRouteDetector(const std::shared_ptr<EnabledTarget>& detector) {
    // The parameter type promises only an on/off switch, so the cast decides whether there are
    // routes to offer. A null detector fails it too and ends in the same warning.
    auto source = std::dynamic_pointer_cast<RouteSourceTarget>(detector);
    if (!source) {
        TN_LOG("audioroute", kLogWarning, "a switch without routes was offered as a route source");
        return;
    }
    manager_->addAudioRouteDetector(source->routeSource());
}

// Asks the state for the target of the route's category and unwraps it. The result is null when
// the state is gone, when there is no target, or when the controlled player is not an
// AudioPlayerBase.
AudioRoutePlayer ApplicationRouteDelegate::playerForRoute(const AudioRoutePtr& route) {
    auto state = state_.lock();
    if (!state) return nullptr;
    // A missing route is passed as category 0, here and on activation.
    auto target = state->playerForRoute(route ? static_cast<int>(route->category()) : 0);
    return std::dynamic_pointer_cast<AudioPlayerBase>(target ? target->controlledPlayer() : nullptr);
}

// Finds the application's target for a player the manager knows only by its inner object, then
// reports both target and category to the state.
void ApplicationRouteDelegate::audioRouteManagerDidActivatePlayer(AudioRouteManager&, const AudioRoutePlayer& player,
                                                                  const AudioRoutePtr& route) {
    auto state = state_.lock();
    if (!state) return;
    std::shared_ptr<AudioPlayerTarget> target;
    // The three fields are read directly and not through getters, so the search makes no player.
    // Matching is by identity of the inner player; if none matches, the state is still told, with
    // a null target.
    for (const auto& held : {state->services().iosAudioPlayer, state->services().jukeboxAudioPlayer,
                             state->services().chromecastAudioPlayer})
        if (held && player && held->controlledPlayer() == player) target = held;
    state->audioRouteManagerDidActivatePlayer(target, route ? static_cast<int>(route->category()) : 0);
}

void ApplicationRouteDelegate::audioRouteManagerDetectedCarPlayActive(AudioRouteManager&, bool active) {
    if (auto state = state_.lock()) state->audioRouteManagerDetectedCarPlayActive(active);
}

// A remote route's player as the application uses it: its errors go to the error handler, its
// now-playing information to the now-playing controller, and it reads the selected server's
// library and client.
static std::shared_ptr<AudioPlayerTarget> remotePlayerTarget(ApplicationState& state,
                                                             const std::shared_ptr<AudioPlayerBase>& player,
                                                             const char* kind) {
    // The state keeps the target, the target its player, and the player this block; a strong
    // capture would close that circle and none of them would be freed.
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(state.shared_from_this());
    player->setErrorReportingBlock([weak](AudioPlayerBase& p, const AudioPlayerError& error) {
        if (auto self = weak.lock()) self->audioPlayerErrorHandler()->audioPlayerReportedError(p, error);
    });
    // Wiring order: the wrapper with its now-playing bridge first, then the library and the client
    // of the server selected at this moment. Both getters make their object on demand and give
    // null without a server.
    auto target = std::make_shared<RemoteAudioPlayer>(player);
    target->setNowPlaying(std::make_shared<NowPlayingBridge>(state.nowPlayingController()));
    player->setAudioEntityRepository(state.audioEntityRepository());
    player->setMediaHarvester(state.mediaHarvester());
    TN_LOG("init", kLogTrace, "created <%s %p>", kind, static_cast<const void*>(player.get()));
    return target;
}

// Fills the factories for the route manager and the remote players. It captures the state weakly,
// so it must run once a shared_ptr owns the state, and it leaves factories that are already set as
// they are.
void ApplicationState::installOutputRoutes() {
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    if (!services_.makeAudioRouteManager) {
        services_.makeAudioRouteManager = [weak]() -> std::shared_ptr<AudioRouteSettingsTarget> {
            auto self = weak.lock();
            if (!self) return nullptr;
            AudioRouteManager::Environment env;
            env.defaults = self->env_.defaults;
            env.productTypeName = SystemInformation::productTypeName();
            env.isNotchDevice = SystemInformation::isNotchDevice();
            // The delegate receives the weak pointer as well, so the manager kept by the state
            // does not hold the state in turn.
            auto manager = AudioRouteManager::newWithDelegate(std::make_shared<ApplicationRouteDelegate>(weak), env);
            TN_LOG("init", kLogTrace, "created <AudioRouteManager %p>", static_cast<const void*>(manager.get()));
            return std::make_shared<AppAudioRouteManager>(manager);
        };
    }
    auto& c = services_.controllers;
    // This factory captures nothing: the detector is made without the state.
    if (!c.jukeboxDetector) c.jukeboxDetector = [] { return std::make_shared<JukeboxDetectorTarget>(); };
    if (!c.chromeCastController) {
        c.chromeCastController = [weak]() -> std::shared_ptr<EnabledTarget> {
            auto self = weak.lock();
            if (!self) return nullptr;
            // The environment is filled when the controller is made, so the list of devices is
            // read from the defaults at that time and not at installation.
            ChromeCastController::Environment env;
            env.applicationIsActive = self->env_.applicationIsActive;
            // The Cast devices the user listed, and those announced on the network.
            env.devices = platform::Value(self->env_.defaults->arrayForKey(kChromeCastDevicesKey));
            env.serviceBrowser = self->env_.castServiceBrowser;
            // The environment is moved into the controller; env must not be read after this call.
            auto controller = ChromeCastController::controllerWithReceiverApplicationID(std::nullopt, std::move(env));
            TN_LOG("init", kLogTrace, "created <ChromeCastController %p>", static_cast<const void*>(controller.get()));
            return std::make_shared<ChromeCastControllerTarget>(controller);
        };
    }
    if (!c.jukeboxController) {
        // The client comes in as an argument, so the factory needs no access to the state.
        c.jukeboxController = [](const std::shared_ptr<MediaHarvesterBase>& client) {
            return std::make_shared<JukeboxControllerService>(client);
        };
    }
    if (!services_.makeJukeboxAudioPlayer) {
        services_.makeJukeboxAudioPlayer = [weak]() -> std::shared_ptr<AudioPlayerTarget> {
            auto self = weak.lock();
            if (!self) return nullptr;
            // The player needs the concrete controller inside the service. If another factory
            // supplied a different type, or there is no service, the cast gives null and no
            // jukebox player is made.
            auto service = std::dynamic_pointer_cast<JukeboxControllerService>(self->subsonicJukeboxController());
            if (!service) return nullptr;
            return remotePlayerTarget(*self, SubsonicJukeboxPlayer::newWithController(service->controller()),
                                      "SubsonicJukeboxPlayer");
        };
    }
    if (!services_.makeChromecastAudioPlayer) {
        services_.makeChromecastAudioPlayer = [weak]() -> std::shared_ptr<AudioPlayerTarget> {
            auto self = weak.lock();
            if (!self) return nullptr;
            // As with the jukebox, only the wrapper type made above gives access to the inner
            // controller; otherwise there is no Cast player.
            auto cast = std::dynamic_pointer_cast<ChromeCastControllerTarget>(self->chromeCastController());
            if (!cast) return nullptr;
            return remotePlayerTarget(*self, ChromecastAudioPlayer::newWithController(cast->controller()),
                                      "ChromecastAudioPlayer");
        };
    }
}

}  // namespace tonaric
