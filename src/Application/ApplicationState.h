#pragma once
// ApplicationState: the one process-wide object that owns the app's services and settings.
// This part holds its creation (registered settings, the one-time migration of the old
// cache-size keys), the onboarding flag, the budgets and creation of the two file caches,
// the low-disk-space warning, and the settings facade: app-wide player and connection
// settings, one user-default key each, whose setters push the value to the service that
// uses it when that service exists.
//
// Services of parts that are built elsewhere are reached through the small interfaces of
// ApplicationServices.h, installed in `services()`; an empty slot is a service that does not
// exist (yet), and the settings then only write their key.
//
// Threads: main thread, except sharedInstance(), whose first call may come from any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application/ServerSwitchRequest.h"
#include "Application/ApplicationConnectivity.h"
#include "Application/ApplicationServices.h"
#include "Application/ControllerServices.h"
#include "Application/PlaybackTargets.h"
#include "Application/TweakHooks.h"
#include "AudioPlayback/NowPlaying/NowPlayingController.h"
#include "AudioPlayback/Players/AudioPlayerErrorHandler.h"
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"
#include "Cache/CachedAudioUpgradeStrategy.h"
#include "Cache/FileCache.h"
#include "Cache/requests/BackgroundDownloadManager.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Cache/requests/CachingCoordinator.h"
#include "Downloading/DownloadManager.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/MediaHarvesterDelegate.h"
#include "Model/server/SubsonicUser.h"
#include "platform/cast/CastDiscoveryManager.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/UserDefaults.h"

namespace platform::net {
class Reachability;
}

namespace tonaric {

class RadioBrowserRepository;

class UITweaks;
class CacheConsistencyChecker;
struct CacheStatusSources;
class ServerConnectivityManager;
class ConnectedWifiSource;
class ConnectedWifiMonitor;
class MagicPacketSender;
class WakeOnLanController;
class AudioPlayerBase;
class ScreenSleepController;
class ServerConnectivityErrorHandler;
class SubsonicServerLicense;
class UserProtocol;

// What the application state needs of its surroundings; tests replace any of it.
struct ApplicationEnvironment {
    std::shared_ptr<platform::UserDefaults> defaults;           // the standard defaults
    std::filesystem::path dataFolder;                           // the app's private data folder
    std::function<std::optional<std::uint64_t>()> freeDiskSpace;  // bytes free for the app; nothing on failure
    // Server records in the library; nothing when the store could not be read.
    std::function<std::optional<std::size_t>()> serverCount;
    std::function<bool()> applicationIsActive;
    std::vector<std::string> preferredLanguages;
    // The library database's main-thread context and its save (completion on the main thread).
    std::function<std::shared_ptr<platform::ManagedObjectContext>()> mainContext;
    std::function<void(std::function<void(bool success)>)> saveMainContext;
    std::shared_ptr<UITweaks> tweaks;                       // empty: the shared tweaks
    // Seconds of background execution left; empty: unbounded (a Linux program is not
    // suspended), which gives the queue's downloads the longest hand-over.
    std::function<double()> remainingBackgroundTime;
    // Makes the browser that finds Cast receivers announced on the network; empty: the Cast
    // sender knows only the devices the user lists.
    std::function<std::unique_ptr<platform::cast::CastDiscoveryManager::ServiceBrowser>()> castServiceBrowser;

    // The real surroundings: standard defaults, the data folder, the library database.
    static ApplicationEnvironment standard();
};

// Per-server services that a server switch drops, in the order it drops them (the server
// client, the background download manager and the user record have their own fields).
enum class PerServerService : int {
    Repository,
    CachingCoordinator,
    CacheRequestManager,
    StarringController,
    ArtistInfoController,
    AlbumInfoController,
    BookmarkController,
    WakeOnLanController,
    MediaFilter,
    Count
};
const char* perServerServiceName(PerServerService service);

// The services the application state reaches, and how the missing ones are made; filled as
// those services are built. An empty slot is a service that does not exist (yet); an empty
// factory one that cannot be made here.
struct ApplicationServiceSlots {
    std::shared_ptr<LocalPlayerSoundSettings> localPlayer;
    std::shared_ptr<ScrobbleService> scrobbleController;
    std::function<std::shared_ptr<ScrobbleService>(const ServerContext&)> makeScrobbleController;
    std::shared_ptr<EnabledTarget> dayNightController;
    std::function<std::shared_ptr<EnabledTarget>()> makeDayNightController;
    std::shared_ptr<EnabledTarget> chromecastController;
    std::shared_ptr<EnabledTarget> jukeboxDetector;
    std::shared_ptr<AudioRouteSettingsTarget> audioRouteManager;
    std::function<std::shared_ptr<AudioRouteSettingsTarget>()> makeAudioRouteManager;
    std::shared_ptr<CarPlayModeTarget> carPlayController;
    std::shared_ptr<BitRateLimitTarget> serverClient;
    std::shared_ptr<CacheUpgradeStrategyTarget> cacheUpgradeStrategy;
    std::shared_ptr<ConnectivityMessagesTarget> connectivityMessages;
    std::shared_ptr<CachingCoordinatorTarget> cachingCoordinator;
    std::shared_ptr<ToastPresenter> toasts;
    std::shared_ptr<FileCacheDelegate> audioEntityRepository;

