#pragma once
// ControlledPlayer: what the saved play queue, the now-playing surfaces and the remote commands
// need of a player (local, jukebox or Cast). Players publish "playlist" and
// "audioPlaybackStatus" as observable keys; the transport verbs are virtual so a player (or a
// test double) answers them its own way.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "platform/foundation/Observable.h"

namespace tonaric {

enum class AudioPlaybackStatus : int { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3 };

class ControlledPlayer : public platform::Observable {
public:
    ~ControlledPlayer() override = default;

    BasePlaylist::Ptr playlist() const { return playlist_(); }
    virtual void setPlaylist(BasePlaylist::Ptr list) { playlist_.set(std::move(list)); }
    AudioPlaybackStatus audioPlaybackStatus() const { return status_(); }
    bool isPlaying() const { return status_() == AudioPlaybackStatus::Playing; }

    // 1 this device, 3 the server's jukebox, 4 Google Cast.
    virtual int category() const { return 1; }
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Whether the player plays afterwards (or its start is under way).
    virtual bool togglePlayPause() = 0;
    // Asked to play, and its sound is on its way (a source still opening) but not heard yet.
    virtual bool isStartingPlayback() const { return false; }
    virtual void playNext() = 0;
    virtual void playPrevious() = 0;
    virtual void seekTo(double seconds) = 0;
    virtual void seekRelative(double seconds, bool skipTrackOnOverflow) = 0;
    virtual bool canChangePlaybackRate() const { return false; }
    virtual bool variablePlaybackRateSupported() const { return false; }
    virtual float playbackRate() const { return 1.0f; }
    // How long the current item lasts as the player knows it (0 while unknown).
    virtual double currentItemDurationSeconds() const { return 0; }
    // The current title of a radio stream; empty for other items.
    virtual std::string streamTitle() const { return {}; }

protected:
    void setAudioPlaybackStatus(AudioPlaybackStatus s) { status_.setIfChanged(s); }

    platform::Observed<BasePlaylist::Ptr> playlist_{this, "playlist", nullptr};
    platform::Observed<AudioPlaybackStatus> status_{this, "audioPlaybackStatus", AudioPlaybackStatus::Stopped};
};

}  // namespace tonaric
