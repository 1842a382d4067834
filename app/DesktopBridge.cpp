/*
 * Ties the MPRIS bridge to the main run loop. Starting it connects to the bus and watches its
 * descriptor; each event there drains the pending messages, and a lost connection ends in the same
 * stop that destruction uses.
 */
#include "DesktopBridge.h"

#include "Logging/Log.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric::program {

using platform::media::NowPlayingInfoCenter;
using platform::media::RemoteCommandCenter;

DesktopBridge::DesktopBridge()
    : bridge_(NowPlayingInfoCenter::defaultCenter(), RemoteCommandCenter::sharedCommandCenter()) {}

DesktopBridge::~DesktopBridge() { stop(); }

bool DesktopBridge::start() {
    if (bridge_.isRunning()) return true;
    if (!bridge_.start()) {
        TN_LOG("app", kLogInfo, "no session bus: media keys and desktop widgets do not see the player");
        return false;
    }
    watch_ = platform::RunLoop::main().watchFileDescriptor(bridge_.fd(), [this](unsigned events) {
        // Messages are handled before the flags are looked at, so that what came in just ahead of
        // a hang-up still counts.
        bridge_.processPending();
        if (events & (platform::RunLoop::kFdHangUp | platform::RunLoop::kFdError | platform::RunLoop::kFdNotOpen)) {
            // The bus went away (session ended): nothing more will come on this connection.
            TN_LOG("app", kLogWarning, "the session bus closed the connection");
            stop();
        }
    });
    TN_LOG("app", kLogInfo, "on the session bus as org.mpris.MediaPlayer2.tonaric");
    return true;
}

void DesktopBridge::stop() {
    // The watch goes first, so the run loop has let go of the descriptor when the bridge stops.
    watch_.reset();
    bridge_.stop();
}

bool DesktopBridge::isRunning() const { return bridge_.isRunning(); }

}  // namespace tonaric::program