    // the local playback chain: the engine, the source factory (which needs a selected
    // server), the audio session, the error handler and the one now-playing controller
    std::shared_ptr<PlayerEngine> audioEngine;
    std::shared_ptr<tonal_engine::TonalAudioEnginePlugin> tonalEngine;  // the TONAL engine under it
    std::function<std::shared_ptr<PlayerEngine>()> makeAudioEngine;  // empty: the TONAL engine
    std::shared_ptr<PlayerItemFactory> playerItemFactory;
    std::shared_ptr<DownloadManager> appDownloadManager;
    std::shared_ptr<CacheRequestManager> cacheRequestManager;  // per server
    // per server: the real coordinator and background downloads behind the three slots
    std::shared_ptr<CachingCoordinator> queueCoordinator;
    std::shared_ptr<BackgroundDownloadManager> backgroundDownloads;
    std::shared_ptr<CachedAudioUpgradeStrategy> cachedAudioUpgradeStrategy;
    std::function<std::shared_ptr<PlayerItemFactory>()> makePlayerItemFactory;
    std::shared_ptr<PlayerAudioSession> audioSession;  // empty: the platform's session
    std::shared_ptr<AudioPlayerErrorHandler> audioPlayerErrorHandler;
    std::shared_ptr<NowPlayingController> nowPlayingController;
    std::shared_ptr<NowPlayingWidgetTarget> widgetCoordinator;

    // players: the local one needs a selected server; the others their controllers
    std::shared_ptr<AudioPlayerTarget> iosAudioPlayer, jukeboxAudioPlayer, chromecastAudioPlayer;
    std::function<std::shared_ptr<AudioPlayerTarget>()> makeIosAudioPlayer, makeJukeboxAudioPlayer,
        makeChromecastAudioPlayer;
    std::shared_ptr<ConnectivityManagerTarget> connectivityManager;
    std::function<std::shared_ptr<ConnectivityManagerTarget>()> makeConnectivityManager;
    std::shared_ptr<PlayQueueStateTarget> playQueueState;
    std::function<std::shared_ptr<PlayQueueStateTarget>()> makePlayQueueState;
    std::shared_ptr<DownloadManagerTarget> downloadManager;
    std::function<std::shared_ptr<DownloadManagerTarget>()> makeDownloadManager;
    std::shared_ptr<BackgroundDownloadManagerTarget> backgroundDownloadManager;
    std::shared_ptr<SystemBackgroundDownloadsTarget> systemBackgroundDownloads;  // the caching coordinator
    std::shared_ptr<ServerListTarget> mediaProviderListViewModel;
    std::function<std::shared_ptr<ServerListTarget>()> makeMediaProviderListViewModel;
    std::shared_ptr<EnabledTarget> deepLinkHandler;
    std::function<std::shared_ptr<CarPlayModeTarget>()> makeCarPlayController;
    std::shared_ptr<PresentedScreensTarget> tabBar;
    std::shared_ptr<UserProtocol> user;  // the server's user record, once the server was online
    // the media filter's focus goes to the library lists
    std::function<void(const AudioEntity::Ptr& folder)> focusMediaFolderSink;
    std::shared_ptr<ApplicationService> perServer[static_cast<int>(PerServerService::Count)];
    // Where the connected Wi-Fi network is learned, and how Wake-on-LAN packets are sent
    // (empty: NetworkManager and the system's sockets).
    std::shared_ptr<ConnectedWifiSource> connectedWifi;
    std::shared_ptr<MagicPacketSender> magicPacketSender;
    std::function<std::shared_ptr<ApplicationService>(const ServerContext&)>
        makePerServer[static_cast<int>(PerServerService::Count)];
    // the other controllers, kept for the life of the process once made
    ControllerFactories controllers;
    std::shared_ptr<ApplicationService> serverScanController, knownWifiNetworks, jukeboxController;
    std::shared_ptr<AppStoreInfo> appStoreInfo;
    std::shared_ptr<TipJarController> tipJarController;
    std::shared_ptr<TipsAndTricksManager> tipsAndTricksManager;
    std::shared_ptr<RadioStationsService> radioStationsController;
    std::shared_ptr<ThemeService> themeManager;
    std::shared_ptr<EqualizerService> equalizerManager;
    std::shared_ptr<QuickActionsService> quickActionsManager;
    // services of other parts that take a tweak's value (the server-based lists' track limit,
    // the engine's Ogg pre-scan, the bookmark controller, the screen-sleep controller, the
    // quick actions and the remote commands)
    std::function<void(std::int64_t)> playlistTrackLimitSink;
    std::function<void(bool)> oggPrescanSink;
    std::function<void(bool enabled, std::int64_t minimumSeconds)> autoBookmarkingSink;
    std::function<void(std::uint64_t)> screenSleepModeSink;
    std::function<void()> quickActionChangeSink;
    std::function<void()> nowPlayingCommandsSink;
    // the server client of a record (the Subsonic client by default)
    std::function<std::shared_ptr<MediaHarvesterBase>(const std::shared_ptr<MediaProvider>&)> makeMediaHarvester;
};


class ApplicationState : public platform::Observable, public TweakHooks {
public:
    static std::shared_ptr<ApplicationState> sharedInstance();
    // Test-only: drops the shared state and what it installed (the tweaks' hooks, the list
    // factory's tracks), then runs the main loop until it is idle, so that the next
    // sharedInstance() starts afresh. True when nothing kept the dropped state alive.
    static bool resetSharedForTesting();
    // A state over other surroundings, created as at first use (tests, tools).
    static std::shared_ptr<ApplicationState> create(ApplicationEnvironment environment);
    ~ApplicationState() override;

