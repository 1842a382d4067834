/*
 * Sets up a Cast controller whose delays run on a clock the test advances by hand, while answers
 * from the fake receiver arrive when the main run loop is spun. SetUp passes device list,
 * reachability and application state in through the controller's Environment, so a test starts
 * with one route and no session. The helpers build on each other: connectLivingRoom comes first,
 * then loadQueue, and both return once the controller has caught up with the receiver. Time and
 * answers must be moved separately, with clock.advance and waitFor, or together with
 * advanceSeconds.
 */
#pragma once
// A Cast controller on the virtual clock, with one loopback fake receiver ("Living Room") and
// a content server on 127.0.0.1 that answers 200 for "/ok/...". Other devices in the list are
// addresses nobody answers on; they only ever appear as routes.

#include <gtest/gtest.h>

#include <filesystem>

#include "AudioPlayback/ChromecastAudioPlayer/ChromeCastController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/ScriptedReachability.h"
#include "support/lib/FakeCastReceiver.h"
#include "support/lib/RawHttpServer.h"
#include "support/lib/TestCertificates.h"

namespace casttest {

class ChromeCastControllerFixture : public ::testing::Test {
protected:
    // Declared first, so the virtual time is in place before the members below are built and
    // outlives them, as members are destroyed in reverse order.
    platform::ScopedVirtualClock clock;
    // TONARIC_HOME must be set before the fixture is built. The receiver below takes its
    // certificate from pki, so this order of declaration matters.
    testsupport::TestPki pki{(std::filesystem::path(std::getenv("TONARIC_HOME")) / "pki").string()};
    testsupport::FakeCastReceiver receiver{pki.selfSigned("receiver", {"receiver.local"}, {"127.0.0.1"})};
    testsupport::RawHttpServer content{testsupport::fakeCastContentHandler()};
    std::shared_ptr<platform::net::ScriptedReachability> network = std::make_shared<platform::net::ScriptedReachability>();
    // Wraps the same scripted object that a test changes through network, so a setStatus there is
    // what the controller sees through hub.
    std::shared_ptr<platform::net::Reachability> hub = std::make_shared<platform::net::Reachability>(network);
    bool appActive = true;
    std::shared_ptr<tonaric::ChromeCastController> controller;

    void SetUp() override {
        network->setStatus("127.0.0.1", platform::net::NetworkStatus::ReachableViaWiFi);
        tonaric::ChromeCastController::Environment env;
        // Reads appActive at each call instead of copying it, so a test can send the application
        // to the background while the controller is running.
        env.applicationIsActive = [this] { return appActive; };
        env.reachability = hub;
        env.devices = platform::Value::array({deviceEntry("living", "Living Room", receiver.port())});
        // Passing no application ID makes the controller fall back to its default one.
        controller = tonaric::ChromeCastController::controllerWithReceiverApplicationID(std::nullopt, env);
        controller->setEnabled(true);
    }

    void TearDown() override {
        controller->disconnectAndStopCasting(true);
        // Lets work queued by the disconnect run while the receiver and the other members still
        // exist.
        platform::RunLoop::main().runUntilIdle();
    }

    static platform::Value deviceEntry(const std::string& id, const std::string& name, int port) {
        return platform::Value::dictionary({{"id", id}, {"name", name}, {"host", "127.0.0.1"}, {"port", port}});
    }

    // Replaces the device list as discovery would; "living" stays the fake receiver.
    void setDevices(const std::vector<std::pair<std::string, std::string>>& idsAndNames) {
        platform::Value list = platform::Value::array({});
        // Just the id "living" gets the real port. {"attic", "Attic"} yields an entry on port 9,
        // which is enough for a route but not for a connection.
        for (const auto& [id, name] : idsAndNames) list.append(deviceEntry(id, name, id == "living" ? receiver.port() : 9));
        // Goes through the discovery manager, so the controller treats it as a change and applies
        // its own delay; the clock has to move before routeNames shows the new list.
        controller->castContext()->discoveryManager()->setDevices(
            platform::cast::CastDiscoveryManager::devicesFromSetting(list));
    }

