// The program's output routes: a server whose user may use the jukebox adds the jukebox to
// the route list; `route use` hands the play queue to the server's jukebox and says each step,
// `route local` takes it back; a route the list does not hold is an error that names it.
#include "ProgramHarness.h"

#include <algorithm>

#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicJukebox.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/Gate.h"

using namespace programtest;
using testsupport::FakeSubsonicJukebox;
using testsupport::FakeSubsonicServer;
using testsupport::Gate;

namespace {

std::string songJson(const std::string& id) {
    return "{\"id\":\"" + id + "\",\"parent\":\"d1\",\"title\":\"Song " + id +
           "\",\"album\":\"Album\",\"artist\":\"Artist\",\"isDir\":false,\"duration\":120,"
           "\"suffix\":\"mp3\",\"contentType\":\"audio/mpeg\",\"type\":\"music\"}";
}

class ProgramRoutesTest : public ProgramFixture {
protected:
    FakeSubsonicServer server;
    // The jukebox's clock stands still: its position moves only when a command moves it.
    FakeSubsonicJukebox jukebox{server, [] { return 100.0; }};
    std::vector<std::string> songIds{"s1", "s2", "s3"};

    void SetUp() override {
        ProgramFixture::SetUp();
        std::string songs;
        for (const auto& id : songIds) {
            songs += (songs.empty() ? "" : ",") + songJson(id);
            jukebox.addSong(id, "Song " + id, 120);
        }
        server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                  "\"jukeboxRole\":true,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server.setView("getLicense", "\"license\":{\"valid\":true}");
        server.setView("getRandomSongs", "\"randomSongs\":{\"song\":[" + songs + "]}");
    }

    std::vector<std::string> actions() const {
        std::vector<std::string> seen;
        for (const auto& r : server.requests("jukeboxControl")) seen.push_back(r.param("action").value_or("?"));
        return seen;
    }
    // The route list once it holds `count` routes.
    platform::Value routesWhen(std::size_t count) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        do {
            text = run({"route", "list"}).second;
            auto routes = platform::parseJson(text);
            if (routes.arrayItems().size() == count) return routes;
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 50);
        } while (std::chrono::steady_clock::now() < deadline);
        ADD_FAILURE() << "the route list never held " << count << " routes: " << text;
        return platform::Value::null();
    }
};

