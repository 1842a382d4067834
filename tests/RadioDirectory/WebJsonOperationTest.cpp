// The web JSON operations against a loopback server: what an answer leaves for the chained
// completions, and cancelling before and while the request runs.
#include "RadioDirectory/MOK2JSONGetOperation.h"

#include "Categories/OperationChaining.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace tonaric;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

namespace {

class WebJsonOperation : public ::testing::Test {
protected:
    FakeHttpServer server;

    // Starts the operation (in the shared web session) and waits for its chained completion.
    void runToEnd(const std::shared_ptr<MOK2JSONGetOperation>& op) {
        // The flag is shared and atomic because the completion may run on another thread, and may
        // still come after a failed wait has left this function. A local variable would be gone by
        // then.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Added before the start, so that an operation that ends quickly cannot finish unseen.
        kwx_addCompletionBlock(op, [done] { done->store(true); });
        op->start();
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done->load(); }));
    }
};

TEST_F(WebJsonOperation, AJsonBodyIsKeptParsedUnderTheEndpointAndRaw) {
    server.setHandler([](const FakeRequest&) { return FakeReply::json(R"([{"name":"One"},{"name":"Two"}])"); });
    // The second argument is the key of the parsed body in result() and also part of the
    // operation's name.
    auto op = MOK2JSONGetOperation::newJsonOperationForURL(server.baseUrl() + "json/stations", "stations");
    EXPECT_EQ(op->name(), "<MOK2JSONGetOperation: stations>");
    runToEnd(op);
    EXPECT_FALSE(op->error());
    ASSERT_TRUE(op->json().isArray());
    EXPECT_EQ(op->json()[1]["name"].string(), "Two");
    EXPECT_EQ(op->result()["stations"], op->json());
    ASSERT_TRUE(op->resultData());
    EXPECT_EQ(*op->resultData(), R"([{"name":"One"},{"name":"Two"}])");
    ASSERT_TRUE(op->response());
    EXPECT_EQ(op->response()->status, 200);
    EXPECT_EQ(op->response()->mimeType, "application/json");
    EXPECT_EQ(server.requests().at(0).target, "/json/stations");

    // A result stored as nothing is removed.
    op->addResult(platform::Value(), "stations");
    // json() follows the entry stored under the endpoint, so removing that entry empties both
    // views.
    EXPECT_TRUE(op->json().isNone());
    EXPECT_FALSE(op->result().contains("stations"));
}

TEST_F(WebJsonOperation, ABodyThatIsNotJsonLeavesTheParseErrorAndTheRawBytes) {
    server.setHandler([](const FakeRequest&) { return FakeReply::text(200, "<html>maintenance</html>", "text/html"); });
    auto op = MOK2JSONGetOperation::newJsonOperationForURL(server.baseUrl() + "json/stations", "stations");
    runToEnd(op);
    // The server answered 200, so this error can only come from parsing the body. The raw bytes
    // stay available beside it, for a caller that wants to see what was sent.
    ASSERT_TRUE(op->error());
    EXPECT_EQ(op->error()->domain, platform::kJsonErrorDomain);
    EXPECT_TRUE(op->json().isNone());
    ASSERT_TRUE(op->resultData());
    EXPECT_EQ(*op->resultData(), "<html>maintenance</html>");
}

TEST_F(WebJsonOperation, CancellingWhileTheRequestRunsEndsItWithTheCancelledErrorNamingTheOperation) {
    auto gate = std::make_shared<testsupport::Gate>();
    server.setHandler([gate](const FakeRequest&) {
        FakeReply r = FakeReply::json("[1,2,3,4,5,6,7,8]");
        // Two of the 17 bytes are sent before the reply stops, so the operation is cancelled with
        // its body incomplete.
        r.holdAfterBodyBytes = 2;
        r.hold = [gate] { gate->wait(); };
        return r;
    });
    auto op = MOK2JSONGetOperation::newJsonOperationForURL(server.baseUrl() + "json/stations", "stations");
    auto done = std::make_shared<std::atomic<bool>>(false);
    kwx_addCompletionBlock(op, [done] { done->store(true); });
    op->start();
    // Waits for the request to arrive, as a cancel before that would test a different path.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return server.requestCount() == 1; }));
    EXPECT_TRUE(op->isExecuting());
    op->cancel();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done->load(); }));
    // Opened only after the completion has been seen. This shows that the cancel ended the
    // operation by itself and did not wait for the rest of the body.
    gate->release();
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is("MOK2ErrorDomain", 0x13370001));
    ASSERT_TRUE(op->error()->userInfo);
    // The error names the operation by identity(), which has a hexadecimal part that name() lacks.
    EXPECT_EQ((*op->error()->userInfo)["errorKeyMok2Operation"].string(), op->identity());
    EXPECT_NE(op->identity().find("<MOK2JSONGetOperation 0x"), std::string::npos) << op->identity();
    EXPECT_TRUE(op->json().isNone());
}

TEST_F(WebJsonOperation, CancellingBeforeTheStartFinishesWithoutARequestResultOrError) {
    server.setHandler([](const FakeRequest&) { return FakeReply::json("[]"); });
    auto op = MOK2JSONGetOperation::newJsonOperationForURL(server.baseUrl() + "json/stations", "stations");
    op->cancel();
    // A plain local is enough here: the completion runs inside start(), and the check follows
    // without a turn of the loop.
    bool ran = false;
    kwx_addCompletionBlock(op, [&] { ran = true; });
    // A cancelled operation still has to be started, since that is what finishes it and runs its
    // completions. Unlike a cancel during the request, this path leaves no error.
    op->start();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->error());
    EXPECT_TRUE(op->result().empty());
    EXPECT_FALSE(op->resultData());
    // The loop is run until idle first, so that a request sent late would still be counted.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
