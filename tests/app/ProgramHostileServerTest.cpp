// The player against servers that do not play fair: one that answers a byte at a time, one
// that redirects elsewhere, and the first requests after a server was tried with tokens.
#include "ProgramHarness.h"
#include "RawControlClient.h"

#include <atomic>
#include <memory>

#include "support/lib/FakeHttpServer.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/Gate.h"

using namespace programtest;
using testsupport::FakeReply;
using testsupport::FakeRequest;

namespace {

class ProgramHostileServerTest : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        mergeStandardError = true;
    }
    fs::path socket() const { return runtime / "tonaric.sock"; }
    static bool hasCredentials(const FakeRequest& r) { return r.param("u").has_value(); }
};

// A server that keeps sending, one byte every half second, never trips an idle time-out: the
// check still ends at its 15 s and keeps nothing. A client that gives up stops the check, and
// the answer that arrives after it is not taken for a yes.
TEST_F(ProgramHostileServerTest, ServerAddHasOneBoundAndKeepsNothingOnceItsClientHasGone) {
    testsupport::FakeSubsonicServer trickling;
    trickling.setViewHandler("ping", [&](const FakeRequest&) {
        FakeReply reply = FakeReply::json(trickling.okJson(""));
        reply.trickle = std::chrono::milliseconds(500);
        return reply;
    });
    testsupport::FakeSubsonicServer held;
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    std::atomic<bool> asked{false};
    held.setViewHandler("ping", [&, gate](const FakeRequest&) {
        asked = true;
        FakeReply reply = FakeReply::json(held.okJson(""));
        reply.holdAfterBodyBytes = 0;
        reply.hold = [gate] { gate->wait(); };
        return reply;
    });

    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));

    const auto began = std::chrono::steady_clock::now();
    auto [rc, out] = run({"server", "add", trickling.address(), "admin"}, "sesame\n");
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(rc, 1) << out;
    EXPECT_EQ(out, "error: the server at " + trickling.address() + " did not answer within 15 s\n");
    EXPECT_LT(took, std::chrono::seconds(45));  // the bound, not the 35 s the answer would take
    EXPECT_TRUE(contains(state(), "\"server\":null"));

    {
        RawClient client(socket());
        ASSERT_TRUE(client.connected());
        client.send(framed("server add " + held.address() + " admin sesame"));
        ASSERT_TRUE(readUntil<bool>([&] { return asked.load(); }, [](const bool& a) { return a; }));
    }  // the client hangs up while the server holds its answer
    ASSERT_TRUE(waitForLog("server add: the check stopped, its client went away"));
    gate->release();  // the answer "ok" arrives after the check has stopped
    // The player had time to take the answer: another command runs after it on the main loop.
    EXPECT_EQ(run({"lifecycle", "resign"}).second, "ok\n");
    const std::string s = state();
    EXPECT_TRUE(contains(s, "\"server\":null")) << s;
    EXPECT_TRUE(contains(s, "\"screen\":\"onboarding\"")) << s;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// A server that dribbles valid replies (one byte every 0.12 s: the probe's "parameter
