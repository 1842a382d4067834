// The server-scan controller against a loopback fake server: one status request at a time, a
// poll every second while the server scans, and the completion signal that ends with the scan.
#include "Model/server/ServerScanController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "platform/foundation/Clock.h"

namespace tonaric::test {
namespace {

using testsupport::FakeReply;
using testsupport::FakeRequest;

// The count reported before there is an answer: the largest signed 64-bit value,
// 9223372036854775807, kept unsigned to match the unsigned counts it is compared with.
constexpr std::uint64_t kUnknownCount = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

class ServerScan : public FakeServerFixture {
protected:
    // The server answers the status views with these (scanning, count) pairs in turn, the
    // last one again once they run out.
    void answerScans(std::vector<std::pair<bool, int>> answers) {
        // The script and its index are shared by both handlers, so startScan and getScanStatus
        // draw from one sequence. The handler's copies of the shared pointers keep them alive
        // after this function returns.
        auto script = std::make_shared<std::vector<std::pair<bool, int>>>(std::move(answers));
        auto next = std::make_shared<std::atomic<size_t>>(0);
        auto handler = [this, script, next](const FakeRequest&) {
            // fetch_add returns the old value, so three answers are taken at indexes 0, 1, 2 and
            // then 2 again. The list must not be empty, or size() - 1 would wrap around.
            const size_t i = std::min(next->fetch_add(1), script->size() - 1);
            const auto [scanning, count] = (*script)[i];
            return FakeReply::json(fake.okJson(R"("scanStatus":{"scanning":)" + std::string(scanning ? "true" : "false") +
                                               R"(,"count":)" + std::to_string(count) + "}"));
        };
        fake.setViewHandler("getScanStatus", handler);
        fake.setViewHandler("startScan", handler);
    }
    size_t statusRequests() const { return fake.requests("getScanStatus").size(); }

    // Virtual time moves when a test advances it, so the poll interval is checked at exact moments
    // without sleeping.
    platform::ScopedVirtualClock clock;
};

// Three answers need exactly three requests: the first goes out at once and the other two follow
// one virtual second apart.
TEST_F(ServerScan, PollsEverySecondWhileTheServerScansAndFinishesTheSignalWhenItStops) {
    auto client = onlineClient();
    auto scan = ServerScanController::serverScanControllerUsingServerInterface(client);
    answerScans({{true, 10}, {true, 250}, {false, 400}});
    EXPECT_EQ(scan->scanCount(), kUnknownCount);

    auto signal = scan->updateScanStatus();
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->name(), "Server scan completion op");
    EXPECT_FALSE(scan->updateScanStatus()) << "a status request is still running";
    bool ended = false;
    signal->chainCompletion([&] { ended = true; });

    ASSERT_TRUE(pump([&] { return scan->scanStatus() == ScanStatusScanning; }));
    EXPECT_EQ(scan->scanCount(), 10u);
    EXPECT_EQ(statusRequests(), 1u);
    clock.advance(platform::seconds(0.9));
    EXPECT_EQ(statusRequests(), 1u) << "no poll before a second has passed";
    // 0.9 and 0.1 seconds add up to the full interval, so the second request falls due here and
    // brings the count 250.
    clock.advance(platform::seconds(0.1));
    ASSERT_TRUE(pump([&] { return scan->scanCount() == 250u; }));
    EXPECT_FALSE(ended);
    clock.advance(platform::seconds(1.0));
    // The wait is for the completion and not for the status, so the checks below also show that
    // status and count are already final when the signal ends.
    ASSERT_TRUE(pump([&] { return ended; }));
    EXPECT_EQ(scan->scanStatus(), ScanStatusNotScanning);
    EXPECT_EQ(scan->scanCount(), 400u);
    EXPECT_FALSE(signal->isCancelled());
    EXPECT_EQ(statusRequests(), 3u);
    clock.advance(platform::seconds(5));
    EXPECT_EQ(statusRequests(), 3u) << "polling stops with the scan";

