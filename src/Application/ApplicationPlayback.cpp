// The local playback chain of the application state: the audio engine, the source factory of
// the selected server, the local player made over them with its error handler and its
// now-playing bridge, and the one now-playing controller every player reports to.
#include <sys/utsname.h>

#include <cstdio>

#include "Application/AppInformation.h"
#include "Application/AppWidgetCoordinator.h"
#include "Application/ApplicationState.h"
#include "Application/LocalPlayer.h"
#include "Application/PlaybackSurfaces.h"
#include "AudioPlayback/NowPlaying/RemoteCommandsManager.h"
#include "Application/SystemInformation.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Players/PlatformAudioSession.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "Logging/Log.h"

namespace tonaric {

// Builds the objects of local playback when they are first needed and keeps them in services_, so
// one that is already there is used as it is. makeLocalPlayer joins them: it takes the source
// factory and the engine, makes the player over both, and connects its error reports and its
// now-playing bridge. It gives null if either of the two is not to be had. The callbacks hold the
// state weakly, since they are kept by objects that the state owns.
std::string ApplicationState::defaultUserAgent() {
    struct utsname u {};
    std::string system = "Linux";
    // Replaces the plain "Linux" only when the call succeeds, for example with "Linux 6.1.0".
    if (::uname(&u) == 0) system = std::string(u.sysname) + " " + u.release;
    std::string model = SystemInformation::hardwareDisplayName();
    if (model.empty()) model = "Linux";
    char scale[16];
    std::snprintf(scale, sizeof scale, "%0.2f", 1.0);
    // With no version and no model known, on kernel 6.1.0, this gives "tonaric/0 (Linux; Linux
    // 6.1.0; Scale/1.00)".
    return "tonaric/" + AppShortVersionString().value_or("0") + " (" + model + "; " + system + "; Scale/" + scale + ")";
}

std::shared_ptr<PlayerEngine> ApplicationState::audioEnginePlugin() {
    if (!services_.audioEngine) {
        // A supplied maker replaces the whole built-in branch, so tonalEngine and the prescan sink
        // are not set here in that case.
        if (services_.makeAudioEngine) {
            services_.audioEngine = services_.makeAudioEngine();
        } else {
            auto t = tweaks();
            // The two settings are read once, when the engine is made. A later change of the
            // prescan setting reaches the running engine through the sink below.
            auto plugin = tonal_engine::TonalAudioEnginePlugin::create(t->oggPrescanEnabled(), t->netRadioBuffer(),
                                                                       defaultUserAgent());
            services_.tonalEngine = plugin;
            services_.audioEngine = std::make_shared<TonalPlayerEngine>(plugin);
            // The sink holds the engine weakly, so it does not keep an engine alive that has been
            // dropped; it then does nothing.
            std::weak_ptr<tonal_engine::TonalAudioEnginePlugin> weak = plugin;
            services_.oggPrescanSink = [weak](bool on) {
                if (auto engine = weak.lock()) engine->setOggPrescanEnabled(on);
            };
        }
        if (services_.audioEngine)
            TN_LOG("init", kLogTrace, "created <TonalAudioEnginePlugin %p>", static_cast<const void*>(services_.audioEngine.get()));
    }
    return services_.audioEngine;
}

std::shared_ptr<PlayerItemFactory> ApplicationState::playerItemFactory() {
    // Needs a selected server. A null result is not remembered, so a call made before a server is
    // chosen does no harm to a later one.
    if (!services_.playerItemFactory && selectedMediaProvider_ && services_.makePlayerItemFactory) {
        services_.playerItemFactory = services_.makePlayerItemFactory();
        if (services_.playerItemFactory)
            TN_LOG("init", kLogTrace, "created <AVPlayerItemFactory %p>", static_cast<const void*>(services_.playerItemFactory.get()));
    }
    return services_.playerItemFactory;
}

std::shared_ptr<AudioPlayerErrorHandler> ApplicationState::audioPlayerErrorHandler() {
    if (!services_.audioPlayerErrorHandler) {
        if (!playerToasts_) playerToasts_ = std::make_shared<PlayerToasts>(services_.toasts);
        std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
        // The handler receives a plain pointer, so ownership stays with playerToasts_, which must
        // live as long as the handler uses it.
        services_.audioPlayerErrorHandler = std::make_shared<AudioPlayerErrorHandler>(playerToasts_.get(), [weak] {
            auto self = weak.lock();
            // True only if the state is alive and the callback says the app is not active. A
            // missing callback counts as active.
            return self && self->env_.applicationIsActive && !self->env_.applicationIsActive();
        });
        TN_LOG("init", kLogTrace, "created <AudioPlayerErrorHandler %p>",
               static_cast<const void*>(services_.audioPlayerErrorHandler.get()));
    }
    return services_.audioPlayerErrorHandler;
}

std::shared_ptr<NowPlayingWidgetTarget> ApplicationState::widgetCoordinator() {
    if (!services_.widgetCoordinator) {
        std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
        // The coordinator gets a way to ask for the theme manager, not the manager itself, so it
        // is looked up at the time of use.
        services_.widgetCoordinator = std::make_shared<TNAppWidgetCoordinator>([weak]() -> std::shared_ptr<ThemeService> {
            auto self = weak.lock();
            return self ? self->themeManager() : nullptr;
        });
        TN_LOG("init", kLogTrace, "created <TNAppWidgetCoordinator %p>", static_cast<const void*>(services_.widgetCoordinator.get()));
    }
    return services_.widgetCoordinator;
}

std::shared_ptr<NowPlayingController> ApplicationState::nowPlayingController() {
    if (!services_.nowPlayingController) {
        // Stored before the steps below, so that a call to this method from within them finds this
        // controller instead of making a second one.
        services_.nowPlayingController = std::make_shared<NowPlayingController>();
        services_.nowPlayingController->setWidgetCoordinator(widgetCoordinator());
        installNowPlayingHelpers();
        // The command manager is a process-wide instance that can outlive the state, and the
        // environment given to it holds the state only weakly.
        RemoteCommandsManager::sharedInstance().setEnvironment(
            std::make_shared<AppRemoteCommandsEnvironment>(std::static_pointer_cast<ApplicationState>(shared_from_this())));
        TN_LOG("init", kLogTrace, "created <NowPlayingController %p>",
               static_cast<const void*>(services_.nowPlayingController.get()));
    }
    return services_.nowPlayingController;
}

std::shared_ptr<AudioPlayerTarget> ApplicationState::makeLocalPlayer() {
    // The source factory first: it needs the selected server.
    auto factory = playerItemFactory();
    if (!factory) return nullptr;
    auto engine = audioEnginePlugin();
    // The factory made above stays in services_ even if the engine fails, so the next attempt
    // reuses it.
    if (!engine) return nullptr;
    // The player follows the session's interruptions and route changes itself.
    if (!services_.audioSession) services_.audioSession = std::make_shared<PlatformAudioSession>();
    auto ios = IosAudioPlayer::create(engine, factory, services_.audioSession);
    auto local = std::make_shared<LocalAudioPlayer>(ios);
    services_.localPlayer = local;
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    // The error handler is looked up inside the block, so it is first made when an error is
    // reported and not with the player.
    ios->setErrorReportingBlock([weak](AudioPlayerBase& player, const AudioPlayerError& error) {
        if (auto self = weak.lock()) self->audioPlayerErrorHandler()->audioPlayerReportedError(player, error);
    });
    // Players report to the one shared controller; asking for it here creates it, along with the
    // remote commands' environment, if this is the first use.
    local->setNowPlaying(std::make_shared<NowPlayingBridge>(nowPlayingController()));
    return local;
}

}  // namespace tonaric
