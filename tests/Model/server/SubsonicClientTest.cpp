/*
 * Runs the Subsonic client against loopback servers and checks both what was sent and what the
 * caller heard. A test makes settings for its server, builds a client on the fixture's HTTP client
 * and starts a request through view or ping, which turn the delivery queue until one of the two
 * callbacks has run. The hooks record what the client reports besides the reply: learned API
 * levels, log lines, followed redirects and the decision to stay with passwords. The tests cover
 * the choice and change of login, parameters and formats, errors, redirects, certificates, stream
 * addresses and the delivering thread.
 */
#include "Model/server/SubsonicClient.h"

#include "Model/server/SubsonicResponse.h"
#include "platform/net/TlsTrust.h"
#include "platform/net/UrlError.h"
#include "support/lib/DeliveryQueue.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/TestCertificates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <thread>

using namespace tonaric;
using platform::Value;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeSubsonicServer;

namespace {

// The end of one request: a reply or an error. While both are empty the request is still running.
struct Outcome {
    std::optional<Value> reply;
    std::optional<platform::Error> error;
    bool done() const { return reply || error; }
};

class SubsonicClientFixture : public ::testing::Test {
protected:
    // Declared before the HTTP client that delivers into it, so it is built first and destroyed
    // last.
    testsupport::DeliveryQueue queue;
    std::shared_ptr<platform::net::HttpClient> http = std::make_shared<platform::net::HttpClient>(queue.deliverer());
    std::vector<std::string> storedLevels;
    std::vector<std::string> logLines;
    std::vector<std::string> redirectHosts;
    std::vector<std::string> levelsSeenByRepliesHook;
    int passwordOnlyStored = 0;

    // A request still out (a token login the client tries of its own accord) keeps its client,
    // and so the HTTP client, alive: it is answered while the queue it is delivered to exists.
    void TearDown() override {
        // A use count of 1 means that the fixture alone holds the HTTP client. The test's own
        // clients are gone by now, so any other holder is a request still on its way.
        EXPECT_TRUE(queue.runUntil([&] { return http.use_count() == 1; }));
    }

    // No API level is set here, so a client made from these settings starts by probing. Tests that
    // want a login from the first request fill in serverApiLevel themselves.
    SubsonicServerSettings settingsFor(const FakeSubsonicServer& server) {
        SubsonicServerSettings s;
        s.address = server.address();
        s.username = "admin";
        s.password = "sesame";
        return s;
    }

    std::shared_ptr<SubsonicClient> makeClient(SubsonicServerSettings s) {
        // The hooks write into the fixture's members through this, so no client may outlive the
        // fixture. TearDown waits for the last one.
        SubsonicClient::Hooks hooks;
        hooks.storeApiLevel = [this](const std::string& level) { storedLevels.push_back(level); };
        hooks.log = [this](int, const std::string& line) { logLines.push_back(line); };
        hooks.redirectedToHost = [this](const std::string& host) { redirectHosts.push_back(host); };
        hooks.storePasswordLoginOnly = [this] { ++passwordOnlyStored; };
        return std::make_shared<SubsonicClient>(http, std::move(s), hooks);
    }

    // Both callbacks write into a local variable, which is why the function waits for one of them
    // before it returns. Taking the start as a function lets views, pings and hand-built calls
    // share the wait.
    Outcome run(const std::function<void(SubsonicClient::Success, SubsonicClient::Failure)>& start) {
        Outcome out;
        start([&](SubsonicClient&, const Value& reply) { out.reply = reply; },
              [&](SubsonicClient&, const platform::Error& e) { out.error = e; });
        EXPECT_TRUE(queue.runUntil([&] { return out.done(); }));
        return out;
    }

    Outcome view(SubsonicClient& c, const std::string& name, const Value& params = Value()) {
        // The address is read from the client at the time of the call, so settings replaced in
        // between are used.
        return run([&](auto ok, auto fail) { c.executeView(name, c.serverSettings()->address, params, ok, fail); });
    }

    Outcome ping(SubsonicClient& c) {
        return run([&](auto ok, auto fail) { c.ping(c.serverSettings()->address, ok, fail); });
    }
};

}  // namespace

