#pragma once
// A loopback Subsonic server for tests: checks the authentication of every request (token,
// password in clear or "enc:" hex, the probe without credentials), answers views from a
// script in JSON or XML as the request asks, serves media with byte ranges on "stream" and
// "download", and logs every request.
//
// Threads: as FakeHttpServer; every public method may be called from any thread.

#include "support/lib/FakeHttpServer.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class FakeSubsonicServer {
public:
    struct Options {
        std::string user = "admin";
        std::string password = "sesame";
        std::string version = "1.16.1";  // the API level every reply carries
        bool tokenAuth = true;           // false: token requests get error 41
        // The answer to a token login when not 0: 10 as a server older than tokens gives
        // (it looks for the password alone), or 40 as one that cannot check a token gives.
        int tokenRefusal = 0;
        std::optional<FakeHttpServer::Tls> tls;
    };

    explicit FakeSubsonicServer(Options options);
    FakeSubsonicServer();

    // "http://127.0.0.1:PORT/": the server address a client uses (ends in "/").
    std::string address() const { return http_.baseUrl(); }
    FakeHttpServer& http() { return http_; }

    // The members of an "ok" reply beside "status" and "version": JSON text such as
    // "\"license\":{\"valid\":true}", and XML child elements for XML requests.
    void setView(const std::string& view, std::string jsonMembers, std::string xmlChildren = "");
    // A "failed" reply with this error.
    void setViewError(const std::string& view, int code, const std::string& message);
    // Full control of a view's answer once the request has authenticated.
    void setViewHandler(const std::string& view, FakeHttpServer::Handler handler);
    // The handler a view has now (nothing for a scripted or unknown view): a test wraps it
    // to hold or change some of its answers.
    FakeHttpServer::Handler viewHandler(const std::string& view) const;
    // Audio served by "stream" and "download" for this id (ranges honoured).
    void setMedia(const std::string& id, std::string data, std::string contentType);
    void setPassword(const std::string& password);

    // Requests received, all or those of one view.
    std::vector<FakeRequest> requests(const std::string& view = "") const;
    // "ping" of "/rest/ping.view".
    static std::string viewOf(const FakeRequest& request);

    // The reply texts, for handlers that build their own answers.
    std::string okJson(const std::string& members) const;
    std::string errorJson(int code, const std::string& message) const;
    std::string okXml(const std::string& children) const;
    std::string errorXml(int code, const std::string& message) const;

private:
    struct Script {
        std::string json;
        std::string xml;
        std::optional<std::pair<int, std::string>> error;
        FakeHttpServer::Handler handler;
    };
    struct Media {
        std::string data;
        std::string contentType;
    };
    FakeReply answer(const FakeRequest& request);
    std::optional<std::pair<int, std::string>> authenticate(const FakeRequest& request) const;
    FakeReply envelope(const FakeRequest& request, int status, const std::string& okMembers, const std::string& okXml,
                       std::optional<std::pair<int, std::string>> error) const;

    Options options_;
    mutable std::mutex mutex_;
    std::map<std::string, Script> views_;
    std::map<std::string, Media> media_;
    FakeHttpServer http_;
};

// Lower-case hex MD5 of the text (the token of token authentication).
std::string md5HexOf(const std::string& text);

}  // namespace testsupport
