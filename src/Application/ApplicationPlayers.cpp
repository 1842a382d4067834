// The players of the application state: the active one (held weakly), the route callbacks
// that switch it, and what happens when it starts or stops.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Application/AppInformation.h"
#include "Application/ApplicationState.h"
#include "Application/RemotePlayer.h"
#include "Application/SleepTimerController.h"
#include "Application/SystemInformation.h"
#include "Application/UITweaks.h"
#include "Logging/Log.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

// Keeps track of which player is active and switches it when a route is activated. playerForRoute
// finds or makes the player for a route, and setAudioPlayer makes it the active one and tells the
// observers, the saved queue, the deep links and the sleep timer. The active player is only a weak
// reference, while the players made here are held in services_; when it has expired, audioPlayer
// falls back to the local one. The active player reports its position at this interval, and one
// that is replaced is set to 0.0.
constexpr double kActivePlayerUpdateInterval = 0.5;

// Only the letters and decimal digits of the UTF-8 text.
std::string lettersAndDigits(const std::string& text) {
    std::string out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past one whole code point and sets c negative for malformed bytes, which are
        // therefore dropped. What is kept is copied as its original bytes, so "My App-2" becomes
        // "MyApp2" and an accented letter survives.
        U8_NEXT(s, i, length, c);
        if (c >= 0 && (u_isalpha(c) || u_isdigit(c))) out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

}  // namespace

std::shared_ptr<AudioPlayerTarget> ApplicationState::iosAudioPlayer() {
    if (!services_.iosAudioPlayer) {
        // The local player plays through the selected server's source factory.
        std::shared_ptr<AudioPlayerTarget> player;
        // A supplied maker goes before the built-in chain. A failure is not stored, so the next
        // call tries again.
        if (selectedMediaProvider_) player = services_.makeIosAudioPlayer ? services_.makeIosAudioPlayer() : makeLocalPlayer();
        if (!player) {
            // Without a server there is nothing to play from yet: that is how a first start is.
            if (selectedMediaProvider_)
                TN_LOG("app", kLogError, "[E] Unable to create audio player now: _selectedMediaProvider=%s",
                       selectedMediaProvider_->debugDescription().c_str());
            return nullptr;
        }
        // Stored before the set-up that follows: a step that asks for the local player again gets
        // this one, instead of starting to build another.
        services_.iosAudioPlayer = player;
        TN_LOG("init", kLogTrace, "created <IosAudioPlayer %p>", static_cast<const void*>(player.get()));
        if (auto eq = equalizerManager()) player->setEqualizer(eq->activeEqualizer());
        player->setCrossFadeDuration(static_cast<double>(playerCrossFadeDuration()));
        player->setCrossFade(playerCrossFadeEnabled());
        onCrossfadeSettingsChanged();
        player->setPlaybackRate(playerPlaybackRate());
        onReplayGainSettingsChanged();
        // The scrobble and bookmark controllers have to be made before the player is given them
        // below, or it would get whatever was there earlier.
        createScrobbleControllerIfEnabled();
        createBookmarkController();
        player->setBookmarker(bookmarkController());
        player->setScrobbler(services_.scrobbleController);
        if (auto controlled = player->controlledPlayer()) {
            // Reported on the thread of the change; the reaction moves to the main queue.
            std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
            // The state keeps both the player and the observation's token, so the block must hold
            // the state weakly to avoid a cycle.
            localPlayingToken_ = controlled->observe("audioPlaybackStatus", [weak](const platform::ObservedChange&) {
                if (auto self = weak.lock()) self->handlePlayingStateChange();
            });
        }
        // audioPlayer can make this player the active one without going through setAudioPlayer, so
        // the interval has to be set here as well.
        player->setPlayedSecondsUpdateInterval(kActivePlayerUpdateInterval);
    }
    return services_.iosAudioPlayer;
}

std::shared_ptr<AudioPlayerTarget> ApplicationState::jukeboxAudioPlayer() {
    subsonicJukeboxController();  // drops a player made for an earlier server
    // The setting decides only whether a new player is made. A player that is already there is
    // returned without asking it again.
    if (!services_.jukeboxAudioPlayer && subsonicJukeboxEnabled() && services_.makeJukeboxAudioPlayer)
        services_.jukeboxAudioPlayer = services_.makeJukeboxAudioPlayer();
    return services_.jukeboxAudioPlayer;
}

std::shared_ptr<AudioPlayerTarget> ApplicationState::chromecastAudioPlayer() {
    if (!services_.chromecastAudioPlayer && chromeCastEnabled() && services_.makeChromecastAudioPlayer)
        services_.chromecastAudioPlayer = services_.makeChromecastAudioPlayer();
    // The Cast player needs no server and so outlives server switches: it reads the library
    // and builds its stream addresses through the selected server's repository and client.
    if (auto remote = std::dynamic_pointer_cast<RemoteAudioPlayer>(services_.chromecastAudioPlayer)) {
        // Handed over at each call and not just when the player is made, so that after a switch of
        // server the next call brings the player up to date.
        remote->player()->setAudioEntityRepository(audioEntityRepository());
        remote->player()->setMediaHarvester(mediaHarvester());
    }
    return services_.chromecastAudioPlayer;
}

