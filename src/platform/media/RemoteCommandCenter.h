#pragma once
// The system's remote command centre: the commands that lock screens, headphone and car
// buttons, desktop media keys and widgets send to the app. Each command has an enabled state,
// its own attributes (modes, rates, intervals, titles) and one handler, which answers a
// status. Here the commands live in process; dispatch() is how a bridge (or a test) sends one.
//
// Threads: main thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::media {

enum class RemoteCommandKind : int {
    Play,
    Pause,
    Stop,
    TogglePlayPause,
    NextTrack,
    PreviousTrack,
    ChangePlaybackPosition,
    Like,
    ChangeRepeatMode,
    ChangeShuffleMode,
    ChangePlaybackRate,
    SkipForward,
    SkipBackward,
};
inline constexpr int kRemoteCommandCount = 13;
const char* remoteCommandName(RemoteCommandKind kind);

enum class RemoteCommandStatus : int { Success = 0, NoSuchContent = 100, NoActionableNowPlayingItem = 110, CommandFailed = 200 };
enum class RepeatType : int { Off = 0, One = 1, All = 2 };
enum class ShuffleType : int { Off = 0, Items = 1, Collections = 2 };

struct RemoteCommandEvent {
    RemoteCommandKind kind = RemoteCommandKind::Play;
    bool isPositionEvent = false;  // set for change-playback-position events
    double positionTime = 0;       // seconds
    bool isNegative = false;       // like: the "dislike" side
    RepeatType repeatType = RepeatType::Off;
    ShuffleType shuffleType = ShuffleType::Off;
    float playbackRate = 1.0f;
    double interval = 0;  // seconds, skip events
};

struct RemoteCommand {
    using Handler = std::function<RemoteCommandStatus(const RemoteCommandEvent&)>;

    bool enabled = false;
    Handler handler;
    // mode commands
    RepeatType currentRepeatType = RepeatType::Off;
    ShuffleType currentShuffleType = ShuffleType::Off;
    // playback rate
    std::vector<float> supportedPlaybackRates;
    // skip commands
    std::vector<double> preferredIntervals;
    // feedback commands (like)
    bool active = false;
    std::string localizedTitle, localizedShortTitle;
};

class RemoteCommandCenter {
public:
    static RemoteCommandCenter& sharedCommandCenter();

    RemoteCommand& command(RemoteCommandKind kind) { return commands_[static_cast<std::size_t>(kind)]; }
    const RemoteCommand& command(RemoteCommandKind kind) const { return commands_[static_cast<std::size_t>(kind)]; }

    // Sends a command as the system would: a disabled command or one without handler fails.
    RemoteCommandStatus dispatch(const RemoteCommandEvent& event);

    // Called after a change of enabled states or attributes was made (a bridge republishes).
    void setChangeListener(std::function<void()> listener) { changed_ = std::move(listener); }
    void notifyChanged() {
        if (changed_) changed_();
    }

private:
    std::array<RemoteCommand, kRemoteCommandCount> commands_;
    std::function<void()> changed_;
};

}  // namespace platform::media
