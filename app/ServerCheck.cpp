#include "ServerCheck.h"

#include <memory>

#include "Model/server/SubsonicClient.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlError.h"

namespace tonaric::program {

namespace {

std::string withSlash(std::string address) {
    if (address.empty() || address.back() != '/') address += '/';
    return address;
}

// What went wrong, as the user reads it.
std::string serverProblem(const std::string& address, const platform::Error& e) {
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
            case ue::kSecureConnectionFailed:
                return "the server's certificate is not trusted (" + e.description() + ")";
            case ue::kTimedOut:
                return "the server at " + address + " did not answer within " +
                       std::to_string(static_cast<int>(kServerCheckSeconds)) + " s";
            case ue::kCannotFindHost: return "the server's host name is not known: " + address;
            case ue::kCannotConnectToHost:
            case ue::kNotConnectedToInternet:
            case ue::kNetworkConnectionLost: return "the server is not reachable at " + address;
            case ue::kDataLengthExceedsMaximum: return "no Subsonic server answers at " + address + " (its answer is far too large)";
            default: return "the server is not reachable at " + address + " (" + e.description() + ")";
        }
    }
    // An answer that is not a Subsonic reply: a web page, a 404, another kind of server.
    return "no Subsonic server answers at " + address + " (" + e.description() + ")";
}

struct ServerProbe : std::enable_shared_from_this<ServerProbe> {
    std::shared_ptr<platform::net::HttpClient> http = std::make_shared<platform::net::HttpClient>();
    SubsonicServerSettings settings;
    std::function<void(ServerCheckOutcome)> done;
    bool retriedWithPassword = false;

    void run() {
        auto client = std::make_shared<SubsonicClient>(http, settings);
        auto self = shared_from_this();
        client->ping(
            settings.address, [self](SubsonicClient&, const platform::Value&) { self->finish({}); },
            [self](SubsonicClient&, const platform::Error& e) { self->failed(e); });
    }

    void failed(const platform::Error& e) {
        const bool loginRefused = e.domain == kMediaHarvesterErrorDomain &&
                                  (e.code == harvestererror::kWrongCredentials || e.code == harvestererror::kTokenAuthNotSupported);
        // Some servers keep passwords in a form that token logins cannot check.
        if (loginRefused && settings.authScheme == 0 && !retriedWithPassword) {
            retriedWithPassword = true;
            settings.authScheme = 1;
            run();
            return;
        }
        ServerCheckOutcome outcome;
        outcome.problem = serverProblem(settings.address, e);
        finish(std::move(outcome));
    }

    void finish(ServerCheckOutcome outcome) {
        outcome.passwordAuthOnly = settings.authScheme == 1;
        auto callback = std::move(done);
        if (callback) callback(std::move(outcome));
    }
};

}  // namespace

void checkServer(const ServerSwitchRequest& request, std::function<void(ServerCheckOutcome)> done) {
    auto probe = std::make_shared<ServerProbe>();
    probe->settings.address = withSlash(request.url);
    probe->settings.username = request.username;
    probe->settings.password = request.password;
    probe->settings.authScheme = request.allowTokenBasedAuth ? 0 : 1;
    probe->settings.httpBasicAuthEnabled = !request.httpBasicUsername.empty();
    probe->settings.httpBasicAuthUsername = request.httpBasicUsername;
    probe->settings.httpBasicAuthPassword = request.httpBasicPassword;
    probe->settings.requestTimeoutSeconds = kServerCheckSeconds;
    probe->done = std::move(done);
    probe->run();
}

void addCheckedServer(const std::shared_ptr<ApplicationState>& state, ServerSwitchRequest request,
                      std::function<void(std::optional<std::string> problem)> done) {
    if (state->findMediaProviderWithUrl(request.url, request.username) == state->selectedMediaProvider() &&
        state->selectedMediaProvider()) {
        auto selected = state->selectedMediaProvider();
        if (selected->password().value_or("") == request.password) {
            done("the server is already selected with this user and password");
            return;
        }
    }
    checkServer(request, [state, request, done](ServerCheckOutcome outcome) mutable {
        if (outcome.problem) {
            done(outcome.problem);
            return;
        }
        if (outcome.passwordAuthOnly) request.allowTokenBasedAuth = false;
        auto operation = state->switchToServer(request, [done](bool saved) {
            done(saved ? std::nullopt : std::optional<std::string>("the server could not be saved in the database"));
        });
        if (!operation) done("the server address or user is not valid, or it is already selected");
    });
}

}  // namespace tonaric::program
