// Receivers announced on the network: what Avahi's resolver reports for a "_googlecast._tcp"
// service becomes a device; a browser that cannot reach avahi-daemon leaves the user's list
// alone with the reason, and stops cleanly; starting never waits for the daemon. No test here
// reaches a daemon or sends mDNS: the system bus is pointed at a socket that does not exist,
// or at one of the test's that never answers.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cast/CastServiceBrowser.h"
#include "platform/foundation/RunLoop.h"

namespace {

using platform::cast::CastDevice;
using platform::cast::CastDiscoveryManager;
using platform::cast::ResolvedService;

TEST(CastServiceBrowser, AResolvedServiceBecomesTheDeviceItsAddressAndTxtRecordName) {
    struct Case {
        const char* what;
        ResolvedService service;
        const char* id;
        const char* name;
        const char* host;
        const char* model;
        const char* status;
    };
    const Case cases[] = {
        {"every key, and some the sender does not use",
         {"Chromecast-Audio-1f2e", "1f2e.local", "192.168.1.20", "eth0", 8009,
          {"id=1f2e3d4c", "cd=AB12", "rm=", "ve=05", "md=Chromecast Audio", "ic=/setup/icon.png",
           "fn=Wohnzimmer Küche", "ca=2052", "st=1", "bs=FA8F", "nf=1", "rs=Spotify"}},
         "1f2e3d4c", "Wohnzimmer Küche", "192.168.1.20", "Chromecast Audio", "Spotify"},
        {"keys without case, the first of a key kept, '=' in a value",
         {"svc", "h.local", "10.0.0.5", "", 8010, {"ID=abc", "Fn=a=b", "fn=second", "MD", "=junk", "rs"}},
         "abc", "a=b", "10.0.0.5", "", ""},
        {"an IPv6 link-local address is scoped to its interface",
         {"svc", "h.local", "fe80::1a2b", "wlan0", 8009, {"id=six"}}, "six", "svc", "fe80::1a2b%wlan0", "", ""},
        {"in any case of its digits",
         {"svc", "h.local", "FE80::1", "wlan0", 8009, {"id=six"}}, "six", "svc", "FE80::1%wlan0", "", ""},
        {"a global IPv6 address needs no scope",
         {"svc", "h.local", "2001:db8::7", "wlan0", 8009, {"id=six"}}, "six", "svc", "2001:db8::7", "", ""},
        {"no address: the host name",
         {"", "Chromecast-1.local", "", "eth0", 8009, {}}, "Chromecast-1.local:8009", "Chromecast-1.local",
         "Chromecast-1.local", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto record = platform::cast::serviceRecordFromResolved(c.service);
        auto device = CastDiscoveryManager::deviceFromServiceRecord(record);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->uniqueId(), c.id);
        EXPECT_EQ(device->friendlyName(), c.name);
        EXPECT_EQ(device->host(), c.host);
        EXPECT_EQ(device->port(), c.service.port);
        EXPECT_EQ(device->modelName(), c.model);
        EXPECT_EQ(device->statusText(), c.status);
    }
    // keys are lower case in the record; a lone key is there, empty
    const auto record = platform::cast::serviceRecordFromResolved({"s", "", "10.0.0.1", "", 8009, {"RS", "Ve=05"}});
    EXPECT_EQ(record.txt, (std::map<std::string, std::string>{{"rs", ""}, {"ve", "05"}}));
    // no port: nothing to connect to
    EXPECT_EQ(CastDiscoveryManager::deviceFromServiceRecord(
                  platform::cast::serviceRecordFromResolved({"s", "h.local", "10.0.0.1", "", 0, {"id=a"}})),
              nullptr);
}

// Points the system bus at a socket nobody listens on, for the test's time.
class CastServiceBrowserNoDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_ = old;
        const auto path = std::filesystem::path(std::getenv("TONARIC_HOME")) / "no-system-bus";
        std::filesystem::remove(path);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path.string()).c_str(), 1);
    }
    void TearDown() override {
        if (saved_) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
        else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    static std::string expectedStart() {
        return platform::cast::castBrowsingSupported() ? "avahi-daemon does not answer: " : "this build cannot browse";
    }
    std::optional<std::string> saved_;
};