TEST_F(SubsonicClientFixture, FirstPingProbesTheApiLevelThenAuthenticatesWithAToken) {
    FakeSubsonicServer server;
    auto client = makeClient(settingsFor(server));
    EXPECT_EQ(client->authMode(), SubsonicAuthMode::Probe);

    Outcome out = ping(*client);
    ASSERT_TRUE(out.reply) << out.error->description();
    auto pings = server.requests("ping");
    // The caller asked for one ping and two were sent. The error that answers the probe is used
    // for its version and not passed on.
    ASSERT_EQ(pings.size(), 2u);
    // The probe: only v, c and f, answered with "parameter missing" and the server's version.
    auto first = pings[0].params();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(*pings[0].param("v"), "1.9.0");
    EXPECT_EQ(*pings[0].param("c"), "Tonaric");
    EXPECT_EQ(*pings[0].param("f"), "json");
    EXPECT_EQ(pings[0].method, "POST");
    // The parameters travel in the body of the POST, so the login does not appear in the request's
    // address.
    EXPECT_EQ(pings[0].query, "");
    // The second: authenticated with a token, since 1.16.1 offers it.
    EXPECT_EQ(*pings[1].param("u"), "admin");
    EXPECT_TRUE(pings[1].param("t") && pings[1].param("s"));
    EXPECT_FALSE(pings[1].param("p"));
    EXPECT_EQ(client->apiLevel(), "1.16.1");
    // Both replies carry the version, but it is stored once: the hook is not called again for a
    // level already known.
    EXPECT_EQ(storedLevels, std::vector<std::string>{"1.16.1"});
    EXPECT_EQ(client->authMode(), SubsonicAuthMode::Token);

    // Every token request has its own salt.
    ASSERT_TRUE(view(*client, "ping").reply);
    pings = server.requests("ping");
    ASSERT_EQ(pings.size(), 3u);
    EXPECT_NE(*pings[1].param("s"), *pings[2].param("s"));
    EXPECT_NE(*pings[1].param("t"), *pings[2].param("t"));
}

TEST_F(SubsonicClientFixture, PasswordAuthenticationBelowTokenLevelOrWhenChosen) {
    FakeSubsonicServer::Options old;
    // One step below 1.13.0, the level from which a token can be used, so the request after the
    // probe must carry the password.
    old.version = "1.12.0";
    FakeSubsonicServer oldServer(old);
    auto client = makeClient(settingsFor(oldServer));
    ASSERT_TRUE(ping(*client).reply);
    auto pings = oldServer.requests("ping");
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(*pings[1].param("p"), "enc:736573616D65");
    EXPECT_FALSE(pings[1].param("t"));

    // A stored API level: authenticated from the first request, no probe.
    FakeSubsonicServer modern;
    SubsonicServerSettings s = settingsFor(modern);
    s.serverApiLevel = "1.13.0";
    s.authScheme = 1;
    auto chosen = makeClient(s);
    EXPECT_EQ(chosen->authMode(), SubsonicAuthMode::Password);
    ASSERT_TRUE(ping(*chosen).reply);
    pings = modern.requests("ping");
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_TRUE(pings[0].param("p"));
    EXPECT_EQ(chosen->apiLevel(), "1.16.1");  // learned from the reply; authScheme 1 still rules
    EXPECT_EQ(chosen->authMode(), SubsonicAuthMode::Password);

    // Switching authScheme back to 0 moves the same client to tokens.
    s.authScheme = 0;
    // The settings passed in still say 1.13.0, which is enough for tokens, so the scheme alone
    // decides here.
    chosen->setServerSettings(s);
    EXPECT_EQ(chosen->authMode(), SubsonicAuthMode::Token);
    ASSERT_TRUE(view(*chosen, "ping").reply);
    EXPECT_TRUE(modern.requests("ping").back().param("t"));
}

namespace {
// The login form is read off the parameter names: t is the token and p the password.
bool sentWithToken(const FakeRequest& r) { return r.param("t").has_value(); }
bool sentWithPassword(const FakeRequest& r) { return r.param("p").has_value(); }
}  // namespace

