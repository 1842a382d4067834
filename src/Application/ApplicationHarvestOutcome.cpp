// How a harvest ended, shown to the user: a harvest that fails says so (a toast naming the
// cause, and `lastHarvestProblem` for the state) instead of leaving an empty library behind a
// server that looks online.
#include "Application/ApplicationState.h"
#include "Logging/Log.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/Value.h"
#include "platform/net/UrlError.h"

namespace tonaric {

namespace {

// The cause as a person reads it.
std::string harvestProblemText(const platform::Error& e) {
    namespace ue = platform::net::urlerror;
    if (e.domain == platform::net::kUrlErrorDomain) {
        switch (e.code) {
            case ue::kDataLengthExceedsMaximum: {
                const auto limit = e.userInfo ? (*e.userInfo)["maxBodyBytes"].getInteger() : std::nullopt;
                return "an answer of the server is larger than " +
                       (limit ? std::to_string(*limit / (1024 * 1024)) + " MiB" : std::string("the player takes"));
            }
            case ue::kTimedOut: return "the server did not answer in time";
            case ue::kRedirectToAnotherOrigin: return "the server redirected to another host";
            case ue::kCannotFindHost:
            case ue::kCannotConnectToHost:
            case ue::kNotConnectedToInternet:
            case ue::kNetworkConnectionLost: return "the server is not reachable";
            default: break;
        }
    }
    if (e.domain == platform::net::kResponseDecodingErrorDomain) return "the server's answer could not be read (" + e.description() + ")";
    if (e.userInfo)
        if (auto text = (*e.userInfo)["NSLocalizedDescription"].getString(); text && !text->empty()) return *text;
    return e.description();
}

}  // namespace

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
    lastHarvestProblem_ = harvestProblemText(*error);
    TN_LOG("app", kLogError, "[E] the library could not be updated: %s (%s)", lastHarvestProblem_->c_str(),
           error->description().c_str());
    if (services_.toasts) services_.toasts->showErrorToast("The library could not be updated", *lastHarvestProblem_, 0);
}

}  // namespace tonaric
