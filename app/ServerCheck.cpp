#include "ServerCheck.h"

#include <memory>

#include "Model/server/ServerErrorText.h"
#include "Model/server/SubsonicClient.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlError.h"

namespace tonaric::program {

namespace {

std::string withSlash(std::string address) {
    if (address.empty() || address.back() != '/') address += '/';
    return address;
}

// What went wrong, as the user reads it.
std::string serverProblem(const std::string& address, const platform::Error& e, double seconds) {
    namespace ue = platform::net::urlerror;
    if (e.domain == kMediaHarvesterErrorDomain) {
        switch (e.code) {
            case harvestererror::kWrongCredentials:
            case harvestererror::kTokenAuthNotSupported:
                return "authentication failed: the server refused the user name or password";
            case harvestererror::kNotAuthorized: return "authentication failed: the user may not use this server";
            case harvestererror::kClientMustUpgrade: return "the server needs a newer version of this player";
            case harvestererror::kServerMustUpgrade: return "the server is too old for this player";
            case harvestererror::kTrialExpired: return "the server's licence has expired";
            default: return "the server at " + address + " answered with an error (" + e.description() + ")";
        }
    }
    if (e.domain == platform::net::kUrlErrorDomain) {
        switch (e.code) {
            case ue::kServerCertificateUntrusted:
            case ue::kServerCertificateHasUnknownRoot:
            case ue::kServerCertificateHasBadDate:
                return "the server's certificate is not trusted (" + e.description() + ")";
            // The handshake failed before any certificate was looked at: what answers there
            // does not speak TLS (a plain http port, most often).
            case ue::kSecureConnectionFailed:
                return "the server at " + address + " does not speak TLS: no https connection could be made (" +
                       e.description() + ")";
            case ue::kTimedOut:
                return "the server at " + address + " did not answer within " +
                       std::to_string(static_cast<int>(seconds)) + " s";
            case ue::kCannotFindHost: return "the server's host name is not known: " + address;
            case ue::kCannotConnectToHost:
            case ue::kNotConnectedToInternet:
            case ue::kNetworkConnectionLost: return "the server is not reachable at " + address;
            case ue::kRedirectToAnotherOrigin: {
                std::string host;
                if (e.userInfo) host = (*e.userInfo)["redirectedTo"].string();
                return "the server redirected to another host" + (host.empty() ? std::string() : " (" + host + ")") +
                       ": the user name and password are not sent there";
            }
            case ue::kDataLengthExceedsMaximum: return "no Subsonic server answers at " + address + " (its answer is far too large)";
            case ue::kHTTPTooManyRedirects: return "the server at " + address + " redirected too many times";
            default: return "the server is not reachable at " + address + " (" + e.description() + ")";
        }
    }
    // A server that failed says so with its status; only other answers mean another kind of
    // server. "Not implemented" is a web server's answer to an API it does not have.
    if (const auto status = httpStatusOf(e); status && *status >= 500 && *status != 501)
        return serverErrorText(e) + " at " + address;
    // An answer that is not a Subsonic reply: a web page, a 404, another kind of server.
    return "no Subsonic server answers at " + address + " (" + e.description() + ")";
}

struct ServerProbe : std::enable_shared_from_this<ServerProbe> {
    std::shared_ptr<platform::net::HttpClient> http = std::make_shared<platform::net::HttpClient>();
    SubsonicServerSettings settings;
    std::function<void(ServerCheckOutcome)> done;
    double seconds = kServerCheckSeconds;
    std::string apiLevel;  // what the server's replies taught the client
    bool passwordOnly = false;  // the server refused a token and took the password
    bool ended = false;

    void start() {
        // The whole check, both tries included, has one bound that no byte of a slow answer
        // extends; each request has it too, so that nothing runs on past it.
        std::weak_ptr<ServerProbe> weak = weak_from_this();
        platform::performAfterDelay(this, "deadline", platform::seconds(seconds), [weak] {
            if (auto self = weak.lock()) self->failed(platform::net::urlError(platform::net::urlerror::kTimedOut));
        });
        run();
    }

