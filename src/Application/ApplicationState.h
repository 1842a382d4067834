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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application/ApplicationServices.h"
#include "Cache/FileCache.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/UserDefaults.h"

namespace tonaric {

class UITweaks;

// What the application state needs of its surroundings; tests replace any of it.
struct ApplicationEnvironment {
    std::shared_ptr<platform::UserDefaults> defaults;           // the standard defaults
    std::filesystem::path dataFolder;                           // the app's private data folder
    std::function<std::optional<std::uint64_t>()> freeDiskSpace;  // bytes free for the app; nothing on failure
    std::function<std::size_t()> serverCount;                   // server records in the library
    std::function<bool()> applicationIsActive;
    std::vector<std::string> preferredLanguages;
    std::shared_ptr<UITweaks> tweaks;                       // empty: the shared tweaks

    // The real surroundings: standard defaults, the data folder, the library database.
    static ApplicationEnvironment standard();
};

// The services the settings reach; filled as those services are created.
struct ApplicationServiceSlots {
    std::shared_ptr<PlayerSettingsTarget> activePlayer;
    std::shared_ptr<LocalPlayerSoundSettings> localPlayer;
    std::shared_ptr<ScrobbleSettingsTarget> scrobbleController;
    std::function<std::shared_ptr<ScrobbleSettingsTarget>()> makeScrobbleController;  // nothing without a server client
    std::shared_ptr<EnabledTarget> dayNightController;
    std::function<std::shared_ptr<EnabledTarget>()> makeDayNightController;
    std::shared_ptr<EnabledTarget> chromecastController;
    std::shared_ptr<EnabledTarget> jukeboxDetector;
    std::shared_ptr<AudioRouteSettingsTarget> audioRouteManager;
    std::function<std::shared_ptr<AudioRouteSettingsTarget>()> makeAudioRouteManager;
    std::shared_ptr<CarPlayModeTarget> carPlayController;
    std::shared_ptr<BitRateLimitTarget> serverClient;
    std::shared_ptr<ConnectivityStatusSource> connectivityManager;
    std::shared_ptr<CacheUpgradeStrategyTarget> cacheUpgradeStrategy;
    std::shared_ptr<ConnectivityMessagesTarget> connectivityMessages;
    std::shared_ptr<CachingCoordinatorTarget> cachingCoordinator;
    std::shared_ptr<ToastPresenter> toasts;
    std::shared_ptr<FileCacheDelegate> audioEntityRepository;
};

class ApplicationState : public platform::Observable {
public:
    static std::shared_ptr<ApplicationState> sharedInstance();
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
    void onReplayGainSettingsChanged();
    void onCrossfadeSettingsChanged();
    void onIosAudioPlayerSettingsChanged();
    void onNetRadioBufferChanged();
    void onOfflineMessageModeChanged();

    // Inputs of the detector rules, kept by the connectivity and server parts.
    bool effectiveOfflineMode() const { return effectiveOfflineMode_; }
    void setEffectiveOfflineMode(bool offline) { effectiveOfflineMode_ = offline; }
    bool userHasJukeboxRole() const { return userHasJukeboxRole_; }
    void setUserHasJukeboxRole(bool role) { userHasJukeboxRole_ = role; }

    std::any valueForKey(std::string_view key) const override;

private:
    explicit ApplicationState(ApplicationEnvironment environment);
    void migrateCacheSizes();
    std::uint64_t limitFromKey(const char* key, std::uint64_t builtIn) const;
    void storeLimit(const char* key, std::uint64_t bytes);
    void writeAndSync(std::string_view key, const platform::Value& value);
    std::shared_ptr<EnabledTarget> dayNightController(bool create);
    std::shared_ptr<ScrobbleSettingsTarget> scrobbleController(bool create);
    std::shared_ptr<AudioRouteSettingsTarget> audioRouteManager();

    ApplicationEnvironment env_;
    ApplicationServiceSlots services_;
    bool onboardingCompleted_ = false;
    bool effectiveOfflineMode_ = false;
    bool userHasJukeboxRole_ = false;
    std::shared_ptr<FileCache> fileCache_;
    std::shared_ptr<FileCache> imageCache_;
};

}  // namespace tonaric
