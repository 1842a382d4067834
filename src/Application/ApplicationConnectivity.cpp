// How the application state follows the selected server's connectivity: the offline state the
// connectivity manager reports and the user's two forced offline modes (always, and while
// CarPlay is connected), what happens when the server comes online (the user record, the
// licence record, the scan status, then the check for new media), the synchronisation of
// pending changes, the reaction to the kind of network, the acceptance of a server's
// certificate and the Wake-on-LAN glue.
#include <algorithm>
#include <cctype>

#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Application/ServerConnectivityErrorHandler.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Connectivity/ConnectedWifiMonitor.h"
#include "Connectivity/ServerConnectivityManager.h"
#include "Logging/Log.h"
#include "Model/server/SubsonicUser.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Reachability.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric {

namespace {

// Keys into the user defaults. The same strings read back what an earlier run saved, so renaming
// one loses the user's setting.
constexpr const char* kForcedOfflineMode = "kForcedOfflineMode";
constexpr const char* kForcedOfflineModeCarPlay = "kForcedOfflineModeCarPlay";
constexpr const char* kAllowUseOverCellular = "kAllowUseOverCellular";

// Both harvest intervals are in seconds and are compared by due(): an hour for a full harvest, a
// quarter of an hour for an incremental one.
constexpr double kFullHarvestInterval = 3600;
constexpr double kIncrementalHarvestInterval = 900;
constexpr double kWakeOnLanRetryWindow = 300;
// The one scan status that holds back the check for new media in runScanCheck(); any other value
// lets it go ahead.
constexpr int kScanStatusScanning = 3;

// Plain int copies of the enumerators, because the report handlers below take their statuses as
// int. updateWakeOnLanControllerWithServerStatus() also relies on their order, through its
// comparison with kStatusOnline.
constexpr int kStatusOffline = ServerStatusOffline;
constexpr int kStatusResolving = ServerStatusResolving;
constexpr int kStatusUnknownError = ServerStatusUnknownError;
constexpr int kStatusOnline = ServerStatusOnline;
constexpr int kNetworkWiFi = ConnectionStatusWiFi;
constexpr int kNetworkCellular = ConnectionStatusCellular;

// Every report of the manager goes to the application state, which the manager must not keep
// alive (the state holds the manager).
class ApplicationConnectivityDelegate final : public ServerConnectivityManagerDelegate {
public:
    // Each override locks the weak pointer for the length of one call, so a report that arrives
    // after the state is gone is dropped.
    explicit ApplicationConnectivityDelegate(std::weak_ptr<ApplicationState> state) : state_(std::move(state)) {}

    void connectivityManagerDidSetOfflineMode(ServerConnectivityManager&, bool offline) override {
        if (auto s = state_.lock()) s->connectivityManagerDidSetOfflineMode(offline);
    }
    void connectivityManagerDidChangeServerStatusFrom(ServerConnectivityManager&, ServerStatus from,
                                                      ServerStatus to) override {
        if (auto s = state_.lock()) s->connectivityManagerDidChangeServerStatus(from, to);
    }
    void connectivityManagerDidAllowInsecureCertificates(ServerConnectivityManager&, bool allow) override {
        if (auto s = state_.lock()) s->connectivityManagerDidAllowInsecureCertificates(allow);
    }
    void connectivityManagerDidAcceptServerCertificate(ServerConnectivityManager&, const std::string& key) override {
        if (auto s = state_.lock()) s->acceptServerCertificate(key);
    }
    void connectivityManagerDidUpdateRedirectionInfoForMediaProvider(ServerConnectivityManager&,
                                                                     const std::shared_ptr<MediaProvider>& provider,
                                                                     const std::string& host,
                                                                     ConnectionStatus status) override {
        if (auto s = state_.lock()) s->connectivityManagerDidUpdateRedirectionInfo(provider, host, status);
    }
    void connectivityManagerDidChangeConnectionStatusFrom(ServerConnectivityManager&, ConnectionStatus from,
                                                          ConnectionStatus to) override {
        if (auto s = state_.lock()) s->connectivityManagerDidChangeConnectionStatus(from, to);
    }

private:
    std::weak_ptr<ApplicationState> state_;
};

// The real manager as the server selection drives it. The manager probes through the server
// client, so it gets the client of a newly selected server before the server itself.
class ServerConnectivityTarget final : public ConnectivityManagerTarget {
public:
    ServerConnectivityTarget(std::shared_ptr<ServerConnectivityManager> manager, std::weak_ptr<ApplicationState> state)
        : manager_(std::move(manager)), state_(std::move(state)) {}

