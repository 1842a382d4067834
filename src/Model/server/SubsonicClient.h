#pragma once
// The Subsonic request pipeline: authentication state (API level, token or password), view
// requests and their replies, the ping that probes the API level, and the GET addresses of
// cover art and streams. The media-server interface builds on it.
//
// Threads: construct, configure (setServerSettings, setClientName, updateApiLevel) and start
// requests on the main thread; replies and callbacks arrive where the HTTP client delivers
// (the main run loop). A reply delivered on the main thread is decoded on the client's own
// serial queue, in the order the replies came, and handed back through the HTTP client's
// delivery, so that large answers do not hold up the main loop. httpParams(), makeViewCall() and the address
// builders read only immutable snapshots and may be called on any thread.

#include "Model/server/SubsonicAuth.h"
#include "Model/server/SubsonicRequest.h"
#include "Model/server/SubsonicServerSettings.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tonaric {

// The track fields the stream addresses need.
struct SubsonicStreamTrack {
    std::string streamId;
    std::string providerId;
    std::string rawAudioContentType;
};

// One view request, built and not yet sent.
struct SubsonicViewCall {
    std::string view;
    std::string name;  // "view(k=v, ...)" for logs
    platform::net::HttpRequest request;
    bool json = true;
    // A folder's XML reply keeps its songs in its text, read a slice at a time by whoever
    // stores them (readSubsonicDirectoryReply), rather than as a tree of all of them.
    bool streamDirectoryFiles = false;
    // How the request logs in, and what a second try in another form needs.
    SubsonicAuthMode mode = SubsonicAuthMode::Probe;
    std::string address;
    platform::Value params;
    bool retryWithPassword = true;
};

class SubsonicClient : public std::enable_shared_from_this<SubsonicClient> {
public:
    using Success = std::function<void(SubsonicClient&, const platform::Value& reply)>;
    using Failure = std::function<void(SubsonicClient&, const platform::Error& error)>;

    struct Hooks {
        // A new API level to store in the server record.
        std::function<void(const std::string& apiLevel)> storeApiLevel;
        // Every reply that is a dictionary, before its callback (server variant detection).
        std::function<void(const platform::Value& reply)> replyReceived;
        // A view request was redirected to this host.
        std::function<void(const std::string& host)> redirectedToHost;
        // Whether a server at this API level takes token authentication; empty: from 1.13.0.
        std::function<bool(const std::string& apiLevel)> tokenAuthSupported;
        // Log lines: level (1 error .. 5 verbose) and text; empty: the app log, tag "subsonic".
        std::function<void(int level, const std::string& message)> log;
        // The server refused a token login and took the password: store authScheme 1 in the
        // server record, so that it is not offered tokens again.
        std::function<void()> storePasswordLoginOnly;
    };

    SubsonicClient(std::shared_ptr<platform::net::HttpClient> http, SubsonicServerSettings settings,
                   Hooks hooks = {});

    // ---- main thread ----
    // A new snapshot of the server record (edited password, authScheme, basic auth, ...).
    void setServerSettings(SubsonicServerSettings settings);
    void setClientName(std::string name);
    void updateApiLevel(const std::string& version);
    const std::string& apiLevel() const { return apiLevel_; }

    // Sends a view; success gets the reply dictionary, failure the transport error or the
    // server's error ("MediaHarvesterError"). The request keeps the client alive until it ends.
    // A token login the server refuses (codes 10, 40, 41: an old server that does not know
    // tokens, or one that cannot check them) is tried once more with the password; when that
    // is taken the client stays with passwords for this server.
    std::shared_ptr<platform::net::HttpTask> executeView(const std::string& view, const std::string& address,
                                                         const platform::Value& params, Success success,
                                                         Failure failure);
    std::shared_ptr<platform::net::HttpTask> execute(SubsonicViewCall call, Success success, Failure failure);
    // "ping" at the address; probes the API level first when none is known.
    void ping(const std::string& address, Success success, Failure failure);

