// The app over the real connectivity manager and a loopback Subsonic server: the bit-rate
// limit of the connected Wi-Fi network reaches the server client, and Wake-on-LAN packets
// go where the server record and the app's own look-ups say (recorded, never sent).

#include "ServerFixture.h"

#include <arpa/inet.h>

#include <mutex>

#include "Application/NetworkControllerServices.h"
#include "Connectivity/ServerConnectivityManager.h"
#include "Connectivity/ServerStatus.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/location/LocationPermission.h"
#include "platform/net/Reachability.h"
#include "platform/net/ScriptedReachability.h"
#include "platform/security/MemorySecretStore.h"
#include "support/lib/FakeSubsonicLibrary.h"

namespace tonaric::test {
namespace {

using platform::net::NetworkStatus;

// NetworkManager as scripted; notes every look-up the main thread makes (none should).
class ScriptedWifi final : public ConnectedWifiSource {
public:
    // Look-ups come from other threads while the test scripts the network from the main one, hence
    // the lock around the value and the counters.
    std::optional<ConnectedWifi> connectedWifi() override {
        std::lock_guard<std::mutex> l(mutex);
        if (platform::RunLoop::isMainThread()) ++lookUpsOnMain;
        ++lookUps;
        return connected;
    }
    // The name belongs to no real interface, so wake packets for the Wi-Fi network have nowhere to
    // go. This call adds to the main-thread count but not to lookUps.
    std::optional<std::string> wirelessInterfaceName() override {
        std::lock_guard<std::mutex> l(mutex);
        if (platform::RunLoop::isMainThread()) ++lookUpsOnMain;
        return std::string("wlan-test-none");
    }
    void script(std::optional<ConnectedWifi> network) {
        std::lock_guard<std::mutex> l(mutex);
        connected = std::move(network);
    }
    int lookUpsOnMainThread() {
        std::lock_guard<std::mutex> l(mutex);
        return lookUpsOnMain;
    }
    int lookUpCount() {
        std::lock_guard<std::mutex> l(mutex);
        return lookUps;
    }

private:
    std::mutex mutex;
    std::optional<ConnectedWifi> connected;
    int lookUpsOnMain = 0;
    int lookUps = 0;
};

// Notes each packet as text and reports it as sent. An entry is the address, a colon and the port,
// with " broadcast" added when the flag is set. resolve() finds nothing for any name, so no
// recorded address can come from a look-up made here.
class RecordingPacketSender final : public MagicPacketSender {
public:
    std::optional<std::uint32_t> resolve(const std::string&) override { return std::nullopt; }
    int send(std::uint32_t address, std::uint16_t port, bool broadcast, const MagicPacketBytes&) override {
        char text[INET_ADDRSTRLEN] = {};
        in_addr a{};
        // The address goes into s_addr unchanged and the port through ntohs(), because both arrive
        // in network byte order. Without ntohs(), port 9 would read 2304 on a little-endian
        // machine.
        a.s_addr = address;
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        std::lock_guard<std::mutex> l(mutex);
        sent.push_back(std::string(text) + ":" + std::to_string(ntohs(port)) + (broadcast ? " broadcast" : ""));
        return kMagicPacketSent;
    }
    // Returns a copy made under the lock, so a test can compare the list while another thread may
    // still be adding to it.
    std::vector<std::string> packets() {
        std::lock_guard<std::mutex> l(mutex);
        return sent;
    }
    std::mutex mutex;
    std::vector<std::string> sent;
};

// What the app tells the server client of the streaming limit.
class RecordingBitRate final : public BitRateLimitTarget {
public:
    // There is no lock here, so calls have to come on the thread that reads and clears the list.
    void setBitrateLimitKbps(std::uint64_t kbps) override { limits.push_back(kbps); }
    std::vector<std::uint64_t> limits;
};

// startOnline() brings the app up with a harvested server, a scripted connection and the recording
// fakes. The tests then change the Wi-Fi network or the reachability status and watch what reaches
// the server client or the packet sender.
class NetworkControllers : public ServerFixture {
protected:
    // The connected network is read only while the app may know where the device is.
    void SetUp() override {
        ServerFixture::SetUp();
        // The permission object is shared by the whole process, so it gets defaults held in memory
        // before its status is set. TearDown() takes them out again before the base fixture goes.
        permission.setDefaults(platform::UserDefaults::inMemory());
        permission.setStatus(platform::location::AuthorizationStatus::AuthorizedWhenInUse);
    }
    void TearDown() override {
        permission.setDefaults(nullptr);
        ServerFixture::TearDown();
    }
    platform::location::LocationPermission& permission = platform::location::LocationPermission::shared();