    void setMediaProvider(const std::shared_ptr<MediaProvider>& provider) override {
        auto state = state_.lock();
        // Without a provider, or once the state is gone, the manager gets a null harvester, so it
        // does not keep the client of a server that is no longer selected.
        manager_->setMediaHarvester(state && provider ? state->mediaHarvester() : nullptr);
        manager_->setMediaProvider(provider);
    }
    void retryServerConnection() override { manager_->retryServerConnection(); }
    int connectionStatus() const override { return manager_->connectionStatus(); }
    // The limit the user gave the connected Wi-Fi network, if any; else the general Wi-Fi
    // limit applies.
    std::optional<std::int64_t> connectedWifiBitRateLimit() const override {
        auto state = state_.lock();
        return state ? state->connectedWifiNetworkBitRateLimit() : std::nullopt;
    }

private:
    std::shared_ptr<ServerConnectivityManager> manager_;
    std::weak_ptr<ApplicationState> state_;
};

// A SHA-256 digest is 32 bytes, hence 64 hex digits. The lambda takes unsigned char because
// isxdigit is undefined for negative char values.
bool isHexKey(const std::string& key) {
    return key.size() == 64 && std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string lowercased(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// At least `interval` seconds since the date, or no date at all.
bool due(const std::optional<platform::Date>& last, double interval) {
    // With an interval of 900, a date 899 seconds back is not due and one exactly 900 seconds back
    // is. A date in the future gives a negative difference, so it is not due either.
    return !last || platform::Date::now().timeIntervalSince(*last) >= interval;
}

}  // namespace

// ---- the manager

void ApplicationState::useServerConnectivityManager(std::shared_ptr<platform::net::Reachability> reachability) {
    // Stored first because the factory below reads the member when it is called, not when it is
    // installed.
    reachability_ = std::move(reachability);
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    // The factory is kept in the state's own services, so it captures a weak pointer; a shared one
    // would make the state own itself and never be freed.
    services_.makeConnectivityManager = [weak]() -> std::shared_ptr<ConnectivityManagerTarget> {
        auto self = weak.lock();
        if (!self) return nullptr;
        // No manager exists yet, so the forced mode comes from the defaults.
        const bool forced = self->defaults().boolForKey(kForcedOfflineMode);
        const bool cellular = self->enableUseOverCellularConnection();
        auto manager = ServerConnectivityManager::create(self->reachability_);
        TN_LOG("init", kLogTrace, "created <ServerConnectivityManager %p>", static_cast<const void*>(manager.get()));
        // The saved settings go in before the delegate is attached, so applying them cannot call
        // back into the state while its manager is still being made.
        manager->setForcedOfflineMode(forced);
        manager->setEnableUseOverCellularConnection(cellular);
        manager->setDelegate(std::make_shared<ApplicationConnectivityDelegate>(weak));
        // The state keeps the full manager here, beside the narrower target it returns. Forced
        // mode, server status and retries in the methods below go through this member, which is
        // why they test it for null.
        self->serverConnectivity_ = manager;
        return std::make_shared<ServerConnectivityTarget>(manager, weak);
    };
}

// ---- offline modes

bool ApplicationState::forcedOfflineMode() const {
    // Once a manager exists its own value counts; the defaults answer only before that.
    if (serverConnectivity_) return serverConnectivity_->forcedOfflineMode();
    return defaults().boolForKey(kForcedOfflineMode);
}

// Turning the mode on asks for the manager even if none exists yet, because it has to take effect
// now. Turning it off with no manager only writes the defaults, which the factory reads when it
// makes one later.
void ApplicationState::setForcedOfflineMode(bool forced) {
    if (services_.connectivityManager || forced) {
        connectivityManager();
        if (serverConnectivity_) serverConnectivity_->setForcedOfflineMode(forced);
    }
    defaults().set(kForcedOfflineMode, forced);
    defaults().synchronize();
    // Observers are told only after the manager and the defaults hold the new value, since
    // forcedOfflineMode() reads one or the other.
    didChangeValueForKey("forcedOfflineMode");
    propagateEffectiveOfflineMode();
}

bool ApplicationState::forcedOfflineModeForCarPlay() const { return defaults().boolForKey(kForcedOfflineModeCarPlay); }

void ApplicationState::setForcedOfflineModeForCarPlay(bool forced) {
    // An unchanged value ends here, without a write or a notification.
    if (forced == forcedOfflineModeForCarPlay()) return;
    defaults().set(kForcedOfflineModeCarPlay, forced);
    didChangeValueForKey("forcedOfflineModeForCarPlay");
    // While CarPlay is away the option only takes effect at the next connection; the user's
    // own forced mode stays as the user set it.
    if (forced && carPlayConnectTime_()) setForcedOfflineMode(true);
    propagateEffectiveOfflineMode();
}

// Offline either because the server connection is down or because the user forced it: a reachable
// server with the forced mode on still counts as offline.
bool ApplicationState::effectiveOfflineMode() const { return offlineMode_() || forcedOfflineMode(); }

// The effective mode is computed, not stored, so it has no setter to announce a change; this names
// the keys it depends on. The two CarPlay keys act on it indirectly, by switching the forced mode.
std::vector<std::string> ApplicationState::keyPathsAffecting(std::string_view key) const {
    if (key == "effectiveOfflineMode")
        return {"offlineMode", "forcedOfflineMode", "forcedOfflineModeForCarPlay", "carPlayConnectTime"};
    return {};
}

std::any ApplicationState::connectivityValueForKey(std::string_view key) const {
    if (key == "effectiveOfflineMode") return effectiveOfflineMode();
    if (key == "forcedOfflineMode") return forcedOfflineMode();
    if (key == "forcedOfflineModeForCarPlay") return forcedOfflineModeForCarPlay();
    // The status is widened to std::uint64_t, and std::any_cast succeeds only with exactly that
    // type. An unknown key gives an empty std::any.
    if (key == "serverStatus")
        return static_cast<std::uint64_t>(serverConnectivity_ ? serverConnectivity_->serverStatus() : ServerStatusUnknown);
    return {};
}

// Hands the combined mode to the parts that follow it. It runs after changes to either half and
// also when the result is the same as before, so the receivers must accept a repeated value.
void ApplicationState::propagateEffectiveOfflineMode() {
    const bool offline = effectiveOfflineMode();
    if (connectivityServices_.cacheUpgradeOfflineMode) connectivityServices_.cacheUpgradeOfflineMode(offline);
    updateJukeboxDetectorState();
    updateChromecastDetectorState();
    updateCarPlayState();
}

void ApplicationState::setEnableUseOverCellularConnection(bool enable) {
    // Called for its effect: it gives the manager a chance to be made, so that the setting reaches
    // it now and not only through the defaults.
    connectivityManager();
    if (serverConnectivity_) serverConnectivity_->setEnableUseOverCellularConnection(enable);
    defaults().set(kAllowUseOverCellular, enable);
    defaults().synchronize();
}

// The cast is unchecked, so services_.user may hold nothing but a UserProtocol or null. takeUser()
// keeps to that.
std::shared_ptr<UserProtocol> ApplicationState::user() const {
    return std::static_pointer_cast<UserProtocol>(services_.user);
}

// The work inside the condition is done once per real change: the harvester, the play queue, the
// downloads and then the playlists' offline marks. The propagation at the end runs regardless,
// because the effective mode also depends on the forced mode.
void ApplicationState::setOfflineMode(bool offline) {
    if (offline != offlineMode_()) {
        // The flag changes before anything is called, so code reached from the steps below already
        // sees the new mode.
        offlineMode_.set(offline);
        if (auto harvester = mediaHarvester()) harvester->setOfflineMode(offline);
        if (services_.playQueueState) {
            if (auto* player = playlistPlayer()) {
                if (auto list = player->playlist()) {
                    // The track that plays goes on playing (its sound is already coming), so the
                    // offline list keeps naming it even when it is not in the cache.
                    auto active = audioPlayer();
                    // When the player is paused or stopped this is null, and the offline list is
                    // made without an exception for the current track.
                    auto playing = active && active->isPlaying() ? list->current() : nullptr;
                    auto replaced = offline ? PlaylistFactory::offlinePlaylistForPlaylist(list, playing)
                                            : PlaylistFactory::onlinePlaylistForPlaylist(list);
                    // The player's list is left alone when the factory returns null or the very
                    // same list, so nothing is set needlessly.
                    if (replaced && replaced != list) player->setPlaylist(replaced);
                }
            }
        }
        if (connectivityServices_.suspendDownloads) connectivityServices_.suspendDownloads(offline);
        // The marks are refreshed only on the way offline, which is when it matters which
        // playlists still have a playable track.
        if (offline && connectivityServices_.updateOfflineAvailabilityForPlaylists)
            connectivityServices_.updateOfflineAvailabilityForPlaylists();
    }
    propagateEffectiveOfflineMode();
}

// ---- the manager's reports

void ApplicationState::connectivityManagerDidSetOfflineMode(bool offline) {
    // The mode is switched first. Going offline needs no more; coming online also gives the
    // manager the current harvester and asks for the user record again.
    setOfflineMode(offline);
    if (offline) return;
    auto harvester = mediaHarvester();
    if (!harvester) return;
    if (serverConnectivity_) serverConnectivity_->setMediaHarvester(harvester);
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    harvester->getUser([weak](const MediaProvider::Ptr&, const std::shared_ptr<UserProtocol>& user, const OptionalError&) {
        auto self = weak.lock();
        if (!self) return;
        self->takeUser(user);
    });
}

// A null user is a valid argument: it clears the record and takes the jukebox role away, after
// which the detector is brought in line with the new role.
void ApplicationState::takeUser(const std::shared_ptr<UserProtocol>& user) {
    services_.user = user;
    TN_LOG("app", kLogInfo, "User updated: %s", user ? user->username().c_str() : "(null)");
    setUserHasJukeboxRole(user && user->jukeboxRole());
    updateJukeboxDetectorState();
}

// Lets the server's scan status be updated before looking for new media. With no update operation
// to wait for, the check starts at once.
void ApplicationState::runScanCheck() {
    auto operation = connectivityServices_.updateScanStatus ? connectivityServices_.updateScanStatus() : nullptr;
    if (!operation) {
        checkForNewMediaMaybe();
        return;
    }
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    operation->chainCompletion([weak] {
        // The completion only posts to the main run loop, so the check runs there whichever thread
        // ends the operation. The state is locked again in the posted block, as it may be gone by
        // then.
        platform::RunLoop::main().post([weak] {
            auto self = weak.lock();
            if (!self) return;
            TN_LOG("app", kLogInfo, "Server Media Scan Complete");
            // Without a status source the value is 0, which does not count as scanning, so the
            // check still runs.
            const int status = self->connectivityServices_.scanStatus ? self->connectivityServices_.scanStatus() : 0;
            if (status != kScanStatusScanning) self->checkForNewMediaMaybe();
        });
    });
}

void ApplicationState::connectivityManagerDidChangeServerStatus(int from, int to) {
    if (auto playlists = mediaPlaylistContainer())
        TN_LOG("app", kLogDebug, "playlists: %zu", playlists->children().size());
    if (to == kStatusOnline) {
        // The manager reports the status before the offline mode it implies; requests made
        // now must not be refused as offline.
        if (offlineMode_()) setOfflineMode(false);
        // Taken before the request and captured by its reply, so that runScanCheck() runs at most
        // once per report: now if the user was known, or after the reply if the user has just
        // become known. With no user before or after, the library is told why it was not loaded.
        const bool userKnown = user() != nullptr;
        if (userKnown) runScanCheck();
        if (auto harvester = mediaHarvester()) {
            std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
            harvester->getUser([weak, userKnown](const MediaProvider::Ptr&, const std::shared_ptr<UserProtocol>& user,
                                                 const OptionalError& error) {
                auto self = weak.lock();
                if (!self) return;
                // The record is stored before the library load or the scan check starts, so both
                // find the user in place.
                self->takeUser(user);
                if (user && !userKnown) {
                    self->libraryLoadMayBegin();
                    self->runScanCheck();
                } else if (!user && !userKnown) {
                    self->libraryNotLoadedWithoutUser(error);
                }
            });
            // Asked for only while no licence is held. A reply with an error, or one that yields
            // no licence, leaves the member null, so the next Online report asks again.
            if (!serverLicense_) {
                harvester->getLicense([weak](const MediaProvider::Ptr&, const platform::Value& reply, const OptionalError& error) {
                    auto self = weak.lock();
                    if (!self || error) return;
                    auto license = SubsonicServerLicense::newWithDictionary(reply);
                    if (!license) return;
                    self->serverLicense_ = license;
                    TN_LOG("app", kLogInfo, "ServerLicense: %s", license->debugDescription().c_str());
                    // The harvester is fetched anew because the reply comes later and the one that
                    // asked may no longer be the current one.
                    auto harvester = self->mediaHarvester();
                    auto capabilities = harvester ? harvester->serverCapabilities() : nullptr;
                    if (capabilities && self->selectedMediaProvider_) {
                        self->selectedMediaProvider_->setValue("serverVariant", capabilities->friendlyName());
                        if (capabilities->variantId() == 3 && self->connectivityServices_.imageMimeTypeCheck)
                            self->connectivityServices_.imageMimeTypeCheck(false);
                    }
                });
            }
        }
    } else if (to != kStatusResolving) {
        // Uses the member directly, so only a harvester that is already held is told to stop.
        // Resolving is left out of this branch: a harvest under way goes on while the address is
        // being resolved.
        if (mediaHarvester_) mediaHarvester_->cancelMediaHarvesting();
    }
    // Listeners are told last, after the offline mode has been lifted for an Online report, so
    // they can send requests from their handlers.
    if (connectivityServices_.serverConnectivityStatusChanged) connectivityServices_.serverConnectivityStatusChanged(to);
    serverConnectivityErrorDelegate()->serverConnectivityStatusChanged(static_cast<std::uint64_t>(to), serverConnectivity_);
    didChangeValueForKey("serverStatus");
    updateWakeOnLanControllerWithServerStatus(from, to);
}

void ApplicationState::connectivityManagerDidAllowInsecureCertificates(bool allow) {
    TN_LOG("app", kLogInfo, "User allowed insecure certificates");
    auto provider = selectedMediaProvider_;
    // No server, or a permission that is already as wanted, ends here without a retry.
    if (!provider || provider->allowSelfSignedCertValue() == allow) return;
    provider->setAllowSelfSignedCertValue(allow);
    // Trust in a self-signed server is its pinned key; taking the permission back drops it.
    if (!allow) provider->setPinnedCertificateKeySha256("");
    if (serverConnectivity_) serverConnectivity_->retryServerConnectionIfNeeded();
}

// Checks the key before touching the record: 64 hex digits are stored in lower case, while 63
// digits, or a missing server, log an error and change nothing. The key and the permission are set
// together, as connectivityManagerDidAllowInsecureCertificates() drops them together.
void ApplicationState::acceptServerCertificate(const std::string& publicKeySha256) {
    auto provider = selectedMediaProvider_;
    if (!provider || !isHexKey(publicKeySha256)) {
        TN_LOG("app", kLogError, "[E] acceptServerCertificate: %s", provider ? "not a SHA-256 key" : "no server");
        return;
    }
    provider->setPinnedCertificateKeySha256(lowercased(publicKeySha256));
    provider->setAllowSelfSignedCertValue(true);
    TN_LOG("app", kLogInfo, "User accepted the certificate of %s", provider->name().c_str());
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    // Runs once the save has ended, and retries even if it failed: the record in memory already
    // has the key, so the connection can use it in this run. The log line then tells that it was
    // not saved.
    auto retry = [weak](bool saved) {
        auto self = weak.lock();
        if (!self) return;
        if (!saved) TN_LOG("app", kLogError, "[E] acceptServerCertificate: the server record was not saved");
        if (self->serverConnectivity_) self->serverConnectivity_->retryServerConnection();
        else if (self->services_.connectivityManager) self->services_.connectivityManager->retryServerConnection();
    };
    // With no save hook the retry runs straight away with false, so it is logged as not saved.
    if (env_.saveMainContext)
        env_.saveMainContext(retry);
    else
        retry(false);
}

void ApplicationState::connectivityManagerDidChangeConnectionStatus(int, int to) {
    // The limit is worked out twice: now, with what is known of the network, and again when the
    // Wi-Fi look-up returns. Waiting for the look-up alone would leave the old limit in force
    // meanwhile.
    updateHarvesterBitRate();
    // The Wi-Fi network may have changed with the connection: its limit applies once the
    // look-up, made off the main thread, comes back.
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    connectedWifiSource()->refresh([weak] {
        if (auto self = weak.lock()) self->updateHarvesterBitRate();
    });
    // The app's own downloads are allowed on Wi-Fi and on cellular; any other kind of connection
    // turns them off.
    if (connectivityServices_.enableAppDownloads)
        connectivityServices_.enableAppDownloads(to == kNetworkWiFi || to == kNetworkCellular);
}

void ApplicationState::connectivityManagerDidUpdateRedirectionInfo(const MediaProvider::Ptr&, const std::string&,
                                                                   int connectionStatus) {
    // The manager wrote the redirect host into the record; only the cellular one is kept.
    if (connectionStatus == kNetworkCellular && env_.saveMainContext) env_.saveMainContext(nullptr);
}

// ---- new media

void ApplicationState::checkForNewMediaMaybe() {
    auto provider = selectedMediaProvider_;
    auto harvester = mediaHarvester();
    if (!provider || !harvester) return;
    provider->debug_dumpPendingServerOperations();
    // A server that has never been harvested has no date, so it is due. A full harvest replaces
    // the rest of this check; the write-backs then wait for checkAgainAfterFullHarvestMaybe().
    if (due(provider->date("timeOfFullMediaHarvest"), kFullHarvestInterval)) {
        // While the record is marked as indexing, a due harvest is not started, and this call
        // sends no write-backs either.
        if (provider->indexingValue()) return;
        TN_LOG("app", kLogInfo, "Starting full media harvest");
        // A player started once a day finds this due at every start: what was written
        // offline goes out once the harvest is in.
        checkAgainAfterFullHarvest_ = true;
        harvester->getMedia(audioEntityRepository());
        return;
    }
    // Every write-back step runs, so none waits behind another for good; one that sent
    // something ends the check before the harvest and the refresh below.
    struct Steps {
        // Counts the starring, bookmark and scrobble steps below; the playlists are not counted
        // because their result is known at once. It starts at its full value because a step can
        // end inside its own call, and counting up step by step would then reach zero after the
        // first. A further step needs a higher number here.
        int left = 3;
        bool sent = false;
    };
    // Shared by the three callbacks, which may run after this method has returned.
    auto steps = std::make_shared<Steps>();
    if (syncModifiedPlaylists()) {
        TN_LOG("app", kLogInfo, "Syncing modified playlists to server");
        steps->sent = true;
    }
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    // Makes the callback for one step, which has to be called exactly once: a missing call would
    // keep the count above zero for good. Three times false counts 2, 1, 0 and goes on to the
    // harvest; false, true, false also reaches 0, but `sent` is set and the check ends. Modified
    // playlists set `sent` beforehand with the same effect.
    auto stepEnded = [weak, steps](const char* logLine) {
        return [weak, steps, logLine](bool sent) {
            if (sent) {
                TN_LOG("app", kLogInfo, "%s", logLine);
                steps->sent = true;
            }
            if (--steps->left != 0 || steps->sent) return;
            if (auto self = weak.lock()) self->harvestOrRefreshAfterWriteBacks();
        };
    };
    syncStarringChanges(stepEnded("Syncing starring changes to server"));
    syncPendingBookmarkChanges(stepEnded("Syncing bookmark changes to server"));
    syncPendingScrobbles(stepEnded("Syncing plays to server"));
}

// Reads the provider and the harvester again, because the selection can change while the
// write-backs run. It then does one of two things: an incremental harvest if the last is at least
// 900 seconds old or has no date, otherwise only a refresh of the playlists.
void ApplicationState::harvestOrRefreshAfterWriteBacks() {
    auto provider = selectedMediaProvider_;
    auto harvester = mediaHarvester();
    if (!provider || !harvester) return;
    if (due(provider->date("timeOfIncrementalMediaHarvest"), kIncrementalHarvestInterval)) {
        TN_LOG("app", kLogInfo, "Starting incremental media harvest");
        harvester->getUpdatedMedia(audioEntityRepository());
        return;
    }
    TN_LOG("app", kLogInfo, "Refreshing playlists from server");
    harvester->refreshPlaylists();
}

void ApplicationState::checkAgainAfterFullHarvestMaybe() {
    if (!checkAgainAfterFullHarvest_) return;
    // Cleared before the tests, so one full harvest leads to at most one further check. The test
    // for a date that is still due also stops a failed harvest from starting the next one from
    // here, over and over.
    checkAgainAfterFullHarvest_ = false;
    auto provider = selectedMediaProvider_;
    // A harvest that failed is still due: the next Online report tries it again.
    if (!provider || offlineMode_() || due(provider->date("timeOfFullMediaHarvest"), kFullHarvestInterval)) return;
    checkForNewMediaMaybe();
}

// Sends the local playlist changes and returns true if there were any, without waiting for the
// server's answer. Offline, or without a container or harvester, it does nothing and returns
// false.
bool ApplicationState::syncModifiedPlaylists() {
    if (offlineMode_()) return false;
    auto container = mediaPlaylistContainer();
    auto harvester = mediaHarvester();
    if (!container || !harvester) return false;
    auto playlists = container->modifiedPlaylists().value_or(AudioEntity::List{});
    TN_LOG("app", kLogDebug, "modified playlists: %zu", playlists.size());
    bool deletedHere = false;
    auto context = container->context();
    for (const auto& playlist : playlists) {
        if (playlist->isDeletedLocally()) {
            // A locally deleted playlist goes to the server only if the deletion still has to be
            // sent and the server's id for it is known. Otherwise there is nothing to ask the
            // server, and the record is just removed from the context.
            if (playlist->isDeletedNeedingSync() && !playlist->providerIdValue().empty()) {
                harvester->deletePlaylist(playlist, [](const AudioEntity::Ptr&, const OptionalError&) {});
            } else if (context) {
                context->deleteObject(playlist);
                deletedHere = true;
            }
        } else {
            harvester->syncPlaylist(playlist, [](const AudioEntity::Ptr&, const OptionalError&) {});
        }
    }
    // One save after the loop covers the records deleted in it; it is skipped when only server
    // requests were made.
    if (deletedHere && context) context->save();
    harvester->refreshPlaylists();
    return !playlists.empty();
}

// Gives a write-back a context with its own private queue, as a child of the main one. Without a
// main context it is null, which runWriteBack() reports as nothing sent.
std::shared_ptr<platform::ManagedObjectContext> ApplicationState::newBackgroundContext() const {
    auto main = mainContext();
    if (!main) return nullptr;
    return platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, main);
}

namespace {

// Without a hook or a context, `ended(false)` is called before this returns, so a caller that
// counts its steps is not left waiting. Otherwise the hook takes over the duty to call it.
void runWriteBack(const ApplicationConnectivityServices::WriteBack& sync,
                  const std::shared_ptr<platform::ManagedObjectContext>& context, std::function<void(bool)> ended) {
    // syncTaskWhenBackgrounded() passes no callback, and calling an empty std::function throws.
    if (!ended) ended = [](bool) {};
    if (!sync || !context) {
        ended(false);
        return;
    }
    sync(context, std::move(ended));
}

}  // namespace

// This and the two methods below each make a fresh context, so the pending changes of one step are
// kept apart from those of another.
void ApplicationState::syncStarringChanges(std::function<void(bool)> ended) {
    runWriteBack(connectivityServices_.syncPendingStarringChanges, newBackgroundContext(), std::move(ended));
}

void ApplicationState::syncPendingBookmarkChanges(std::function<void(bool)> ended) {
    runWriteBack(connectivityServices_.syncPendingBookmarks, newBackgroundContext(), std::move(ended));
}

void ApplicationState::syncPendingScrobbles(std::function<void(bool)> ended) {
    runWriteBack(connectivityServices_.syncPendingScrobbles, newBackgroundContext(), std::move(ended));
}

// A shorter round than checkForNewMediaMaybe(): only playlists and plays are sent, no harvest
// follows, and nobody waits for the outcome.
void ApplicationState::syncTaskWhenBackgrounded() {
    auto context = newBackgroundContext();
    syncModifiedPlaylists();
    runWriteBack(connectivityServices_.syncPendingScrobbles, context, nullptr);
}

// The user's request skips the interval tests and the write-backs, but still needs an Online
// server that is not indexing.
void ApplicationState::userRequestedMediaReload() {
    auto provider = selectedMediaProvider_;
    if (!provider || !serverConnectivity_ || static_cast<int>(serverConnectivity_->serverStatus()) != kStatusOnline) return;
    if (provider->indexingValue()) return;
    auto main = mainContext();
    auto harvester = mediaHarvester();
    if (!main || !harvester) return;
    auto reload = AudioEntityRepository::newRepositoryForManagedObjectContext(main, provider);
    // The member keeps this reload's repository alive after the method returns; the next reload
    // replaces it.
    reloadRepository_ = reload;
    harvester->getMedia(reload);
}

// ---- CarPlay

void ApplicationState::audioRouteManagerDetectedCarPlayActive(bool active) {
    if (connectivityServices_.remoteCommandsCarPlayActive) connectivityServices_.remoteCommandsCarPlayActive(active);
    if (active) {
        AppAnalytics::didConnectCarPlay();
        // The connect time doubles as the sign that CarPlay is connected:
        // setForcedOfflineModeForCarPlay() reads it to decide whether the option acts at once.
        carPlayConnectTime_.set(platform::Date::now());
        if (forcedOfflineModeForCarPlay()) setForcedOfflineMode(true);
    } else {
        auto connected = carPlayConnectTime_();
        // A report of no CarPlay without an earlier connection stops here, so it cannot switch off
        // a forced mode the user chose.
        if (!connected) return;
        // Measured before the connect time is cleared below. The cast drops the fraction, so 90.7
        // seconds count as 90.
        AppAnalytics::durationConnectedToCarPlay(
            static_cast<std::int64_t>(platform::Date::now().timeIntervalSince(*connected)));
        carPlayConnectTime_.set(std::nullopt);
        // With the option off, disconnecting leaves the forced mode as it is.
        if (forcedOfflineModeForCarPlay()) setForcedOfflineMode(false);
    }
    // Needed even when the option is off: the connect time has changed, and updateCarPlayState()
    // is called from there.
    propagateEffectiveOfflineMode();
}

// ---- Wake-on-LAN

bool ApplicationState::wakeOnLanEnabled() const {
    return selectedMediaProvider_ && selectedMediaProvider_->boolValue("wakeOnLanEnabled");
}

void ApplicationState::setWakeOnLanEnabled(bool enabled) {
    if (!selectedMediaProvider_ || wakeOnLanEnabled() == enabled) return;
    selectedMediaProvider_->setValue("wakeOnLanEnabled", enabled);
    const int status = serverConnectivity_ ? static_cast<int>(serverConnectivity_->serverStatus()) : 0;
    // The server status has not changed, so it is passed as both old and new. Turning the option
    // on while the server is offline can thus start the wake-up at once, without waiting for the
    // next report.
    updateWakeOnLanControllerWithServerStatus(status, status);
}

// Offline or an unknown error starts the wake-up if the server has it enabled: wake(true, true) on
// Wi-Fi, wake(true, false) on cellular. With neither network, or with a status such as Online, it
// is wake(false, false).
void ApplicationState::updateWakeOnLanControllerWithServerStatus(int, int to) {
    auto& wake = connectivityServices_.wakeOnLan;
    // Resolving and the values above Online leave the controller as it is. This depends on the
    // numeric order of the statuses.
    if (to > kStatusOnline || to == kStatusResolving) return;
    if (to == kStatusOffline || to == kStatusUnknownError) {
        if (!wakeOnLanEnabled()) return;
        const int kind = services_.connectivityManager ? services_.connectivityManager->connectionStatus() : 0;
        if (kind == kNetworkWiFi || kind == kNetworkCellular) {
            if (wake) wake(true, kind == kNetworkWiFi);
            return;
        }
    }
    if (wake) wake(false, false);
}

void ApplicationState::wakeOnLanControllerDidSendWolPacket(int result, int attempts, platform::Date startTime) {
    switch (result) {
        case 0:
            if (connectivityServices_.showToast) connectivityServices_.showToast("Wake-on-LAN message sent");
            // The first packet only shows the toast; from the second on, the connection is tried
            // again as well.
            if (attempts > 1) {
                // At exactly 300 seconds after the start the retries go on; beyond that they stop.
                bool stop = platform::Date::now().timeIntervalSince(startTime) > kWakeOnLanRetryWindow;
                // Reached only inside the window. Retries also end when there is no manager or
                // when it answers that no retry was needed.
                if (!stop) stop = !(serverConnectivity_ && serverConnectivity_->retryServerConnectionIfNeeded());
                if (stop && connectivityServices_.cancelWakeOnLanRetry) connectivityServices_.cancelWakeOnLanRetry();
            }
            break;
        case 2:
            if (services_.toasts) services_.toasts->showErrorToast("Wake-on-LAN", "Bad configuration", 0);
            break;
        case 1:
        case 3:
            if (services_.toasts) services_.toasts->showErrorToast("Wake-on-LAN", "Failed to send WOL message", 0);
            break;
        default: break;
    }
}

}  // namespace tonaric