    // The thirteen settings registered on first use.
    static platform::Dictionary registeredDefaults();

    ApplicationServiceSlots& services() { return services_; }
    const ApplicationEnvironment& environment() const { return env_; }
    platform::UserDefaults& defaults() const { return *env_.defaults; }
    std::shared_ptr<UITweaks> tweaks() const;

    // ---- onboarding
    bool onboardingCompleted();
    // The same, or nothing when the store could not say (the flag then stays NO).
    std::optional<bool> onboardingCompletedIfKnown();
    void setOnboardingCompleted(bool completed);

    // ---- cache budgets (bytes)
    void setCacheSizeFromFreeDiscspace();
    std::uint64_t fileCacheUsedSpace();
    std::uint64_t imageCacheUsedSpace();
    std::uint64_t fileCacheMaxSize() const;
    std::uint64_t fileCacheMinFreeSpace() const;
    std::uint64_t imageCacheMaxSize() const;
    std::uint64_t imageCacheMinFreeSpace() const;
    void setFileCacheMaxSize(std::uint64_t bytes);
    void setFileCacheMinFreeSpace(std::uint64_t bytes);
    void setImageCacheMaxSize(std::uint64_t bytes);
    void setImageCacheMinFreeSpace(std::uint64_t bytes);
    bool hasFileCache() const { return static_cast<bool>(fileCache_); }
    bool hasImageCache() const { return static_cast<bool>(imageCache_); }
    std::shared_ptr<FileCache> fileCache();
    std::shared_ptr<FileCache> imageCache();
    // Hands the image cache, the server, the offline state and the artist-picture tweak to the
    // image views' cover-art loading (once, when the image cache is made).
    void installCoverArtLoading();
    static std::shared_ptr<const UrlToKeyMapperProtocol> newCacheKeyGenerator();
    void checkFreeDiscSpaceLimit();

    // ---- settings facade
    std::int64_t playerBackwardSkipSeconds() const;
    void setPlayerBackwardSkipSeconds(std::int64_t seconds);
    std::int64_t playerForwardSkipSeconds() const;
    void setPlayerForwardSkipSeconds(std::int64_t seconds);
    bool playerCrossFadeEnabled() const;
    void setPlayerCrossFadeEnabled(bool on);
    std::int64_t playerCrossFadeDuration() const;
    void setPlayerCrossFadeDuration(std::int64_t seconds);
    bool doubleTapToPlayPause() const;
    void setDoubleTapToPlayPause(bool on);
    float playerPlaybackRate() const;
    void setPlayerPlaybackRate(float rate);
    float playerPlaybackRateLastUsed() const;
    std::uint64_t wifiBitRateLimit() const;
    void setWifiBitRateLimit(std::uint64_t kbps);
    std::uint64_t cellularBitRateLimit() const;
    void setCellularBitRateLimit(std::uint64_t kbps);
    bool scrobbleNowPlaying() const;
    void setScrobbleNowPlaying(bool on);
    bool scrobbleEnabled() const;
    void setScrobbleEnabled(bool on);
    bool automaticDayNightThemeSwitch() const;
    void setAutomaticDayNightThemeSwitch(bool on);
    double brightnessRequiredForDayTheme() const;
    void setBrightnessRequiredForDayTheme(float brightness);
    bool chromeCastEnabled() const;
    void setChromeCastEnabled(bool on);
    bool subsonicJukeboxEnabled() const;
    void setSubsonicJukeboxEnabled(bool on);
    bool connectToLastUsedPlayer() const;
    void setConnectToLastUsedPlayer(bool on);
    bool isShowingFullscreenPlayer() const;
    void setIsShowingFullscreenPlayer(bool on);

    void togglePlayerReplayGain();
    void setPlayerReplayGain(bool on);
    void togglePlayerCrossfade();
    void setPlayerCrossfade(bool on);
    void updateHarvesterBitRate();
    void updateChromecastDetectorState();
    void updateJukeboxDetectorState();
    void updateCarPlayState();
    void onReplayGainSettingsChanged() override;
    void onCrossfadeSettingsChanged() override;
    void onIosAudioPlayerSettingsChanged() override;
    void onNetRadioBufferChanged() override;
    void onOfflineMessageModeChanged() override;

