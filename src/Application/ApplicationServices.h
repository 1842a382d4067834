#pragma once
// What the application state's settings reach in services of other parts of the app (players,
// scrobbling, themes, output routes, CarPlay, the server client, connectivity, toasts). Each is
// the small slice the settings need; the services implement them as they are built.
//
// Threads: main thread.

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonaric {

// The active player (local, jukebox or Cast), as far as the settings change it.
class PlayerSettingsTarget {
public:
    virtual ~PlayerSettingsTarget() = default;
    virtual bool crossFadeSupported() const = 0;
    virtual bool crossFade() const = 0;
    virtual void setCrossFade(bool on) = 0;
    virtual void setCrossFadeDuration(double seconds) = 0;
    virtual void setPlaybackRate(float rate) = 0;
};

// The local player's sound settings.
class LocalPlayerSoundSettings {
public:
    virtual ~LocalPlayerSoundSettings() = default;
    virtual void setReplayGain(bool enabled, std::uint64_t albumGainMode, double defaultTrackGain) = 0;
    virtual void setCrossfade(std::uint64_t mode, std::uint64_t criteria) = 0;
    virtual void setPreferredSampleRate(std::uint64_t hz) = 0;
    virtual void setNetRadioBuffer(std::uint64_t seconds) = 0;
};

class ScrobbleSettingsTarget {
public:
    virtual ~ScrobbleSettingsTarget() = default;
    virtual void setNowPlayingEnabled(bool on) = 0;
    virtual void setScrobbleEnabled(bool on) = 0;
};

// Something switched on or off: the day/night theme controller, the Cast controller, the
// jukebox device detector.
class EnabledTarget {
public:
    virtual ~EnabledTarget() = default;
    virtual void setEnabled(bool on) = 0;
};

class AudioRouteSettingsTarget {
public:
    virtual ~AudioRouteSettingsTarget() = default;
    virtual void setConnectToLastUsedAudioRoute(bool on) = 0;
    // A detector whose devices join the route list; one added twice is kept once.
    virtual void addAudioRouteDetector(const std::shared_ptr<EnabledTarget>&) {}
};

class CarPlayModeTarget {
public:
    virtual ~CarPlayModeTarget() = default;
    virtual void setOfflineMode(bool offline) = 0;
    // What the feedback mail tells of the car: the titles of its tabs and whether one is connected.
    virtual std::vector<std::string> titlesForConfiguredTabs() const { return {}; }
    virtual bool carPlayConnected() const { return false; }
};

// The server client's stream limit: 0 unlimited, 1 the server's own limit, else kbps.
class BitRateLimitTarget {
public:
    virtual ~BitRateLimitTarget() = default;
    virtual void setBitrateLimitKbps(std::uint64_t kbps) = 0;
};

class CacheUpgradeStrategyTarget {
public:
    virtual ~CacheUpgradeStrategyTarget() = default;
    virtual void setCurrentBitRateLimit(std::uint64_t kbps) = 0;
    virtual void setCacheUpgradeStrategy(std::uint64_t strategy) = 0;
};

// Connectivity as the bit-rate policy sees it.
class ConnectivityStatusSource {
public:
    static constexpr int kConnectionCellular = 4;
    virtual ~ConnectivityStatusSource() = default;
    virtual int connectionStatus() const = 0;
    // The limit recorded for the connected Wi-Fi network; -1 or nothing: the general limit.
    virtual std::optional<std::int64_t> connectedWifiBitRateLimit() const = 0;
};

class ToastPresenter {
public:
    virtual ~ToastPresenter() = default;
    virtual void showErrorToast(const std::string& title, const std::string& subtitle, double seconds) = 0;
    // As showErrorToast; `gone` runs once the toast has left the screen.
    virtual void showErrorToastWithCompletion(const std::string& title, const std::string& subtitle, double seconds,
                                              std::function<void()> gone) = 0;
    // A one-line toast.
    virtual void showMiniMessage(const std::string& text) = 0;
    // A one-line toast in the error look.
    virtual void showMiniErrorMessage(const std::string& text) = 0;
};

class ConnectivityMessagesTarget {
public:
    virtual ~ConnectivityMessagesTarget() = default;
    virtual void setAutoDismissOfflineMessage(bool on) = 0;
};

class CachingCoordinatorTarget {
public:
    virtual ~CachingCoordinatorTarget() = default;
    virtual void setBackgroundMode(bool background) = 0;
};

}  // namespace tonaric