// A server that refuses a token login (10: too old to know tokens, 40: it cannot check them,
// 41: not for this user) gets the same request again with the password, and the client keeps
// to passwords for it from then on: nothing fails for the caller.
TEST_F(SubsonicClientFixture, ARefusedTokenLoginIsTriedAgainWithThePasswordAndRemembered) {
    struct Case {
        int refusal;
        std::string version;
    };
    // The first case is a server older than the level its settings claim. The other two are new
    // enough for tokens and refuse them all the same.
    for (const Case& c : {Case{10, "1.10.2"}, Case{40, "1.16.1"}, Case{41, "1.16.1"}}) {
        SCOPED_TRACE(c.refusal);
        passwordOnlyStored = 0;
        FakeSubsonicServer::Options o;
        o.version = c.version;
        // Each case uses one switch of the fake server: 41 comes from turning token logins off,
        // while 10 and 40 are set as the refusal to give.
        o.tokenRefusal = c.refusal == 41 ? 0 : c.refusal;
        o.tokenAuth = c.refusal != 41;
        FakeSubsonicServer server(o);
        server.setView("getGenres", "\"genres\":{}");
        SubsonicServerSettings s = settingsFor(server);
        s.serverApiLevel = "1.16.1";  // what a reply once claimed
        auto client = makeClient(s);
        ASSERT_EQ(client->authMode(), SubsonicAuthMode::Token);

        Outcome out = view(*client, "getGenres");
        ASSERT_TRUE(out.reply) << out.error->description();
        auto sent = server.requests("getGenres");
        // The caller sees one reply, but the server saw two requests: the refused token and the
        // password that followed.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_TRUE(sentWithToken(sent[0]));
        EXPECT_TRUE(sentWithPassword(sent[1]) && !sentWithToken(sent[1]));
        EXPECT_EQ(passwordOnlyStored, 1);
        EXPECT_EQ(client->authMode(), SubsonicAuthMode::Password);
        // The client changes the scheme in its own settings from 0 to 1, and that is what keeps
        // later requests on the password.
        EXPECT_EQ(client->serverSettings()->authScheme, 1);

        // From now on the password goes at once, also in stream addresses.
        ASSERT_TRUE(view(*client, "getGenres").reply);
        // Two requests from before plus one now. A fourth would mean that the token had been tried
        // again.
        EXPECT_EQ(server.requests("getGenres").size(), 3u);
        EXPECT_TRUE(sentWithPassword(server.requests("getGenres").back()));
        // Stream addresses carry a login of their own, so they have to change over together with
        // the requests.
        EXPECT_EQ(client->getDownloadURL(SubsonicStreamTrack{"", "tr-1", "audio/mpeg"}, "")->find("&t="), std::string::npos);
        EXPECT_EQ(passwordOnlyStored, 1);
    }

    // A wrong password is wrong in both forms: the caller hears it, and nothing is remembered.
    passwordOnlyStored = 0;
    FakeSubsonicServer server;
    SubsonicServerSettings s = settingsFor(server);
    s.serverApiLevel = "1.16.1";
    s.password = "wrong";
    auto client = makeClient(s);
    // The token goes first and is refused with 40, the same code as in the case above. Only a
    // password that is then accepted shows that the token form was at fault, and this one is not.
    Outcome out = view(*client, "ping");
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(kMediaHarvesterErrorDomain, 40));
    EXPECT_EQ(passwordOnlyStored, 0);
    EXPECT_EQ(client->serverSettings()->authScheme, 0);
}

// A folder whose songs stay in its reply's text keeps them so when the token login is refused
// and the request goes again with the password: the songs are not lost between the two.
TEST_F(SubsonicClientFixture, AFolderReplyTriedAgainWithThePasswordStillHandsOverItsSongs) {
    FakeSubsonicServer::Options o;
    // The forced refusal makes the client send the folder request a second time, which is the step
    // that could drop the songs.
    o.tokenRefusal = 40;
    FakeSubsonicServer server(o);
    server.setViewHandler("getMusicDirectory", [&server](const FakeRequest&) {
        return testsupport::FakeReply::text(
            200,
            server.okXml("<directory id=\"d\" name=\"D\"><child id=\"f\" isDir=\"true\"/>"
                         "<child id=\"s1\" isDir=\"false\"/><child id=\"s2\" isDir=\"false\"/></directory>"),
            "text/xml");
    });
    SubsonicServerSettings s = settingsFor(server);
    s.serverApiLevel = "1.16.1";
    auto client = makeClient(s);
    ASSERT_EQ(client->authMode(), SubsonicAuthMode::Token);
    Outcome out = run([&](auto ok, auto fail) {
        SubsonicViewCall call = client->makeViewCall("getMusicDirectory", s.address, Value::dictionary({{"id", "d"}}));
        // With this set, the songs stay out of the decoded reply and are read afterwards through
        // subsonicDirectoryFiles. The option has to survive the second attempt.
        call.streamDirectoryFiles = true;
        client->execute(std::move(call), ok, fail);
    });
    ASSERT_TRUE(out.reply) << out.error->description();
    ASSERT_EQ(server.requests("getMusicDirectory").size(), 2u);
    // Only the subfolder is in the decoded tree. As the single child left there, it gives a plain
    // value and not a list.
    EXPECT_EQ(out.reply->valueForKeyPath("subsonic-response.directory.child.id"), Value("f"));
    auto files = subsonicDirectoryFiles(*out.reply);
    ASSERT_TRUE(files);
    // The ids are gathered over all calls of the callback, so the check is on the songs and their
    // order, not on how they are divided up.
    std::vector<std::string> ids;
    EXPECT_FALSE(files(1, [&](platform::Array& songs) {
        for (const Value& song : songs) ids.push_back(song["id"].string());
    }));
    EXPECT_EQ(ids, (std::vector<std::string>{"s1", "s2"}));
}