    // ---- where changed tweaks go (the shared state is the tweaks' hooks)
    void setPlaylistTrackLimit(std::int64_t limit) override;
    void setCacheUpgradeStrategy(std::uint64_t strategy) override;
    void setAllowDownloadsOverCellular(bool allow) override;
    void setOggPrescanEnabled(bool enabled) override;
    void setAutoBookmarking(bool enabled) override;
    void setAutoBookmarkDurationMinimum(std::int64_t seconds) override;
    void setScreenSleepMode(std::uint64_t mode) override;
    void incQuickActionChangeCount() override;
    void updateNowPlayingCommands() override;

    // Inputs of the detector rules, kept by the connectivity and server parts.
    bool userHasJukeboxRole() const { return userHasJukeboxRole_; }
    void setUserHasJukeboxRole(bool role) { userHasJukeboxRole_ = role; }

    std::any valueForKey(std::string_view key) const override;
    // "audioPlayer" is the active player (so "audioPlayer.isPlaying" follows a switch), and
    // "sleepTimerController" the sleep timer once made. "playerForwardSkipSeconds",
    // "playerBackwardSkipSeconds" and "doubleTapToPlayPause" are observable.
    std::shared_ptr<platform::Observable> observableForKey(std::string_view key) const override;

    // ---- players
    // The active player; the local player when none was made active.
    std::shared_ptr<AudioPlayerTarget> audioPlayer();
    void setAudioPlayer(const std::shared_ptr<AudioPlayerTarget>& player);
    std::shared_ptr<AudioPlayerTarget> iosAudioPlayer();
    // The local playback chain.
    std::shared_ptr<PlayerEngine> audioEnginePlugin();
    std::shared_ptr<PlayerItemFactory> playerItemFactory();  // a selected server
    // The real caching parts behind the slots: the app's download manager, the selected
    // server's cache-request queue (its download-queue container) and the bit-rate upgrade rule.
    std::shared_ptr<DownloadManager> appDownloadManager();
    std::shared_ptr<CacheRequestManager> cacheRequestManager();
    // Who fetches the queue: made with the queue, fed the app's state, network and playback.
    std::shared_ptr<CachingCoordinator> cachingCoordinator();
    // The queue's background transfers, with the cellular permission of the tweak.
    std::shared_ptr<BackgroundDownloadManager> backgroundDownloadManager();
    std::shared_ptr<CachedAudioUpgradeStrategy> cachedAudioUpgradeStrategy();
    std::shared_ptr<AudioPlayerErrorHandler> audioPlayerErrorHandler();
    std::shared_ptr<NowPlayingController> nowPlayingController();
    // The writer of the home-screen widgets' data, made on first use (unless a test put one
    // in the slot); the now-playing controller hands it every push.
    std::shared_ptr<NowPlayingWidgetTarget> widgetCoordinator();
    // Termination: the local player pauses, and the play queue is saved (forced when it was
    // playing) and on disk before this returns.
    void pauseLocalPlayer();
    void savePlayQueueForTermination(bool wasPlaying);
    // Termination: a running harvest ends cancelled, and the imports queued behind it stay
    // undone; the next start harvests again.
    void cancelMediaHarvestForTermination();
    // "%@/%@ (%@; %@; Scale/%0.2f)": program, version, device model, system, screen scale.
    static std::string defaultUserAgent();
    std::shared_ptr<AudioPlayerTarget> jukeboxAudioPlayer();
    std::shared_ptr<AudioPlayerTarget> chromecastAudioPlayer();
    // The player of an output route's category (1, 3, 4); the active one for any other.
    std::shared_ptr<AudioPlayerTarget> playerForRoute(int category);
    void audioRouteManagerDidActivatePlayer(const std::shared_ptr<AudioPlayerTarget>& player, int category);
    void audioRouteManagerDidDeactivatePlayer(const std::shared_ptr<AudioPlayerTarget>&, int) {}
    // After the active player started or stopped; runs on the main run loop's next turn.
    void handlePlayingStateChange();
    std::string getClientNameFromAppName() const;
    void updateMediaClientName() override;
    void updateDeepLinkHandlerReadyness();

    // ---- services of the selected server
    std::shared_ptr<MediaHarvesterBase> mediaHarvester();
    bool hasMediaHarvester() const { return static_cast<bool>(mediaHarvester_); }
    std::shared_ptr<ApplicationService> perServerService(PerServerService service);
    // What a per-server controller is made for now.
    ServerContext serverContext();

