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
    std::string serverApiLevel;          // the API level its replies named, on success
};

// `request` as the user gave it; `done` gets the outcome once, within `seconds` of the start
// however slowly the server answers (a total bound, not an idle one). The function returned
// cancels the check: `done` is not called and its requests stop.
std::function<void()> checkServer(const ServerSwitchRequest& request, std::function<void(ServerCheckOutcome)> done,
                                  double seconds = kServerCheckSeconds);

// Checks the server (within `seconds`), and only when it answers and `mayKeep` (when given)
// still says yes, stores it as the selected server, with the API level the check learned.
// `done` gets nothing on success, else the problem (also when it was not stored; not when
// `mayKeep` said no). The function returned cancels the check; nothing is stored after it.
std::function<void()> addCheckedServer(const std::shared_ptr<ApplicationState>& state, ServerSwitchRequest request,
                                       std::function<void(std::optional<std::string> problem)> done,
                                       double seconds = kServerCheckSeconds, std::function<bool()> mayKeep = nullptr);

}  // namespace tonaric::program
