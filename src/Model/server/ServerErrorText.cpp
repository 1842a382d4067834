/*
 * Turns an error into a phrase for the user by looking at its domain in turn: URL errors first,
 * then replies that could not be taken, then errors the Subsonic server reported itself. A case
 * without wording of its own falls through to the localized text in userInfo, and last to the
 * error's description. The HTTP status is read in one function, which the client's logging uses as
 * well.
 */
#include "Model/server/ServerErrorText.h"

#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/Value.h"
#include "platform/net/UrlError.h"

namespace tonaric {

namespace {

// Returns an empty string when the error carries no status, which serverErrorText takes as the
// sign that the body itself was unreadable.
std::string statusText(const platform::Error& e) {
    const auto status = httpStatusOf(e);
    if (!status) return {};
    if (*status >= 500) return "the server failed (HTTP " + std::to_string(*status) + ")";
    return "the server refused the request (HTTP " + std::to_string(*status) + ")";
}

// The message of a Subsonic error reply, "" when it has none.
std::string replyMessage(const platform::Error& e) {
    if (!e.userInfo) return {};
    const auto* text = (*e.userInfo)["subsonic-response"]["error"]["message"].getString();
    return text ? *text : std::string();
}

}  // namespace

std::optional<std::int64_t> httpStatusOf(const platform::Error& e) {
    if (e.domain != platform::net::kResponseDecodingErrorDomain || !e.userInfo) return std::nullopt;
    return (*e.userInfo)["statusCode"].getInteger();
}

std::string serverErrorText(const platform::Error& e) {
    namespace ue = platform::net::urlerror;
    if (e.domain == platform::net::kUrlErrorDomain) {
        switch (e.code) {
            case ue::kDataLengthExceedsMaximum: {
                // The limit travels in userInfo as bytes and is divided as an integer, so 67108864
                // reads as 64 MiB and a part of a MiB is dropped.
                const auto limit = e.userInfo ? (*e.userInfo)["maxBodyBytes"].getInteger() : std::nullopt;
                return "an answer of the server is larger than " +
                       (limit ? std::to_string(*limit / (1024 * 1024)) + " MiB" : std::string("the player takes"));
            }
            case ue::kTimedOut: return "the server did not answer in time";
            case ue::kRedirectToAnotherOrigin: return "the server redirected to another host";
            case ue::kHTTPTooManyRedirects: return "the server redirected too many times";
            case ue::kCannotFindHost:
            case ue::kCannotConnectToHost:
            case ue::kNotConnectedToInternet:
            case ue::kNetworkConnectionLost: return "the server is not reachable";
            default: break;
        }
    }
    if (e.domain == platform::net::kResponseDecodingErrorDomain) {
        // A bad status and an undecodable body share this domain, so the status has to be tried
        // first.
        if (auto status = statusText(e); !status.empty()) return status;
        return "the server's answer could not be read (" + e.description() + ")";
    }
    // Codes of 100 and above, and the generic one, are not worded as a server's answer; they go on
    // to the texts below.
    if (e.domain == kMediaHarvesterErrorDomain && e.code != harvestererror::kGeneric && e.code < 100) {
        const std::string message = replyMessage(e);
        return "the server answered with error " + std::to_string(e.code) + (message.empty() ? "" : " (" + message + ")");
    }
    if (e.userInfo)
        if (auto text = (*e.userInfo)["NSLocalizedDescription"].getString(); text && !text->empty()) return *text;
    return e.description();
}

}  // namespace tonaric