    // ---- controllers (nothing while their condition fails; they try again on the next call)
    std::shared_ptr<StarringService> starringController();
    std::shared_ptr<ApplicationService> artistInfoController();  // the server offers artist information
    std::shared_ptr<ApplicationService> albumInfoController();   // the server offers album information
    std::shared_ptr<BookmarkService> bookmarkController();       // a server client
    std::shared_ptr<ApplicationService> wakeOnLanController();
    std::shared_ptr<MediaFilterService> mediaFilter();
    std::shared_ptr<ScrobbleService> scrobbleController() { return scrobbleController(true); }  // a server client
    std::shared_ptr<ApplicationService> serverScanController();                                 // a server client
    std::shared_ptr<RadioStationsService> radioStationsController();                            // a server client
    // The process-wide directory of internet radio stations; the state keeps no reference.
    std::shared_ptr<RadioBrowserRepository> radioStationRepository() const;
    std::shared_ptr<ThemeService> themeManager();
    std::shared_ptr<EnabledTarget> dayNightThemeController() { return dayNightController(false); }
    std::shared_ptr<EnabledTarget> createDayNightThemeController();
    std::shared_ptr<EqualizerService> equalizerManager();
    std::shared_ptr<ApplicationService> knownWifiNetworks();
    std::shared_ptr<AppStoreInfo> appStoreInfo();
    std::shared_ptr<TipJarController> tipJarController();  // nothing when there are no tip products
    std::shared_ptr<TipsAndTricksManager> tipsAndTricksManager();
    std::shared_ptr<CarPlayModeTarget> carPlayController();
    std::shared_ptr<AudioRouteSettingsTarget> audioRouteManager();
    std::shared_ptr<EnabledTarget> chromeCastController();             // Cast enabled
    std::shared_ptr<EnabledTarget> subsonicJukeboxDeviceDetector();    // jukebox enabled
    std::shared_ptr<ApplicationService> subsonicJukeboxController();  // jukebox enabled and a server client
    std::shared_ptr<EnabledTarget> deepLinkHandler();
    std::shared_ptr<QuickActionsService> quickActionsManager();
    void createScrobbleControllerIfEnabled();
    void createBookmarkController() { bookmarkController(); }
    // The sleep timer, following the active player (made on first use).
    std::shared_ptr<class SleepTimerController> sleepTimerController();
    void initializeTheme();
    void onMediaFolderFocusChanged();
    // The state and its selected server's containers, for logs.
    std::string debugDescription();
    // The library repository of the selected server; the server client's browse consumer.
    AudioEntityRepository::Ptr audioEntityRepository();

    // ---- the audio cache against the library (ApplicationCacheCheck.cpp)
    // A checker of the selected server's library against the audio cache.
    std::shared_ptr<CacheConsistencyChecker> newCacheConsistencyChecker();
    // A new checker's full check (what the app delegate runs in the background); whether it
    // started one.
    bool startCacheConsistencyCheck();
    // Where cache statuses find the server's tracks and the play queue.
    std::shared_ptr<const CacheStatusSources> cacheStatusSources() const { return cacheStatusSources_; }

    // ---- harvest progress
    // Counts per notification type since the harvest began.
    std::map<std::uint64_t, std::int64_t> mediaHarvesterProgress() const { return harvestProgress_.value_or(Progress{}); }
    const MediaHarvesterNotification& lastMediaHarvesterNotification() const { return lastHarvestNotification_; }
    // Why the library could not be loaded, as the user reads it (the last harvest failed, or
    // the server named no user, so none began); nothing when the harvest completed or a load
    // may begin (or none ended yet). Observable as "lastHarvestProblem". A failed harvest
    // leaves its times unstamped, so the next check for new media (the server coming online,
    // the next start) harvests again.
    const std::optional<std::string>& lastHarvestProblem() const { return lastHarvestProblem_; }
    void libraryNotLoadedWithoutUser(const OptionalError& error);
    void libraryLoadMayBegin();
    // The library's repository reports the end of a harvest (main thread).
    void mediaHarvestEnded(const OptionalError& error);
    bool mediaHarvestInProgress() const { return mediaHarvestInProgress_(); }
    // Main thread; the notification observer moves each notification there.
    void handleMediaHarvesterNotification(const MediaHarvesterNotification& notification);
    void onMediaHarvesterFinished();
    std::shared_ptr<PlayQueueStateTarget> playQueueState();
    std::shared_ptr<ConnectivityManagerTarget> connectivityManager();
    std::shared_ptr<DownloadManagerTarget> downloadManager();
    std::shared_ptr<ServerListTarget> mediaProviderListViewModel();
    // The process-wide screen-sleep controller, in the mode the tweak "screenSleepMode" gives
    // (made on the main loop's next turn after the state, or at the first call).
    ScreenSleepController& screenSleepController();
    // The messages about the selected server's connection (made at the first call, with the
    // tweak "offlineMessageMode"); every server status the manager reports goes to it.
    std::shared_ptr<ServerConnectivityErrorHandler> serverConnectivityErrorDelegate();
    // The now-playing information's cover loader (image cache, else the server's cover) and
    // parent look-up (the repository), installed with the now-playing controller.
    void installNowPlayingHelpers();

    // ---- library containers of the selected server (nothing without one)
    AudioEntity::Ptr mediaRoot() const;
    AudioEntity::Ptr mediaRootFolder() const;
    AudioEntity::Ptr albumsRoot() const;
    AudioEntity::Ptr tracksRoot() const;
    AudioEntity::Ptr genresRoot();
    AudioEntity::Ptr podcastsRoot();
    AudioEntity::Ptr podcastsEpisodesRoot();
    AudioEntity::Ptr bookmarksRoot();
    AudioEntity::Ptr mediaFolders();
    AudioEntity::Ptr radioStations();
    AudioEntity::Ptr mediaDownloadQueue() const;
    AudioEntity::Ptr mediaPlayQueue() const;
    AudioEntity::Ptr mediaPlaylistContainer() const;
    AudioEntity::Ptr mediaPlayHistory() const;

