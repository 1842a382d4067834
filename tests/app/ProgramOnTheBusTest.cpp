// The player on a session bus: a private bus daemon stands in for the desktop's, and busctl
// stands in for the desktop's media keys and widgets.
#include "ProgramHarness.h"

using namespace programtest;

namespace {

class ProgramOnTheBus : public ProgramFixture {
protected:
    Child bus;
    std::string address;

    void SetUp() override {
        ProgramFixture::SetUp();
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0 || ::access("/usr/bin/busctl", X_OK) != 0)
            GTEST_SKIP() << "dbus-daemon and busctl are needed";
        const std::string socket = (runtime / "bus").string();
        bus = start({"--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket, "--print-address=1"}, "",
                    "/usr/bin/dbus-daemon");
        auto line = bus.line(std::chrono::steady_clock::now() + kPatience);
        ASSERT_TRUE(line && contains(*line, socket)) << "the bus daemon did not start";
        address = *line;
        environment["DBUS_SESSION_BUS_ADDRESS"] = address;
    }

    // busctl against the private bus: its exit code and output.
    std::pair<int, std::string> busctl(std::vector<std::string> args) {
        args.insert(args.begin(), "--user");
        return run(args, "", "/usr/bin/busctl");
    }
    std::pair<int, std::string> property(const std::string& interface, const std::string& name) {
        return busctl({"get-property", "org.mpris.MediaPlayer2.tonaric", "/org/mpris/MediaPlayer2", interface, name});
    }
};

TEST_F(ProgramOnTheBus, ThePlayerAnswersOnTheBusFromItsMainLoop) {
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("control socket"));
    ASSERT_TRUE(waitForLog("on the session bus"));

    // Each answer comes from the main loop reacting to the bus connection's descriptor.
    struct Case {
        std::string interface, name, answer;
    };
    const Case cases[] = {
        {"org.mpris.MediaPlayer2", "Identity", "s \"Tonaric\""},
        {"org.mpris.MediaPlayer2.Player", "PlaybackStatus", "s \"Stopped\""},
        {"org.mpris.MediaPlayer2.Player", "CanControl", "b true"},
    };
    for (int round = 0; round < 2; ++round)  // and again: the watch goes on after each message
        for (const auto& c : cases) {
            auto [rc, out] = property(c.interface, c.name);
            EXPECT_EQ(rc, 0) << c.name << ": " << out;
            EXPECT_EQ(out, c.answer + "\n") << c.name;
        }

    // Nothing plays, so playing is not a command the player takes now: an error, not silence.
    auto [rc, out] = busctl({"call", "org.mpris.MediaPlayer2.tonaric", "/org/mpris/MediaPlayer2",
                             "org.mpris.MediaPlayer2.Player", "Play"});
    EXPECT_NE(rc, 0) << out;

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    // Gone from the bus with the player.
    EXPECT_NE(property("org.mpris.MediaPlayer2", "Identity").first, 0);
}

TEST_F(ProgramOnTheBus, ThePlayerOutlivesTheBus) {
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("control socket"));
    ASSERT_TRUE(waitForLog("on the session bus"));
    ::kill(bus.pid, SIGTERM);
    bus.wait();
    ASSERT_TRUE(waitForLog("the session bus closed the connection"));
    EXPECT_TRUE(contains(state(), "\"applicationState\":\"active\""));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