// A client that logs in with its password moves to tokens only after the server took one: a
// reply that claims a newer API level (a proxy may rewrite it) is checked with one token
// ping first, and an old server's refusal keeps the client, and the record, on passwords.
TEST_F(SubsonicClientFixture, AClaimedNewerApiLevelChangesTheLoginOnlyOnceATokenIsTaken) {
    // Both kinds of server make the same claim of 1.16.1. What differs is whether the token ping
    // that checks it is accepted.
    for (bool serverTakesTokens : {false, true}) {
        SCOPED_TRACE(serverTakesTokens);
        passwordOnlyStored = 0;
        FakeSubsonicServer::Options o;
        o.version = serverTakesTokens ? "1.16.1" : "1.10.2";
        o.tokenRefusal = serverTakesTokens ? 0 : 10;
        FakeSubsonicServer server(o);
        // Only this view's replies (XML) claim the newer level.
        server.setViewHandler("getMusicDirectory", [&server](const FakeRequest&) {
            std::string reply = server.okXml("<directory id=\"1\" name=\"Music\"/>");
            // On the old server the six characters of its version are replaced by six others. The
            // new server's reply does not contain them, so it goes out unchanged.
            const auto at = reply.find("1.10.2");
            if (at != std::string::npos) reply.replace(at, 6, "1.16.1");
            return FakeReply::text(200, reply, "text/xml; charset=utf-8");
        });
        SubsonicServerSettings s = settingsFor(server);
        // Below 1.13.0, so the client starts with the password and the claimed 1.16.1 would be a
        // reason to switch.
        s.serverApiLevel = "1.12.0";  // learned with a password login
        auto client = makeClient(s);
        ASSERT_EQ(client->authMode(), SubsonicAuthMode::Password);

        ASSERT_TRUE(view(*client, "getMusicDirectory", Value::dictionary({{"id", "1"}})).reply);
        EXPECT_EQ(client->apiLevel(), "1.16.1");
        // Still the password, for requests and stream addresses alike, while the token is tried.
        EXPECT_EQ(client->authMode(), SubsonicAuthMode::Password);
        EXPECT_EQ(client->getDownloadURL(SubsonicStreamTrack{"", "tr-1", "audio/mpeg"}, "")->find("&t="), std::string::npos);
        // The check runs on the client's own account with no callback to wait for, so its end is
        // seen from either the stored decision or the new mode.
        ASSERT_TRUE(queue.runUntil([&] {
            auto pings = server.requests("ping");
            return !pings.empty() && (passwordOnlyStored > 0 || client->authMode() == SubsonicAuthMode::Token);
        }));
        // Emptying the queue gives a second token ping the chance to show before exactly one is
        // expected.
        queue.drain();
        auto pings = server.requests("ping");
        ASSERT_EQ(pings.size(), 1u);
        EXPECT_TRUE(sentWithToken(pings[0]));
        if (serverTakesTokens) {
            EXPECT_EQ(client->authMode(), SubsonicAuthMode::Token);
            EXPECT_EQ(passwordOnlyStored, 0);
        } else {
            EXPECT_EQ(client->authMode(), SubsonicAuthMode::Password);
            EXPECT_EQ(passwordOnlyStored, 1);
            EXPECT_EQ(client->serverSettings()->authScheme, 1);
        }
        // Every later request logs in the settled way and is answered; the claim repeated
        // tries nothing more.
        for (int i = 0; i < 2; ++i) {
            Outcome again = view(*client, "getMusicDirectory", Value::dictionary({{"id", "1"}}));
            ASSERT_TRUE(again.reply) << again.error->description();
            EXPECT_EQ(sentWithToken(server.requests("getMusicDirectory").back()), serverTakesTokens);
        }
        EXPECT_EQ(server.requests("ping").size(), 1u);
        std::size_t tokens = 0;
        for (const auto& r : server.requests()) tokens += sentWithToken(r) ? 1 : 0;
        // Where tokens are taken, the ping and the two later folder requests make 3. Where they
        // are refused, the ping is the only one. The first folder request used the password in
        // both cases.
        EXPECT_EQ(tokens, serverTakesTokens ? 3u : 1u);
    }
}

