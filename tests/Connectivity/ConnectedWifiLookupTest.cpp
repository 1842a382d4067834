// The Wi-Fi look-ups: NetworkManager is asked off the main thread over one kept connection,
// and the main thread reads the last answer.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Connectivity/ConnectedWifiMonitor.h"
#include "Connectivity/NetworkManagerWifi.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

// Answers the scripted network, notes whether the main thread asked, and can hold a look-up
// until the test lets it go.
class GatedWifiSource final : public ConnectedWifiSource {
public:
    std::optional<ConnectedWifi> connectedWifi() override {
        if (platform::RunLoop::isMainThread()) askedOnMain = true;
        std::unique_lock<std::mutex> l(mutex);
        ++lookUps;
        changed.notify_all();
        changed.wait(l, [&] { return !held; });
        return connected;
    }
    std::optional<std::string> wirelessInterfaceName() override {
        if (platform::RunLoop::isMainThread()) askedOnMain = true;
        std::lock_guard<std::mutex> l(mutex);
        return connected ? std::optional<std::string>(connected->interfaceName) : std::nullopt;
    }
    void script(std::optional<ConnectedWifi> network) {
        std::lock_guard<std::mutex> l(mutex);
        connected = std::move(network);
    }
    void hold(bool on) {
        std::lock_guard<std::mutex> l(mutex);
        held = on;
        changed.notify_all();
    }
    bool waitForLookUps(int n) {
        std::unique_lock<std::mutex> l(mutex);
        return changed.wait_for(l, std::chrono::seconds(30), [&] { return lookUps >= n; });
    }
    int lookUpCount() {
        std::lock_guard<std::mutex> l(mutex);
        return lookUps;
    }

    std::atomic<bool> askedOnMain{false};

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<ConnectedWifi> connected;
    bool held = false;
    int lookUps = 0;
};

TEST(ConnectedWifiMonitorTest, LooksUpOffTheMainThreadAndKeepsTheAnswerForIt) {
    auto source = std::make_shared<GatedWifiSource>();
    auto monitor = std::make_shared<ConnectedWifiMonitor>(source);
    source->script(ConnectedWifi{"wlan0", "Home", "AA:00:00:00:00:01"});
    EXPECT_FALSE(monitor->hasAnswer());
    EXPECT_FALSE(monitor->connectedWifi());

    int done = 0;
    bool doneOnMain = false;
    monitor->refresh([&] {
        ++done;
        doneOnMain = platform::RunLoop::isMainThread();
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done == 1; }));
    EXPECT_TRUE(doneOnMain);
    ASSERT_TRUE(monitor->connectedWifi());
    EXPECT_EQ(monitor->connectedWifi()->bssid, "AA:00:00:00:00:01");
    EXPECT_EQ(monitor->wirelessInterfaceName(), "wlan0");

    // The network changes while a look-up is held: the main thread keeps the last answer,
    // and refreshes asked for meanwhile are answered by one look-up that starts afterwards.
    source->hold(true);
    monitor->refresh([&] { ++done; });
    ASSERT_TRUE(source->waitForLookUps(2));
    source->script(std::nullopt);
    monitor->refresh([&] { ++done; });
    monitor->refresh([&] { ++done; });
    platform::RunLoop::main().runPending();
    EXPECT_EQ(monitor->connectedWifi()->bssid, "AA:00:00:00:00:01");
    EXPECT_EQ(done, 1);
    source->hold(false);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done == 4; }));
    ASSERT_TRUE(platform::RunLoop::main().runUntilIdle());
    EXPECT_EQ(source->lookUpCount(), 3);
    EXPECT_FALSE(monitor->connectedWifi());
    EXPECT_FALSE(monitor->wirelessInterfaceName());
    EXPECT_FALSE(source->askedOnMain);
}

// A scripted NetworkManager connection that can drop, during a look-up or between look-ups.
struct ScriptedNmBus {
    int opens = 0;
    int lookUps = 0;
    bool available = true;
    bool dropDuringNextLookUp = false;
    std::optional<ConnectedWifi> connected;
};

class ScriptedNmConnection final : public NetworkManagerConnection {
public:
    explicit ScriptedNmConnection(ScriptedNmBus& bus) : bus_(bus) {}
    bool isOpen() const override { return open; }
    std::optional<ConnectedWifi> connectedWifi() override {
        ++bus_.lookUps;
        if (bus_.dropDuringNextLookUp) {
            bus_.dropDuringNextLookUp = false;
            open = false;
        }
        return open ? bus_.connected : std::nullopt;
    }
    std::optional<std::string> wirelessInterfaceName() override {
        ++bus_.lookUps;
        return open && bus_.connected ? std::optional<std::string>(bus_.connected->interfaceName) : std::nullopt;
    }
    bool open = true;

private:
    ScriptedNmBus& bus_;
};

TEST(NetworkManagerWifiSourceTest, OneConnectionServesTheLookUpsAndADroppedOneIsOpenedAgain) {
    ScriptedNmBus bus;
    bus.connected = ConnectedWifi{"wlan0", "Home", "AA:00:00:00:00:01"};
    ScriptedNmConnection* current = nullptr;
    NetworkManagerWifiSource source([&]() -> std::unique_ptr<NetworkManagerConnection> {
        if (!bus.available) return nullptr;
        ++bus.opens;
        auto c = std::make_unique<ScriptedNmConnection>(bus);
        current = c.get();
        return c;
    });

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(source.connectedWifi()->bssid, "AA:00:00:00:00:01");
        EXPECT_EQ(source.wirelessInterfaceName(), "wlan0");
    }
    EXPECT_EQ(bus.opens, 1);
    EXPECT_EQ(bus.lookUps, 6);

    // Closed between look-ups: the next one opens a new connection first.
    current->open = false;
    EXPECT_EQ(source.wirelessInterfaceName(), "wlan0");
    EXPECT_EQ(bus.opens, 2);

    // Dropped in the middle of a look-up: asked again over a new connection.
    bus.dropDuringNextLookUp = true;
    EXPECT_EQ(source.connectedWifi()->ssid, "Home");
    EXPECT_EQ(bus.opens, 3);
    EXPECT_EQ(source.connectedWifi()->ssid, "Home");
    EXPECT_EQ(bus.opens, 3);

    // No bus at all: no network, and the next look-up tries to connect again.
    current->open = false;
    bus.available = false;
    EXPECT_FALSE(source.connectedWifi());
    bus.available = true;
    EXPECT_EQ(source.connectedWifi()->ssid, "Home");
    EXPECT_EQ(bus.opens, 4);
}

}  // namespace
}  // namespace tonaric