    std::vector<std::string> routeNames() const {
        std::vector<std::string> names;
        for (const auto& route : controller->availableDevices()) names.push_back(route->name());
        return names;
    }

    tonaric::AudioOutputDeviceDescription::Ptr route(const std::string& name) const {
        for (const auto& r : controller->availableDevices())
            if (r->name() == name) return r;
        return nullptr;
    }

    // The 60 s limit turns an answer that never comes into a false result instead of a hanging
    // test, so callers check what it returns.
    static bool waitFor(const std::function<bool()>& done) {
        return platform::RunLoop::main().runUntil(done, std::chrono::seconds(60));
    }

    // Moves the clock in small steps and lets the answers due in between arrive.
    void advanceSeconds(double total) {
        const double step = 0.1;
        // The 1e-9 absorbs rounding. For a total of 1, ten additions of 0.1 give slightly less
        // than 1, and without the tolerance an eleventh, nearly empty step would follow. A total
        // of 0.25 runs as 0.1, 0.1 and 0.05.
        for (double done = 0; done < total - 1e-9; done += step) {
            clock.advance(platform::seconds(std::min(step, total - done)));
            // Needs every outstanding request to be answered, so don't advance this way while the
            // receiver is holding an answer back: the count would stay above zero until the wait
            // times out.
            ASSERT_TRUE(waitFor([&] { return controller->castContext()->sessionManager()->awaitingAnswers() == 0; }));
        }
    }

    platform::cast::CastMediaInformation track(const std::string& name, double duration = 200) const {
        platform::cast::CastMediaInformation media;
        // The name becomes the last part of the path, which is how receiverQueue finds it again;
        // it must not contain a slash.
        media.contentId = "http://127.0.0.1:" + std::to_string(content.port()) + "/ok/" + name;
        media.contentType = "audio/mpeg";
        media.duration = duration;
        media.metadata.strings["title"] = name;
        return media;
    }
    std::string url(const std::string& name) const { return track(name).contentId; }

    static bool finished(const std::shared_ptr<platform::Operation>& op) {
        // Waiting for a cancel as well lets a cancelled operation fail at once instead of after
        // the full timeout. A null operation counts as not finished.
        return op && waitFor([&] { return op->isFinished() || op->isCancelled(); }) && op->isFinished();
    }

    // Connects to the fake receiver and waits until the controller knows its queue.
    void connectLivingRoom() {
        auto r = route("Living Room");
        ASSERT_TRUE(r);
        auto op = controller->connectDeviceForAudioRoute(r);
        ASSERT_TRUE(op);
        ASSERT_TRUE(waitFor([&] { return op->isFinished() || op->isCancelled(); }));
        ASSERT_FALSE(op->isCancelled()) << (controller->sessionEndError() ? controller->sessionEndError()->description() : "");
        ASSERT_TRUE(controller->connected());
    }

    // Loads a queue and waits until the controller knows it.
    void loadQueue(const std::vector<std::string>& names, std::size_t start = 0) {
        tonaric::ChromeCastController::MediaInformations items;
        for (const auto& n : names) items.push_back(track(n));
        auto op = controller->setPlaylist(items, start, false);
        ASSERT_TRUE(finished(op));
        // The finished operation says that the receiver took the queue; the controller learns its
        // content by a separate read, so both its list and its count are awaited.
        ASSERT_TRUE(waitFor([&] { return controller->contentIds().size() == names.size() && controller->queueCount() == names.size(); }));
        ASSERT_TRUE(waitFor([&] { return controller->castContext()->sessionManager()->awaitingAnswers() == 0; }));
        advanceSeconds(0.4);  // the second application of the status sees the queue
    }

    std::vector<std::string> receiverQueue() const {
        std::vector<std::string> out;
        for (const auto& item : receiver.queue()) {
            auto slash = item.contentId.rfind('/');
            // Keeps what follows the last slash, so an id ending in "/ok/a" gives "a". An id
            // without a slash stays whole, because npos + 1 wraps to 0.
            out.push_back(item.contentId.substr(slash + 1));
        }
        return out;
    }
};

}  // namespace casttest