TEST_F(CastServiceBrowserNoDaemon, TheUsersListStaysWithTheReasonAndTheBrowserStopsCleanly) {
    std::vector<std::string> reasons;
    int updates = 0;
    {
        CastDiscoveryManager manager;
        manager.onBrowsingEnded = [&reasons](const std::string& reason) { reasons.push_back(reason); };
        manager.onCountChanged = [&updates] { ++updates; };
        manager.setServiceBrowser(platform::cast::makeAvahiServiceBrowser());
        manager.setDevices(CastDiscoveryManager::devicesFromSetting(platform::Value(platform::Array{
            platform::Dictionary{{"name", "Kitchen"}, {"host", "10.0.0.7"}, {"id", "kitchen-id"}}})));
        manager.startDiscovery();
        // The daemon is asked off the main thread: its absence is heard on the main loop.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !reasons.empty(); }));
        EXPECT_FALSE(manager.isBrowsing());
        EXPECT_EQ(reasons[0].rfind(expectedStart(), 0), 0u) << reasons[0];
        EXPECT_GT(reasons[0].size(), expectedStart().size()) << "the reason names the cause";
        platform::RunLoop::main().runUntilIdle();
        ASSERT_EQ(manager.deviceCount(), 1u);
        EXPECT_EQ(manager.deviceAtIndex(0)->friendlyName(), "Kitchen");
        EXPECT_EQ(reasons.size(), 1u) << "the failed start is heard once";
    }
    EXPECT_EQ(updates, 1);

    // the browser alone: stop before, after and again; a second start fails the same way,
    // and a browser stopped before the failure arrived hears nothing
    auto browser = platform::cast::makeAvahiServiceBrowser();
    browser->stop();
    for (const bool stopAtOnce : {false, true, false}) {
        std::vector<std::string> ended;
        int changes = 0;
        const auto whyNot = browser->start([&changes](std::vector<CastDiscoveryManager::ServiceRecord>) { ++changes; },
                                           [&ended](std::string reason) { ended.push_back(std::move(reason)); });
        if (!platform::cast::castBrowsingSupported()) {
            ASSERT_TRUE(whyNot.has_value());
            EXPECT_EQ(whyNot->rfind(expectedStart(), 0), 0u) << *whyNot;
            continue;
        }
        ASSERT_FALSE(whyNot.has_value()) << *whyNot;
        if (stopAtOnce) {
            browser->stop();
            platform::RunLoop::main().runUntilIdle();
            EXPECT_TRUE(ended.empty());
        } else {
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !ended.empty(); }));
            EXPECT_EQ(ended[0].rfind(expectedStart(), 0), 0u) << ended[0];
        }
        browser->stop();
        browser->stop();
        platform::RunLoop::main().runUntilIdle();
        EXPECT_LE(ended.size(), 1u);
        EXPECT_EQ(changes, 0);
    }
    browser.reset();
}

// A system bus that takes the connection and does not answer (a daemon that hangs): starting
// to browse does not wait for it. Had it waited, the bus below would never have been let go
// and the start would have come back only with D-Bus's own time-out, as a failure.
TEST_F(CastServiceBrowserNoDaemon, StartingDoesNotWaitForABusThatDoesNotAnswer) {
    if (!platform::cast::castBrowsingSupported()) GTEST_SKIP() << "built without avahi-client";
    const auto path = std::filesystem::path(std::getenv("TONARIC_HOME")) / "silent-system-bus";
    std::filesystem::remove(path);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path.string()).c_str(), 1);
    std::promise<void> letGo;
    std::thread bus([listener, held = letGo.get_future()]() mutable {
        std::vector<int> connections;
        // Takes connections and reads nothing, until the test lets them go.
        while (held.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) connections.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        }
        for (int c : connections)
            if (c >= 0) ::close(c);
    });
    std::vector<std::string> ended;
    auto browser = platform::cast::makeAvahiServiceBrowser();
    const auto whyNot = browser->start([](std::vector<CastDiscoveryManager::ServiceRecord>) {},
                                       [&ended](std::string reason) { ended.push_back(std::move(reason)); });
    EXPECT_FALSE(whyNot.has_value()) << "the start waited for the bus: " << *whyNot;
    EXPECT_TRUE(ended.empty());
    letGo.set_value();
    bus.join();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !ended.empty(); }));
    EXPECT_EQ(ended[0].rfind(expectedStart(), 0), 0u) << ended[0];
    browser->stop();
    ::close(listener);
}

}  // namespace