TEST_F(SubsonicClientFixture, AnEditedPasswordTakesEffectWithoutANewClient) {
    FakeSubsonicServer server;
    SubsonicServerSettings s = settingsFor(server);
    s.serverApiLevel = "1.16.1";
    auto client = makeClient(s);
    ASSERT_TRUE(view(*client, "ping").reply);

    // The server's password changes while the client still has the old one, so the next request
    // must fail with 40.
    server.setPassword("new secret");
    Outcome out = view(*client, "ping");
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(kMediaHarvesterErrorDomain, 40));

    s.password = "new secret";
    // The test edits its own copy, so the client learns of the new password through this call.
    client->setServerSettings(s);
    EXPECT_TRUE(view(*client, "ping").reply);
}

TEST_F(SubsonicClientFixture, ParametersAndFormatsAsSent) {
    FakeSubsonicServer server;
    server.setView("search3", "\"searchResult3\":{}");
    server.setView("getMusicDirectory", "",
                   "<directory id=\"1\" name=\"Rock &amp; Roll\"><child id=\"2\" title=\"One\"/>"
                   "<child id=\"3\" title=\"Two\"/></directory>");
    SubsonicServerSettings s = settingsFor(server);
    s.serverApiLevel = "1.16.1";
    auto client = makeClient(s);

    // The query needs encoding, the array has to become a repeated parameter with the number 7 as
    // text, and the caller's v must not replace the one the client sends.
    Value params = Value::dictionary({{"query", "rock & roll"}, {"id", Value::array({"a", 7})}, {"v", "0.1"}});
    ASSERT_TRUE(view(*client, "search3", params).reply);
    FakeRequest r = server.requests("search3").back();
    EXPECT_EQ(*r.param("query"), "rock & roll");
    EXPECT_EQ(r.paramValues("id"), (std::vector<std::string>{"a", "7"}));
    EXPECT_EQ(*r.param("v"), "1.9.0");
    EXPECT_EQ(*r.param("f"), "json");
    // In the raw body the space is %20 and the ampersand %26, so the value cannot be split into
    // two fields.
    EXPECT_NE(r.body.find("query=rock%20%26%20roll"), std::string::npos);

    Outcome dir = view(*client, "getMusicDirectory", Value::dictionary({{"id", "1"}}));
    ASSERT_TRUE(dir.reply) << dir.error->description();
    // Without f the server answers in its default format, XML, which is why the view was set up
    // with an XML body.
    EXPECT_FALSE(server.requests("getMusicDirectory").back().param("f"));
    // Two child elements become a list and their attributes keys, so XML replies are read with the
    // same key paths as JSON ones.
    auto children = arrayFromKeyPath("subsonic-response.directory.child", *dir.reply);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[1]["title"].string(), "Two");
    EXPECT_EQ((*dir.reply)["subsonic-response"]["directory"]["name"].string(), "Rock & Roll");
}

TEST_F(SubsonicClientFixture, ServerErrorsBecomeHarvesterErrorsAfterTheApiLevelIsLearned) {
    FakeSubsonicServer server;
    server.setViewError("getUser", 50, "not allowed");
    SubsonicServerSettings s = settingsFor(server);
    s.serverApiLevel = "1.10.0";
    auto client = makeClient(s);
    Outcome out = view(*client, "getUser");
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(kMediaHarvesterErrorDomain, 50));
    ASSERT_TRUE(out.error->userInfo);
    // The error carries the whole decoded reply, so a caller can show the server's own message.
    EXPECT_EQ((*out.error->userInfo)["subsonic-response"]["error"]["message"].string(), "not allowed");
    // An error reply carries the version as well, and the level moves from 1.10.0 to 1.16.1 before
    // the caller hears of the failure.
    EXPECT_EQ(client->apiLevel(), "1.16.1");
    EXPECT_EQ(storedLevels, std::vector<std::string>{"1.16.1"});
    // A server error is the caller's to report: nothing logged at error level here.
    for (const auto& line : logLines) EXPECT_NE(line.rfind("[E]", 0), 0u) << line;
}

