/*
 * Gives sender tests a complete setup: a scripted network, a fake receiver, a content server and a
 * CastContext whose session events are logged. SetUp() connects them, startSession() brings up a
 * session, and tests then act through the context and compare the event log with what the receiver
 * recorded. Time moves when a test advances the clock, while waitFor() turns the main run loop
 * until a condition holds. Event counts add up over a whole test, so a test with several sessions
 * has to compare against an earlier count.
 */
#pragma once
// A sender context talking to the loopback fake receiver on the virtual clock, with a content
// server on 127.0.0.1 that answers 200 for "/ok/..." and 404 for anything else.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/cast/CastContext.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/ScriptedReachability.h"
#include "support/lib/FakeCastReceiver.h"
#include "support/lib/RawHttpServer.h"
#include "support/lib/TestCertificates.h"

namespace casttest {

inline constexpr const char* kCastTestAppId = "CC1AD845";

// Keeps the order of the events in log and the latest details in the other fields, so that a test
// can wait on them after the callbacks have returned.
struct CastSessionEvents : platform::cast::CastSessionManagerListener {
    std::vector<std::string> log;
    std::vector<std::int64_t> suspendReasons;
    std::optional<platform::Error> startError;
    // The outer optional is empty until a session ends; the inner one is empty when it ended
    // without an error.
    std::optional<std::optional<platform::Error>> endError;
    // Lies outside the range of volumes, so "nothing reported yet" differs from silence.
    double volume = -1;
    bool muted = false;
    void willStartSession(platform::cast::CastSession&) override { log.push_back("willStart"); }
    void didStartCastSession(platform::cast::CastSession&) override { log.push_back("didStartCast"); }
    void didFailToStartSession(platform::cast::CastSession&, const platform::Error& e) override {
        log.push_back("didFailToStart");
        startError = e;
    }
    void didEndSession(platform::cast::CastSession&, const std::optional<platform::Error>& e) override {
        log.push_back("didEnd");
        endError = e;
    }
    void didSuspendSession(platform::cast::CastSession&, std::int64_t reason) override {
        log.push_back("didSuspend");
        suspendReasons.push_back(reason);
    }
    void didResumeCastSession(platform::cast::CastSession&) override { log.push_back("didResumeCast"); }
    void didReceiveDeviceVolume(platform::cast::CastSession&, double v, bool m) override {
        volume = v;
        muted = m;
    }
    std::size_t count(const std::string& what) const { return static_cast<std::size_t>(std::count(log.begin(), log.end(), what)); }
};

class CastSenderFixture : public ::testing::Test {
protected:
    // Declared first, so the virtual clock is in place before the members below are built and goes
    // after them.
    platform::ScopedVirtualClock clock;
    // TONARIC_HOME must be set, because the path is built straight from what getenv returns. This
    // member also has to stay above receiver, which takes its certificate from it.
    testsupport::TestPki pki{(std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki").string()};
    testsupport::FakeCastReceiver receiver{pki.selfSigned("receiver", {"receiver.local"}, {"127.0.0.1"})};
    testsupport::RawHttpServer content{testsupport::fakeCastContentHandler()};
    std::shared_ptr<platform::net::ScriptedReachability> network = std::make_shared<platform::net::ScriptedReachability>();
    // Tests change the status on network, and the context sees it through this wrapper.
    std::shared_ptr<platform::net::Reachability> hub = std::make_shared<platform::net::Reachability>(network);
    std::shared_ptr<platform::cast::CastContext> context;
    std::shared_ptr<platform::cast::CastDevice> device;
    std::shared_ptr<CastSessionEvents> events = std::make_shared<CastSessionEvents>();

    void SetUp() override {
        network->setStatus("127.0.0.1", platform::net::NetworkStatus::ReachableViaWiFi);
        platform::cast::CastOptions options;
        options.discoveryCriteria.applicationId = kCastTestAppId;
        options.reachability = hub;
        context = std::make_shared<platform::cast::CastContext>(options);
        context->sessionManager()->addListener(events);
        device = std::make_shared<platform::cast::CastDevice>("device-1", "Living Room", "127.0.0.1", receiver.port());
    }

    void TearDown() override {
        // The session is ended and the run loop drained while the receiver and the context still
        // exist, so that no queued callback reaches a destroyed member.
        context->sessionManager()->endSession(false);
        platform::RunLoop::main().runUntilIdle();
    }

    static bool waitFor(const std::function<bool()>& done) {
        return platform::RunLoop::main().runUntil(done, std::chrono::seconds(60));
    }

    // Moves the clock in small steps, letting every answer that is due arrive in between, so
    // that the heartbeat and request deadlines see the network as it is, not as it was.
    void advanceSeconds(double total, bool waitForAnswers = true) {
        const double step = 0.5;
        // The small tolerance prevents an extra step from rounding. A total of 0.75 gives steps of
        // 0.5 and 0.25.
        for (double done = 0; done < total - 1e-9; done += step) {
            clock.advance(platform::seconds(std::min(step, total - done)));
            // Pass false when the receiver is stalled: its answers do not come, and the wait would
            // fail the test.
            if (waitForAnswers) {
                ASSERT_TRUE(waitFor([&] { return context->sessionManager()->awaitingAnswers() == 0; }));
            }
        }
    }

    std::string contentUrl(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(content.port()) + "/ok/" + name;
    }

    platform::cast::CastQueueItem item(const std::string& name, double duration = 180) const {
        platform::cast::CastQueueItem q;
        q.media.contentId = contentUrl(name);
        q.media.contentType = "audio/mpeg";
        q.media.duration = duration;
        q.media.metadata.strings["title"] = name;
        q.preloadTime = 5;
        return q;
    }

    std::shared_ptr<platform::cast::CastSession> startSession() {
        EXPECT_TRUE(context->sessionManager()->startSessionWithDevice(device));
        // Also stops on a failed start, so the error is shown at once instead of after the full
        // wait. The count covers the whole test, so this suits a test's first session.
        EXPECT_TRUE(waitFor([&] { return events->count("didStartCast") > 0 || events->startError.has_value(); }));
        // The text after << is evaluated just when the check fails, so an empty error is not
        // dereferenced.
        EXPECT_FALSE(events->startError) << events->startError->description();
        return context->sessionManager()->currentSession();
    }

    // Waits for a request to end and says how.
    static platform::cast::CastRequest::State finished(const std::shared_ptr<platform::cast::CastRequest>& r) {
        // A request that fails or is aborted ends the wait too; the caller compares the state.
        EXPECT_TRUE(waitFor([&] { return !r->isInFlight(); }));
        return r->state();
    }
};

}  // namespace casttest
