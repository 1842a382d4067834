#pragma once
// The controllers the application state makes on first use for the playback verbs, the
// settings and the screens (starring, artist and album information, server scans, scrobbling,
// bookmarks, radio stations, themes, equalizer, store and tips, output routes, Google Cast, the
// server jukebox, the media filter, deep links, quick actions), as far as the application
// state itself talks to them. Each subsystem implements its interface; until it exists the
// null versions of NullControllers.h stand in.
//
// Threads: main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application/ApplicationServices.h"
#include "Application/MediaFilterState.h"
#include "AudioPlayback/Players/PlayerInterfaces.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterBase.h"
#include "platform/foundation/Observable.h"
#include "platform/graphics/Color.h"

namespace tonaric {

class Equalizer;
class EqualizerManager;
class AppStoreInfo;
class TipJarController;
class TipsAndTricksManager;

// What a per-server controller is made for: the selected server, its client and repository.
// A controller keeps them weakly; a server switch replaces the controller.
struct ServerContext {
    MediaProvider::Ptr server;
    std::shared_ptr<MediaHarvesterBase> client;
    AudioEntityRepository::Ptr repository;
};

// Every controller names its class for the "created <class %p>" line.
class ApplicationService {
public:
    virtual ~ApplicationService() = default;
    virtual const char* className() const = 0;
};

class StarringService : public ApplicationService {
public:
    virtual void setStarring(bool starred, const AudioEntity::Ptr& item) = 0;
};

class ScrobbleService : public ApplicationService, public ScrobbleSettingsTarget, public PlayerScrobbler {};

class BookmarkService : public ApplicationService, public PlayerBookmarker {
public:
    virtual void setAutoBookmarking(bool enabled) = 0;
    virtual void setAutoBookmarkDurationMinimum(std::int64_t seconds) = 0;
};

class RadioStationsService : public ApplicationService {
public:
    virtual void setServerRadioApiAvailable(bool available) = 0;
    virtual void setUserHasRadioAdminRole(bool admin) = 0;
};

class ThemeService : public ApplicationService {
public:
    virtual void loadActiveTheme() = 0;
    virtual std::string activeThemeName() const = 0;
    // The active theme's widget and tint colours; none where the theme has none (or where
    // there are no themes).
    virtual std::optional<platform::graphics::Color> widgetTintColor() const { return std::nullopt; }
    virtual std::optional<platform::graphics::Color> tintColor() const { return std::nullopt; }
};

// Publishes "activeEqualizer": the preset in force (none when the equalizer is off).
class EqualizerService : public ApplicationService, public platform::Observable {
public:
    virtual std::shared_ptr<Equalizer> activeEqualizer() = 0;
    // The deep link's word: switches the equalizer on or off, or selects the preset of that
    // lower-case name; answers the preset in force afterwards.
    virtual std::shared_ptr<Equalizer> activateEqualizerNamed(const std::string& word) = 0;
    // The presets themselves, for the screens that list and edit them.
    virtual const std::shared_ptr<EqualizerManager>& manager() const = 0;
};

// Publishes "focusMediaFolder": the music folder the library is narrowed to, or nothing, and
// "mediaFilterState": the filter value the lists apply (MediaFilter.h is the real one).
class MediaFilterService : public ApplicationService, public platform::Observable {
public:
    virtual AudioEntity::Ptr focusMediaFolder() const = 0;
    // Focuses a media folder (nothing: all folders).
    virtual void setFocusMediaFolder(const AudioEntity::Ptr& folder) {}
    // The current value, never nothing; a filter that keeps none answers the empty state.
    virtual MediaFilterStatePtr mediaFilterState() const {
        static const MediaFilterStatePtr empty = std::make_shared<const MediaFilterState>();
        return empty;
    }
};

class QuickActionsService : public ApplicationService {
public:
    virtual void setDeepLinkHandler(const std::shared_ptr<EnabledTarget>& handler) = 0;
    virtual void setupDefaultActionsIfNeeded() = 0;
};

// Compares the audio cache with the library after a harvest: the completion gets the server
// identifiers of tracks whose cached file has no complete library record.
class CacheConsistencyCheck {
public:
    using Completion = std::function<void(CacheConsistencyCheck& checker, const std::vector<std::string>& tracks)>;
    virtual ~CacheConsistencyCheck() = default;
    virtual void setTrackUrlFilter(const std::string& address) = 0;
    virtual void checkWithCompletion(Completion completion) = 0;
};

// How the process-long controllers are made (the per-server ones and the scrobble controller
// have their own makers in the service slots). An empty function is a controller that cannot
// be made here.
struct ControllerFactories {
    std::function<std::shared_ptr<ApplicationService>(const ServerContext&)> serverScan;
    std::function<std::shared_ptr<RadioStationsService>(const ServerContext&)> radioStations;
    std::function<std::shared_ptr<ThemeService>()> themeManager;
    std::function<std::shared_ptr<EqualizerService>()> equalizerManager;
    std::function<std::shared_ptr<ApplicationService>()> knownWifiNetworks;
    // What the app knows of its store (StoreControllers.h makes them from the settings).
    std::function<std::shared_ptr<AppStoreInfo>()> appStoreInfo;
    std::function<std::shared_ptr<TipJarController>()> tipJar;
    std::function<std::shared_ptr<TipsAndTricksManager>()> tipsAndTricks;
    std::function<std::shared_ptr<ApplicationService>(const std::shared_ptr<MediaHarvesterBase>&)> jukeboxController;
    std::function<std::shared_ptr<EnabledTarget>()> chromeCastController, jukeboxDetector, deepLinkHandler;
    std::function<std::shared_ptr<QuickActionsService>()> quickActions;
    std::function<std::shared_ptr<CacheConsistencyCheck>()> cacheConsistencyChecker;
};

}  // namespace tonaric