    std::shared_ptr<ApplicationState> startOnline() {
        fake.setView("getUser", R"("user":{"username":"admin"})");
        fake.setView("getLicense", R"("license":{"valid":true})");
        server = addServer("Fake", fake.address(), "admin", true);
        // The secret store comes before the password, so that the password is written to memory.
        server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
        server->setPassword("sesame");
        server->setValue("wakeOnLanMac", std::string("00:11:22:33:44:55"));
        server->setValue("wakeOnLanBroadcastAddress", std::string("127.0.0.255"));
        // No LAN port: the packets go to the usual port 9.
        server->setValue("wakeOnWanPort", 4009);
        EXPECT_TRUE(save());
        script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWiFi);
        auto state = start();
        // The fakes are in place before the connectivity manager is made and the server is loaded,
        // so the work those steps start finds them.
        state->services().connectedWifi = wifi;
        state->services().magicPacketSender = packets;
        state->useServerConnectivityManager(std::make_shared<platform::net::Reachability>(script));
        EXPECT_EQ(state->loadSelectedMediaProvider(), server);
        // The harvest is over when its date is set and indexing has ended. Draining the run loop
        // after that keeps late start-up work out of what the tests record.
        EXPECT_TRUE(pump([&] { return server->date("timeOfFullMediaHarvest").has_value() && !server->indexingValue(); }));
        platform::RunLoop::main().runUntilIdle();
        return state;
    }
    std::shared_ptr<WifiNetworkDatabase> known(ApplicationState& state) {
        auto service = std::dynamic_pointer_cast<KnownWifiNetworksService>(state.knownWifiNetworks());
        // An EXPECT because ASSERT cannot be used in a function that returns a value. On failure
        // the caller gets null and must check it.
        EXPECT_TRUE(service);
        return service ? service->database : nullptr;
    }

    // Time moves only when a test advances it, which lets the wake test pass 30 seconds without
    // waiting.
    platform::ScopedVirtualClock clock;
    testsupport::FakeSubsonicServer fake;
    // Holds a reference to fake, so it must be declared after it.
    testsupport::FakeSubsonicLibrary library{fake, {.musicFolders = 1, .artists = 1, .albums = 1}};
    std::shared_ptr<platform::net::ScriptedReachability> script = std::make_shared<platform::net::ScriptedReachability>();
    std::shared_ptr<ScriptedWifi> wifi = std::make_shared<ScriptedWifi>();
    std::shared_ptr<RecordingPacketSender> packets = std::make_shared<RecordingPacketSender>();
    MediaProvider::Ptr server;
};

TEST_F(NetworkControllers, TheConnectedWifiNetworksLimitReachesTheServerClient) {
    wifi->script(ConnectedWifi{"wlan0", "Home", "AA:00:00:00:00:01"});
    auto state = startOnline();
    auto recorder = std::make_shared<RecordingBitRate>();
    // The recorder takes the place of the server client, so the limits the app works out are noted
    // here.
    state->services().serverClient = recorder;
    state->setWifiBitRateLimit(128);
    auto db = known(*state);
    ASSERT_TRUE(db);
    db->addNetwork(WifiNetworkInfo::newWithSsid("Home", "AA:00:00:00:00:01", 320));
    db->addNetwork(WifiNetworkInfo::newWithSsid("Cafe", "AA:00:00:00:00:02"));  // limit not set

    struct Step {
        const char* bssid;  // the network the device is on
        std::optional<std::int64_t> known;
        std::uint64_t limit;
    };
    // The network's own 320 wins over the general 128. A known network without a limit and an
    // unknown one both fall back to 128, and returning to the first network brings 320 back.
    const Step steps[] = {{"AA:00:00:00:00:01", 320, 320},
                          {"AA:00:00:00:00:02", std::nullopt, 128},
                          {"AA:00:00:00:00:03", std::nullopt, 128},
                          {"AA:00:00:00:00:01", 320, 320}};
    for (const auto& s : steps) {
        // The name is "any" in every step, so a network can be matched only by its BSSID.
        wifi->script(ConnectedWifi{"wlan0", "any", s.bssid});
        // The limit is worked out again when the connection changes, once the look-up of the
        // network comes back.
        recorder->limits.clear();
        // Wi-Fi is already the current status, so the step goes by way of mobile data to make a
        // real change. The list was cleared first because steps two and three both expect 128, and
        // an old entry would end the wait early.
        script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWWAN);
        platform::RunLoop::main().runUntilIdle();
        script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWiFi);
        // Only the last entry is compared, since another limit may be reported before the look-up
        // comes back.
        ASSERT_TRUE(pump([&] { return !recorder->limits.empty() && recorder->limits.back() == s.limit; })) << s.bssid;
        ASSERT_TRUE(platform::RunLoop::main().runUntilIdle());
        // The manager gives only the limit set for the network itself, so it has no value where
        // the client gets 128.
        EXPECT_EQ(state->services().connectivityManager->connectedWifiBitRateLimit(), s.known) << s.bssid;
    }
    EXPECT_GT(wifi->lookUpCount(), 0);
    EXPECT_EQ(wifi->lookUpsOnMainThread(), 0);
}

