// Receivers announced on the network: what Avahi's resolver reports for a "_googlecast._tcp"
// service becomes a device; a browser that cannot reach avahi-daemon leaves the user's list
// alone with the reason, and stops cleanly. No test here reaches a daemon or sends mDNS: the
// system bus is pointed at a socket that does not exist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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
        EXPECT_FALSE(manager.isBrowsing());
        ASSERT_EQ(reasons.size(), 1u);
        EXPECT_EQ(reasons[0].rfind(expectedStart(), 0), 0u) << reasons[0];
        EXPECT_GT(reasons[0].size(), expectedStart().size()) << "the reason names the cause";
        platform::RunLoop::main().runUntilIdle();
        ASSERT_EQ(manager.deviceCount(), 1u);
        EXPECT_EQ(manager.deviceAtIndex(0)->friendlyName(), "Kitchen");
        EXPECT_EQ(reasons.size(), 1u) << "the failed start is heard once";
    }
    EXPECT_EQ(updates, 1);

    // the browser alone: stop before, after and again; a second start fails the same way
    auto browser = platform::cast::makeAvahiServiceBrowser();
    browser->stop();
    int calls = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto whyNot = browser->start([&calls](std::vector<CastDiscoveryManager::ServiceRecord>) { ++calls; },
                                           [&calls](std::string) { ++calls; });
        ASSERT_TRUE(whyNot.has_value());
        EXPECT_EQ(whyNot->rfind(expectedStart(), 0), 0u) << *whyNot;
        browser->stop();
        browser->stop();
    }
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 0);
    browser.reset();
}

}  // namespace
