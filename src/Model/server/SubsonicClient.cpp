/*
 * Sends requests to a Subsonic server and works out which login the server takes. Settings, client
 * name and login mode sit together in a State that is replaced as a whole, so a reader sees a
 * matching set. A request goes from makeViewCall through execute and decodeReply to
 * handleDecodedReply, which learns the API level from the reply, may repeat a refused token call
 * with the password, and then calls the success or failure handler. A newly learned level leads to
 * chooseAuthentication, which moves from password to token only after a trial ping has been
 * accepted. The URL builders at the end use the same State without sending anything.
 */
#include "Model/server/SubsonicClient.h"

#include "Logging/Log.h"
#include "Model/server/ServerErrorText.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/UrlError.h"

#include <cmath>
#include <cstdio>

#include <malloc.h>

namespace tonaric {

namespace {
// Replies above 8388608 bytes get extra steps in execute() to release their memory early and off
// the delivering thread.
constexpr std::size_t kLargeReplyBytes = 8 * 1024 * 1024;
}  // namespace

using platform::Value;
using platform::net::HttpResult;

SubsonicClient::SubsonicClient(std::shared_ptr<platform::net::HttpClient> http, SubsonicServerSettings settings,
                               Hooks hooks)
    : http_(std::move(http)), hooks_(std::move(hooks)) {
    auto snapshot = std::make_shared<const SubsonicServerSettings>(std::move(settings));
    // A new client sends the probe set until it knows the server's API level.
    publish(snapshot, std::string(), SubsonicAuthMode::Probe);
    // Needs the state published above. A level known from the settings selects the mode at once;
    // an empty one leaves the client probing. No trial login can start from here, as that requires
    // Password mode, and this matters because execute() calls shared_from_this(), which fails
    // inside a constructor.
    updateApiLevel(snapshot->serverApiLevel);
}

// Builds a fresh State instead of changing the current one, so code still holding the old pointer
// keeps a consistent set. Callers read state() and then publish, which is not one atomic step: two
// changes made at the same time could lose one of them.
void SubsonicClient::publish(std::shared_ptr<const SubsonicServerSettings> settings, std::string clientName,
                             SubsonicAuthMode mode) {
    auto next = std::make_shared<State>();
    next->settings = std::move(settings);
    next->clientName = std::move(clientName);
    next->mode = mode;
    state_.store(std::move(next));
}

void SubsonicClient::log(int level, const std::string& message) const {
    if (hooks_.log)
        hooks_.log(level, message);
    else
        zzLogText(__FILE__, __LINE__, __func__, "subsonic", static_cast<unsigned>(level), message);
}

// Keeps the current mode unless authScheme changes. A new address or password alone does not make
// the client choose again.
void SubsonicClient::setServerSettings(SubsonicServerSettings settings) {
    auto current = state();
    bool schemeChanged = settings.authScheme != current->settings->authScheme;
    publish(std::make_shared<const SubsonicServerSettings>(std::move(settings)), current->clientName, current->mode);
    if (schemeChanged) chooseAuthentication();
}

void SubsonicClient::setClientName(std::string name) {
    auto current = state();
    publish(current->settings, std::move(name), current->mode);
    chooseAuthentication();
}

// Runs for every dictionary reply, so the usual case of an unchanged version leaves at once.
// apiLevel_ is set first because chooseAuthentication reads it.
void SubsonicClient::updateApiLevel(const std::string& version) {
    if (version.empty() || version == apiLevel_) return;
    apiLevel_ = version;
    auto current = state();
    // A level that came from the settings is not handed to the storing hook again. The snapshot is
    // const, so the settings are copied to change the one field.
    if (current->settings->serverApiLevel != version) {
        if (hooks_.storeApiLevel) hooks_.storeApiLevel(version);
        auto updated = std::make_shared<SubsonicServerSettings>(*current->settings);
        updated->serverApiLevel = version;
        publish(std::move(updated), current->clientName, current->mode);
    }
    chooseAuthentication(true);
}

// With no known level, tokens count as unsupported and the result is Password. Example with
// authScheme 0 and no hook: a client in Password mode reads version 1.16.1, stays with the
// password and sends a trial ping; when that succeeds, tokenLoginTaken_ is set and the next run of
// this method publishes Token. From Probe mode it goes to Token directly.
void SubsonicClient::chooseAuthentication(bool newApiLevel) {
    bool tokenSupported = false;
    if (!apiLevel_.empty())
        tokenSupported = hooks_.tokenAuthSupported ? hooks_.tokenAuthSupported(apiLevel_)
                                                   : subsonicApiLevelAtLeast(apiLevel_, kSubsonicTokenAuthApiLevel);
    auto current = state();
    SubsonicAuthMode mode = chooseSubsonicAuthMode(tokenSupported, current->settings->authScheme);
    // The version a reply claims is not proof: a proxy may rewrite it, and an old server
    // refuses every token. Logins that work with the password stay so until a token is taken.
    const bool trial = newApiLevel && mode == SubsonicAuthMode::Token && current->mode == SubsonicAuthMode::Password &&
                       !tokenLoginTaken_;
    if (trial) mode = SubsonicAuthMode::Password;
    publish(current->settings, current->clientName, mode);
    char self[32];
    std::snprintf(self, sizeof self, "%p", static_cast<const void*>(this));
    log(kLogDebug, std::string("<SubsonicClient ") + self + ">: Configured for " +
               (mode == SubsonicAuthMode::Token ? "token" : "password") + "-based auth.");
    // Comes after the publish, so other requests keep using the password while the trial is under
    // way.
    if (trial) tryTokenLogin();
}

// A missing parameter counts as a refusal because a token call carries no "p", which a server that
// does not know tokens can report as missing. Wrong credentials may also mean a changed password,
// so this answer alone does not prove that tokens are unsupported.
bool SubsonicClient::isTokenRefusal(const platform::Error& error) {
    return error.domain == kMediaHarvesterErrorDomain &&
           (error.code == harvestererror::kMissingParameter || error.code == harvestererror::kWrongCredentials ||
            error.code == harvestererror::kTokenAuthNotSupported);
}

void SubsonicClient::tryTokenLogin() {
    auto s = state();
    // One trial at a time: the flag is cleared in both handlers below. Without an address there is
    // nothing to ping and the mode stays as it is.
    if (tokenLoginTrial_ || s->settings->address.empty()) return;
    tokenLoginTrial_ = true;
    log(3, "API level " + apiLevel_ + " offers token logins: trying one before using it");
    SubsonicViewCall call = makeViewCall("ping", s->settings->address, Value(), SubsonicAuthMode::Token);
    // The refusal is the answer wanted here; a repeat with the password would succeed and hide it.
    call.retryWithPassword = false;
    execute(
        std::move(call),
        [](SubsonicClient& c, const Value&) {
            c.tokenLoginTrial_ = false;
            // handleDecodedReply has set tokenLoginTaken_ before this handler runs, so the choice
            // is now Token without another trial.
            c.chooseAuthentication();
        },
        [](SubsonicClient& c, const platform::Error& e) {
            c.tokenLoginTrial_ = false;
            // Other failures, such as a timeout, say nothing about tokens and leave the mode
            // alone.
            if (isTokenRefusal(e)) c.keepToPasswordLogins(e.code);
        });
}

void SubsonicClient::keepToPasswordLogins(long long refusal) {
    auto current = state();
    // Several refused requests can be repeated at the same time and each ends here; the first one
    // does the work and the rest leave without storing again.
    if (current->settings->authScheme == 1 && current->mode == SubsonicAuthMode::Password) return;
    log(3, "The server refused a token login (error " + std::to_string(refusal) +
               ") and takes the password: password-based auth for this server from now on.");
    auto updated = std::make_shared<SubsonicServerSettings>(*current->settings);
    // The value 1 makes chooseSubsonicAuthMode return Password whatever API level is reported
    // later, until settings with another authScheme arrive.
    updated->authScheme = 1;
    publish(std::move(updated), current->clientName, SubsonicAuthMode::Password);
    if (hooks_.storePasswordLoginOnly) hooks_.storePasswordLoginOnly();
}

std::optional<SubsonicParams> SubsonicClient::httpParams() const {
    auto s = state();
    return subsonicParams(s->mode, *s->settings, s->clientName);
}

std::optional<SubsonicParams> SubsonicClient::googleCastHttpParams() const {
    auto s = state();
    return subsonicParams(s->mode, *s->settings, s->clientName, true);
}

SubsonicViewCall SubsonicClient::makeViewCall(const std::string& view, const std::string& address,
                                              const Value& params) const {
    return makeViewCall(view, address, params, state()->mode);
}

// Takes the mode as an argument so that the trial login and the password repeat can differ from
// the published one. The call remembers mode, address and parameters: the mode because the
// published one may change before the reply arrives, the others so that the request can be built
// again from scratch.
SubsonicViewCall SubsonicClient::makeViewCall(const std::string& view, const std::string& address, const Value& params,
                                              SubsonicAuthMode mode) const {
    auto s = state();
    SubsonicViewCall call;
    call.view = view;
    call.name = subsonicOperationName(view, params);
    call.json = subsonicViewRepliesInJson(view);
    Value sent = subsonicRequestParams(view, params, subsonicParams(mode, *s->settings, s->clientName));
    call.request = makeSubsonicViewRequest(address, view, sent, *s->settings);
    call.mode = mode;
    call.address = address;
    call.params = params;
    return call;
}

std::shared_ptr<platform::net::HttpTask> SubsonicClient::executeView(const std::string& view,
                                                                     const std::string& address,
                                                                     const Value& params, Success success,
                                                                     Failure failure) {
    return execute(makeViewCall(view, address, params), std::move(success), std::move(failure));
}

// The handlers hold a shared pointer to the client, which keeps it alive until the reply is dealt
// with. The returned task stands for this request alone; a repeat with the password is a separate
// task.
std::shared_ptr<platform::net::HttpTask> SubsonicClient::execute(SubsonicViewCall call, Success success,
                                                                 Failure failure) {
    auto self = shared_from_this();
    auto shared = std::make_shared<const SubsonicViewCall>(std::move(call));
    platform::net::HttpHandlers h;
    h.redirectHook = [](const platform::net::RedirectInfo& info) {
        return std::optional<platform::net::HttpRequest>(subsonicRedirectedRequest(info));
    };
    h.redirected = [self](const std::string& host) {
        if (self->hooks_.redirectedToHost) self->hooks_.redirectedToHost(host);
    };
    struct Reply {
        std::shared_ptr<SubsonicClient> client;
        std::shared_ptr<const SubsonicViewCall> call;
        Success success;
        Failure failure;
        HttpResult result;
        Value value;
    };
    auto handlers = std::make_shared<std::pair<Success, Failure>>(std::move(success), std::move(failure));
    h.completion = [self, shared, handlers](HttpResult r) {
        // Off the main thread, decoding and handlers run right here. On the main thread a long
        // parse would block the interface, so the reply goes through the decoding queue and comes
        // back by deliver().
        if (!platform::RunLoop::isMainThread()) {
            self->handleReply(*shared, std::move(r), handlers->first, handlers->second);
            return;
        }
        auto reply = std::make_shared<Reply>(Reply{self, shared, handlers->first, handlers->second, std::move(r), Value()});
        self->decoding_.async([reply = std::move(reply)]() mutable {
            // Measured first, because decoding may move the body away and the swap below empties
            // it.
            const bool large = reply->result.response.body.size() > kLargeReplyBytes;
            reply->value = decodeReply(*reply->call, reply->result);
            // The text is not needed once decoded; a large one goes back to the system now
            // rather than when the reply's handlers are done.
            std::string().swap(reply->result.response.body);
            if (large) ::malloc_trim(0);
            // Everything the reply holds goes with it to the delivering thread, so that
            // nothing of the client is released here.
            auto http = reply->client->http_;
            // The pointer is copied out beforehand because reply is moved into the block. The
            // delivering thread may finish with the client before deliver() returns, and the HTTP
            // client must outlive that call.
            http->deliver([reply = std::move(reply), large] {
                reply->client->handleDecodedReply(*reply->call, reply->result, reply->value, reply->success,
                                                  reply->failure);
                // What the handlers did not keep of a large reply is freed in the background:
                // a hundred thousand records nobody asked for (a server that sends them all)
                // took the main thread a second to free. The records are plain data.
                if (large) {
                    platform::DispatchQueue::global(platform::QualityOfService::Utility)
                        .async([value = std::move(reply->value)]() mutable { value = Value(); });
                }
            });
        });
    };
    return http_->start(shared->request, std::move(h));
}

void SubsonicClient::handleReply(const SubsonicViewCall& call, HttpResult result, const Success& success,
                                 const Failure& failure) {
    Value reply = decodeReply(call, result);
    handleDecodedReply(call, result, reply, success, failure);
}

// Works on its arguments alone and touches no client state, which lets it run on the decoding
// queue. A body that is not JSON is recorded in result.error, so handleDecodedReply treats it like
// a failed transfer. A result that already has an error is not parsed and gives an empty value.
Value SubsonicClient::decodeReply(const SubsonicViewCall& call, HttpResult& result) {
    Value reply;
    if (!result.error && call.json) {
        platform::Error parseError;
        reply = platform::parseJson(result.response.body, &parseError);
        if (reply.isNone())
            result.error = platform::Error(platform::net::kResponseDecodingErrorDomain,
                                           platform::net::urlerror::kCannotDecodeContentData);
    } else if (!result.error && call.streamDirectoryFiles) {
        // Moves the body out, so the reader can release the text as it goes and nobody may read it
        // from the result afterwards.
        reply = readSubsonicDirectoryReply(std::move(result.response.body));
    } else if (!result.error) {
        reply = readSubsonicXmlReply(result.response.body);
    }
    return reply;
}

// Each reply ends in one of three ways: the failure handler, a repeat with the password that takes
// over both handlers, or the success handler.
void SubsonicClient::handleDecodedReply(const SubsonicViewCall& call, const HttpResult& result, const Value& reply,
                                        const Success& success, const Failure& failure) {
    if (result.error) {
        // A server without the method (many have no podcasts, for one) is how that server is;
        // the caller tells whether that matters. A request the player cancelled itself (a
        // quit, a load nobody waits for any more) went wrong for no one.
        const auto status = httpStatusOf(*result.error);
        // This affects the log level and the "[E]" mark alone; the failure handler is called for
        // these statuses too.
        const bool missing = status && (*status == 404 || *status == 501);
        const bool notAnError = missing || platform::net::isCancelled(*result.error);
        log(notAnError ? kLogInfo : kLogError, std::string(notAnError ? "" : "[E] ") + call.request.method + " " +
                                                subsonicUrlWithoutCredentials(call.request.url) + " ==> " +
                                                result.error->description());
        if (failure) failure(*this, *result.error);
        return;
    }
    // Done before the error check because error replies carry the version as well. The probe in
    // ping() relies on that: it learns the API level from a refusal.
    if (reply.isDictionary()) {
        if (hooks_.replyReceived) hooks_.replyReceived(reply);
        updateApiLevel(subsonicReplyVersion(reply));
    }
    if (auto error = subsonicReplyError(reply)) {
        // Once a token was taken, a refusal is about the request or a changed password, and
        // the password is not sent on the off chance.
        if (call.mode == SubsonicAuthMode::Token && call.retryWithPassword && !tokenLoginTaken_ &&
            isTokenRefusal(*error)) {
            SubsonicViewCall again = makeViewCall(call.view, call.address, call.params, SubsonicAuthMode::Password);
            // Limits the repeats to one. The next line is needed because makeViewCall does not set
            // streamDirectoryFiles, and the reply would be read in another way without it.
            again.retryWithPassword = false;
            again.streamDirectoryFiles = call.streamDirectoryFiles;
            const long long refusal = error->code;
            // The client switches to password logins only after the password was accepted. If that
            // is refused too, the caller gets the second error and the mode stays, since the
            // credentials may simply be wrong.
            execute(
                std::move(again),
                [success, refusal](SubsonicClient& c, const Value& passwordReply) {
                    c.keepToPasswordLogins(refusal);
                    if (success) success(c, passwordReply);
                },
                failure);
            return;
        }
        if (failure) failure(*this, *error);
        return;
    }
    // Looks at the mode this call was sent with, not the published one: a password reply arriving
    // after a switch proves nothing about tokens. Set before the handler, because the trial login
    // chooses its mode there.
    if (call.mode == SubsonicAuthMode::Token) tokenLoginTaken_ = true;
    if (success) success(*this, reply);
}

// While the level is unknown, the first ping is meant to be refused, and handleDecodedReply has
// learned the level and chosen the mode before the handlers below run. The second ping then uses
// that login and reports to the caller. It goes through executeView rather than ping(), so probing
// cannot repeat itself endlessly.
void SubsonicClient::ping(const std::string& address, Success success, Failure failure) {
    if (!apiLevel_.empty()) {
        executeView("ping", address, Value(), std::move(success), std::move(failure));
        return;
    }
    log(3, "Probing server API level with ping");
    executeView(
        "ping", address, Value(),
        [address, success, failure](SubsonicClient& c, const Value&) {
            c.log(3, "Unexpected success while probing server API level with ping - expected ErrorMissingParameter");
            c.executeView("ping", address, Value(), success, failure);
        },
        [address, success, failure](SubsonicClient& c, const platform::Error& e) {
            // The expected answer: "parameter missing", and the reply taught us the API level,
            // which has chosen the authentication by now.
            if (e.is(kMediaHarvesterErrorDomain, harvestererror::kMissingParameter) && !c.apiLevel_.empty()) {
                c.executeView("ping", address, Value(), success, failure);
                return;
            }
            c.log(1, "[E] Failed to probe API level: error=" + e.description());
            if (failure) failure(c, e);
        });
}

// In token mode each call draws a new salt, so two URLs for the same item differ and cannot serve
// as a cache key.
std::string SubsonicClient::buildHttpQueryString(const SubsonicParams& extra) const {
    return buildSubsonicQueryString(httpParams(), extra);
}

std::string SubsonicClient::makeUrlForSubsonicView(const std::string& view, const std::string& query) const {
    auto s = state();
    return makeSubsonicGetUrl(s->settings->address, view, query, *s->settings);
}

std::optional<std::string> SubsonicClient::getCoverArtURL(const std::optional<std::string>& coverArtId) const {
    if (!coverArtId) return std::nullopt;
    SubsonicParams extra;
    extra.set("id", *coverArtId);
    return makeUrlForSubsonicView("getCoverArt", buildHttpQueryString(extra));
}

std::optional<std::string> SubsonicClient::getCoverArtURL(const std::optional<std::string>& coverArtId,
                                                          double width) const {
    if (!coverArtId) return std::nullopt;
    SubsonicParams extra;
    extra.set("id", *coverArtId);
    // The fraction is cut off, not rounded: 299.9 asks for 299. The width has to be finite and fit
    // a long long.
    extra.set("size", std::to_string(static_cast<long long>(std::trunc(width))));
    return makeUrlForSubsonicView("getCoverArt", buildHttpQueryString(extra));
}

bool SubsonicClient::shouldTranscodeStreamFor(const SubsonicStreamTrack& track) {
    return track.rawAudioContentType == "audio/x-ms-wma";
}

// A given maxBitRate wins. Without one, "raw" asks for the file as stored, except for WMA, where
// neither parameter is sent and the server decides on the conversion. The id falls back to
// providerId when streamId is empty; callers make sure that one of them is set.
SubsonicParams SubsonicClient::paramsForStreaming(const SubsonicStreamTrack& track, const std::string& maxBitRate,
                                                  bool estimateContentLength) const {
    SubsonicParams p;
    p.set("id", track.streamId.empty() ? track.providerId : track.streamId);
    if (estimateContentLength) p.set("estimateContentLength", "true");
    if (!maxBitRate.empty())
        p.set("maxBitRate", maxBitRate);
    else if (!shouldTranscodeStreamFor(track) && bitrateLimitKbps_.load() != 1)
        p.set("format", "raw");
    return p;
}

std::optional<std::string> SubsonicClient::getDownloadURL(const SubsonicStreamTrack& track,
                                                          const std::string& maxBitRate) const {
    if (track.streamId.empty() && track.providerId.empty()) return std::nullopt;
    return makeUrlForSubsonicView("stream", buildHttpQueryString(paramsForStreaming(track, maxBitRate, false)));
}

std::optional<std::string> SubsonicClient::getURLForEstimatingDownloadSize(const SubsonicStreamTrack& track,
                                                                           const std::string& maxBitRate) const {
    if (track.providerId.empty()) return std::nullopt;
    return makeUrlForSubsonicView("stream", buildHttpQueryString(paramsForStreaming(track, maxBitRate, true)));
}

std::optional<std::string> SubsonicClient::getStreamURLForGoogleCast(const SubsonicStreamTrack& track) const {
    if (track.streamId.empty() && track.providerId.empty()) return std::nullopt;
    auto credentials = googleCastHttpParams();
    // No URL is better than one without a login. The query is built from the Cast set directly,
    // because buildHttpQueryString would put in the server user's own, which may contain the
    // password.
    if (!credentials) return std::nullopt;
    SubsonicParams extra;
    extra.set("id", track.streamId.empty() ? track.providerId : track.streamId);
    return makeUrlForSubsonicView("stream", buildSubsonicQueryString(credentials, extra));
}

}  // namespace tonaric
