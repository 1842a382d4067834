// How a harvest ended, shown to the user: a harvest that fails says so (a toast naming the
// cause, and `lastHarvestProblem` for the state) instead of leaving an empty library behind a
// server that looks online.
#include "Application/ApplicationState.h"
#include "Logging/Log.h"
#include "Model/server/ServerErrorText.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/Value.h"
#include "platform/net/UrlError.h"

namespace tonaric {

void ApplicationState::mediaHarvestEnded(const OptionalError& error) {
    // A cancelled harvest (a switch of server, the server going away) and one that could not
    // start offline are the connectivity messages' to tell.
    if (!error) {
        setLastHarvestProblem(std::nullopt);
        return;
    }
    if (error->domain == kMediaHarvesterErrorDomain &&
        (error->code == harvestererror::kHarvestCancelled || error->code == harvestererror::kOffline))
        return;
    // A request of the harvest that the player cancelled itself (the user quit) says nothing
    // of the server.
    if (platform::net::isCancelled(*error)) return;
    setLastHarvestProblem(serverErrorText(*error));
    TN_LOG("app", kLogError, "[E] the library could not be updated: %s (%s)", lastHarvestProblem_->c_str(),
           error->description().c_str());
    if (services_.toasts) services_.toasts->showErrorToast("The library could not be updated", *lastHarvestProblem_, 0);
}

// The library is loaded once the server has named the account (the scan check waits for its
// record): a server that names no one leaves the library as it is, and says so rather than
// leaving a screen waiting for a load that does not begin.
void ApplicationState::libraryNotLoadedWithoutUser(const OptionalError& error) {
    std::string problem = "the server did not say who the user is";
    if (error) problem += "; " + serverErrorText(*error);
    TN_LOG("app", kLogError, "[E] the library is not loaded: %s", problem.c_str());
    setLastHarvestProblem(std::move(problem));
}

void ApplicationState::libraryLoadMayBegin() { setLastHarvestProblem(std::nullopt); }

void ApplicationState::setLastHarvestProblem(std::optional<std::string> problem) {
    if (problem == lastHarvestProblem_) return;
    lastHarvestProblem_ = std::move(problem);
    didChangeValueForKey("lastHarvestProblem");
}

}  // namespace tonaric