TEST_F(SubsonicClientFixture, TransportFailuresKeepTheirOwnErrorAndAreLoggedWithoutCredentials) {
    FakeSubsonicServer server;
    // Four ways to fail: an HTTP status, a content type that is no API reply, JSON that does not
    // parse and a connection dropped without an answer.
    server.setViewHandler("getIndexes", [](const FakeRequest&) { return FakeReply::text(401, "proxy says no"); });
    server.setViewHandler("getGenres", [](const FakeRequest&) { return FakeReply::text(200, "<html/>", "text/html"); });
    server.setViewHandler("getLicense", [](const FakeRequest&) { return FakeReply::text(200, "{oops", "application/json"); });
    server.setViewHandler("getUser", [](const FakeRequest&) {
        FakeReply r;
        r.drop = true;
        return r;
    });
    SubsonicServerSettings s = settingsFor(server);
    s.serverApiLevel = "1.16.1";
    // No separate proxy login is given, so the user's name and password serve for basic
    // authentication too.
    s.httpBasicAuthEnabled = true;
    auto client = makeClient(s);

    Outcome out = view(*client, "getIndexes");
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(platform::net::kResponseDecodingErrorDomain, platform::net::urlerror::kBadServerResponse));
    EXPECT_TRUE(view(*client, "getGenres").error->is(platform::net::kResponseDecodingErrorDomain,
                                                    platform::net::urlerror::kCannotDecodeContentData));
    EXPECT_EQ(view(*client, "getLicense").error->domain, platform::net::kResponseDecodingErrorDomain);
    EXPECT_TRUE(view(*client, "getUser").error->is(platform::net::kUrlErrorDomain,
                                                  platform::net::urlerror::kNetworkConnectionLost));

    std::vector<std::string> errors;
    for (const auto& line : logLines)
        if (line.rfind("[E] ", 0) == 0) errors.push_back(line);
    // One error line for each of the four failed views, in the order they were called.
    ASSERT_EQ(errors.size(), 4u);
    // The logged line names the method and the address of the view, with no parameters after it,
    // since those hold the login.
    EXPECT_EQ(errors[0].rfind("[E] POST " + server.address() + "rest/getIndexes.view ==> ", 0), 0u) << errors[0];
    for (const auto& line : errors) {
        // Both forms are looked for: the plain password and the prefix of its hex form.
        EXPECT_EQ(line.find("sesame"), std::string::npos);
        EXPECT_EQ(line.find("enc:"), std::string::npos);
    }
    // The proxy's basic authentication went with every request.
    EXPECT_EQ(*server.requests("getIndexes").back().header("Authorization"),
              platform::net::basicAuthorization("admin", "sesame"));

    // A server without the method (no podcasts, say) fails the request alike, but that is how
    // the server is, not an error: the line says so without the error mark.
    for (int status : {404, 501}) {
        server.setViewHandler("getPodcasts", [status](const FakeRequest&) { return FakeReply::text(status, "no such method"); });
        logLines.clear();
        EXPECT_TRUE(view(*client, "getPodcasts").error->is(platform::net::kResponseDecodingErrorDomain,
                                                          platform::net::urlerror::kBadServerResponse));
        std::vector<std::string> told;
        for (const auto& line : logLines)
            if (line.find("getPodcasts.view ==> ") != std::string::npos) told.push_back(line);
        ASSERT_EQ(told.size(), 1u) << status;
        // The line has to begin with POST, so an error mark in front of it would fail this check.
        EXPECT_EQ(told[0].rfind("POST " + server.address() + "rest/getPodcasts.view ==> ", 0), 0u) << told[0];
        EXPECT_NE(told[0].find("(HTTP " + std::to_string(status) + ")"), std::string::npos) << told[0];
    }
}

// Within the server's origin a redirect resends the request whole, without the target's query;
// to another origin (here another host name and port) it is refused: the credentials in the
// body go nowhere the user did not name.
TEST_F(SubsonicClientFixture, RedirectsResendTheRequestWithinTheOriginAndNeverToAnother) {
    FakeSubsonicServer target;
    FakeSubsonicServer origin;
    origin.setViewHandler("getArtists", [&](const FakeRequest& r) {
        // The folder id selects the redirect: "away" leads to the other server under the name
        // localhost, anything else back to the same one.
        const bool away = r.param("musicFolderId") == std::string("away");
        // The target's query names another user, so the test would notice if it were taken over
        // into the request sent again.
        return FakeReply::redirect(302, (away ? target.http().baseUrlWithHost("localhost") : origin.address()) +
                                            "rest/getArtistsMoved.view?u=evil&x=1");
    });
    origin.setView("getArtistsMoved", "\"artists\":{\"index\":[]}");
    target.setView("getArtistsMoved", "\"artists\":{\"index\":[]}");
    SubsonicServerSettings s = settingsFor(origin);
    s.serverApiLevel = "1.16.1";
    s.httpBasicAuthEnabled = true;
    auto client = makeClient(s);
    Outcome out = view(*client, "getArtists", Value::dictionary({{"musicFolderId", "3"}}));
    ASSERT_TRUE(out.reply) << out.error->description();
    auto sentFirst = origin.requests("getArtists").back();
    auto sentAgain = origin.requests("getArtistsMoved").back();
    EXPECT_EQ(sentAgain.method, "POST");
    EXPECT_EQ(sentAgain.query, "");
    // The body is the same byte for byte, salt and token included, so the request is repeated and
    // not built anew.
    EXPECT_EQ(sentAgain.body, sentFirst.body);
    EXPECT_EQ(*sentAgain.header("Authorization"), *sentFirst.header("Authorization"));
    EXPECT_EQ(redirectHosts, std::vector<std::string>{"127.0.0.1"});

    Outcome refused = view(*client, "getArtists", Value::dictionary({{"musicFolderId", "away"}}));
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->is(platform::net::kUrlErrorDomain, platform::net::urlerror::kRedirectToAnotherOrigin))
        << refused.error->description();
    // The other server saw no request at all, so the redirect was refused before anything was sent
    // there.
    EXPECT_TRUE(target.requests().empty());
    EXPECT_EQ(redirectHosts, std::vector<std::string>{"127.0.0.1"});  // nothing followed
}

