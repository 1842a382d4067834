/*
 * Carries out deep link commands by passing them to the application state, and answers the
 * questions a command asks first, such as what is playing or whether there is a next track.
 * Playback commands go through the state rather than to the player directly; the player is looked
 * up anew for each query, so a change of player is picked up. Most queries accept a missing player
 * and answer as if nothing were playing.
 */
#include "DeepLinks/ApplicationDeepLinkTarget.h"

#include "Application/SleepTimerController.h"
#include "Application/UITweaks.h"
#include "AudioEqualizer/EqualizerManager.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "AudioPlayback/NowPlaying/NowPlayingInfo.h"
#include "Logging/Log.h"

namespace tonaric {

std::shared_ptr<ControlledPlayer> ApplicationDeepLinkTarget::player() const {
    auto active = state_->audioPlayer();
    return active ? active->controlledPlayer() : nullptr;
}

PlaylistBuilder::Ptr ApplicationDeepLinkTarget::newPlaylistBuilder() {
    auto repository = state_->audioEntityRepository();
    if (!repository) return nullptr;
    // The library is also kept in library_, and each call replaces it, so the member belongs to
    // the newest builder. Without a repository the old one stays and the caller gets null.
    library_ = std::make_shared<PlayRequestLibrary>(repository);
    return PlaylistBuilder::newWithRepo(library_, state_->mediaHarvester());
}

bool ApplicationDeepLinkTarget::isPlaying() const {
    auto active = state_->audioPlayer();
    return active && active->isPlaying();
}

std::optional<std::string> ApplicationDeepLinkTarget::currentArtistName() const {
    // The now-playing item is asked first, and the play list's current item stands in only when
    // there is none. A now-playing item with an empty artist name gives no name; it does not fall
    // back to the play list.
    AudioEntity::Ptr item = NowPlayingInfo::sharedInstance()->audioEntity();
    if (!item) {
        auto p = player();
        auto list = p ? p->playlist() : nullptr;
        item = list ? list->current() : nullptr;
    }
    if (!item || item->artistNameValue().empty()) return std::nullopt;
    return item->artistNameValue();
}

bool ApplicationDeepLinkTarget::playlistDefaultRandomSetting() const { return state_->playlistDefaultRandomSetting(); }

bool ApplicationDeepLinkTarget::minimizeAfterWidgetCommands() const {
    return state_->tweaks()->minimizeAfterWidgetCommands();
}

void ApplicationDeepLinkTarget::play() { state_->play(); }
void ApplicationDeepLinkTarget::pause() { state_->pause(); }
void ApplicationDeepLinkTarget::togglePlaying() { state_->togglePlaying(); }
void ApplicationDeepLinkTarget::playNext() { state_->playNext(); }
void ApplicationDeepLinkTarget::playPrev() { state_->playPrev(); }

// Returns the reason why skipping forward is impossible, or nothing when it is possible. A missing
// player, play list or current item all count as "nothing is playing", and this is tested before
// the next track is looked at.
std::optional<std::string> ApplicationDeepLinkTarget::playNextProblem() const {
    auto p = player();
    auto list = p ? p->playlist() : nullptr;
    if (!list || !list->current()) return std::string("nothing is playing");
    if (!list->next()) return std::string("this is the last track of the play list");
    return std::nullopt;
}

void ApplicationDeepLinkTarget::playPlaylist(const BasePlaylist::Ptr& playlist) {
    if (playlist) state_->playPlaylist(playlist);
}

void ApplicationDeepLinkTarget::setPlayerShuffle(bool on) { state_->setPlayerShuffle(on); }
void ApplicationDeepLinkTarget::setPlayerRepeat(bool on) { state_->setPlayerRepeat(on); }
void ApplicationDeepLinkTarget::setForcedOfflineMode(bool on) { state_->setForcedOfflineMode(on); }

bool ApplicationDeepLinkTarget::activateEqualizerNamed(const std::string& name) {
    auto equalizers = state_->equalizerManager();
    if (!equalizers) {
        TN_LOG("app", kLogWarning, "[W] no equalizer to activate %s", name.c_str());
        return false;
    }
    // An unknown name is refused before anything changes. When there is no inner manager to ask,
    // the name goes on unchecked.
    if (equalizers->manager() && !equalizers->manager()->knowsEqualizerWord(name)) return false;
    auto active = equalizers->activateEqualizerNamed(name);
    // Activating changes the manager's choice; the running player has to be given the result
    // separately. With no player the activation still counts as done.
    if (auto player = state_->audioPlayer()) player->setEqualizer(active);
    return true;
}

void ApplicationDeepLinkTarget::sleepTimerEndOfTrack() { state_->sleepTimerController()->startWithEndOfTrackTarget(); }
void ApplicationDeepLinkTarget::sleepTimerCancel() { state_->sleepTimerController()->cancel(); }
void ApplicationDeepLinkTarget::sleepTimerStart(double seconds) { state_->sleepTimerController()->startWithDuration(seconds); }

void ApplicationDeepLinkTarget::setDeveloperInfoMode(bool on) { state_->tweaks()->setDeveloperInfoMode(on); }

std::shared_ptr<platform::Operation> ApplicationDeepLinkTarget::switchToServer(const deeplink::ServerLink& link) {
    ServerSwitchRequest request;
    request.url = link.url;
    request.username = link.username;
    request.password = link.password;
    request.name = link.name;
    request.allowSelfSignedCerts = link.allowSelfSignedCerts;
    request.allowTokenBasedAuth = link.allowTokenBasedAuth;
    request.httpBasicUsername = link.httpBasicUsername;
    request.httpBasicPassword = link.httpBasicPassword;
    // The result passed to the callback is dropped here; the caller follows the switch through the
    // returned operation.
    return state_->switchToServer(request, [](bool) {});
}

}  // namespace tonaric
