#pragma once
// The answer to a pause or stop sent to an output that carries it out only when it answers
// (the server's jukebox, a Cast device): given once the player reports that it no longer
// plays, or, when that takes longer than kPatience, that the command was sent and not
// confirmed yet. A pause that happens is never answered as failed.
//
// Threads: main thread (the player's status changes and the timer run there).

#include <functional>
#include <memory>
#include <string>

namespace tonaric {
class ControlledPlayer;
}

namespace tonaric::program {

class RemoteStopAnswer {
public:
    // Well within the command line's patience (15 s), and far beyond a jukebox's usual answer.
    static constexpr double kPatience = 5.0;

    // `command`: "pause" or "stop"; `output`: the output's name as the answer gives it.
    static void answerOnceStopped(const std::shared_ptr<ControlledPlayer>& player, const std::string& command,
                                  const std::string& output, std::function<void(std::string)> reply);
};

}  // namespace tonaric::program