TEST_F(SubsonicClientFixture, APinnedSelfSignedServerIsTrustedAndCancelledRequestsEndWithMinus999) {
    testsupport::TestPki pki((std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki").string());
    auto cert = pki.selfSigned("nas", {"nas.local"}, {});
    FakeSubsonicServer::Options o;
    o.tls = testsupport::FakeHttpServer::Tls{cert.certPath, cert.keyPath};
    FakeSubsonicServer server(o);
    server.setViewHandler("getPodcasts", [](const FakeRequest&) {
        FakeReply r = FakeReply::json("{}");
        // The long delay makes sure that the cancellation further down comes before any reply.
        r.delay = std::chrono::seconds(30);
        return r;
    });
    SubsonicServerSettings s = settingsFor(server);
    s.serverApiLevel = "1.16.1";
    auto unpinned = makeClient(s);
    Outcome refused = view(*unpinned, "ping");
    // Without a pin a self-signed certificate leads to no known root, so the connection fails
    // before a login is sent.
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->is(platform::net::kUrlErrorDomain,
                                  platform::net::urlerror::kServerCertificateHasUnknownRoot));

    // The pin is a hash of the certificate's public key. Nothing else in the settings changes, so
    // the pin alone makes the second client succeed.
    s.pinnedCertificateKeySha256 = platform::net::publicKeySha256FromPem(cert.certPem);
    auto client = makeClient(s);
    EXPECT_TRUE(ping(*client).reply);

    Outcome cancelled = run([&](auto ok, auto fail) {
        auto task = client->executeView("getPodcasts", s.address, Value(), ok, fail);
        // Cancelled right after the start. The failure callback still has to run, or the wait in
        // run would see no end.
        task->cancel();
    });
    ASSERT_TRUE(cancelled.error);
    EXPECT_TRUE(platform::net::isCancelled(*cancelled.error));
}

TEST_F(SubsonicClientFixture, StreamAndCoverArtAddressesAndADownloadThroughThem) {
    FakeSubsonicServer server;
    server.setMedia("tr-1", std::string(100000, 'm'), "audio/mpeg");
    SubsonicServerSettings s = settingsFor(server);
    // At this level the client logs in with the password, which has no random salt, so the start
    // of the address can be compared literally.
    s.serverApiLevel = "1.12.0";
    auto client = makeClient(s);
    SubsonicStreamTrack mp3{"", "tr-1", "audio/mpeg"};
    SubsonicStreamTrack wma{"", "tr-2", "audio/x-ms-wma"};

    auto url = client->getDownloadURL(mp3, "");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->rfind(server.address() + "rest/stream.view?u=admin&p=enc:736573616D65&v=1.9.0&c=Tonaric&f=json", 0), 0u)
        << *url;
    EXPECT_NE(url->find("&id=tr-1"), std::string::npos);
    EXPECT_NE(url->find("&format=raw"), std::string::npos);
    EXPECT_EQ(client->getDownloadURL(wma, "")->find("format="), std::string::npos);
    // With a bitrate limit the server has to convert the track, so the address asks for maxBitRate
    // and no longer for the raw file.
    auto limited = *client->getDownloadURL(mp3, "128");
    EXPECT_NE(limited.find("maxBitRate=128"), std::string::npos);
    EXPECT_EQ(limited.find("format="), std::string::npos);
    // A limit set on the client also removes the raw format, even when the call itself names none.
    client->setBitrateLimitKbps(1);
    EXPECT_EQ(client->getDownloadURL(mp3, "")->find("format="), std::string::npos);
    EXPECT_NE(client->getURLForEstimatingDownloadSize(mp3, "")->find("estimateContentLength=true"), std::string::npos);
    // Neither of these tracks has the id that the request needs, so no address is made.
    EXPECT_FALSE(client->getURLForEstimatingDownloadSize(SubsonicStreamTrack{"s1", "", ""}, ""));
    EXPECT_FALSE(client->getDownloadURL(SubsonicStreamTrack{}, ""));
    // The track id can be read back from a finished address.
    EXPECT_EQ(subsonicTrackId(*url), "tr-1");

    // A fractional size is cut and not rounded: 300.7 is sent as 300.
    EXPECT_NE(client->getCoverArtURL(std::string("al-1"), 300.7)->find("&id=al-1&size=300"), std::string::npos);
    EXPECT_FALSE(client->getCoverArtURL(std::nullopt));
    // This server level takes passwords only: a Cast device gets no address without a Cast
    // account, and never one with the user's password.
    EXPECT_FALSE(client->getStreamURLForGoogleCast(mp3));
    s.googleCastUsername = "tv";
    s.googleCastPassword = "remote";
    // A new client with the same user and a Cast account. The Cast address now exists and names
    // the account tv, not admin.
    auto castClient = makeClient(s);
    auto cast = *castClient->getStreamURLForGoogleCast(mp3);
    EXPECT_NE(cast.find("id=tr-1"), std::string::npos);
    EXPECT_NE(cast.find("u=tv&p=enc:"), std::string::npos) << cast;
    EXPECT_EQ(cast.find("format="), std::string::npos);

    // The address downloads the track, and a range of it.
    platform::net::HttpRequest get;
    get.url = *url;
    // The track has 100000 bytes, so a range from 99000 to the end gives status 206 and 1000
    // bytes.
    get.setHeader("Range", "bytes=99000-");
    std::optional<platform::net::HttpResult> result;
    // Sent with the plain HTTP client, which adds no login: the address has to be enough on its
    // own.
    http->start(get, {[&](platform::net::HttpResult r) { result = std::move(r); }});
    ASSERT_TRUE(queue.runUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->response.status, 206);
    EXPECT_EQ(result->response.body.size(), 1000u);
}

