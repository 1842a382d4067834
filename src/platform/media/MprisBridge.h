#pragma once
// MprisBridge: publishes the in-process now-playing centre and remote command centre on the
// desktop session bus as an MPRIS player ("org.mpris.MediaPlayer2.<name>" at
// /org/mpris/MediaPlayer2), so that media keys, desktop widgets and `playerctl` show and
// control what plays. Bus calls become remote command events; now-playing publications and
// command changes become PropertiesChanged signals. MPRIS "Track" and "Playlist" loops both
// mean repeat on.
//
// Built only with sd-bus (libsystemd); without it, or without a session bus, start() answers
// false and the app runs without the desktop bridge.
//
// Threads: the thread that owns the centres (the main thread) calls start(), processPending()
// and stop(); wait() blocks that thread until the bus has something or the timeout passed.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/RemoteCommandCenter.h"

namespace platform::media {

class MprisBridge {
public:
    MprisBridge(NowPlayingInfoCenter& info, RemoteCommandCenter& commands, std::string playerName = "tonaric");
    ~MprisBridge();
    MprisBridge(const MprisBridge&) = delete;
    MprisBridge& operator=(const MprisBridge&) = delete;

    static bool available();

    // Connects to the bus at `address` (empty: the user's session bus) and takes the name.
    bool start(const std::string& address = "");
    void stop();
    bool isRunning() const;
    // Handles every message that arrived; never blocks.
    void processPending();
    // Blocks until the bus has a message or the timeout passed.
    void wait(std::chrono::milliseconds timeout);
    // The bus connection's file descriptor, for a run loop to watch; -1 when not running.
    int fd() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::media
