// A player base whose own transport does nothing: test players derive from it and override
// only what their test is about.
#pragma once

#include "AudioPlayback/Players/AudioPlayerBase.h"

namespace tonaric::test {

class InertPlayer : public AudioPlayerBase {
protected:
    void impl_startPlayingPlaylist() override {}
    void impl_resumePlayingPlaylist() override {}
    void impl_updateNowPlayingInfoCenter(const PlayerItem&) override {}
    void impl_onSetPlaylist() override {}
    bool impl_shouldStartPlayingPlaylist() override { return false; }
    void impl_seekTo(double) override {}
    void impl_pause() override {}
    void impl_stop() override {}
    void impl_updateCurrentItemPlayedSeconds() override {}
    void impl_onPlaylistChange() override {}
};

}  // namespace tonaric::test