TEST_F(ProgramRoutesTest, TheQueueGoesToTheJukeboxAndComesBack) {
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    // Before a server, this device is the one route.
    const auto alone = platform::parseJson(run({"route", "list"}).second);
    ASSERT_EQ(alone.arrayItems().size(), 1u);
    EXPECT_EQ(alone[0]["kind"].string(), "this device");

    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    auto [queued, st] = waitForState([](const std::string& s) { return s.find("\"count\":3") != std::string::npos; });
    ASSERT_TRUE(queued) << st;

    // The user's jukebox role, once the server has told it, adds the jukebox after this device.
    const auto routes = routesWhen(2);
    ASSERT_EQ(routes.arrayItems().size(), 2u);
    EXPECT_EQ(routes[0]["kind"].string(), "this device");
    EXPECT_TRUE(routes[0]["active"].getBool().value_or(false));
    EXPECT_EQ(routes[1]["name"].string(), "Jukebox");
    EXPECT_EQ(routes[1]["kind"].string(), "jukebox");
    EXPECT_FALSE(routes[1]["active"].getBool().value_or(true));

    // Unknown routes and sub-commands are errors that say what was not found.
    auto [badRc, bad] = run({"route", "use", "Living", "room"});
    EXPECT_EQ(badRc, 1);
    EXPECT_TRUE(bad.find("\"Living room\"") != std::string::npos) << bad;
    EXPECT_EQ(run({"route", "sideways"}).first, 2) << "not a route command the program knows";

    // The switch: each step printed by the player, the answer once the jukebox holds the queue.
    EXPECT_EQ(run({"route", "use", "Jukebox"}).second, "ok: now on Jukebox\n");
    EXPECT_TRUE(app.waitForLine("switching from")) << app.seen;
    EXPECT_TRUE(app.waitForLine("now on Jukebox")) << app.seen;
    auto [onJukebox, js] = waitForState([](const std::string& s) { return s.find("\"audioRoute\":\"Jukebox\"") != std::string::npos; });
    EXPECT_TRUE(onJukebox) << js;
    EXPECT_EQ(run({"route", "use", "Jukebox"}).second, "ok: already on Jukebox\n");
    const auto listed = platform::parseJson(run({"route", "list"}).second);
    EXPECT_TRUE(listed[1]["active"].getBool().value_or(false));

    // The jukebox had nothing queued: this device's queue goes over when play starts.
    EXPECT_EQ(run({"remote", "play"}).second, "ok\n");
    auto [playing, ps] = waitForState([&](const std::string& s) {
        return jukebox.playing() && s.find("\"player\":\"playing\"") != std::string::npos;
    });
    EXPECT_TRUE(playing) << ps;
    EXPECT_EQ(jukebox.queue(), songIds) << "the whole queue went over";
    EXPECT_EQ(jukebox.currentIndex(), 0);

    // Back to this device: the jukebox stops, this device plays on.
    EXPECT_EQ(run({"route", "local"}).second.rfind("ok: now on ", 0), 0u);
    auto [local, ls] = waitForState([&](const std::string& s) {
        return !jukebox.playing() && s.find("\"audioRoute\":\"Jukebox\"") == std::string::npos;
    });
    EXPECT_TRUE(local) << ls;
    const auto seen = actions();
    const auto lastStop = std::find(seen.rbegin(), seen.rend(), "stop");
    const auto lastSkip = std::find(seen.rbegin(), seen.rend(), "skip");
    EXPECT_TRUE(lastStop != seen.rend() && lastStop < lastSkip) << "stopped after its last skip";

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// The program with the queue playing on the server's jukebox, whose answers to "stop" wait
// for the gate.
class ProgramJukeboxPauseTest : public ProgramRoutesTest {
protected:
    std::shared_ptr<Gate> stopGate = std::make_shared<Gate>();
    testsupport::ReleaseGateAtEnd release{stopGate};

    int stopsReceived() const {
        int n = 0;
        for (const auto& a : actions()) n += a == "stop";
        return n;
    }
    Child playingOnTheJukebox() {
        auto jukeboxAnswer = server.viewHandler("jukeboxControl");
        EXPECT_TRUE(jukeboxAnswer);
        server.setViewHandler("jukeboxControl", [jukeboxAnswer, gate = stopGate](const testsupport::FakeRequest& r) {
            if (r.param("action") == "stop") gate->wait();
            return jukeboxAnswer(r);
        });
        Child app = start({"--output", "none"});
        EXPECT_TRUE(app.waitForLine("No server yet"));
        EXPECT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
        EXPECT_TRUE(app.waitForLine("main screens"));
        EXPECT_TRUE(waitForState([](const std::string& s) { return s.find("\"count\":3") != std::string::npos; }).first);
        EXPECT_EQ(routesWhen(2).arrayItems().size(), 2u);
        EXPECT_EQ(run({"route", "use", "Jukebox"}).second, "ok: now on Jukebox\n");
        EXPECT_EQ(run({"remote", "play"}).second, "ok\n");
        auto [playing, ps] = waitForState([&](const std::string& s) {
            return jukebox.playing() && s.find("\"player\":\"playing\"") != std::string::npos;
        });
        EXPECT_TRUE(playing) << ps;
        return app;
    }
};

// The jukebox stops only when it answers: `remote pause` waits for that answer and says "ok"
// once the jukebox has stopped. It used to answer "the player still plays" before the jukebox
// answered, and the jukebox then paused.
TEST_F(ProgramJukeboxPauseTest, APauseIsAnsweredOnceTheJukeboxHasStopped) {
    Child app = playingOnTheJukebox();
    ASSERT_FALSE(HasFailure());
    const int stopsBefore = stopsReceived();

    Child pause = start({"remote", "pause"});
    ASSERT_GT(readUntil<int>([&] { return stopsReceived(); }, [&](const int& n) { return n > stopsBefore; }), stopsBefore);
    EXPECT_FALSE(pause.line(std::chrono::steady_clock::now())) << "answered before the jukebox did: " << pause.seen;
    EXPECT_TRUE(jukebox.playing());
    stopGate->release();
    EXPECT_EQ(pause.rest(), "ok\n");
    EXPECT_EQ(pause.wait(), 0);
    EXPECT_FALSE(jukebox.playing());
    EXPECT_TRUE(contains(state(), "\"player\":\"paused\"")) << "answered before the player followed the jukebox";
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// A jukebox that does not answer within the command's patience: the answer says the pause was
// sent, not that it failed, and the player follows the jukebox once it answers.
TEST_F(ProgramJukeboxPauseTest, APauseTheJukeboxHasNotAnsweredYetIsAnsweredAsSent) {
    Child app = playingOnTheJukebox();
    ASSERT_FALSE(HasFailure());
    auto [rc, answer] = run({"remote", "pause"});
    EXPECT_EQ(answer, "ok: the pause was sent to the server's jukebox, which has not confirmed it yet\n");
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(jukebox.playing()) << "the jukebox answered: the test did not hold the stop";
    stopGate->release();
    auto [paused, s] = waitForState([&](const std::string& st) {
        return !jukebox.playing() && st.find("\"player\":\"paused\"") != std::string::npos;
    });
    EXPECT_TRUE(paused) << s;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
