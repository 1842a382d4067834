#pragma once
// The output routes as the program offers them until the route screens exist: the control
// socket's `route list`, `route use <id or name>` and `route local`, and what `state` shows of
// them (the active route's name). A switch prints each of its steps on standard output and
// answers once it has ended, done or failed.
//
// Threads: main thread.

#include <functional>
#include <memory>
#include <string>

#include "Application/ApplicationState.h"
#include "AudioPlayback/AudioOutputDevice/AudioRouteManager.h"
#include "platform/foundation/Value.h"

namespace tonaric::program {

class ProgramRoutes {
public:
    explicit ProgramRoutes(std::shared_ptr<ApplicationState> state) : state_(std::move(state)) {}

    // `route <arguments>`: `reply` gets one answer line, at once or when the switch ends.
    void command(const std::string& arguments, std::function<void(std::string)> reply);
    // Adds "audioRoute" (the active route's name, or null) to the state.
    void describe(platform::Dictionary& d) const;

private:
    std::shared_ptr<AudioRouteManager> manager() const;
    std::string list() const;
    void use(const AudioRoutePtr& route, std::function<void(std::string)> reply);

    std::shared_ptr<ApplicationState> state_;
};

}  // namespace tonaric::program
