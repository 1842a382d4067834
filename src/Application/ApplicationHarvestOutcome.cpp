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
        lastHarvestProblem_.reset();
        return;
    }
    if (error->domain == kMediaHarvesterErrorDomain &&
        (error->code == harvestererror::kHarvestCancelled || error->code == harvestererror::kOffline))
        return;
    lastHarvestProblem_ = serverErrorText(*error);
    TN_LOG("app", kLogError, "[E] the library could not be updated: %s (%s)", lastHarvestProblem_->c_str(),
           error->description().c_str());
    if (services_.toasts) services_.toasts->showErrorToast("The library could not be updated", *lastHarvestProblem_, 0);
}

}  // namespace tonaric
