// The controllers of the application state: made by their getters on first use when their
// condition holds (a server client, a server capability, an output route switched on), kept
// for the process or, the per-server ones, until another server is selected. Also what the
// state does when a library harvest ends: the audio cache is checked against the library and
// tracks whose records went missing are loaded again.
#include "AppStore/AppStoreInfo.h"
#include "AppStore/TipJarController.h"
#include "AppStore/TipsAndTricksManager.h"
#include "Application/ApplicationState.h"
#include "Application/AudioRoutes.h"
#include "Application/ServerScanService.h"
#include "Application/UITweaks.h"
#include "Logging/Log.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/server/ServerCapabilities.h"

#include <sstream>

namespace tonaric {

namespace {

// Logs just a service that really came into being: a factory may return null, and then nothing is
// written. T needs a className() whose result fits %s; the address tells apart instances of one
// class made for successive servers.
template <class T>
void logCreated(const std::shared_ptr<T>& service) {
    if (service)
        TN_LOG("init", kLogTrace, "created <%s %p>", service->className(), static_cast<const void*>(service.get()));
}

// The slot is taken by reference, so the factory's result lands in the member the getter passed
// and later calls return that same object. A missing factory gives null. A factory that returns
// null leaves the slot empty, so the next call asks it again.
template <class T>
std::shared_ptr<T> made(std::shared_ptr<T>& slot, const std::function<std::shared_ptr<T>()>& make) {
    if (!slot && make) {
        slot = make();
        logCreated(slot);
    }
    return slot;
}

}  // namespace

// Built anew on each call from the current selection, so a factory sees the server of the moment
// it runs. The client can be null, which is why several getters test mediaHarvester() first and
// the default server-scan factory tests c.client itself.
ServerContext ApplicationState::serverContext() {
    ServerContext c;
    c.server = selectedMediaProvider_;
    c.client = mediaHarvester();
    c.repository = audioEntityRepository();
    return c;
}

// The enum value indexes two parallel arrays, the factories and the services they made, so both
// must keep the enum's order. A filled slot is returned without comparing its server with the
// selected one; it has to be emptied on a server change before a new service can be made.
std::shared_ptr<ApplicationService> ApplicationState::perServerService(PerServerService service) {
    const int k = static_cast<int>(service);
    if (!services_.perServer[k] && services_.makePerServer[k]) {
        services_.perServer[k] = services_.makePerServer[k](serverContext());
        logCreated(services_.perServer[k]);
    }
    return services_.perServer[k];
}

// The slots hold the base type, so the cast gives null both for an empty slot and for a service of
// another class.
std::shared_ptr<StarringService> ApplicationState::starringController() {
    return std::dynamic_pointer_cast<StarringService>(perServerService(PerServerService::StarringController));
}

// The capability counts just while the slot is empty. Without a client, without loaded
// capabilities or without artist info the result is null and nothing is stored, so a call after
// the capabilities arrive can still succeed. Once made, the controller is returned without asking
// the capabilities again.
std::shared_ptr<ApplicationService> ApplicationState::artistInfoController() {
    const auto k = PerServerService::ArtistInfoController;
    if (!services_.perServer[static_cast<int>(k)]) {
        auto client = mediaHarvester();
        auto caps = client ? client->serverCapabilities() : nullptr;
        if (!caps || !caps->artistInfo()) return nullptr;
    }
    return perServerService(k);
}

// Works like artistInfoController(), with the album-info capability as the condition: a server may
// offer one and not the other, so each getter tests its own.
std::shared_ptr<ApplicationService> ApplicationState::albumInfoController() {
    const auto k = PerServerService::AlbumInfoController;
    if (!services_.perServer[static_cast<int>(k)]) {
        auto client = mediaHarvester();
        auto caps = client ? client->serverCapabilities() : nullptr;
        if (!caps || !caps->albumInfo()) return nullptr;
    }
    return perServerService(k);
}

// Splits into a first call, which makes and configures the controller, and later calls, which
// return it untouched. Tweaks changed afterwards are therefore not carried over by this getter.
std::shared_ptr<BookmarkService> ApplicationState::bookmarkController() {
    const int k = static_cast<int>(PerServerService::BookmarkController);
    if (!services_.perServer[k]) {
        if (!mediaHarvester()) return nullptr;
        // This local variable hides the made() helper of the same name for the rest of the block.
        auto made = std::dynamic_pointer_cast<BookmarkService>(perServerService(PerServerService::BookmarkController));
        if (!made) return nullptr;
        made->setAutoBookmarking(tweaks()->autoBookmarking());
        made->setAutoBookmarkDurationMinimum(tweaks()->autoBookmarkDurationMinimum());
        // The player is held weakly and may be gone. A player that becomes active after this point
        // does not get the bookmarker from here.
        if (auto player = activePlayer_.lock()) player->setBookmarker(made);
        return made;
    }
    return std::dynamic_pointer_cast<BookmarkService>(services_.perServer[k]);
}

std::shared_ptr<ApplicationService> ApplicationState::wakeOnLanController() {
    return perServerService(PerServerService::WakeOnLanController);
}

std::shared_ptr<MediaFilterService> ApplicationState::mediaFilter() {
    const int k = static_cast<int>(PerServerService::MediaFilter);
    // Must be read before perServerService() fills the slot; read afterwards it would be false
    // even for a fresh filter, and the observer below would not be registered.
    const bool isNew = !services_.perServer[k];
    auto filter = std::dynamic_pointer_cast<MediaFilterService>(perServerService(PerServerService::MediaFilter));
    if (filter && isNew) {
        // The state owns the filter and the filter keeps the callback, so capturing a shared
        // pointer here would tie the two in a cycle. The token of a new server's filter replaces
        // the one of the earlier filter.
        std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
        mediaFilterToken_ = filter->observe("focusMediaFolder", [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->onMediaFolderFocusChanged();
        });
    }
    return filter;
}

// Looks into the slot directly instead of calling mediaFilter(), so a notification never creates a
// filter. Without a filter or a sink the change is dropped.
void ApplicationState::onMediaFolderFocusChanged() {
    auto filter = std::dynamic_pointer_cast<MediaFilterService>(
        services_.perServer[static_cast<int>(PerServerService::MediaFilter)]);
    if (filter && services_.focusMediaFolderSink) services_.focusMediaFolderSink(filter->focusMediaFolder());
}

// Either setting is enough: with now-playing off and scrobbling on the controller is requested;
// with both off the call just logs the two values.
void ApplicationState::createScrobbleControllerIfEnabled() {
    if (scrobbleNowPlaying() || scrobbleEnabled()) {
        scrobbleController(true);
        return;
    }
    TN_LOG("app", kLogInfo,
           "createScrobbleControllerIfEnabled: Not creating scrobbler because scrobbleNowPlaying=%s, scrobbleEnabled=%s",
           scrobbleNowPlaying() ? "YES" : "NO", scrobbleEnabled() ? "YES" : "NO");
}

// Fills empty hooks only, so a factory or connectivity function set before this call stays in
// force. The functions installed here look the controller up on each use, which lets them follow a
// server change without being installed again.
void ApplicationState::installServerScan() {
    if (!services_.controllers.serverScan) {
        services_.controllers.serverScan = [](const ServerContext& c) -> std::shared_ptr<ApplicationService> {
            if (!c.client) return nullptr;
            return std::make_shared<ServerScanService>(ServerScanController::serverScanControllerUsingServerInterface(c.client));
        };
    }
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    // The selected server's controller: one made for the client of an earlier server is replaced.
    auto scanController = [weak]() -> ServerScanController::Ptr {
        // The functions sit inside the state itself and hold it weakly; once it is gone they
        // answer with no operation and status 0.
        auto self = weak.lock();
        if (!self) return nullptr;
        auto service = std::dynamic_pointer_cast<ServerScanService>(self->serverScanController());
        // Clients are compared by identity. Example: the controller was made for client A and B is
        // now current; the slot is emptied and the second call makes one for B. The reset must
        // come first, as serverScanController() creates only into an empty slot. If there is no
        // client now, the result is null.
        if (service && service->controller->serverInterface() != self->mediaHarvester()) {
            self->services_.serverScanController.reset();
            service = std::dynamic_pointer_cast<ServerScanService>(self->serverScanController());
        }
        return service ? service->controller : nullptr;
    };
    if (!connectivityServices_.updateScanStatus) {
        connectivityServices_.updateScanStatus = [scanController]() -> std::shared_ptr<platform::Operation> {
            auto scan = scanController();
            return scan ? scan->updateScanStatus() : nullptr;
        };
    }
    if (!connectivityServices_.scanStatus) {
        connectivityServices_.scanStatus = [scanController] {
            auto scan = scanController();
            // 0 stands in when there is no controller; it differs from 3, the value that means a
            // scan is running.
            return scan ? static_cast<int>(scan->scanStatus()) : 0;
        };
    }
}

// Returns a held controller without checking which client it belongs to; that comparison is made
// by the lookup in installServerScan().
std::shared_ptr<ApplicationService> ApplicationState::serverScanController() {
    if (!services_.serverScanController && services_.controllers.serverScan && mediaHarvester()) {
        services_.serverScanController = services_.controllers.serverScan(serverContext());
        logCreated(services_.serverScanController);
    }
    return services_.serverScanController;
}

// Without a client the held controller, possibly null, comes back with its flags as they were last
// set. With one, both flags are refreshed on each call, not only at creation.
std::shared_ptr<RadioStationsService> ApplicationState::radioStationsController() {
    auto client = mediaHarvester();
    if (!client) return services_.radioStationsController;
    if (!services_.radioStationsController && services_.controllers.radioStations) {
        services_.radioStationsController = services_.controllers.radioStations(serverContext());
        logCreated(services_.radioStationsController);
    }
    // The capability and the role can change with every connection.
    if (auto radio = services_.radioStationsController) {
        auto caps = client->serverCapabilities();
        // Capabilities not yet loaded count as no radio API, and a missing user below counts as no
        // admin role, so both flags start from the restrictive side.
        radio->setServerRadioApiAvailable(caps && caps->internetRadioAPI());
        radio->setUserHasRadioAdminRole(services_.user && services_.user->adminRole());
    }
    return services_.radioStationsController;
}

std::shared_ptr<ThemeService> ApplicationState::themeManager() {
    return made(services_.themeManager, services_.controllers.themeManager);
}

// Unlike the getters around it, this makes a new controller on each call and replaces the held
// one. The new one is switched on or off at once from the automatic-switch setting.
std::shared_ptr<EnabledTarget> ApplicationState::createDayNightThemeController() {
    if (!services_.makeDayNightController) return nullptr;
    services_.dayNightController = services_.makeDayNightController();
    if (services_.dayNightController) {
        TN_LOG("init", kLogTrace, "created <DayNightThemeController %p>",
               static_cast<const void*>(services_.dayNightController.get()));
        services_.dayNightController->setEnabled(automaticDayNightThemeSwitch());
    }
    return services_.dayNightController;
}

// An existing theme manager is the mark that this has already run. It therefore has to be called
// before anything else asks for themeManager(), or it returns at once without loading a theme.
void ApplicationState::initializeTheme() {
    if (services_.themeManager) return;
    auto themes = themeManager();
    // With automatic switching on, no theme is loaded here; that is left to the day-night
    // controller, which is enabled as it is made.
    if (automaticDayNightThemeSwitch()) createDayNightThemeController();
    else if (themes) themes->loadActiveTheme();
    TN_LOG("app", kLogInfo, "Active theme: %s", themes ? themes->activeThemeName().c_str() : "(null)");
}

std::shared_ptr<EqualizerService> ApplicationState::equalizerManager() {
    // The slot is tested here although made() tests it too: made() does not tell a new manager
    // from a held one, and the observer must be registered just once.
    if (!services_.equalizerManager && services_.controllers.equalizerManager) {
        auto manager = made(services_.equalizerManager, services_.controllers.equalizerManager);
        if (manager) {
            std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
            equalizerToken_ = manager->observe("activeEqualizer", [weak](const platform::ObservedChange&) {
                auto self = weak.lock();
                if (!self || !self->services_.equalizerManager) return;
                // The current equalizer is read from the manager, not from the change passed in.
                // With no active player the change goes nowhere from here.
                if (auto player = self->activePlayer_.lock())
                    player->setEqualizer(self->services_.equalizerManager->activeEqualizer());
            });
        }
    }
    return services_.equalizerManager;
}

std::shared_ptr<ApplicationService> ApplicationState::knownWifiNetworks() {
    return made(services_.knownWifiNetworks, services_.controllers.knownWifiNetworks);
}
std::shared_ptr<AppStoreInfo> ApplicationState::appStoreInfo() {
    return made(services_.appStoreInfo, services_.controllers.appStoreInfo);
}
std::shared_ptr<TipJarController> ApplicationState::tipJarController() {
    return made(services_.tipJarController, services_.controllers.tipJar);
}
std::shared_ptr<TipsAndTricksManager> ApplicationState::tipsAndTricksManager() {
    return made(services_.tipsAndTricksManager, services_.controllers.tipsAndTricks);
}

// The state is pushed into the controller once, after the slot is filled, so a call back into this
// getter during the update finds the controller instead of making a second one.
std::shared_ptr<CarPlayModeTarget> ApplicationState::carPlayController() {
    if (!services_.carPlayController && services_.makeCarPlayController) {
        services_.carPlayController = services_.makeCarPlayController();
        updateCarPlayState();
    }
    return services_.carPlayController;
}

// Settings and detectors are handed over at creation only. A detector getter gives null while its
// output is switched off and none was made before; such a detector is not added by later calls of
// this getter.
std::shared_ptr<AudioRouteSettingsTarget> ApplicationState::audioRouteManager() {
    if (!services_.audioRouteManager && services_.makeAudioRouteManager) {
        services_.audioRouteManager = services_.makeAudioRouteManager();
        if (auto routes = services_.audioRouteManager) {
            routes->setConnectToLastUsedAudioRoute(connectToLastUsedPlayer());
            if (auto jukebox = subsonicJukeboxDeviceDetector()) routes->addAudioRouteDetector(jukebox);
            if (auto cast = chromeCastController()) routes->addAudioRouteDetector(cast);
        }
    }
    return services_.audioRouteManager;
}

// The setting decides about creation alone: switching Chromecast off later does not empty the
// slot, and the held controller is still returned.
std::shared_ptr<EnabledTarget> ApplicationState::chromeCastController() {
    if (!services_.chromecastController && chromeCastEnabled() && services_.controllers.chromeCastController) {
        services_.chromecastController = services_.controllers.chromeCastController();
        if (services_.chromecastController) services_.chromecastController->setEnabled(true);
    }
    return services_.chromecastController;
}

std::shared_ptr<EnabledTarget> ApplicationState::subsonicJukeboxDeviceDetector() {
    if (!services_.jukeboxDetector && subsonicJukeboxEnabled() && services_.controllers.jukeboxDetector) {
        // The slot must be filled before the state update on the next line. Unlike the Chromecast
        // controller, the detector is not enabled unconditionally here.
        services_.jukeboxDetector = services_.controllers.jukeboxDetector();
        updateJukeboxDetectorState();  // the jukebox role, while online
    }
    return services_.jukeboxDetector;
}

std::shared_ptr<ApplicationService> ApplicationState::subsonicJukeboxController() {
    // One controller per selected server: one made for an earlier server's client goes, with
    // its player unless that plays now (its route goes when the server's user changes).
    if (auto held = std::dynamic_pointer_cast<JukeboxControllerService>(services_.jukeboxController);
        held && held->controller()->serverInterface() != mediaHarvester()) {
        auto player = services_.jukeboxAudioPlayer;
        // Example: after a server change, a jukebox player that is the active one keeps itself and
        // the old controller, so the old controller is what this call returns. Once another
        // player, or none, is active, the next call clears both and goes on to make a controller
        // for the new client.
        if (!player || activePlayer_.lock() != player) {
            services_.jukeboxController.reset();
            services_.jukeboxAudioPlayer.reset();
        }
    }
    if (!services_.jukeboxController && subsonicJukeboxEnabled() && services_.controllers.jukeboxController) {
        if (auto client = mediaHarvester()) {
            services_.jukeboxController = services_.controllers.jukeboxController(client);
            logCreated(services_.jukeboxController);
        }
    }
    return services_.jukeboxController;
}

// Readiness is updated on each call, not just at creation, so whoever asks for the handler gets it
// in its current state.
std::shared_ptr<EnabledTarget> ApplicationState::deepLinkHandler() {
    if (!services_.deepLinkHandler && services_.controllers.deepLinkHandler)
        services_.deepLinkHandler = services_.controllers.deepLinkHandler();
    updateDeepLinkHandlerReadyness();
    return services_.deepLinkHandler;
}

std::shared_ptr<QuickActionsService> ApplicationState::quickActionsManager() {
    if (!services_.quickActionsManager && services_.controllers.quickActions) {
        auto manager = made(services_.quickActionsManager, services_.controllers.quickActions);
        if (manager) {
            // The handler is set before the default actions are, and fetching it here also creates
            // it when needed.
            manager->setDeepLinkHandler(deepLinkHandler());
            manager->setupDefaultActionsIfNeeded();
        }
    }
    return services_.quickActionsManager;
}

// ---- the end of a harvest

void ApplicationState::onMediaHarvesterFinished() {
    TN_LOG("app", kLogTrace, "%p %s", static_cast<const void*>(this), __func__);
    if (!services_.controllers.cacheConsistencyChecker) return;
    // A new checker for each harvest, held by no member: the copy captured by the completion below
    // carries it on to the recovery step.
    auto checker = services_.controllers.cacheConsistencyChecker();
    if (!checker) return;
    std::string address;
    // The address the client is using now takes precedence over the one stored with the selected
    // server.
    if (auto client = mediaHarvester(); client && client->activeAddress()) address = client->activeAddress()->address();
    else if (selectedMediaProvider_) address = selectedMediaProvider_->address();
    checker->setTrackUrlFilter(address);
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    checker->checkWithCompletion([weak, checker](CacheConsistencyCheck&, const std::vector<std::string>& tracks) {
        if (auto self = weak.lock()) self->afterHarvestRecovery(checker, tracks);
    });
}

// Second half of the check: loads the reported tracks in one request, then checks once more. No
// tracks means nothing to recover; no client means nothing to load from.
void ApplicationState::afterHarvestRecovery(const std::shared_ptr<CacheConsistencyCheck>& checker,
                                            const std::vector<std::string>& tracks) {
    if (tracks.empty()) return;
    auto client = mediaHarvester();
    if (!client) return;
    // The completion holds the checker: it lives until the second check reported.
    client->loadSongs(tracks, [checker](const platform::Value&, const auto&) {
        checker->checkWithCompletion([](CacheConsistencyCheck&, const std::vector<std::string>& left) {
            TN_LOG("app", kLogInfo, "Cache recovery for %zu tracks attempted", left.size());
        });
    });
}

std::string ApplicationState::debugDescription() {
    std::ostringstream out;
    // Entities are printed as their object URI, which identifies the record without dumping its
    // contents; a missing one prints as (none).
    auto id = [](const AudioEntity::Ptr& e) { return e ? e->objectID().uriRepresentation() : std::string("(none)"); };
    out << "<ApplicationState " << static_cast<const void*>(this) << "\n";
    out << "  mediaProvider: " << (selectedMediaProvider_ ? selectedMediaProvider_->debugDescription() : "(none)") << "\n";
    out << "  artists: " << id(mediaRoot()) << "\n";
    out << "  folders: " << id(mediaRootFolder()) << "\n";
    out << "  albums: " << id(albumsRoot()) << "\n";
    out << "  tracks: " << id(tracksRoot()) << "\n";
    out << "  genres: " << id(selectedMediaProvider_ ? selectedMediaProvider_->genresRoot() : nullptr) << "\n";
    out << "  podcasts: " << id(selectedMediaProvider_ ? selectedMediaProvider_->podcastsContainer() : nullptr) << "\n";
    // Reads the member rather than calling mediaHarvester(), so the text shows what is held at
    // this moment. The repository below is treated the same way, and its line also closes the
    // opening bracket.
    if (mediaHarvester_) out << "  mediaHarvester: " << static_cast<const void*>(mediaHarvester_.get()) << "\n";
    else out << "  mediaHarvester: (none)\n";
    if (repository_) out << "  audioEntityRepository: " << static_cast<const void*>(repository_.get()) << ">";
    else out << "  audioEntityRepository: (none)>";
    return out.str();
}

}  // namespace tonaric