// missing", then the login's "ok") is answered within the bound of `server add`, counted from
// the command's arrival: also when the command arrives while the player is still starting (its
// control socket takes commands before the start-up has ended, here with the screens served to
// a browser, whose fonts are read then). Either answer says that the server did not answer in
// time, and nothing of the server is kept.
TEST_F(ProgramHostileServerTest, ServerAddAgainstADribblingServerIsAnsweredWithinItsBound) {
    testsupport::FakeHttpServer dribbling;
    dribbling.setHandler([](const FakeRequest& r) {
        FakeReply reply = FakeReply::json(
            hasCredentials(r) ? R"({"subsonic-response":{"status":"ok","version":"1.16.1"}})"
                              : R"({"subsonic-response":{"status":"failed","version":"1.16.1",)"
                                R"("error":{"code":10,"message":"Required parameter is missing."}}})");
        reply.trickle = std::chrono::milliseconds(120);
        return reply;
    });
    const std::string add = "server add " + dribbling.baseUrl() + " admin sesame";
    const std::string late = "error: the server at " + dribbling.baseUrl() + " did not answer within ";
    // From the command's arrival: the bound, and a moment for the answer to travel.
    const auto bound = std::chrono::seconds(20) + std::chrono::milliseconds(1500);
    auto answerOf = [](RawClient& client) {
        const std::string framedAnswer = client.answer();
        const auto nl = framedAnswer.find('\n');
        return nl == std::string::npos ? framedAnswer : framedAnswer.substr(nl + 1);
    };

    Child app = start({"--ui", "--output", "none"});
    // The first moment the player takes a command.
    auto connects = [&] { return RawClient(socket()).connected(); };
    ASSERT_TRUE(readUntil<bool>(connects, [](const bool& c) { return c; }));
    {
        RawClient client(socket());
        ASSERT_TRUE(client.connected());
        const auto sent = std::chrono::steady_clock::now();
        client.send(framed(add));
        const std::string answer = answerOf(client);
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_LT(took, bound) << answer;
        // The check had what the start-up left of the bound: its own 15 s or less.
        EXPECT_EQ(answer.rfind(late, 0), 0u) << answer;
        const int seconds = answer.rfind(late, 0) == 0 ? std::atoi(answer.c_str() + late.size()) : 0;
        EXPECT_TRUE(seconds >= 1 && seconds <= 15) << answer;
    }
    ASSERT_TRUE(app.waitForLine("No server yet"));
    EXPECT_TRUE(contains(state(), "\"server\":null"));

    // Once the player has started, the check has its whole 15 s.
    RawClient client(socket());
    ASSERT_TRUE(client.connected());
    const auto sent = std::chrono::steady_clock::now();
    client.send(framed(add));
    const std::string answer = answerOf(client);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, bound) << answer;
    EXPECT_EQ(answer, late + "15 s");
    const std::string s = state();
    EXPECT_TRUE(contains(s, "\"server\":null")) << s;
    EXPECT_TRUE(contains(s, "\"screen\":\"onboarding\"")) << s;
    // Each check reached the server (its probe's answer alone takes longer than the check may).
    EXPECT_GE(dribbling.requestCount(), 2u);
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// A redirect to another host (here another port: another origin) gets none of the user's
// credentials, neither when the server is tried nor from a server already kept; the user is
// told why.
TEST_F(ProgramHostileServerTest, ARedirectToAnotherHostIsRefusedAndCarriesNoCredentials) {
    testsupport::FakeHttpServer elsewhere;
    elsewhere.setHandler([](const FakeRequest&) { return FakeReply::text(200, "{}", "application/json"); });
    testsupport::FakeHttpServer redirecting;
    redirecting.setHandler([&](const FakeRequest& r) { return FakeReply::redirect(307, elsewhere.baseUrl() + r.path.substr(1)); });
    testsupport::FakeSubsonicServer server;
    server.setViewHandler("getRandomSongs",
                          [&](const FakeRequest& r) { return FakeReply::redirect(307, elsewhere.baseUrl() + r.path.substr(1)); });

    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    auto [rc, out] = run({"server", "add", redirecting.baseUrl(), "admin"}, "sesame\n");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(out, "error: the server redirected to another host (127.0.0.1): the user name and password are not sent there\n");
    EXPECT_TRUE(contains(state(), "\"server\":null"));

    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    EXPECT_TRUE(readUntil<std::size_t>([&] { return server.requests("getRandomSongs").size(); },
                                       [](const std::size_t& n) { return n > 0; }) > 0);
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    EXPECT_EQ(elsewhere.requestCount(), 0u);
    EXPECT_FALSE(contains(log(), "sesame"));
}

// Once `server add` has seen the server take a token login, the player's own requests use
// tokens from the first one: the password never goes out, not even hex-encoded.
TEST_F(ProgramHostileServerTest, AfterATokenCheckThePasswordNeverGoesOut) {
    testsupport::FakeSubsonicServer server;
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    EXPECT_FALSE(server.requests("getRandomSongs").empty());
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    std::size_t withCredentials = 0;
    for (const FakeRequest& r : server.requests()) {
        if (!hasCredentials(r)) continue;  // the probe that asks for the API level
        ++withCredentials;
        EXPECT_FALSE(r.param("p").has_value()) << testsupport::FakeSubsonicServer::viewOf(r);
        EXPECT_TRUE(r.param("t").has_value() && r.param("s").has_value()) << testsupport::FakeSubsonicServer::viewOf(r);
    }
    EXPECT_GT(withCredentials, 2u);  // the check's ping and the player's own requests
}

