// The background hand-over of queued downloads as the running program does it: the queue is
// prepared in the library beforehand, as a previous run would have left it.
#include "ProgramHarness.h"

#include "Application/ApplicationState.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/Gate.h"

#include <memory>

using namespace programtest;

namespace {

class ProgramDownloadsTest : public ProgramFixture {
protected:
    testsupport::FakeSubsonicServer server;
    // The queued tracks' files never finish arriving while the test runs, so the program's
    // cache-request queue keeps them queued instead of giving them up.
    std::shared_ptr<testsupport::Gate> filesHeld = std::make_shared<testsupport::Gate>();

    void SetUp() override {
        ProgramFixture::SetUp();
        for (const char* view : {"stream", "download"})
            server.setViewHandler(view, [gate = filesHeld](const testsupport::FakeRequest&) {
                auto reply = testsupport::FakeReply::text(200, std::string(64 * 1024, '\0'), "audio/mpeg");
                reply.holdAfterBodyBytes = 0;
                reply.hold = [gate] { gate->wait(); };
                return reply;
            });
        auto [rc, out] = run({"server", "add", server.address(), "admin"}, "sesame\n");
        ASSERT_EQ(rc, 0) << out;
    }

    // Fills the selected server's download queue up to `count` items, with the player stopped.
    void queueDownloads(std::size_t count) {
        auto state = tonaric::ApplicationState::sharedInstance();
        ASSERT_TRUE(state->loadSelectedMediaProvider());
        auto queue = state->mediaDownloadQueue();
        ASSERT_TRUE(queue);
        auto ctx = state->environment().mainContext();
        for (std::size_t i = queue->children().size(); i < count; ++i)
            tonaric::createAudioEntity(*ctx, tonaric::AudioEntityTypeTrack, platform::Value("dl" + std::to_string(i)), queue);
        bool saved = false, done = false;
        state->environment().saveMainContext([&](bool ok) {
            saved = ok;
            done = true;
        });
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }));
        ASSERT_TRUE(saved);
        ASSERT_EQ(queue->children().size(), count);
    }

    void TearDown() override {
        filesHeld->release();
        ProgramFixture::TearDown();
    }
};

constexpr const char* kScheduled = "downloads queued: background transfers are considered in 15 s";

TEST_F(ProgramDownloadsTest, FiveQueuedDownloadsStayInTheAppInTheBackground) {
    queueDownloads(5);
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("main screens"));
    EXPECT_TRUE(contains(state(), "\"queuedDownloads\":5"));
    EXPECT_EQ(run({"lifecycle", "background"}).second, "ok\n");
    ASSERT_TRUE(waitForLog("shouldPerformBackgroundChores"));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(contains(log(), kScheduled));
}

TEST_F(ProgramDownloadsTest, SixQueuedDownloadsGoToBackgroundTransfersFifteenSecondsIntoTheBackground) {
    queueDownloads(6);
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("main screens"));
    EXPECT_TRUE(contains(state(), "\"queuedDownloads\":6"));
    EXPECT_EQ(run({"lifecycle", "background"}).second, "ok\n");
    ASSERT_TRUE(waitForLog(std::string("6 ") + kScheduled));
    // The check comes 15 s later on the player's own clock, and the player is still in the
    // background then.
    ASSERT_TRUE(waitForLog("cache downloads handed to background transfers"));
    auto [handed, s] = waitForState([](const std::string& st) { return contains(st, "\"backgroundTransfers\":true"); });
    EXPECT_TRUE(handed) << s;
    EXPECT_TRUE(contains(s, "\"applicationState\":\"background\"")) << s;
    // The app's own downloads (held by the server) get their time to finish first.
    EXPECT_TRUE(contains(s, "\"cacheDownloads\":\"TransitioningToSystemDownloads\"")) << s;

    // Back in the foreground the downloads come back to the app.
    EXPECT_EQ(run({"lifecycle", "active"}).second, "ok\n");
    const std::string back = state();
    EXPECT_TRUE(contains(back, "\"backgroundTransfers\":false")) << back;
    EXPECT_TRUE(contains(back, "\"cacheDownloads\":\"AppDownloads\"")) << back;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
