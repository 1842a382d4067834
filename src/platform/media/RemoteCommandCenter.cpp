/*
 * Names the command kinds and routes each event to the handler stored for its kind, answering that
 * handler's status or CommandFailed.
 */
#include "platform/media/RemoteCommandCenter.h"

namespace platform::media {

const char* remoteCommandName(RemoteCommandKind kind) {
    // Entries follow the enumerators' order: ChangeRepeatMode is 8 and reads names[8], so a new
    // kind needs its name at the same position.
    static const char* names[kRemoteCommandCount] = {
        "playCommand",         "pauseCommand",          "stopCommand",
        "togglePlayPauseCommand", "nextTrackCommand",   "previousTrackCommand",
        "changePlaybackPositionCommand", "likeCommand", "changeRepeatModeCommand",
        "changeShuffleModeCommand", "changePlaybackRateCommand", "skipForwardCommand",
        "skipBackwardCommand",
    };
    auto i = static_cast<int>(kind);
    return i >= 0 && i < kRemoteCommandCount ? names[i] : "unknownCommand";
}

RemoteCommandCenter& RemoteCommandCenter::sharedCommandCenter() {
    static RemoteCommandCenter center;
    return center;
}

RemoteCommandStatus RemoteCommandCenter::dispatch(const RemoteCommandEvent& event) {
    auto i = static_cast<int>(event.kind);
    if (i < 0 || i >= kRemoteCommandCount) return RemoteCommandStatus::CommandFailed;
    auto& c = commands_[static_cast<std::size_t>(i)];
    if (!c.enabled || !c.handler) return RemoteCommandStatus::CommandFailed;
    // Without the copy, assigning c.handler during the call would destroy the function still
    // running.
    auto handler = c.handler;  // a handler may replace itself
    return handler(event);
}

}  // namespace platform::media
