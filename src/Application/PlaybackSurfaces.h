#pragma once
// What the application state puts between its players and the playback-control parts: the
// saved play queue of the selected server seen as the state's play-queue service, and the
// remote commands' view of the state (tweaks, settings and verbs).
//
// Threads: main thread.

#include <functional>
#include <memory>

#include "Application/ApplicationServices.h"
#include "AudioPlayback/NowPlaying/NowPlayingServices.h"
#include "AudioPlayback/PlayQueue/PlayQueueState.h"

namespace tonaric {

class ApplicationState;

class SavedPlayQueue final : public PlayQueueStateTarget {
public:
    explicit SavedPlayQueue(std::function<bool()> offlineMode);
    PlayQueueState& state() { return state_; }

    void setPlayer(const std::shared_ptr<AudioPlayerTarget>& player) override;
    // The saved queue holds its record weakly and the store does not keep it: it is kept here.
    void setPlayQueue(const std::shared_ptr<AudioEntity>& container) override {
        record_ = container;
        state_.setPlayQueue(container);
    }
    void restorePlayerPlaylist() override { state_.restorePlayerPlaylist(); }
    void saveForTermination(bool wasPlaying) override { state_.saveForTermination(wasPlaying); }
    void saveChangedPlayQueue() override { state_.saveChangedPlayQueue(); }

private:
    std::shared_ptr<AudioEntity> record_;
    PlayQueueState state_;
};

// The remote commands' settings and verbs, read from the application state at each use.
class AppRemoteCommandsEnvironment final : public RemoteCommandsEnvironment {
public:
    explicit AppRemoteCommandsEnvironment(std::weak_ptr<ApplicationState> state) : state_(std::move(state)) {}
    RemoteCommandActivation likeConfig() const override;
    RemoteCommandActivation playbackRateConfig() const override;
    RemoteCommandActivation timeSkipBackwardsConfig() const override;
    RemoteCommandActivation timeSkipForwardsConfig() const override;
    std::int64_t playerBackwardSkipSeconds() const override;
    std::int64_t playerForwardSkipSeconds() const override;
    void setPlayerRepeat(bool on) override;
    void setPlayerShuffle(bool on) override;
    void setPlayerPlaybackRate(float rate) override;
    void setStarring(bool starred, const AudioEntity::Ptr& item) override;

private:
    std::weak_ptr<ApplicationState> state_;
};

}  // namespace tonaric
