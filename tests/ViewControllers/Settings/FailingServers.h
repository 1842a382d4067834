#pragma once
// The ways a server under test fails, each made real on 127.0.0.1: a refused login, nothing
// listening, a connection closed without an answer, a web page or a missing page that is no
// Subsonic server, JSON that is no Subsonic reply, the server's own refusals (licence,
// versions) and a certificate nobody trusts. Each names the server status the connectivity
// manager gives it and the message the server forms and onboarding show for that status
// ("%@" stands for the address).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Connectivity/ServerStatus.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/TestCertificates.h"

namespace tonaric::test {

struct FailingServer {
    std::string what;
    ServerStatus status;
    std::string message;
    // Starts the server (kept alive in the holder) and gives its address.
    std::function<std::string(struct FailingServerHolder&)> start;
};

struct FailingServerHolder {
    std::unique_ptr<testsupport::FakeSubsonicServer> subsonic;
    std::unique_ptr<testsupport::FakeHttpServer> http;
    std::unique_ptr<testsupport::TestPki> pki;
};

// The user name and password the forms and onboarding type; the servers that check a login
// expect another password.
inline constexpr const char* kFailingServerUser = "anna";

inline std::vector<FailingServer> failingServers(const std::filesystem::path& scratch) {
    auto subsonic = [](FailingServerHolder& h, std::function<void(testsupport::FakeSubsonicServer&)> script = nullptr) {
        testsupport::FakeSubsonicServer::Options options;
        options.user = kFailingServerUser;
        options.password = "the real one";
        h.subsonic = std::make_unique<testsupport::FakeSubsonicServer>(options);
        if (script) script(*h.subsonic);
        return h.subsonic->address();
    };
    auto http = [](FailingServerHolder& h, testsupport::FakeHttpServer::Handler handler) {
        h.http = std::make_unique<testsupport::FakeHttpServer>();
        h.http->setHandler(std::move(handler));
        return h.http->baseUrl();
    };
    const std::string notFound = "Subsonic server not found at %@";
    return {
        {"a wrong password", ServerStatusAuthFailure, "Server login failed\nBad username and/or password.",
         [=](FailingServerHolder& h) { return subsonic(h); }},
        {"nothing listening", ServerStatusOffline, notFound,
         [](FailingServerHolder&) {
             // A port that was free a moment ago and is closed again.
             testsupport::FakeHttpServer gone;
             std::string address = gone.baseUrl();
             gone.stop();
             return address;
         }},
        {"a connection closed without an answer", ServerStatusUnknownError, notFound,
         [=](FailingServerHolder& h) {
             return http(h, [](const testsupport::FakeRequest&) {
                 testsupport::FakeReply reply;
                 reply.drop = true;
                 return reply;
             });
         }},
        {"a web page that is no Subsonic server", ServerStatusOffline, notFound,
         [=](FailingServerHolder& h) {
             return http(h, [](const testsupport::FakeRequest&) {
                 return testsupport::FakeReply::text(200, "<html><body>My router</body></html>", "text/html");
             });
         }},
        {"a missing page", ServerStatusOffline, notFound,
         [=](FailingServerHolder& h) {
             return http(h, [](const testsupport::FakeRequest&) {
                 return testsupport::FakeReply::text(404, "<html><body>Not Found</body></html>", "text/html");
             });
         }},
        {"JSON that is no Subsonic reply", ServerStatusUnknownError, notFound,
         [=](FailingServerHolder& h) {
             return http(h, [](const testsupport::FakeRequest&) { return testsupport::FakeReply::json("{\"hello\":1}"); });
         }},
        {"an expired licence", ServerStatusExpiredServerLicense,
         "Server license expired\nServer reports expired license (server trial license expired?)",
         [=](FailingServerHolder& h) {
             return subsonic(h, [](testsupport::FakeSubsonicServer& s) {
                 s.setPassword("s3cret&=");
                 s.setViewError("ping", 60, "Trial over");
             });
         }},
        {"a server too old", ServerStatusServerMustUpgrade,
         "Server too old\nTonaric requires a newer version of the server to function.",
         [=](FailingServerHolder& h) {
             return subsonic(h, [](testsupport::FakeSubsonicServer& s) {
                 s.setPassword("s3cret&=");
                 s.setViewError("ping", 30, "Incompatible Subsonic REST protocol version. Server must upgrade.");
             });
         }},
        {"a client too old", ServerStatusClientMustUpgrade, "Tonaric too old\nServer requires a newer version of this app.",
         [=](FailingServerHolder& h) {
             return subsonic(h, [](testsupport::FakeSubsonicServer& s) {
                 s.setPassword("s3cret&=");
                 s.setViewError("ping", 20, "Incompatible Subsonic REST protocol version. Client must upgrade.");
             });
         }},
        {"an untrusted certificate", ServerStatusAuthFailureSSL, "<certificate>",
         [scratch](FailingServerHolder& h) {
             h.pki = std::make_unique<testsupport::TestPki>((scratch / "pki-failing").string());
             auto cert = h.pki->selfSigned("nas", {}, {"127.0.0.1"});
             testsupport::FakeSubsonicServer::Options options;
             options.user = kFailingServerUser;
             options.password = "s3cret&=";
             options.tls = testsupport::FakeHttpServer::Tls{cert.certPath, cert.keyPath};
             h.subsonic = std::make_unique<testsupport::FakeSubsonicServer>(options);
             return h.subsonic->address();
         }},
    };
}

// The message with the address put in.
inline std::string failingServerMessage(const FailingServer& kind, const std::string& address) {
    auto at = kind.message.find("%@");
    return at == std::string::npos ? kind.message : kind.message.substr(0, at) + address + kind.message.substr(at + 2);
}

}  // namespace tonaric::test
