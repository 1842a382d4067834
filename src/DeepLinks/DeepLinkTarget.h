#pragma once
// What the deep-link handler drives: the application state's playback and setting verbs,
// the active player, the equalizer, the sleep timer and the server switch. The app fills it
// from ApplicationState; tests use a recording double.
//
// Threads: main thread.

#include <memory>
#include <optional>
#include <string>

#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "DeepLinks/DeepLinkGrammar.h"
#include "PlayRequests/PlaylistBuilder.h"
#include "platform/foundation/Operation.h"

namespace tonaric {

class DeepLinkTarget {
public:
    virtual ~DeepLinkTarget() = default;

    // ---- state
    virtual bool effectiveOfflineMode() const = 0;
    // A builder over the selected server's library and client; nothing without a server.
    virtual PlaylistBuilder::Ptr newPlaylistBuilder() = 0;
    virtual bool isPlaying() const = 0;
    // The artist of what plays now: the now-playing item's, else the current list item's.
    virtual std::optional<std::string> currentArtistName() const = 0;
    virtual bool playlistDefaultRandomSetting() const = 0;
    virtual bool minimizeAfterWidgetCommands() const = 0;

    // ---- playback verbs
    virtual void play() = 0;  // the active player resumes
    virtual void pause() = 0;
    virtual void togglePlaying() = 0;
    virtual void playNext() = 0;
    // Why "next" would do nothing now (the last track of the list, nothing to play); nothing
    // when it moves on.
    virtual std::optional<std::string> playNextProblem() const { return std::nullopt; }
    virtual void playPrev() = 0;
    virtual void playPlaylist(const BasePlaylist::Ptr& playlist) = 0;

    // ---- settings
    virtual void setPlayerShuffle(bool on) = 0;
    virtual void setPlayerRepeat(bool on) = 0;
    virtual void setPlayerReplayGain(bool on) = 0;
    virtual void setPlayerCrossfade(bool on) = 0;
    virtual void setPlayerPlaybackRate(float rate) = 0;
    virtual void setForcedOfflineMode(bool on) = 0;
    // Activates the preset (or turns the equalizer on or off) and hands the result to the
    // active player; NO when the word names no preset and is no switch word (nothing changes).
    virtual bool activateEqualizerNamed(const std::string& name) = 0;
    virtual void sleepTimerEndOfTrack() = 0;
    virtual void sleepTimerCancel() = 0;
    virtual void sleepTimerStart(double seconds) = 0;
    virtual void setDeveloperInfoMode(bool on) = 0;

    // ---- the rest
    // Starts the switch to that server; nothing when it cannot start.
    virtual std::shared_ptr<platform::Operation> switchToServer(const deeplink::ServerLink& link) = 0;
    virtual void didUseUrlScheme() {}
    // Sends the app to the background where the platform can; nothing otherwise.
    virtual void minimizeApplication() {}
};

}  // namespace tonaric
