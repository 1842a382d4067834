#include "RemoteStopAnswer.h"

#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "Logging/Log.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Timer.h"

namespace tonaric::program {

namespace {

// The wait: what answers it, and what it holds until then. Held by the callbacks it owns, it
// lives until one of them ends it; each holds it on its own stack while it does, since ending
// the wait drops the callbacks.
struct Wait {
    std::function<void(std::string)> reply;
    platform::ObserverToken status;
    std::shared_ptr<platform::Timer> bound;

    void end(std::string answer) {
        if (!reply) return;
        auto r = std::move(reply);
        reply = nullptr;
        status.reset();
        if (bound) bound->invalidate();
        bound.reset();
        r(std::move(answer));
    }
};

}  // namespace

void RemoteStopAnswer::answerOnceStopped(const std::shared_ptr<ControlledPlayer>& player, const std::string& command,
                                         const std::string& output, std::function<void(std::string)> reply) {
    if (!player || !player->isPlaying()) {
        reply("ok");
        return;
    }
    auto wait = std::make_shared<Wait>();
    wait->reply = std::move(reply);
    std::weak_ptr<ControlledPlayer> weak = player;
    wait->status = player->observe("audioPlaybackStatus", [wait, weak](const platform::ObservedChange&) {
        auto held = wait;
        auto p = weak.lock();
        if (!p || !p->isPlaying()) held->end("ok");
    });
    const std::string unconfirmed = "ok: the " + command + " was sent to " + output + ", which has not confirmed it yet";
    wait->bound = platform::Timer::scheduled(platform::seconds(kPatience), false, [wait, unconfirmed, command, output](platform::Timer&) {
        auto held = wait;
        TN_LOG("app", kLogWarning, "[W] remote %s sent to %s, not confirmed within %.0f s", command.c_str(), output.c_str(), kPatience);
        held->end(unconfirmed);
    });
}

}  // namespace tonaric::program
