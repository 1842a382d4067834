// The player as desktop tools see it: a private session bus (dbus-daemon) and `playerctl`
// talking MPRIS to the bridge over the in-process centres. Skipped where sd-bus, the
// dbus-daemon binary or playerctl are missing.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "AudioPlayback/NowPlaying/NowPlayingFixture.h"
#include "platform/media/MprisBridge.h"

namespace tonaric {
namespace {

using test::NowPlayingFixture;

// Looks in three fixed directories and ignores PATH, so a program installed elsewhere counts as
// missing and its tests are skipped.
bool haveProgram(const char* name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
        if (::access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs the command through the shell with stderr folded into stdout, so a failing tool's message
// comes back as the result and shows up in the failed comparison. The exit status is dropped.
// Trailing newlines and spaces are cut, so "Playing\n" compares equal to "Playing"; if popen fails
// the result is empty.
std::string runCommand(const std::string& cmd) {
    std::string out;
    if (FILE* f = ::popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        ::pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

class DesktopBus : public NowPlayingFixture {
protected:
    // GTEST_SKIP returns from here at once, so a skipped test leaves the address empty and
    // daemonPid at -1, and TearDown has to cope with that.
    void SetUp() override {
        NowPlayingFixture::SetUp();
        if (!platform::media::MprisBridge::available()) GTEST_SKIP() << "built without sd-bus";
        if (!haveProgram("dbus-daemon")) GTEST_SKIP() << "no dbus-daemon";
        if (!haveProgram("playerctl")) GTEST_SKIP() << "no playerctl";
        // With --fork the daemon goes to the background and the command returns. It prints the
        // address on the first line and the pid on the second; runCommand has trimmed the last
        // newline, so the first one found separates the two.
        auto out = runCommand("dbus-daemon --session --fork --nosyslog --print-address=1 --print-pid=1");
        auto nl = out.find('\n');
        ASSERT_NE(nl, std::string::npos) << out;
        address = out.substr(0, nl);
        daemonPid = static_cast<pid_t>(std::stol(out.substr(nl + 1)));
    }
    void TearDown() override {
        // The bridge goes first, while its bus still exists. The pid check matters for skipped
        // tests: kill with -1 would signal every process this user may signal.
        bridge.reset();
        if (daemonPid > 0) ::kill(daemonPid, SIGTERM);
    }

    // Runs playerctl against the private bus while this thread answers the bus.
    std::string playerctl(const std::string& args) {
        // playerctl blocks until its D-Bus calls are answered, and the bridge answers them on this
        // thread, so the command has to run on another one. Capturing by reference is fine because
        // done.get() waits for the task before the function returns.
        auto done = std::async(std::launch::async, [&] {
            return runCommand("env DBUS_SESSION_BUS_ADDRESS='" + address + "' playerctl -p tonaric_test " + args);
        });
        while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            // The zero timeout above makes the loop a poll: serve what has arrived, wait for up to
            // 20 ms, then look again whether playerctl has ended.
            bridge->processPending();
            bridge->wait(std::chrono::milliseconds(20));
        }
        // One more round for messages that were still queued when playerctl exited, so that the
        // caller's checks see their effect.
        bridge->processPending();
        return done.get();
    }

    std::string address;
    pid_t daemonPid = -1;
    std::unique_ptr<platform::media::MprisBridge> bridge;
};

TEST_F(DesktopBus, PlayerctlShowsPausesAndSkipsTheHeadlessPlayer) {
    on([&] {
        auto t = tracks(3);
        auto l = list(t);
        player->setPlaylist(l);
        auto info = makeInfo();
        auto manager = makeManager();
        NowPlayingController controller(info, *manager);
        bridge = std::make_unique<platform::media::MprisBridge>(center, commands, "tonaric_test");
        ASSERT_TRUE(bridge->start(address));

        // Commands and state take separate paths here: playerctl's commands reach the player
        // through the command centre, while status and metadata come from what the controller last
        // pushed. Hence the update after each change before playerctl is asked again.
        player->play();
        controller.updateFromAudioPlayer(player, l->current(), 3, true);
        EXPECT_EQ(playerctl("status"), "Playing");
        EXPECT_EQ(playerctl("metadata xesam:title"), "t0");

        playerctl("pause");
        EXPECT_FALSE(player->isPlaying());
        controller.updateFromAudioPlayer(player, l->current(), 3, false);
        EXPECT_EQ(playerctl("status"), "Paused");

        playerctl("next");
        EXPECT_EQ(l->currentIndex(), 1u);
        controller.updateFromAudioPlayer(player, l->current(), 0, false);
        EXPECT_EQ(playerctl("metadata xesam:title"), "t1");
        // The cover, once loaded into the image cache, is offered as that file.
        loader->complete(l->current(), std::make_shared<Artwork>(Artwork{"/cache/images/c1.png", 1, 1}));
        EXPECT_EQ(playerctl("metadata mpris:artUrl"), "file:///cache/images/c1.png");

        playerctl("play-pause");
        EXPECT_TRUE(player->isPlaying());

        // loop modes: "Track" and "Playlist" are both repeat on
        playerctl("loop Track");
        EXPECT_TRUE(l->repeat());
        // The list keeps repeat as a bool, so the request for "Track" is not remembered and reads
        // back as "Playlist". No controller update comes in between: the command itself refreshes
        // the reported mode.
        EXPECT_EQ(playerctl("loop"), "Playlist");
        playerctl("loop None");
        EXPECT_FALSE(l->repeat());
        playerctl("shuffle On");
        EXPECT_TRUE(l->random());

        // nothing shown any more
        player->setPlaylist(nullptr);
        controller.updateFromAudioPlayer(player, nullptr, 0, false);
        EXPECT_EQ(playerctl("status"), "Stopped");
    });
}

TEST_F(DesktopBus, NoBusNoBridge) {
    platform::media::MprisBridge b(center, commands, "tonaric_test");
    // Nothing listens at this socket path, so start has to report failure by its return value and
    // leave the bridge without a descriptor.
    EXPECT_FALSE(b.start("unix:path=" + (std::filesystem::temp_directory_path() / "no-such-bus-socket").string()));
    EXPECT_FALSE(b.isRunning());
    EXPECT_EQ(b.fd(), -1);
}

}  // namespace
}  // namespace tonaric
