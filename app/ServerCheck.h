#pragma once
// Tries a server the user is adding before anything of it is stored, as onboarding does: a
// ping with the given user and password, with a short time limit, and a second try with
// password authentication when the server refuses the token login. The outcome is one
// sentence a person understands, naming the cause.
//
// Threads: main thread; `done` runs on the main run loop.

#include <functional>
#include <optional>
#include <string>

#include "Application/ApplicationState.h"

namespace tonaric::program {

inline constexpr double kServerCheckSeconds = 15;

struct ServerCheckOutcome {
    std::optional<std::string> problem;  // nothing: the server answered and took the login
    bool passwordAuthOnly = false;       // it took the login only without tokens
};

// `request` as the user gave it; `done` gets the outcome once.
void checkServer(const ServerSwitchRequest& request, std::function<void(ServerCheckOutcome)> done);

// Checks the server, and only when it answers stores it as the selected server. `done` gets
// nothing on success, else the problem (also when it was not stored).
void addCheckedServer(const std::shared_ptr<ApplicationState>& state, ServerSwitchRequest request,
                      std::function<void(std::optional<std::string> problem)> done);

}  // namespace tonaric::program