    // ---- servers
    MediaProvider::Ptr selectedMediaProvider() const { return selectedMediaProvider_; }
    MediaProvider::Ptr loadSelectedMediaProvider();
    void setSelectedMediaProvider(const MediaProvider::Ptr& provider);
    MediaProvider::Ptr findMediaProviderWithUrl(const std::string& url, const std::string& username);
    // Nothing for invalid parameters or an unchanged selected server; else an operation that
    // starts once the server is saved and selected. The completion reports whether the save
    // succeeded; after a failed save nothing is selected.
    std::shared_ptr<platform::Operation> switchToServer(const ServerSwitchRequest& request,
                                                        std::function<void(bool)> completion);
    std::shared_ptr<platform::Operation> setActiveMediaProvider(const MediaProvider::Ptr& provider);
    std::shared_ptr<platform::Operation> deleteMediaProvider(const MediaProvider::Ptr& provider);
    void notifyMediaProvidersOfUpgrade();
    // The words that name sorting skips, from the record's text.
    static std::vector<std::string> ignoredArticlesFromText(const std::string& text);

    // ---- connectivity, offline modes and new media (ApplicationConnectivity.cpp)
    ApplicationConnectivityServices& connectivityServices() { return connectivityServices_; }
    // From now on connectivityManager() makes the real manager, listening through
    // `reachability` (the process-wide hub when empty), with this state as its delegate.
    void useServerConnectivityManager(std::shared_ptr<platform::net::Reachability> reachability = nullptr);
    std::shared_ptr<ServerConnectivityManager> serverConnectivityManager() const { return serverConnectivity_; }
    // The connectivity manager's last reported offline state.
    bool offlineMode() const { return offlineMode_(); }
    bool forcedOfflineMode() const;
    void setForcedOfflineMode(bool forced);
    bool forcedOfflineModeForCarPlay() const;
    void setForcedOfflineModeForCarPlay(bool forced);
    std::optional<platform::Date> carPlayConnectTime() const { return carPlayConnectTime_(); }
    // The connectivity manager's server status is observable under "serverStatus".
    // offlineMode or forcedOfflineMode; observable under "effectiveOfflineMode".
    bool effectiveOfflineMode() const;
    void propagateEffectiveOfflineMode();
    bool enableUseOverCellularConnection() const { return true; }
    void setEnableUseOverCellularConnection(bool enable);
    std::shared_ptr<UserProtocol> user() const;
    std::shared_ptr<SubsonicServerLicense> serverLicense() const { return serverLicense_; }
    // The user accepted the certificate whose public key (SHA-256, hex) the server showed: the
    // key is pinned on the selected server and saved; nothing else is trusted for it.
    void acceptServerCertificate(const std::string& publicKeySha256);
    void connectivityManagerDidSetOfflineMode(bool offline);
    void connectivityManagerDidChangeServerStatus(int from, int to);
    void connectivityManagerDidAllowInsecureCertificates(bool allow);
    void connectivityManagerDidChangeConnectionStatus(int from, int to);
    void connectivityManagerDidUpdateRedirectionInfo(const MediaProvider::Ptr& provider, const std::string& host,
                                                     int connectionStatus);
    void checkForNewMediaMaybe();
    // The new-media check's last step, once no write-back sent anything.
    void harvestOrRefreshAfterWriteBacks();
    // Runs the check again after the full harvest that ended it, when that harvest is in.
    void checkAgainAfterFullHarvestMaybe();
    bool syncModifiedPlaylists();
    // Each step's `ended` hears on the main thread whether it sent anything.
    void syncStarringChanges(std::function<void(bool sent)> ended = {});
    void syncPendingBookmarkChanges(std::function<void(bool sent)> ended = {});
    void syncPendingScrobbles(std::function<void(bool sent)> ended = {});
    void syncTaskWhenBackgrounded();
    void userRequestedMediaReload();
    void audioRouteManagerDetectedCarPlayActive(bool active);
    std::vector<std::string> keyPathsAffecting(std::string_view key) const override;
    bool wakeOnLanEnabled() const;
    void setWakeOnLanEnabled(bool enabled);
    // Fills the controller's Wi-Fi broadcast address (of the configured interface, else the
    // wireless one NetworkManager reports) and its internet address (the server's WAN
    // redirect host, else the host of the server's address) before each wake sequence.
    void wakeOnLanControllerPrepareForWake(WakeOnLanController& controller);
    // The IPv4 broadcast address of the configured Wi-Fi interface, else of the wireless one
    // NetworkManager reported last; nothing when neither has one.
    std::optional<std::string> wifiBroadcastAddress();
    // The limit recorded for the connected Wi-Fi network, when it has one.
    std::optional<std::int64_t> connectedWifiNetworkBitRateLimit();
    // The last known Wi-Fi network, looked up again off the main thread on every connection
    // change and wake sequence (NetworkManager's view unless the slot holds another source).
    std::shared_ptr<ConnectedWifiMonitor> connectedWifiSource();
    void updateWakeOnLanControllerWithServerStatus(int from, int to);
    void wakeOnLanControllerDidSendWolPacket(int result, int attempts, platform::Date startTime);