TEST_F(NetworkControllers, WithoutTheLocationPermissionTheNetworksOwnLimitIsNotApplied) {
    wifi->script(ConnectedWifi{"wlan0", "Home", "AA:00:00:00:00:01"});
    auto state = startOnline();
    auto recorder = std::make_shared<RecordingBitRate>();
    state->services().serverClient = recorder;
    state->setWifiBitRateLimit(128);
    auto db = known(*state);
    ASSERT_TRUE(db);
    db->addNetwork(WifiNetworkInfo::newWithSsid("Home", "AA:00:00:00:00:01", 320));
    for (auto status : {platform::location::AuthorizationStatus::Denied, platform::location::AuthorizationStatus::NotDetermined}) {
        permission.setStatus(status);
        // Home is both connected and stored here, yet it can be neither found nor created: without
        // the permission the app does not learn which network it is on.
        EXPECT_FALSE(db->infoForConnectedWifiNetwork()) << static_cast<int>(status);
        EXPECT_FALSE(db->createInfoForConnectedWifiNetwork()) << static_cast<int>(status);
        EXPECT_EQ(state->services().connectivityManager->connectedWifiBitRateLimit(), std::nullopt) << static_cast<int>(status);
    }
    // Granting the permission brings 320 back without a reconnect, so the stored record has
    // outlived the refusals.
    permission.setStatus(platform::location::AuthorizationStatus::AuthorizedAlways);
    EXPECT_EQ(state->services().connectivityManager->connectedWifiBitRateLimit(), std::optional<std::int64_t>(320));
}

TEST_F(NetworkControllers, TheSelectedServersOwnClientStreamsWithinTheLimit) {
    wifi->script(ConnectedWifi{"wlan0", "Home", "AA:00:00:00:00:01"});
    auto state = startOnline();
    auto db = known(*state);
    ASSERT_TRUE(db);
    db->addNetwork(WifiNetworkInfo::newWithSsid("Home", "AA:00:00:00:00:01", 320));
    state->setWifiBitRateLimit(128);
    script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWWAN);
    platform::RunLoop::main().runUntilIdle();
    script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWiFi);
    // This is the client the app made for the selected server, not a recorder, so the limit is
    // followed right into a stream address.
    auto client = state->mediaHarvester();
    ASSERT_TRUE(client);
    ASSERT_TRUE(pump([&] { return client->bitrateLimitKbps() == 320; })) << client->bitrateLimitKbps();

    // The stream addresses the client hands out carry the limit.
    AudioEntity::Ptr track;
    main->performAndWait([&] {
        track = createTrack(*main, platform::Value("t-limit"), server->tracksRoot());
        track->setStreamId("t-limit");
    });
    const auto url = client->getDownloadURL(track);
    ASSERT_TRUE(url);
    EXPECT_NE(url->find("maxBitRate=320"), std::string::npos) << *url;

    // A network without a limit of its own: the general Wi-Fi limit.
    wifi->script(ConnectedWifi{"wlan0", "Cafe", "AA:00:00:00:00:02"});
    script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWWAN);
    platform::RunLoop::main().runUntilIdle();
    script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWiFi);
    ASSERT_TRUE(pump([&] { return client->bitrateLimitKbps() == 128; })) << client->bitrateLimitKbps();
}

TEST_F(NetworkControllers, WakingTheServerSendsToItsNetworkAndToItsInternetAddress) {
    auto state = startOnline();
    state->setWakeOnLanEnabled(true);
    state->updateWakeOnLanControllerWithServerStatus(ServerStatusResolving, ServerStatusOffline);
    // Two packets are enough to end the wait. The run loop is then drained so that a surplus
    // packet would be in the list before the exact comparison.
    ASSERT_TRUE(pump([&] { return packets->packets().size() >= 2; }));
    platform::RunLoop::main().runUntilIdle();
    // The scripted wireless interface does not exist here: no Wi-Fi packet.
    EXPECT_EQ(packets->packets(), (std::vector<std::string>{"127.0.0.255:9 broadcast", "127.0.0.1:4009"}));
    auto service = std::dynamic_pointer_cast<WakeOnLanService>(state->wakeOnLanController());
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->controller->enabled());

    // The server answers: the controller is disabled and sends nothing more.
    state->updateWakeOnLanControllerWithServerStatus(ServerStatusOffline, ServerStatusOnline);
    EXPECT_FALSE(service->controller->enabled());
    // Thirty seconds pass on the virtual clock, so a repeat still scheduled within that time would
    // fire and raise the count above 2.
    clock.advance(std::chrono::seconds(30));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(packets->packets().size(), 2u);
    EXPECT_GT(wifi->lookUpCount(), 0);
    EXPECT_EQ(wifi->lookUpsOnMainThread(), 0);
}

}  // namespace
}  // namespace tonaric::test