// A server that claims an API level with token logins but looks for the password alone
// (error 10 to a token) is added with the password, and stays so at the next start: no
// request after the check's one token carries a token.
TEST_F(ProgramHostileServerTest, AServerThatRefusesTokensWithMissingParameterIsAddedWithThePassword) {
    testsupport::FakeSubsonicServer::Options old;
    old.version = "1.16.1";
    old.tokenRefusal = 10;
    testsupport::FakeSubsonicServer server(old);
    testsupport::FakeSubsonicLibrary library(server, {.musicFolders = 1, .artists = 1, .albums = 1});
    auto tokens = [&] {
        std::size_t n = 0;
        for (const FakeRequest& r : server.requests()) n += r.param("t").has_value() ? 1 : 0;
        return n;
    };
    {
        Child app = start({"--output", "none"});
        ASSERT_TRUE(app.waitForLine("No server yet"));
        ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
        ASSERT_TRUE(app.waitForLine("main screens"));
        EXPECT_EQ(run({"quit"}).second, "ok\n");
        EXPECT_EQ(app.wait(), 0);
    }
    EXPECT_EQ(tokens(), 1u);  // the check's own try
    const std::size_t before = server.requests().size();
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("main screens"));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    EXPECT_GT(server.requests().size(), before);
    EXPECT_EQ(tokens(), 1u);
    const auto all = server.requests();
    for (std::size_t i = before; i < all.size(); ++i) {
        if (!hasCredentials(all[i])) continue;
        EXPECT_TRUE(all[i].param("p").has_value()) << testsupport::FakeSubsonicServer::viewOf(all[i]);
    }
}

// An album list past the 64 MiB cap ends the harvest: the state and a toast say why, the
// server still answers, and the next start harvests again (the failed one counted for nothing).
TEST_F(ProgramHostileServerTest, AFailedHarvestSaysWhyAndTheNextStartHarvestsAgain) {
    testsupport::FakeSubsonicServer server;
    testsupport::FakeSubsonicLibrary library(server, {.musicFolders = 1, .artists = 1, .albums = 1});
    // The new-media check follows once the user's record is known.
    server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                              "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
    server.setView("getLicense", "\"license\":{\"valid\":true}");
    std::atomic<bool> huge{true};
    const std::string oneAlbum =
        R"("albumList2":{"album":[{"id":"al-1","name":"Small Hours","artist":"Nobody","artistId":"ar-1","songCount":1}]})";
    server.setViewHandler("getAlbumList2", [&](const FakeRequest&) {
        if (huge) return FakeReply::json(std::string(65 << 20, ' ') + server.okJson(oneAlbum));
        return FakeReply::json(server.okJson(oneAlbum));
    });
    const std::string why = "an answer of the server is larger than 64 MiB";
    {
        Child app = start({"--output", "none"});
        ASSERT_TRUE(app.waitForLine("No server yet"));
        ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
        // The problem is recorded as the harvest ends; the harvester tells it has stopped in a
        // notification of its own, a moment later.
        auto [failed, s] = waitForState([&](const std::string& st) {
            return contains(st, "\"harvestProblem\":\"" + why + "\"") && contains(st, "\"harvesting\":false");
        });
        EXPECT_TRUE(failed) << s;
        EXPECT_TRUE(contains(s, "\"The library could not be updated: " + why + "\"")) << s;  // the toast
        EXPECT_TRUE(contains(s, "\"harvesting\":false")) << s;
        EXPECT_EQ(run({"quit"}).second, "ok\n");
        EXPECT_EQ(app.wait(), 0);
    }
    huge = false;
    const std::size_t before = server.requests("getAlbumList2").size();
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("main screens"));
    // The harvest runs again, and this time it ends without a problem.
    EXPECT_GT(readUntil<std::size_t>([&] { return server.requests("getAlbumList2").size(); },
                                     [&](const std::size_t& n) { return n > before; }),
              before);
    auto [harvested, s] = waitForState([](const std::string& st) {
        return contains(st, "\"harvestProblem\":null") && contains(st, "\"harvesting\":false");
    });
    EXPECT_TRUE(harvested) << s;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