    // ---- playback verbs (ApplicationVerbs.cpp)
    // The active player's play-list side; nothing when there is no player or it takes no lists.
    PlaylistPlayerTarget* playlistPlayer();
    bool playlistDefaultRandomSetting() const;
    void setPlaylistDefaultRandomSetting(bool on);
    bool playlistDefaultRepeatSetting() const;
    void setPlaylistDefaultRepeatSetting(bool on);
    void playPlaylist(const BasePlaylist::Ptr& list);
    void playPlaylist(const BasePlaylist::Ptr& list, bool shuffle);
    void playPlaylist(const BasePlaylist::Ptr& list, bool shuffle, bool selectRandomStartTrack);
    void playAudioEntity(const AudioEntity::Ptr& item, bool shuffle, double fromPosition);
    void loadAndPlayAudioEntity(const AudioEntity::Ptr& item);
    void loadAndPlayAudioEntity(const AudioEntity::Ptr& item, bool shuffle);
    void loadAndPlayAudioEntity(const AudioEntity::Ptr& item, bool shuffle, double fromPosition);
    void loadAndPlayBookmark(const AudioEntity::Ptr& bookmark);
    void resumeAudioEntity(const AudioEntity::Ptr& item, double fromPosition, const AudioEntity::Ptr& queuingContainer,
                           bool shuffle);
    std::shared_ptr<platform::Operation> loadAndResumeAudioEntity(const AudioEntity::Ptr& item, double fromPosition,
                                                                  const AudioEntity::Ptr& queuingContainer, bool shuffle);
    void resumeAudioEntity(const AudioEntity::Ptr& item);
    std::shared_ptr<platform::Operation> loadAndResumeAudioEntity(const AudioEntity::Ptr& item);
    void queueAudioEntity(const AudioEntity::Ptr& item);
    void queueNextAudioEntity(const AudioEntity::Ptr& item);
    std::shared_ptr<platform::Operation> loadAndQueueAudioEntity(const AudioEntity::Ptr& item);
    void queueTracksNext(const std::vector<AudioEntity::Ptr>& tracks);
    void playRadioStation(const RadioStationMetadata& station);
    void queueRadioStation(const RadioStationMetadata& station);
    void queueNextRadioStation(const RadioStationMetadata& station);
    std::shared_ptr<platform::Operation> startArtistRadio(const AudioEntity::Ptr& artist);
    std::shared_ptr<platform::Operation> startTopSongsForArtist(const AudioEntity::Ptr& artist);
    std::shared_ptr<platform::Operation> startDecadeRadio(const AudioEntity::Ptr& item);
    std::shared_ptr<platform::Operation> startDecadeRadioFromYear(std::int64_t year);
    void loadPlaylistWithRandomtracks(std::uint64_t count, bool startPlaying);
    std::shared_ptr<platform::Operation> playStarredSongsFromArtistNext(const AudioEntity::Ptr& artist);
    std::shared_ptr<platform::Operation> playStarredSongsFromAlbumNext(const AudioEntity::Ptr& album,
                                                                       const AudioEntity::Ptr& except);
    std::shared_ptr<platform::Operation> playArtistRadioNext(const AudioEntity::Ptr& artist);
    std::shared_ptr<platform::Operation> playDecadeRadioNext(const AudioEntity::Ptr& item);
    std::shared_ptr<platform::Operation> playTopSongsFromArtistNext(const AudioEntity::Ptr& artist);
    std::shared_ptr<platform::Operation> playAudioEntityNext(const AudioEntity::Ptr& item);
    std::shared_ptr<platform::Operation> playRandomSongsFromAudioEntityNext(const AudioEntity::Ptr& item);
    void togglePlayerShuffle();
    void setPlayerShuffle(bool on);
    void togglePlayerRepeat();
    void setPlayerRepeat(bool on);
    void play();
    void pause();
    void togglePlaying();
    void playNext();
    void playPrev();

    // ---- item verbs and library refresh (ApplicationItemVerbs.cpp)
    void toggleStarringOfAudioEntity(const AudioEntity::Ptr& item);
    void addBookmarkToCurrentTrackAndPosition();
    void addBookmark(const AudioEntity::Ptr& item, double position);
    void deleteBookmark(const AudioEntity::Ptr& bookmark);
    // The completion gets the server's error (none when the station went) on the main thread
    // once the returned operation ends; no operation: no controller to ask, and no completion.
    using RadioStationCompletion = ApplicationConnectivityServices::RadioStationCompletion;
    std::shared_ptr<platform::Operation> deleteRadioStation(const AudioEntity::Ptr& station,
                                                            RadioStationCompletion completion = {});
    std::shared_ptr<platform::Operation> shareRadioStation(const AudioEntity::Ptr& station,
                                                           RadioStationCompletion completion = {});
    void addRadioStation(const RadioStationMetadata& station);
    void downloadPodcastEpisode(const AudioEntity::Ptr& episode);
    bool refreshEntity(const AudioEntity::Ptr& item, const std::optional<std::string>& mediaFolderId);
    // The repository repairs the item where its children repeat a server id; when it did, the
    // server client forgets when it last refreshed anything, so the next browse reloads.
    bool checkConsistency(const AudioEntity::Ptr& item);
    // Icons for the selected server's radio stations that have none.
    void refreshRadioIcons();

private:
    explicit ApplicationState(ApplicationEnvironment environment);
    void migrateCacheSizes();
    std::uint64_t limitFromKey(const char* key, std::uint64_t builtIn) const;
    void storeLimit(const char* key, std::uint64_t bytes);
    void writeAndSync(std::string_view key, const platform::Value& value);
    std::shared_ptr<EnabledTarget> dayNightController(bool create);
    std::shared_ptr<ScrobbleService> scrobbleController(bool create);