TEST_F(SubsonicClientFixture, RepliesStartedTogetherEachReachTheirOwnCallbackOnTheDeliveringThread) {
    FakeSubsonicServer server;
    server.setView("search3", "\"searchResult3\":{\"song\":[{\"id\":\"s1\",\"title\":\"Found\"}]}");
    server.setView("getMusicDirectory", "",
                   "<directory id=\"1\" name=\"Rock &amp; Roll\"><child id=\"2\" title=\"One\"/></directory>");
    SubsonicServerSettings s = settingsFor(server);
    s.serverApiLevel = "1.16.1";
    auto client = makeClient(s);

    // Replies are decoded away from the thread that receives them and handed back there:
    // each callback must still run on that thread, once, with its own request's reply.
    const auto testThread = std::this_thread::get_id();
    // Keyed by the view's name, so a reply handed to the wrong callback would show up as the wrong
    // content under that name.
    std::map<std::string, Outcome> outcomes;
    std::map<std::string, int> calls;
    bool allOnTestThread = true;
    for (std::string name : {"search3", "getMusicDirectory", "ping"}) {
        // The requests are started without waiting in between, so their replies can overlap. The
        // callbacks copy the name, because the loop variable is gone by the time they run.
        client->executeView(
            name, server.address(), Value(),
            [&, name](SubsonicClient&, const Value& reply) {
                allOnTestThread = allOnTestThread && std::this_thread::get_id() == testThread;
                ++calls[name];
                outcomes[name].reply = reply;
            },
            [&, name](SubsonicClient&, const platform::Error& e) {
                allOnTestThread = allOnTestThread && std::this_thread::get_id() == testThread;
                ++calls[name];
                outcomes[name].error = e;
            });
    }
    ASSERT_TRUE(queue.runUntil([&] { return outcomes.size() == 3 && calls.size() == 3; }));
    // Whatever is still queued runs now, so a callback called twice would be counted before the
    // check for exactly one.
    queue.drain();
    EXPECT_TRUE(allOnTestThread);
    for (const auto& [name, n] : calls) EXPECT_EQ(n, 1) << name;
    ASSERT_TRUE(outcomes["search3"].reply);
    // The content checks tell the three replies apart: a song list from JSON, a folder name from
    // XML and the bare status of the ping.
    EXPECT_EQ(outcomes["search3"].reply->valueForKeyPath("subsonic-response.searchResult3.song"),
              Value::array({Value::dictionary({{"id", "s1"}, {"title", "Found"}})}));
    ASSERT_TRUE(outcomes["getMusicDirectory"].reply);
    EXPECT_EQ(outcomes["getMusicDirectory"].reply->valueForKeyPath("subsonic-response.directory.name"),
              Value("Rock & Roll"));
    ASSERT_TRUE(outcomes["ping"].reply);
    EXPECT_EQ(outcomes["ping"].reply->valueForKeyPath("subsonic-response.status"), Value("ok"));
}
