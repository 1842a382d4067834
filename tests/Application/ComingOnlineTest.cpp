// Coming online against a loopback Subsonic server: the real connectivity manager probes
// through the real server client; the Online report brings the user request and the licence,
// then a full harvest on the first run, and an incremental one 900 s later.

#include "ServerFixture.h"

#include <atomic>

#include "Application/ServerScanService.h"
#include "Connectivity/ServerConnectivityManager.h"
#include "platform/foundation/Clock.h"
#include "platform/net/Reachability.h"
#include "platform/net/ScriptedReachability.h"
#include "platform/security/MemorySecretStore.h"
#include "support/lib/FakeSubsonicLibrary.h"

namespace tonaric::test {
namespace {

using platform::net::NetworkStatus;
using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

class ComingOnline : public ServerFixture {
protected:
    std::optional<platform::Date> harvested(const char* key) { return server->date(key); }

    // The fake as the selected server, and the app over the real connectivity manager on a
    // Wi-Fi network that reaches it; the server is not loaded yet.
    std::shared_ptr<ApplicationState> startWithTheFake() {
        server = addServer("Fake", fake.address(), "admin", true);
        server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
        server->setPassword("sesame");
        EXPECT_TRUE(save());
        auto script = std::make_shared<platform::net::ScriptedReachability>();
        script->setStatus("127.0.0.1", NetworkStatus::ReachableViaWiFi);
        auto state = start();
        state->useServerConnectivityManager(std::make_shared<platform::net::Reachability>(script));
        return state;
    }

    platform::ScopedVirtualClock clock;
    FakeSubsonicServer fake;
    MediaProvider::Ptr server;
};

TEST_F(ComingOnline, UserAndLicenceThenFullThenIncrementalHarvest) {
    FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = 3, .albums = 6});
    fake.setView("getUser", R"("user":{"username":"admin","jukeboxRole":true})");
    fake.setView("getLicense", R"("license":{"valid":true,"email":"admin@example.org"})");
    auto state = startWithTheFake();
    std::vector<int> statuses;
    state->connectivityServices().serverConnectivityStatusChanged = [&](int s) { statuses.push_back(s); };

    ASSERT_EQ(state->loadSelectedMediaProvider(), server);
    auto manager = state->serverConnectivityManager();
    ASSERT_TRUE(manager);
    // The user and the licence are answered beside the harvest and may come after its end.
    ASSERT_TRUE(pump([&] {
        return harvested("timeOfFullMediaHarvest").has_value() && !server->indexingValue() && state->user() &&
               state->serverLicense();
    }));
    platform::RunLoop::main().runUntilIdle();

    EXPECT_EQ(statuses, (std::vector<int>{ServerStatusResolving, ServerStatusOnline}));
    EXPECT_FALSE(fake.requests("getUser").empty());
    EXPECT_EQ(fake.requests("getLicense").size(), 1u);
    ASSERT_TRUE(state->user());
    EXPECT_EQ(state->user()->username(), "admin");
    ASSERT_TRUE(state->serverLicense());
    EXPECT_TRUE(state->serverLicense()->valid());
    EXPECT_FALSE(state->offlineMode());
    EXPECT_EQ(server->albumsRoot()->children().size(), 6u) << "the full harvest mirrored the albums";
    const auto full = *harvested("timeOfFullMediaHarvest");
    EXPECT_EQ(harvested("timeOfIncrementalMediaHarvest"), full);

    // 900 s later the server is reported online again: an incremental harvest, no full one
    clock.advance(std::chrono::seconds(900));
    manager->retryServerConnection();
    ASSERT_TRUE(pump([&] {
        auto incremental = harvested("timeOfIncrementalMediaHarvest");
        return incremental && *incremental > full && !server->indexingValue();
    }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(harvested("timeOfFullMediaHarvest"), full);
    EXPECT_EQ(fake.requests("getLicense").size(), 1u) << "the licence is fetched once per process";

    // the user's reload while online is a full harvest at once
    clock.advance(std::chrono::seconds(10));
    state->userRequestedMediaReload();
    ASSERT_TRUE(pump([&] {
        auto again = harvested("timeOfFullMediaHarvest");
        return again && *again > full && !server->indexingValue();
    }));
    platform::RunLoop::main().runUntilIdle();
}

TEST_F(ComingOnline, AServerThatIsScanningIsHarvestedWhenItsScanEnds) {
    FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = 2, .albums = 3});
    fake.setView("getUser", R"("user":{"username":"admin"})");
    auto answers = std::make_shared<std::atomic<int>>(0);
    fake.setViewHandler("getScanStatus", [this, answers](const testsupport::FakeRequest&) {
        const int answer = answers->fetch_add(1) + 1;  // the third answer says the scan is over
        return testsupport::FakeReply::json(fake.okJson(std::string(R"("scanStatus":{"scanning":)") +
                                                        (answer < 3 ? "true" : "false") + R"(,"count":)" +
                                                        std::to_string(answer) + "}"));
    });
    auto state = startWithTheFake();
    ASSERT_EQ(state->loadSelectedMediaProvider(), server);

    // The scan controller has taken in answer n (its count is n).
    auto heard = [&](std::uint64_t n) {
        auto scan = std::dynamic_pointer_cast<ServerScanService>(state->serverScanController());
        return scan && scan->controller->scanCount() == n;
    };
    // Once the user is known the scan status is asked; the server scans, so nothing is harvested.
    ASSERT_TRUE(pump([&] { return heard(1) && state->user(); }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(fake.requests("getMusicFolders").empty());
    EXPECT_FALSE(harvested("timeOfFullMediaHarvest"));

    // Polled once a second until the scan is over, then the first run's full harvest.
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(pump([&] { return heard(2); }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(harvested("timeOfFullMediaHarvest"));
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(pump([&] { return harvested("timeOfFullMediaHarvest").has_value() && !server->indexingValue(); }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(*answers, 3);
    EXPECT_EQ(server->albumsRoot()->children().size(), 3u);
}

}  // namespace
}  // namespace tonaric::test