    void run() {
        auto client = std::make_shared<SubsonicClient>(http, settings);
        auto self = shared_from_this();
        client->ping(
            settings.address,
            [self](SubsonicClient& c, const platform::Value&) {
                self->apiLevel = c.apiLevel();
                self->passwordOnly = c.serverSettings()->authScheme == 1;
                self->finish({});
            },
            [self](SubsonicClient&, const platform::Error& e) { self->failed(e); });
    }

    void failed(const platform::Error& e) {
        if (ended) return;
        // A refused token was tried again with the password by the client itself (servers
        // that do not know tokens, or keep passwords in a form tokens cannot be checked
        // against): this is the answer to both.
        ServerCheckOutcome outcome;
        outcome.problem = serverProblem(settings.address, e, seconds);
        finish(std::move(outcome));
    }

    void finish(ServerCheckOutcome outcome) {
        if (ended) return;
        ended = true;
        platform::cancelPreviousPerformRequests(this);
        http->cancelAll();  // a deadline may have ended the check with requests still out
        outcome.passwordAuthOnly = settings.authScheme == 1 || passwordOnly;
        if (!outcome.problem) outcome.serverApiLevel = apiLevel;
        auto callback = std::move(done);
        if (callback) callback(std::move(outcome));
    }

    // Nothing more is reported, and what still runs stops.
    void cancel() {
        if (ended) return;
        ended = true;
        done = nullptr;
        platform::cancelPreviousPerformRequests(this);
        http->cancelAll();
    }
};

}  // namespace

std::function<void()> checkServer(const ServerSwitchRequest& request, std::function<void(ServerCheckOutcome)> done,
                                  double seconds) {
    auto probe = std::make_shared<ServerProbe>();
    probe->settings.address = withSlash(request.url);
    probe->settings.username = request.username;
    probe->settings.password = request.password;
    probe->settings.authScheme = request.allowTokenBasedAuth ? 0 : 1;
    probe->settings.httpBasicAuthEnabled = !request.httpBasicUsername.empty();
    probe->settings.httpBasicAuthUsername = request.httpBasicUsername;
    probe->settings.httpBasicAuthPassword = request.httpBasicPassword;
    probe->settings.requestTimeoutSeconds = seconds;
    probe->settings.requestDeadlineSeconds = seconds;
    probe->seconds = seconds;
    probe->done = std::move(done);
    probe->start();
    return [weak = std::weak_ptr<ServerProbe>(probe)] {
        if (auto p = weak.lock()) p->cancel();
    };
}

std::function<void()> addCheckedServer(const std::shared_ptr<ApplicationState>& state, ServerSwitchRequest request,
                                       std::function<void(std::optional<std::string> problem)> done, double seconds,
                                       std::function<bool()> mayKeep) {
    if (state->findMediaProviderWithUrl(request.url, request.username) == state->selectedMediaProvider() &&
        state->selectedMediaProvider()) {
        auto selected = state->selectedMediaProvider();
        if (selected->password().value_or("") == request.password) {
            done("the server is already selected with this user and password");
            return [] {};
        }
    }
    return checkServer(request, [state, request, done, mayKeep](ServerCheckOutcome outcome) mutable {
        if (outcome.problem) {
            done(outcome.problem);
            return;
        }
        if (mayKeep && !mayKeep()) return;
        if (outcome.passwordAuthOnly) request.allowTokenBasedAuth = false;
        // The record starts with what the check learned: its client authenticates as the
        // server allows from its first request (with tokens, not the password).
        request.serverApiLevel = outcome.serverApiLevel;
        auto operation = state->switchToServer(request, [done](bool saved) {
            done(saved ? std::nullopt : std::optional<std::string>("the server could not be saved in the database"));
        });
        if (!operation) done("the server address or user is not valid, or it is already selected");
    }, seconds);
}

}  // namespace tonaric::program
