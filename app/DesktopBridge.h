#pragma once
// The player on the desktop session bus (MPRIS): media keys, desktop widgets and `playerctl`
// see what plays and control it. The bus connection is watched by the main run loop, so bus
// calls reach the remote command centre on the main thread like any other event.
//
// Threads: main thread.

#include <memory>

#include "platform/foundation/ObserverToken.h"
#include "platform/media/MprisBridge.h"

namespace tonaric::program {

class DesktopBridge {
public:
    DesktopBridge();
    ~DesktopBridge();

    // False when there is no session bus (or no bus support): the player runs without it.
    bool start();
    void stop();
    bool isRunning() const;

private:
    platform::media::MprisBridge bridge_;
    platform::ObserverToken watch_;
};

}  // namespace tonaric::program
