/*
 * Sorts failed write-backs by error domain and code, to tell a final refusal by the server from a
 * server that could not be reached.
 */
#include "Application/WriteBackRefusal.h"

#include "Model/server/SubsonicResponse.h"
#include "platform/net/UrlError.h"

namespace tonaric {

bool serverRefusedWriteBack(const OptionalError& error) {
    if (!error || error->domain != kMediaHarvesterErrorDomain) return false;
    // Only the server's own answer says so: an error made here carries no reply.
    if (!error->userInfo || !(*error->userInfo)["subsonic-response"].isDictionary()) return false;
    // Codes not listed here count as not refused, so an unfamiliar answer keeps the record instead
    // of dropping it.
    switch (error->code) {
        case harvestererror::kGeneric:
        case harvestererror::kMissingParameter:
        case harvestererror::kNotFound: return true;
        default: return false;
    }
}

void reportUnreachableServer(const std::shared_ptr<MediaHarvesterBase>& client, const OptionalError& error) {
    namespace ue = platform::net::urlerror;
    // Without a client or an error, or with an error from another domain, nothing is reported.
    if (!client || !error || error->domain != platform::net::kUrlErrorDomain) return;
    if (error->code == ue::kCannotConnectToHost || error->code == ue::kTimedOut || error->code == ue::kNotConnectedToInternet)
        client->reportError(*error);
}

}  // namespace tonaric
