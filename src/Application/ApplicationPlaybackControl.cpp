// The playback-control parts as the application state wires them: the saved play queue of the
// selected server (restored when a server is selected, saved on its own triggers and at
// termination) and the remote commands' environment. The desktop media bridge of the program
// publishes the same in-process centres the now-playing controller feeds.
#include "Application/ApplicationState.h"
#include "Application/PlaybackSurfaces.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/NowPlaying/RemoteCommandsManager.h"
#include "Logging/Log.h"

namespace tonaric {

SavedPlayQueue::SavedPlayQueue(std::function<bool()> offlineMode) {
    state_.setOfflineModeProvider(std::move(offlineMode));
}

void SavedPlayQueue::setPlayer(const std::shared_ptr<AudioPlayerTarget>& player) {
    state_.setAudioPlayer(player ? player->controlledPlayer() : nullptr);
}

namespace {
template <class F>
auto withState(const std::weak_ptr<ApplicationState>& weak, F f, decltype(f(std::declval<ApplicationState&>())) none) {
    auto s = weak.lock();
    return s ? f(*s) : none;
}
}  // namespace

RemoteCommandActivation AppRemoteCommandsEnvironment::likeConfig() const {
    return withState(state_, [](ApplicationState& s) { return s.tweaks()->likeConfig(); }, RemoteCommandActivation{0});
}
RemoteCommandActivation AppRemoteCommandsEnvironment::playbackRateConfig() const {
    return withState(state_, [](ApplicationState& s) { return s.tweaks()->playbackRateConfig(); }, RemoteCommandActivation{0});
}
RemoteCommandActivation AppRemoteCommandsEnvironment::timeSkipBackwardsConfig() const {
    return withState(state_, [](ApplicationState& s) { return s.tweaks()->timeSkipBackwardsConfig(); }, RemoteCommandActivation{0});
}
RemoteCommandActivation AppRemoteCommandsEnvironment::timeSkipForwardsConfig() const {
    return withState(state_, [](ApplicationState& s) { return s.tweaks()->timeSkipForwardsConfig(); }, RemoteCommandActivation{0});
}
std::int64_t AppRemoteCommandsEnvironment::playerBackwardSkipSeconds() const {
    return withState(state_, [](ApplicationState& s) { return s.playerBackwardSkipSeconds(); }, std::int64_t{0});
}
std::int64_t AppRemoteCommandsEnvironment::playerForwardSkipSeconds() const {
    return withState(state_, [](ApplicationState& s) { return s.playerForwardSkipSeconds(); }, std::int64_t{0});
}

// The verbs keep the play-queue flags, the default setting and the remote commands in step.
void AppRemoteCommandsEnvironment::setPlayerRepeat(bool on) {
    if (auto s = state_.lock()) s->setPlayerRepeat(on);
}

void AppRemoteCommandsEnvironment::setPlayerShuffle(bool on) {
    if (auto s = state_.lock()) s->setPlayerShuffle(on);
}

void AppRemoteCommandsEnvironment::setPlayerPlaybackRate(float rate) {
    if (auto s = state_.lock()) s->setPlayerPlaybackRate(rate);
}

void AppRemoteCommandsEnvironment::setStarring(bool starred, const AudioEntity::Ptr& item) {
    auto s = state_.lock();
    if (!s) return;
    if (auto starring = s->starringController()) starring->setStarring(starred, item);
}

void ApplicationState::installPlaybackDefaults() {
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    if (!services_.makePlayQueueState) {
        services_.makePlayQueueState = [weak]() -> std::shared_ptr<PlayQueueStateTarget> {
            return std::make_shared<SavedPlayQueue>([weak] {
                auto self = weak.lock();
                return self && self->effectiveOfflineMode();
            });
        };
    }
    if (!services_.nowPlayingCommandsSink)
        services_.nowPlayingCommandsSink = [] { RemoteCommandsManager::sharedInstance().updateCommandHandlerState(); };
    // The remote commands show the active player's shuffle and repeat after the verbs change
    // them, and know whether CarPlay is active.
    if (!connectivityServices_.remoteCommandsStatusChanged) {
        connectivityServices_.remoteCommandsStatusChanged = [weak] {
            auto self = weak.lock();
            auto player = self ? self->activePlayer_.lock() : nullptr;
            if (auto controlled = player ? player->controlledPlayer() : nullptr)
                RemoteCommandsManager::sharedInstance().updateWithStatusFromAudioPlayer(controlled);
        };
    }
    if (!connectivityServices_.remoteCommandsCarPlayActive) {
        connectivityServices_.remoteCommandsCarPlayActive = [](bool active) {
            RemoteCommandsManager::sharedInstance().setCarPlayIsActive(active);
        };
    }
}

void ApplicationState::pauseLocalPlayer() {
    auto local = services_.iosAudioPlayer;
    auto controlled = local ? local->controlledPlayer() : nullptr;
    if (controlled) controlled->pause();
}

void ApplicationState::savePlayQueueForTermination(bool wasPlaying) {
    if (services_.playQueueState) services_.playQueueState->saveForTermination(wasPlaying);
}

void ApplicationState::cancelMediaHarvestForTermination() {
    // The client may have heard every reply while the imports still run behind it.
    if (repository_) repository_->abandonHarvestImports();
    if (auto reload = reloadRepository_.lock()) reload->abandonHarvestImports();
    if (mediaHarvester_) mediaHarvester_->cancelMediaHarvesting();
}

}  // namespace tonaric
