// The settings facade of the application state: app-wide settings that are not tweaks, one
// user-default key each, pushed to the services that use them when those exist.
// GCC 12 takes the integer constructor of platform::Value (which assigns its variant) for a
// read of an uninitialised shared_ptr; it is not one.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <cmath>

#include "Application/ApplicationState.h"

#include "Application/AppInformation.h"
#include "Application/ScreenSleepController.h"
#include "Application/ServerConnectivityErrorHandler.h"
#include "Logging/Log.h"
#include "Application/UITweaks.h"

namespace tonaric {

namespace {
// These strings are the keys under which values are stored, so changing one makes the app lose
// what the user saved. Some are also the names announced to observers and answered by valueForKey;
// kCrossFadeEnabled is not, as observers know that setting as "playerCrossFadeEnabled".
constexpr const char* kBackwardSkip = "playerBackwardSkipSeconds";
constexpr const char* kForwardSkip = "playerForwardSkipSeconds";
constexpr const char* kCrossFadeEnabled = "kPlayerCrossFadeEnabled";
constexpr const char* kCrossFadeDuration = "kPlayerCrossFadeDuration";
constexpr const char* kDoubleTap = "doubleTapToPlayPause";
constexpr const char* kPlaybackRate = "kPlayerPlaybackRate";
constexpr const char* kPlaybackRateLastUsed = "kPlayerPlaybackRateLastUsed";
constexpr const char* kWifiLimit = "kWifiBitRateLimit";
constexpr const char* kCellularLimit = "kCellularBitRateLimit";
constexpr const char* kScrobbleNowPlaying = "scrobbleNowPlaying";
constexpr const char* kScrobbleEnabled = "scrobbleEnabled";
constexpr const char* kDayNight = "automaticDayNightThemeSwitch";
constexpr const char* kBrightness = "kBrightnessRequiredForDayTheme";
constexpr const char* kChromeCast = "kChromeCastEnabled";
constexpr const char* kJukebox = "kJukeboxEnabled";
constexpr const char* kConnectToLast = "kConnectToLastUsedPlayer";
constexpr const char* kFullscreenPlayer = "isShowingFullscreenPlayer";

// A stored 0 counts as not set and gives 30 seconds. Other values pass through unchecked: 15 gives
// 15, and a negative number stays negative.
std::int64_t skipSeconds(const platform::UserDefaults& d, const char* key) {
    const std::int64_t v = d.integerForKey(key);
    return v == 0 ? 30 : v;
}
}  // namespace

// An instance given through the environment wins over the shared one, so callers here go through
// this method instead of asking UITweaks directly.
std::shared_ptr<UITweaks> ApplicationState::tweaks() const {
    return env_.tweaks ? env_.tweaks : UITweaks::sharedTweaks();
}

std::int64_t ApplicationState::playerBackwardSkipSeconds() const { return skipSeconds(defaults(), kBackwardSkip); }
// The write comes before the announcement, so an observer that reads the value back gets the new
// one. Saving 0 reads back as 30, through skipSeconds.
void ApplicationState::setPlayerBackwardSkipSeconds(std::int64_t s) {
    writeAndSync(kBackwardSkip, s);
    didChangeValueForKey(kBackwardSkip);
}
std::int64_t ApplicationState::playerForwardSkipSeconds() const { return skipSeconds(defaults(), kForwardSkip); }
void ApplicationState::setPlayerForwardSkipSeconds(std::int64_t s) {
    writeAndSync(kForwardSkip, s);
    didChangeValueForKey(kForwardSkip);
}

bool ApplicationState::playerCrossFadeEnabled() const { return defaults().boolForKey(kCrossFadeEnabled); }
// Saves the choice even when there is no player, and does not ask whether the player supports
// cross-fading; setPlayerCrossfade makes that check first.
void ApplicationState::setPlayerCrossFadeEnabled(bool on) {
    writeAndSync(kCrossFadeEnabled, on);
    if (auto player = audioPlayer()) player->setCrossFade(on);
    didChangeValueForKey("playerCrossFadeEnabled");
}

std::int64_t ApplicationState::playerCrossFadeDuration() const { return defaults().integerForKey(kCrossFadeDuration); }
void ApplicationState::setPlayerCrossFadeDuration(std::int64_t seconds) {
    writeAndSync(kCrossFadeDuration, seconds);
    if (auto player = audioPlayer()) player->setCrossFadeDuration(static_cast<double>(seconds));
}

// The raw object is looked at first because boolForKey alone can't tell a missing value from a
// saved false. With nothing saved the gesture is on.
bool ApplicationState::doubleTapToPlayPause() const {
    platform::Value v = defaults().object(kDoubleTap);
    return v.isNone() ? true : defaults().boolForKey(kDoubleTap);
}
void ApplicationState::setDoubleTapToPlayPause(bool on) {
    writeAndSync(kDoubleTap, on);
    didChangeValueForKey(kDoubleTap);
}

float ApplicationState::playerPlaybackRate() const { return static_cast<float>(defaults().doubleForKey(kPlaybackRate)); }
void ApplicationState::setPlayerPlaybackRate(float rate) {
    defaults().set(kPlaybackRate, platform::Value(rate));
    if (auto player = audioPlayer()) player->setPlaybackRate(rate);
    const double r = rate;
    // Rates within 0.01 of normal speed are not remembered as last used. After 1.5 and then 1.0
    // the current rate is 1.0 while the last used stays 1.5, so a speed control can return to it.
    if (r < 0.99 || r > 1.01) defaults().set(kPlaybackRateLastUsed, platform::Value(rate));
}
float ApplicationState::playerPlaybackRateLastUsed() const {
    return static_cast<float>(defaults().doubleForKey(kPlaybackRateLastUsed));
}

std::uint64_t ApplicationState::wifiBitRateLimit() const {
    return static_cast<std::uint64_t>(defaults().integerForKey(kWifiLimit));
}
// The new limit is not sent on directly: updateHarvesterBitRate works out which limit is in force.
// On a cellular connection, changing this one just sends the cellular limit again.
void ApplicationState::setWifiBitRateLimit(std::uint64_t kbps) {
    writeAndSync(kWifiLimit, static_cast<std::int64_t>(kbps));
    updateHarvesterBitRate();
}
std::uint64_t ApplicationState::cellularBitRateLimit() const {
    return static_cast<std::uint64_t>(defaults().integerForKey(kCellularLimit));
}
void ApplicationState::setCellularBitRateLimit(std::uint64_t kbps) {
    writeAndSync(kCellularLimit, static_cast<std::int64_t>(kbps));
    updateHarvesterBitRate();
}

// Returns the existing controller whatever `create` says. A new one is made when `create` is true,
// the factory is set and there is a media harvester; otherwise the result is null, so callers must
// check it. If the factory returns null, nothing is kept and the next creating call tries again.
std::shared_ptr<ScrobbleService> ApplicationState::scrobbleController(bool create) {
    if (!services_.scrobbleController && create && services_.makeScrobbleController && mediaHarvester()) {
        services_.scrobbleController = services_.makeScrobbleController(serverContext());
        if (auto c = services_.scrobbleController) {
            TN_LOG("init", kLogTrace, "created <%s %p>", c->className(), static_cast<const void*>(c.get()));
            // A player that already exists has to be told here about a scrobbler made later, or it
            // would not report playback to it.
            if (services_.iosAudioPlayer) services_.iosAudioPlayer->setScrobbler(c);
        }
    }
    return services_.scrobbleController;
}

bool ApplicationState::scrobbleNowPlaying() const { return defaults().boolForKey(kScrobbleNowPlaying); }
void ApplicationState::setScrobbleNowPlaying(bool on) {
    writeAndSync(kScrobbleNowPlaying, on);
    // `on` doubles as the `create` argument: switching on may build the controller, while
    // switching off reaches one that exists but doesn't build one merely to disable it.
    if (auto c = scrobbleController(on)) c->setNowPlayingEnabled(on);
}
bool ApplicationState::scrobbleEnabled() const { return defaults().boolForKey(kScrobbleEnabled); }
void ApplicationState::setScrobbleEnabled(bool on) {
    writeAndSync(kScrobbleEnabled, on);
    if (auto c = scrobbleController(on)) c->setScrobbleEnabled(on);
}

// Made on first demand like the scrobbler, but without needing a media harvester. Null when it
// does not exist and was not asked for, or when there is no factory.
std::shared_ptr<EnabledTarget> ApplicationState::dayNightController(bool create) {
    if (!services_.dayNightController && create && services_.makeDayNightController)
        services_.dayNightController = services_.makeDayNightController();
    return services_.dayNightController;
}

bool ApplicationState::automaticDayNightThemeSwitch() const { return defaults().boolForKey(kDayNight); }
void ApplicationState::setAutomaticDayNightThemeSwitch(bool on) {
    writeAndSync(kDayNight, on);
    // Observers hear of the change before the controller is built or switched, so they can rely on
    // the saved setting but not yet on the controller's state.
    didChangeValueForKey("automaticDayNightThemeSwitch");
    if (auto c = dayNightController(on)) c->setEnabled(on);
}

double ApplicationState::brightnessRequiredForDayTheme() const {
    // The stored number is narrowed to float, the precision the setter takes, and widened again. A
    // stored 0.3 therefore comes back as about 0.30000001, so don't compare the result for
    // equality with a double literal.
    return static_cast<double>(static_cast<float>(defaults().doubleForKey(kBrightness)));
}
void ApplicationState::setBrightnessRequiredForDayTheme(float brightness) { writeAndSync(kBrightness, brightness); }

bool ApplicationState::chromeCastEnabled() const { return defaults().boolForKey(kChromeCast); }
void ApplicationState::setChromeCastEnabled(bool on) {
    // Must be saved first: updateChromecastDetectorState reads the setting back from the defaults
    // instead of taking it as an argument. The jukebox setter below depends on the same order.
    writeAndSync(kChromeCast, on);
    updateChromecastDetectorState();
}
bool ApplicationState::subsonicJukeboxEnabled() const { return defaults().boolForKey(kJukebox); }
void ApplicationState::setSubsonicJukeboxEnabled(bool on) {
    writeAndSync(kJukebox, on);
    updateJukeboxDetectorState();
}

bool ApplicationState::connectToLastUsedPlayer() const { return defaults().boolForKey(kConnectToLast); }
void ApplicationState::setConnectToLastUsedPlayer(bool on) {
    writeAndSync(kConnectToLast, on);
    if (auto m = audioRouteManager()) m->setConnectToLastUsedAudioRoute(on);
}

bool ApplicationState::isShowingFullscreenPlayer() const { return defaults().boolForKey(kFullscreenPlayer); }
void ApplicationState::setIsShowingFullscreenPlayer(bool on) { defaults().set(kFullscreenPlayer, on); }

// ---- verbs

void ApplicationState::togglePlayerReplayGain() {
    auto t = tweaks();
    t->setReplayGainEnabled(!t->replayGainEnabled());
    onReplayGainSettingsChanged();
}

void ApplicationState::setPlayerReplayGain(bool on) {
    // Toggles on a difference alone, so asking for the state already in force neither writes the
    // tweak nor sends the settings to the player again.
    if (on != tweaks()->replayGainEnabled()) togglePlayerReplayGain();
}

void ApplicationState::togglePlayerCrossfade() {
    auto player = audioPlayer();
    // Flips the player's own state, not the saved setting, so the two may differ beforehand;
    // setPlayerCrossfade brings them together.
    if (player && player->crossFadeSupported()) setPlayerCrossfade(!player->crossFade());
}

void ApplicationState::setPlayerCrossfade(bool on) {
    auto player = audioPlayer();
    if (!player || !player->crossFadeSupported()) return;
    player->setCrossFade(on);
    // The player is asked again so that what it really took is saved: if it stays off after being
    // asked for on, false is stored. setPlayerCrossFadeEnabled then hands the player that same
    // value once more.
    setPlayerCrossFadeEnabled(player->crossFade());
}

// Works out the limit in force and sends it to the server client and the cache upgrade strategy.
// Without a client or connectivity manager neither is told, so this has to run again once both
// exist or the connection changes.
void ApplicationState::updateHarvesterBitRate() {
    if (!services_.serverClient || !services_.connectivityManager) return;
    std::uint64_t limit;
    if (services_.connectivityManager->connectionStatus() == ConnectivityStatusSource::kConnectionCellular) {
        limit = cellularBitRateLimit();
    } else {
        auto known = services_.connectivityManager->connectedWifiBitRateLimit();
        // Any status other than cellular lands here. With a general limit of 192, a network limit
        // of 320 gives 320, while -1 or nothing gives 192. A network limit of 0 is kept as 0,
        // which means unlimited, not unset.
        limit = (known && *known != -1) ? static_cast<std::uint64_t>(*known) : wifiBitRateLimit();
    }
    services_.serverClient->setBitrateLimitKbps(limit);
    if (services_.cacheUpgradeStrategy) services_.cacheUpgradeStrategy->setCurrentBitRateLimit(limit);
}

// Computed afresh from the setting and the offline state, so it can be called after either
// changes. Going offline switches detection off without touching the saved setting, which takes
// effect again when this runs back online.
void ApplicationState::updateChromecastDetectorState() {
    if (services_.chromecastController)
        services_.chromecastController->setEnabled(chromeCastEnabled() && !effectiveOfflineMode());
}

// Follows the Chromecast rule, with the further condition that the user has the jukebox role; it
// therefore also has to run when the user's rights change.
void ApplicationState::updateJukeboxDetectorState() {
    if (services_.jukeboxDetector)
        services_.jukeboxDetector->setEnabled(subsonicJukeboxEnabled() && userHasJukeboxRole() && !effectiveOfflineMode());
}

void ApplicationState::updateCarPlayState() {
    if (services_.carPlayController) services_.carPlayController->setOfflineMode(effectiveOfflineMode());
}

// The three values travel in one call, so a change to one tweak sends the others again with their
// current values.
void ApplicationState::onReplayGainSettingsChanged() {
    if (!services_.localPlayer) return;
    auto t = tweaks();
    services_.localPlayer->setReplayGain(t->replayGainEnabled(), t->albumGainMode(), t->defaultTrackGain());
}

void ApplicationState::onCrossfadeSettingsChanged() {
    if (!services_.localPlayer) return;
    auto t = tweaks();
    services_.localPlayer->setCrossfade(t->crossfadeMode(), t->crossfadeCriteria());
}

void ApplicationState::onIosAudioPlayerSettingsChanged() {
    if (services_.localPlayer) services_.localPlayer->setPreferredSampleRate(tweaks()->preferredSampleRate());
}

void ApplicationState::onNetRadioBufferChanged() {
    if (services_.localPlayer) services_.localPlayer->setNetRadioBuffer(tweaks()->netRadioBuffer());
}

void ApplicationState::onOfflineMessageModeChanged() {
    // Mode 1 means the offline message goes away by itself; every other mode turns that off.
    // serverConnectivityErrorDelegate makes the same test and must stay in step.
    if (services_.connectivityMessages)
        services_.connectivityMessages->setAutoDismissOfflineMessage(tweaks()->offlineMessageMode() == 1);
}

// This and the forwarding setters below pass the value on without saving it; with no receiver set,
// the call does nothing.
void ApplicationState::setPlaylistTrackLimit(std::int64_t limit) {
    if (services_.playlistTrackLimitSink) services_.playlistTrackLimitSink(limit);
}
void ApplicationState::setCacheUpgradeStrategy(std::uint64_t strategy) {
    if (services_.cacheUpgradeStrategy) services_.cacheUpgradeStrategy->setCacheUpgradeStrategy(strategy);
}
void ApplicationState::setAllowDownloadsOverCellular(bool allow) {
    if (services_.backgroundDownloadManager) services_.backgroundDownloadManager->setAllowDownloadsOverCellular(allow);
}
void ApplicationState::setOggPrescanEnabled(bool enabled) {
    if (services_.oggPrescanSink) services_.oggPrescanSink(enabled);
}
// The argument is ignored: both values are read from the tweaks, so the new value must be stored
// there before this is called. setAutoBookmarkDurationMinimum comes through here too, under the
// same condition.
void ApplicationState::setAutoBookmarking(bool) {
    if (services_.autoBookmarkingSink)
        services_.autoBookmarkingSink(tweaks()->autoBookmarking(), tweaks()->autoBookmarkDurationMinimum());
}
void ApplicationState::setAutoBookmarkDurationMinimum(std::int64_t) { setAutoBookmarking(tweaks()->autoBookmarking()); }
void ApplicationState::setScreenSleepMode(std::uint64_t mode) {
    // The shared controller is left alone until screenSleepController() has set it up; that call
    // reads the mode from the tweaks, so an earlier change is not lost. The sink is told either
    // way.
    if (screenSleepControllerMade_) ScreenSleepController::sharedInstance().setScreenSleepMode(mode);
    if (services_.screenSleepModeSink) services_.screenSleepModeSink(mode);
}

std::shared_ptr<ServerConnectivityErrorHandler> ApplicationState::serverConnectivityErrorDelegate() {
    if (!serverConnectivityErrorHandler_) {
        // The callback holds a weak pointer because this object owns the handler, and a strong one
        // could keep both alive for good. shared_from_this requires the state to be owned by a
        // shared_ptr already, so this can't be called from its constructor.
        std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
        serverConnectivityErrorHandler_ = std::make_shared<ServerConnectivityErrorHandler>(
            [weak]() -> std::shared_ptr<ToastPresenter> {
                auto self = weak.lock();
                // Looked up at each call, so a presenter set or replaced after the handler was
                // made is still found.
                return self ? self->services_.toasts : nullptr;
            },
            AppDisplayName().value_or("Tonaric"));
        // Changes made before the handler existed never reached it, so it starts from the tweak's
        // current mode.
        serverConnectivityErrorHandler_->setAutoDismissOfflineMessage(tweaks()->offlineMessageMode() == 1);
        // The tweak's later changes reach it through the connectivity messages' slot.
        services_.connectivityMessages = serverConnectivityErrorHandler_;
    }
    return serverConnectivityErrorHandler_;
}

// The saved mode is applied on the first call alone; from then on the flag lets setScreenSleepMode
// reach the controller directly.
ScreenSleepController& ApplicationState::screenSleepController() {
    auto& controller = ScreenSleepController::sharedInstance();
    if (!screenSleepControllerMade_) {
        screenSleepControllerMade_ = true;
        controller.setScreenSleepMode(tweaks()->screenSleepMode());
    }
    return controller;
}
void ApplicationState::incQuickActionChangeCount() {
    if (services_.quickActionChangeSink) services_.quickActionChangeSink();
}
void ApplicationState::updateNowPlayingCommands() {
    if (services_.nowPlayingCommandsSink) services_.nowPlayingCommandsSink();
}

// Lets observers read a value by the name it was announced under. The skip lengths are held as
// std::int64_t, and std::any_cast needs that exact type. A property announced with
// didChangeValueForKey needs an answer here or in one of the two fallbacks.
std::any ApplicationState::valueForKey(std::string_view key) const {
    if (key == "automaticDayNightThemeSwitch") return automaticDayNightThemeSwitch();
    if (key == kForwardSkip) return playerForwardSkipSeconds();
    if (key == kBackwardSkip) return playerBackwardSkipSeconds();
    if (key == kDoubleTap) return doubleTapToPlayPause();
    if (key == "playerCrossFadeEnabled") return playerCrossFadeEnabled();
    if (key == "selectedMediaProvider") return selectedMediaProvider_;
    if (key == "onboardingCompleted") return onboardingCompleted_;
    // An empty result means the connectivity part does not know the key, and the base class is
    // asked last.
    if (auto v = connectivityValueForKey(key); v.has_value()) return v;
    return Observable::valueForKey(key);
}

}  // namespace tonaric