    // A later request makes a new signal.
    auto again = scan->updateScanStatus();
    // The test still holds the first signal, so its address cannot be reused and unequal pointers
    // prove a new object.
    ASSERT_TRUE(again);
    EXPECT_NE(again, signal);
}

TEST_F(ServerScan, AStartedScanThatIsAlreadyOverFinishesTheSignalAtTheFirstAnswer) {
    auto client = onlineClient();
    auto scan = ServerScanController::serverScanControllerUsingServerInterface(client);
    // The only answer says that nothing is scanning, so the reply to startScan settles the signal
    // and no poll has to follow.
    answerScans({{false, 7}});
    auto signal = scan->startScan();
    ASSERT_TRUE(signal);
    ASSERT_TRUE(pump([&] { return signal->isFinished(); }));
    EXPECT_EQ(fake.requests("startScan").size(), 1u);
    EXPECT_EQ(scan->scanStatus(), ScanStatusNotScanning);
    EXPECT_EQ(scan->scanCount(), 7u);
}

TEST_F(ServerScan, AFailedAnswerEndsTheSignalCancelledAndKeepsTheError) {
    auto client = onlineClient();
    auto scan = ServerScanController::serverScanControllerUsingServerInterface(client);
    fake.setViewError("getScanStatus", 50, "not authorized");
    auto signal = scan->updateScanStatus();
    ASSERT_TRUE(signal);
    bool ended = false;
    // The completion is chained to see that it also runs for a signal that ends cancelled, not
    // just for one that succeeds.
    signal->chainCompletion([&] { ended = true; });
    ASSERT_TRUE(pump([&] { return ended; })) << "whoever waits on the signal hears the end";
    EXPECT_TRUE(signal->isCancelled());
    EXPECT_EQ(scan->scanStatus(), ScanStatusError);
    ASSERT_TRUE(scan->lastError());
    EXPECT_EQ(scan->scanCount(), kUnknownCount) << "no count without an answer";
    // Five virtual seconds would leave room for five polls, so a count still at one shows that the
    // timer was not set again.
    clock.advance(platform::seconds(5));
    EXPECT_EQ(statusRequests(), 1u) << "no polling after a failure";
    EXPECT_NE(scan->debugDescription().find("status=Error"), std::string::npos) << scan->debugDescription();
}

TEST_F(ServerScan, OfflineOrWithoutTheCapabilityNothingIsAskedAndAPendingSignalFinishes) {
    auto client = onlineClient();
    auto scan = ServerScanController::serverScanControllerUsingServerInterface(client);
    answerScans({{true, 1}});
    auto signal = scan->updateScanStatus();
    // Waiting for the first answer leaves the controller in the middle of a scan, with a signal
    // that has not ended, when the client goes offline.
    ASSERT_TRUE(pump([&] { return scan->scanStatus() == ScanStatusScanning; }));

    client->setOfflineMode(true);
    EXPECT_FALSE(scan->updateScanStatus());
    EXPECT_EQ(scan->scanStatus(), ScanStatusNotScanning);
    EXPECT_TRUE(signal->isFinished()) << "offline ends the wait";
    EXPECT_FALSE(scan->startScan());
    EXPECT_EQ(fake.requests("startScan").size(), 0u);

    // A server below API 1.15.0 cannot scan: a status, not an error, and no request.
    testsupport::FakeSubsonicServer old(testsupport::FakeSubsonicServer::Options{.version = "1.14.0"});
    // A second record with its own address and client keeps the old server's level apart from that
    // of the first client, which is offline by now.
    auto oldServer = createMediaProviderNamed(*ctx, "Old", 2);
    oldServer->setSecretStore(std::make_shared<platform::MemorySecretStore>());
    oldServer->setUsername("admin");
    oldServer->setPassword("sesame");
    addProviderAddress(*ctx, old.address(), "old", *oldServer);
    auto oldClient = MediaHarvesterSubsonic::create(oldServer, std::make_shared<platform::net::HttpClient>());
    bool pinged = false;
    oldClient->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
    // The ping has to be over first, since its reply is what tells the client the server's
    // version.
    ASSERT_TRUE(pump([&] { return pinged; }));
    auto oldScan = ServerScanController::serverScanControllerUsingServerInterface(oldClient);
    EXPECT_FALSE(oldScan->updateScanStatus());
    EXPECT_EQ(oldScan->scanStatus(), ScanStatusNotSupported);
    EXPECT_FALSE(oldScan->lastError());
    EXPECT_TRUE(old.requests("getScanStatus").empty());
}

TEST(ServerScanStatus, PrintsItsNames) {
    EXPECT_EQ(ServerScanController::stringForStatus(ScanStatusUnknown), "Unknown");
    EXPECT_EQ(ServerScanController::stringForStatus(ScanStatusNotSupported), "NotSupported");
    EXPECT_EQ(ServerScanController::stringForStatus(ScanStatusNotScanning), "NotScanning");
    EXPECT_EQ(ServerScanController::stringForStatus(ScanStatusScanning), "Scanning");
    EXPECT_EQ(ServerScanController::stringForStatus(ScanStatusError), "Error");
    // A value outside the known ones prints its number, so a log line still shows what was
    // received.
    EXPECT_EQ(ServerScanController::stringForStatus(9), "ScanStatus=9");
}

}  // namespace
}  // namespace tonaric::test
