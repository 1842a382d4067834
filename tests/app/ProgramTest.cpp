// The tonaric program as a user runs it: started in the foreground over a fresh home, driven
// through its control socket and its command line, stopped by a signal.
#include "ProgramHarness.h"

#include <sys/stat.h>

#include "support/lib/FakeSubsonicServer.h"

using namespace programtest;

namespace {

class ProgramTest : public ProgramFixture {};

std::size_t at(const std::string& text, const std::string& part) {
    const auto p = text.find(part);
    EXPECT_NE(p, std::string::npos) << part;
    return p;
}

TEST_F(ProgramTest, AFreshInstallWaitsForAServerAndAnswersOnItsOwnerOnlySocket) {
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("control socket"));
    ASSERT_TRUE(app.waitForLine("No server yet"));

    struct stat st {};
    ASSERT_EQ(::stat((runtime / "tonaric.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto [rc, state] = run({"state", "--compact"});
    EXPECT_EQ(rc, 0);
    EXPECT_NE(state.find("\"screen\":\"onboarding\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"onboardingCompleted\":false"), std::string::npos) << state;
    EXPECT_TRUE(contains(state, "\"screenSleep\":{\"mode\":\"FollowSystem\",\"idleTimerDisabled\":false}")) << state;
    // People read it too: indented, one member a line.
    auto [prc, pretty] = run({"state"});
    EXPECT_EQ(prc, 0);
    EXPECT_TRUE(contains(pretty, "\n  \"screen\": \"onboarding\",\n")) << pretty;

    // A second player does not take the socket over.
    EXPECT_EQ(run({}).first, 1);

    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string answer;
    };
    const Case cases[] = {
        {{"open", "tonaricapp://pause"}, 0, "ok"},
        {{"open", "tonaric://play?id=1"}, 1, "error"},  // not a link of the player
        {{"shortcut", "8"}, 0, "ok"},
        {{"shortcut", "bogus"}, 1, "error: unknown quick action \"bogus\""},
        {{"shortcut", "999"}, 1, "error: unknown quick action"},
        {{"lifecycle", "sideways"}, 1, "error"},
        {{"remote", "play"}, 1, "error"},   // nothing to play yet
        {{"remote", "dance"}, 1, "error: unknown remote command"},
        {{"lifecycle", "background"}, 0, "ok"},
        {{"lifecycle", "active"}, 0, "ok"},
    };
    for (const auto& c : cases) {
        auto [code, out] = run(c.args);
        EXPECT_EQ(code, c.rc) << c.args[0];
        EXPECT_EQ(out.rfind(c.answer, 0), 0u) << out;
    }
    EXPECT_TRUE(contains(ProgramFixture::state(), "\"openedUrls\":[\"tonaricapp://pause\""));

    ::kill(app.pid, SIGTERM);
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(fs::exists(runtime / "tonaric.sock"));
    EXPECT_EQ(run({"state"}).first, 1);  // nobody listens any more

    // The life cycle as the log shows it: launch, then the events, termination last.
    const std::string text = log();
    const auto launch = at(text, "application:didFinishLaunchingWithOptions:");
    const auto foreground = at(text, "UIApplicationDidBecomeActiveNotification");
    const auto background = text.rfind("UIApplicationDidEnterBackgroundNotification");
    const auto terminate = at(text, "UIApplicationWillTerminateNotification");
    EXPECT_LT(launch, foreground);
    EXPECT_LT(background, terminate);
    EXPECT_NE(text.find("shouldPerformBackgroundChores = YES"), std::string::npos);
}

TEST_F(ProgramTest, ServerAddTakesThePasswordFromStandardInputAndTheNextStartLoadsTheServer) {
    testsupport::FakeSubsonicServer server;
    EXPECT_EQ(run({"server", "add", server.address(), "admin"}).first, 2);  // no password given

    auto [rc, out] = run({"server", "add", server.address(), "admin"}, "sesame\n");
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(log().find("sesame"), std::string::npos);  // the password is never logged

    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("main screens"));
    const std::string state = ProgramFixture::state();
    EXPECT_NE(state.find("\"onboardingCompleted\":true"), std::string::npos) << state;
    EXPECT_NE(state.find("\"server\":\"" + server.address() + "\""), std::string::npos) << state;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace

namespace {

TEST_F(ProgramTest, AFreshInstallWaitsUntilAServerIsAddedToTheRunningPlayer) {
    testsupport::FakeSubsonicServer server;
    server.setPassword("open sesame");
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    EXPECT_TRUE(contains(state(), "\"screen\":\"onboarding\""));

    struct Case {
        std::vector<std::string> args;
        std::string input;
        int rc;
    };
    const Case refused[] = {
        {{"server", "add", server.address(), "admin"}, "", 2},               // no password
        {{"server", "add", server.address(), "ad min"}, "sesame\n", 2},      // a space in the user
        {{"server", "add", "not an address", "admin"}, "sesame\n", 2},       // spaces in the address
        {{"server", "add", "ftp://127.0.0.1/", "admin"}, "sesame\n", 2},     // not a web address
        {{"server", "add", "http:///rest", "admin"}, "sesame\n", 2},         // no host
    };
    for (const auto& c : refused) EXPECT_EQ(run(c.args, c.input).first, c.rc) << c.args[2] << " " << c.args[3];
    EXPECT_TRUE(contains(state(), "\"screen\":\"onboarding\""));

    // The running player does what onboarding does: the server, then the random songs, then
    // the main screens.
    auto [rc, out] = run({"server", "add", server.address(), "admin"}, "open sesame\n");
    ASSERT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    const std::string s = state();
    EXPECT_TRUE(contains(s, "\"screen\":\"main\"")) << s;
    EXPECT_TRUE(contains(s, "\"onboardingCompleted\":true")) << s;
    EXPECT_TRUE(contains(s, "\"server\":\"" + server.address() + "\"")) << s;
    EXPECT_FALSE(server.requests("getRandomSongs").empty());
    // The same server again changes nothing, and the player says so.
    auto again = run({"server", "add", server.address(), "admin"}, "open sesame\n");
    EXPECT_EQ(again.first, 1);
    EXPECT_TRUE(contains(again.second, "already selected")) << again.second;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(contains(log(), "sesame"));  // neither the password nor the command line
}

TEST_F(ProgramTest, TheSoundGoesToTheCardOrAWavFileTheProgramNames) {
    // No sound card: an ALSA configuration without a default device.
    const fs::path alsaConf = home / "asound.conf";
    std::ofstream(alsaConf) << "# no devices\n";
    environment["ALSA_CONFIG_PATH"] = alsaConf.string();
    environment["TONARIC_AUDIO_OUTPUT"] = "";

    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {{}, "no sound card: sound output into the WAV file " + (home / "cache" / "output.wav").string()},
        {{"--output", "wav:" + (home / "x.wav").string()}, "sound output as asked: wav:" + (home / "x.wav").string()},
        {{"--output", "none"}, "sound output as asked: null"},
    };
    for (const auto& c : cases) {
        Child app = start(c.args);
        ASSERT_TRUE(app.waitForLine("control socket")) << app.seen;
        EXPECT_TRUE(contains(app.seen, c.line)) << app.seen;
        EXPECT_TRUE(waitForLog(c.line));
        EXPECT_EQ(run({"quit"}).second, "ok\n");
        EXPECT_EQ(app.wait(), 0);
    }
}

}  // namespace

TEST_F(ProgramTest, TheScreensBrightnessPicksTheDayOrNightThemeAndTheTextSizeFollowsTheSystem) {
    Child app = start({"--output", "none", "--brightness", "0.3"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    std::string s = state();
    EXPECT_TRUE(contains(s, "\"theme\":\"Pure black theme\"")) << s;
    EXPECT_TRUE(contains(s, "\"brightness\":0.3")) << s;

    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string answer;
        std::string inState;
    };
    const Case cases[] = {
        {{"brightness", "0.5"}, 0, "ok", "\"theme\":\"Default theme\""},  // the threshold itself is day
        {{"brightness", "0.2"}, 0, "ok", "\"theme\":\"Pure black theme\""},
        {{"brightness", "2"}, 1, "error: the brightness must be from 0 to 1", "\"brightness\":0.2"},
        {{"brightness", "dim"}, 1, "error: the brightness must be a number", "\"brightness\":0.2"},
        {{"text-size", "accessibility-large"}, 0, "ok", "\"effectiveSize\":9"},
        {{"text-size", "huge"}, 1, "error: unknown text size \"huge\"", "\"category\":\"accessibility-large\""},
        {{"voiceover", "on"}, 0, "ok", "\"voiceOver\":true"},
        {{"voiceover", "maybe"}, 1, "error: voiceover takes on or off", "\"voiceOver\":true"},
    };
    for (const auto& c : cases) {
        auto [code, out] = run(c.args);
        EXPECT_EQ(code, c.rc) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(out.rfind(c.answer, 0), 0u) << out;
        s = state();
        EXPECT_TRUE(contains(s, c.inState)) << c.args[0] << " " << c.args[1] << ": " << s;
    }
    EXPECT_TRUE(contains(log(), "Active theme: <TNPureBlackTheme")) << "the theme is restored at launch";

    // A brightness the program cannot take stops a second player before it starts (a second
    // player that did start would end with 1: the socket is taken).
    EXPECT_EQ(run({"--brightness", "bright"}).first, 2);
    EXPECT_EQ(run({"quit"}).first, 0);
    EXPECT_EQ(app.wait(), 0);
}

namespace {

// The life-cycle events reach the app delegate's work: becoming active again tries a server
// that could not be reached, and the app knows whether it is active.
TEST_F(ProgramTest, BecomingActiveAgainTriesTheServerThatCouldNotBeReached) {
    testsupport::FakeSubsonicServer server;
    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").first, 0);
    server.setViewError("ping", 0, "the server is busy");
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("main screens"));
    auto [refused, s] = waitForState([](const std::string& st) { return contains(st, "\"serverStatus\":\"ServerStatusUnknownError\""); });
    ASSERT_TRUE(refused) << s;
    const auto pings = server.requests("ping").size();

    server.setView("ping", "");
    EXPECT_EQ(run({"lifecycle", "background"}).second, "ok\n");
    EXPECT_TRUE(contains(state(), "\"applicationState\":\"background\""));
    EXPECT_EQ(server.requests("ping").size(), pings) << "nothing is tried while in the background";
    EXPECT_EQ(run({"lifecycle", "active"}).second, "ok\n");
    auto [online, after] = waitForState([](const std::string& st) { return contains(st, "\"serverStatus\":\"ServerStatusOnline\""); });
    EXPECT_TRUE(online) << after;
    EXPECT_GT(server.requests("ping").size(), pings);
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