// Falls back to the local player when none is active. It is recorded before the change is
// announced, so an observer that asks again gets it at once, and nothing is announced when no
// player could be made.
std::shared_ptr<AudioPlayerTarget> ApplicationState::audioPlayer() {
    auto player = activePlayer_.lock();
    if (!player) {
        player = iosAudioPlayer();
        activePlayer_ = player;
        if (player) didChangeValueForKey("audioPlayer");
    }
    return player;
}

// Observers of a nested key are attached to the controlled player, not to its wrapper. Unlike
// audioPlayer, this makes no player: with none active it gives null.
std::shared_ptr<platform::Observable> ApplicationState::observableForKey(std::string_view key) const {
    if (key == "audioPlayer") {
        auto player = activePlayer_.lock();
        return player ? player->controlledPlayer() : nullptr;
    }
    if (key == "sleepTimerController") return sleepTimer_;
    return Observable::observableForKey(key);
}

// Setting the same player again does nothing, which spares the observers and the sleep timer a
// false change. The new player is stored before anyone is told, since those who are told may read
// it back.
void ApplicationState::setAudioPlayer(const std::shared_ptr<AudioPlayerTarget>& player) {
    auto old = activePlayer_.lock();
    if (old == player) return;
    if (old) old->setPlayedSecondsUpdateInterval(0.0);
    activePlayer_ = player;
    didChangeValueForKey("audioPlayer");
    if (services_.playQueueState) services_.playQueueState->setPlayer(player);
    if (player) player->setPlayedSecondsUpdateInterval(kActivePlayerUpdateInterval);
    updateDeepLinkHandlerReadyness();
    if (sleepTimer_) sleepTimer_->onAudioPlayerChanged();
}

// The numbers 1, 3 and 4 name a certain player; other values leave the choice at the active one.
// The result can be null, for instance when the jukebox or Cast is switched off and has no player
// yet.
std::shared_ptr<AudioPlayerTarget> ApplicationState::playerForRoute(int category) {
    switch (category) {
        case 1: return iosAudioPlayer();
        case 3: return jukeboxAudioPlayer();
        case 4: return chromecastAudioPlayer();
        default: return audioPlayer();
    }
}

// A route whose player could not be made arrives here as null and ends at the local player. The
// second argument is not used.
void ApplicationState::audioRouteManagerDidActivatePlayer(const std::shared_ptr<AudioPlayerTarget>& player, int) {
    setAudioPlayer(player ? player : iosAudioPlayer());
}

void ApplicationState::handlePlayingStateChange() {
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    // The state is read when the posted block runs and not when the change was reported, so after
    // several quick changes each block acts on the situation of that moment.
    platform::RunLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto player = self->activePlayer_.lock();
        const bool playing = player && player->isPlaying();
        if (self->services_.systemBackgroundDownloads) {
            // Held back only while the active player has category 1 and is playing. A playing
            // jukebox (3) or a paused local player leaves the downloads allowed.
            const bool allow = !player || player->category() != 1 || !playing;
            self->services_.systemBackgroundDownloads->setEnableSystemBackgroundDownloads(allow);
        }
        // A pause or stop is the time to save. With no active player, playing is false and the
        // save is made too.
        if (!playing && self->env_.saveMainContext) self->env_.saveMainContext(nullptr);
    });
}

// For example the app name "My App" and the device "Box 12" give "MyApp_Box12", or just "MyApp"
// when the setting leaves the device out. The underscore is added after the filtering, which would
// have removed it.
std::string ApplicationState::getClientNameFromAppName() const {
    const std::string app = lettersAndDigits(AppDisplayName().value_or(""));
    if (tweaks()->disableIncludeDeviceNameInSubsonicClientName()) return app;
    // On a computer (not a phone) the servers are told the platform, not a phone model.
    const std::string device = SystemInformation::isSimulator() ? std::string("Linux") : SystemInformation::hardwareDisplayName();
    return app + "_" + lettersAndDigits(device);
}

// The harvester takes the name only when told, so this has to be called again after a change to
// the setting that shapes it.
void ApplicationState::updateMediaClientName() {
    if (mediaHarvester_) mediaHarvester_->setClientName(getClientNameFromAppName());
}

// Links need both a selected server and an active player. The weak reference is only looked at, so
// this check does not create a player the way audioPlayer would.
void ApplicationState::updateDeepLinkHandlerReadyness() {
    if (!services_.deepLinkHandler) return;
    services_.deepLinkHandler->setEnabled(selectedMediaProvider_ && activePlayer_.lock() != nullptr);
}

}  // namespace tonaric