namespace tonaric {

class ControlledPlayer;
class Equalizer;
class PlayerScrobbler;
class PlayerBookmarker;
class PlaylistPlayerTarget;

// A player as the application state manages it (local, jukebox or Cast).
class AudioPlayerTarget : public PlayerSettingsTarget {
public:
    // The player itself, as the play queue, the now-playing surfaces and the verbs drive it.
    virtual std::shared_ptr<ControlledPlayer> controlledPlayer() const { return nullptr; }
    // The services told about playback; the player keeps them while it uses them.
    virtual void setScrobbler(const std::shared_ptr<PlayerScrobbler>&) {}
    virtual void setBookmarker(const std::shared_ptr<PlayerBookmarker>&) {}
    // The equalizer preset in force (none: off); a player without an equalizer ignores it.
    virtual void setEqualizer(const std::shared_ptr<Equalizer>&) {}
    virtual std::shared_ptr<Equalizer> equalizer() const { return nullptr; }
    // The player's play-list side, which the playback verbs drive; nothing for a player that
    // takes no play lists. Lives as long as this target.
    virtual PlaylistPlayerTarget* playlistPlayer() { return nullptr; }
    // 1 this device, 3 the server's jukebox, 4 Google Cast.
    virtual int category() const = 0;
    virtual bool isPlaying() const = 0;
    virtual void setPlayedSecondsUpdateInterval(double seconds) = 0;
    // An empty playlist (nothing to play).
    virtual void clearPlaylist() = 0;
    virtual void stop() = 0;
};

class ConnectivityManagerTarget : public ConnectivityStatusSource {
public:
    virtual void setMediaProvider(const std::shared_ptr<class MediaProvider>& provider) = 0;
    virtual void retryServerConnection() = 0;
};

class PlayQueueStateTarget {
public:
    virtual ~PlayQueueStateTarget() = default;
    virtual void setPlayer(const std::shared_ptr<AudioPlayerTarget>& player) = 0;
    virtual void setPlayQueue(const std::shared_ptr<class AudioEntity>& container) = 0;
    virtual void restorePlayerPlaylist() = 0;
    // A full save now, after the queue was edited (tracks queued); a state that keeps no file
    // has nothing to save.
    virtual void saveChangedPlayQueue() {}
    // Termination: save (forced when the player was playing) and wait until it is on disk.
    virtual void saveForTermination(bool /*wasPlaying*/) {}
};

class DownloadManagerTarget {
public:
    virtual ~DownloadManagerTarget() = default;
    virtual void setAllowInvalidCertificates(bool allow) = 0;
    virtual void cancelAllDownloads() = 0;
};

class BackgroundDownloadManagerTarget {
public:
    virtual ~BackgroundDownloadManagerTarget() = default;
    virtual void stop() = 0;
    virtual void setAllowDownloadsOverCellular(bool allow) = 0;
};

class SystemBackgroundDownloadsTarget {
public:
    virtual ~SystemBackgroundDownloadsTarget() = default;
    virtual void setEnableSystemBackgroundDownloads(bool enable) = 0;
};

// The server list's view model.
class ServerListTarget {
public:
    virtual ~ServerListTarget() = default;
    virtual void update() = 0;
};

// The main tab bar controller, asked to dismiss what it presents.
class PresentedScreensTarget {
public:
    virtual ~PresentedScreensTarget() = default;
    virtual void dismissPresented(bool animated) = 0;
};

}  // namespace tonaric