    ApplicationEnvironment env_;
    ApplicationServiceSlots services_;
    bool onboardingCompleted_ = false;
    // A due full harvest ended the new-media check: the check runs again when it is in.
    bool checkAgainAfterFullHarvest_ = false;
    bool userHasJukeboxRole_ = false;
    std::shared_ptr<FileCache> fileCache_;
    std::shared_ptr<FileCache> imageCache_;

    std::shared_ptr<platform::ManagedObjectContext> mainContext() const;
    void applyIgnoredArticles();
    void afterSwitchSaved(const std::shared_ptr<platform::Operation>& operation, std::function<void(bool)> completion);
    AudioEntity::Ptr containerCreatedIfMissing(AudioEntity::Ptr (MediaProvider::*get)() const,
                                               void (*create)(platform::ManagedObjectContext&, MediaProvider&));

    using Progress = std::map<std::uint64_t, std::int64_t>;
    void alignHarvestInProgress();

    MediaProvider::Ptr selectedMediaProvider_;
    AudioEntityRepository::Ptr repository_;
    // The short-lived repository of a reload the user asked for, while its harvest runs.
    std::weak_ptr<AudioEntityRepository> reloadRepository_;
    std::optional<Progress> harvestProgress_;
    MediaHarvesterNotification lastHarvestNotification_;
    std::optional<std::string> lastHarvestProblem_;
    void setLastHarvestProblem(std::optional<std::string> problem);
    platform::Observed<bool> mediaHarvestInProgress_{this, "mediaHarvestInProgress", false};
    platform::ObserverToken harvestNotificationToken_;
    std::shared_ptr<MediaHarvesterBase> mediaHarvester_;
    std::weak_ptr<AudioPlayerTarget> activePlayer_;
    platform::ObserverToken ignoredArticlesToken_;
    platform::ObserverToken trustToken_;
    platform::ObserverToken localPlayingToken_;
    std::shared_ptr<AudioPlayerTarget> makeLocalPlayer();
    std::shared_ptr<PlayerToastPresenter> playerToasts_;
    void installPlaybackDefaults();
    // The server-scan controller and the scan check of coming online over it.
    void installServerScan();
    // The starring, scrobble and bookmark controllers and their synchronisation hooks.
    void installWriteBackControllers();
    // The information controllers, Wake-on-LAN and the known Wi-Fi networks.
    void installNetworkControllers();
    void installCachingDefaults();
    void installBackgroundDownloadDefaults();
    // The radio-stations controller and the station slots of the item and playback verbs.
    void installRadioDefaults();
    // The consistency checkers of the audio cache and the sources of the cache statuses.
    void installCacheCheckDefaults();
    std::shared_ptr<const CacheStatusSources> cacheStatusSources_;
    // The route manager, the jukebox's detector, controller and player (ApplicationRoutes.cpp).
    void installOutputRoutes();
    platform::ObserverToken equalizerToken_;
    platform::ObserverToken mediaFilterToken_;
    void applySelectedServerTrust();
    void afterHarvestRecovery(const std::shared_ptr<CacheConsistencyCheck>& checker, const std::vector<std::string>& tracks);

    // connectivity, offline modes and new media
    void setOfflineMode(bool offline);
    std::any connectivityValueForKey(std::string_view key) const;
    void runScanCheck();
    // Keeps the user record the server sent and follows its jukebox role.
    void takeUser(const std::shared_ptr<UserProtocol>& user);
    std::shared_ptr<platform::ManagedObjectContext> newBackgroundContext() const;
    void writePlayQueueFlags(const BasePlaylist::Ptr& list);
    ApplicationConnectivityServices connectivityServices_;
    std::shared_ptr<class SleepTimerController> sleepTimer_;
    std::shared_ptr<ServerConnectivityManager> serverConnectivity_;
    std::shared_ptr<ConnectedWifiMonitor> wifiMonitor_;
    bool screenSleepControllerMade_ = false;
    std::shared_ptr<ServerConnectivityErrorHandler> serverConnectivityErrorHandler_;
    std::shared_ptr<platform::net::Reachability> reachability_;
    std::shared_ptr<PlaylistPlayerAdapter<AudioPlayerBase>> basePlaylistPlayer_;
    platform::Observed<bool> offlineMode_{this, "offlineMode", false};
    platform::Observed<std::optional<platform::Date>> carPlayConnectTime_{this, "carPlayConnectTime", std::nullopt};
    std::shared_ptr<SubsonicServerLicense> serverLicense_;
};

}  // namespace tonaric