    // ---- any thread ----
    std::shared_ptr<const SubsonicServerSettings> serverSettings() const { return state()->settings; }
    SubsonicAuthMode authMode() const { return state()->mode; }
    std::optional<SubsonicParams> httpParams() const;
    std::optional<SubsonicParams> googleCastHttpParams() const;
    SubsonicViewCall makeViewCall(const std::string& view, const std::string& address,
                                  const platform::Value& params) const;

    std::string buildHttpQueryString(const SubsonicParams& extra) const;
    std::string makeUrlForSubsonicView(const std::string& view, const std::string& query) const;
    std::optional<std::string> getCoverArtURL(const std::optional<std::string>& coverArtId) const;
    std::optional<std::string> getCoverArtURL(const std::optional<std::string>& coverArtId, double width) const;
    std::optional<std::string> getDownloadURL(const SubsonicStreamTrack& track, const std::string& maxBitRate) const;
    std::optional<std::string> getURLForEstimatingDownloadSize(const SubsonicStreamTrack& track,
                                                               const std::string& maxBitRate) const;
    // The stream address a Cast device is given: the Cast account's credentials, else the
    // server user's token; nothing for a password-only server without a Cast account.
    std::optional<std::string> getStreamURLForGoogleCast(const SubsonicStreamTrack& track) const;
    SubsonicParams paramsForStreaming(const SubsonicStreamTrack& track, const std::string& maxBitRate,
                                      bool estimateContentLength) const;
    static bool shouldTranscodeStreamFor(const SubsonicStreamTrack& track);

    // The user's bit-rate limit in kbps; 1 means "as the server decides". Any thread.
    void setBitrateLimitKbps(int kbps) { bitrateLimitKbps_.store(kbps); }

private:
    // Everything a request reads, swapped as a whole.
    struct State {
        std::shared_ptr<const SubsonicServerSettings> settings;
        std::string clientName;
        SubsonicAuthMode mode = SubsonicAuthMode::Probe;
    };
    std::shared_ptr<const State> state() const { return state_.load(); }
    void publish(std::shared_ptr<const SubsonicServerSettings> settings, std::string clientName,
                 SubsonicAuthMode mode);
    // `newApiLevel`: a reply taught a level that may offer tokens. A client that logs in with
    // its password changes to tokens only once a token login has been taken.
    void chooseAuthentication(bool newApiLevel = false);
    SubsonicViewCall makeViewCall(const std::string& view, const std::string& address, const platform::Value& params,
                                  SubsonicAuthMode mode) const;
    void tryTokenLogin();
    // A token login was refused and the same request went through with the password.
    void keepToPasswordLogins(long long refusal);
    static bool isTokenRefusal(const platform::Error& error);
    void handleReply(const SubsonicViewCall& call, platform::net::HttpResult result, const Success& success,
                     const Failure& failure);
    // The reply's body as a value, or the decoding error in result.error (any thread).
    static platform::Value decodeReply(const SubsonicViewCall& call, platform::net::HttpResult& result);
    void handleDecodedReply(const SubsonicViewCall& call, const platform::net::HttpResult& result,
                            const platform::Value& reply, const Success& success, const Failure& failure);
    void log(int level, const std::string& message) const;

    std::shared_ptr<platform::net::HttpClient> http_;
    Hooks hooks_;
    std::atomic<std::shared_ptr<const State>> state_;
    std::string apiLevel_;  // main thread
    bool tokenLoginTaken_ = false;   // main thread: a request with a token was answered
    bool tokenLoginTrial_ = false;   // main thread: a ping with a token is on its way
    std::atomic<int> bitrateLimitKbps_{0};
    platform::DispatchQueue decoding_ = platform::DispatchQueue::serial("subsonic.replies", platform::QualityOfService::UserInitiated);
};

}  // namespace tonaric
