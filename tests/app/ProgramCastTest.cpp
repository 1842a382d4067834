// The program on a Google Cast receiver: the user's Cast device is a route; `route use` moves
// the play queue there, the receiver fetches every track from the server with the user's
// token (never a password), and `state` follows what the receiver plays.
#include "ProgramHarness.h"

#include <filesystem>

#include "Model/server/SubsonicRequest.h"
#include "platform/cast/CastServiceBrowser.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/UserDefaults.h"
#include "support/lib/FakeCastReceiver.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/TestCertificates.h"

using namespace programtest;

namespace {

std::string castSongJson(const std::string& id) {
    return "{\"id\":\"" + id + "\",\"parent\":\"d1\",\"title\":\"Song " + id +
           "\",\"album\":\"Album\",\"artist\":\"Artist\",\"isDir\":false,\"duration\":120,"
           "\"suffix\":\"mp3\",\"contentType\":\"audio/mpeg\",\"type\":\"music\"}";
}

class ProgramCastTest : public ProgramFixture {
protected:
    testsupport::FakeSubsonicServer server;
    testsupport::TestPki pki{(home / "pki").string()};
    testsupport::FakeCastReceiver receiver{pki.selfSigned("receiver", {"receiver.local"}, {"127.0.0.1"})};
    std::vector<std::string> songIds{"s1", "s2", "s3"};

    void SetUp() override {
        ProgramFixture::SetUp();
        std::string songs;
        for (const auto& id : songIds) {
            songs += (songs.empty() ? "" : ",") + castSongJson(id);
            server.setMedia(id, std::string(256, 'm'), "audio/mpeg");
        }
        server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                  "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server.setView("getLicense", "\"license\":{\"valid\":true}");
        server.setView("getRandomSongs", "\"randomSongs\":{\"song\":[" + songs + "]}");
        // Cast on, with the loopback receiver as the user's one device.
        std::filesystem::create_directories(home / "config");
        auto defaults = platform::UserDefaults::atPath(home / "config" / "tonaric.plist");
        defaults->set("kChromeCastEnabled", platform::Value(true));
        defaults->set("kChromeCastDevices",
                      platform::Value::array({platform::Value::dictionary({{"id", "living"},
                                                                           {"name", "Living Room"},
                                                                           {"host", "127.0.0.1"},
                                                                           {"port", receiver.port()}})}));
        ASSERT_TRUE(defaults->synchronize());
    }

    std::vector<std::string> receiverIds() const {
        std::vector<std::string> ids;
        for (const auto& item : receiver.queue()) ids.push_back(tonaric::subsonicTrackId(item.contentId).value_or("?"));
        return ids;
    }
};

TEST_F(ProgramCastTest, TheQueuePlaysOnTheReceiverAndTheStateFollowsIt) {
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    auto [queued, qs] = waitForState([](const std::string& s) { return contains(s, "\"count\":3"); });
    ASSERT_TRUE(queued) << qs;

    std::string routes;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!contains(routes, "Living Room") && std::chrono::steady_clock::now() < deadline) {
        routes = run({"route", "list"}).second;
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 50);
    }
    ASSERT_TRUE(contains(routes, "\"kind\":\"google cast\"")) << routes;
    // without avahi-daemon on the bus the listed device is all there is, and the log says why
    EXPECT_TRUE(waitForLog(std::string("Cast discovery: only the 1 listed device(s), no network browsing: ") +
                           (platform::cast::castBrowsingSupported() ? "avahi-daemon does not answer: "
                                                                    : "this build cannot browse the network")));

    EXPECT_EQ(run({"route", "use", "Living", "Room"}).second, "ok: now on Living Room\n");
    auto [onCast, cs] = waitForState([](const std::string& s) { return contains(s, "\"audioRoute\":\"Living Room\""); });
    ASSERT_TRUE(onCast) << cs;

    EXPECT_EQ(run({"remote", "play"}).second, "ok\n");
    const auto deadlineQueue = std::chrono::steady_clock::now() + kPatience;
    while (receiverIds() != songIds && std::chrono::steady_clock::now() < deadlineQueue) {
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 50);
    }
    ASSERT_EQ(receiverIds(), songIds) << "the whole queue went over";
    for (const auto& item : receiver.queue()) {
        EXPECT_EQ(item.contentId.find("&p="), std::string::npos) << item.contentId;
        EXPECT_NE(item.contentId.find("&t="), std::string::npos) << item.contentId;
    }
    EXPECT_EQ(server.requests("stream").size(), songIds.size()) << "the receiver fetched each track";
    auto [playing, ps] = waitForState([](const std::string& s) {
        return contains(s, "\"player\":\"playing\"") && contains(s, "\"currentItem\":{\"id\":\"s1\"");
    });
    EXPECT_TRUE(playing) << ps;

    // Another remote moves the receiver on: the program's state follows it.
    receiver.jumpTo(2, 60.0);
    auto [followed, fs] = waitForState([](const std::string& s) {
        if (!contains(s, "\"currentItem\":{\"id\":\"s3\"")) return false;
        auto state = platform::parseJson(s);
        return state["progress"]["seconds"].getDouble().value_or(0) >= 60.0;
    });
    EXPECT_TRUE(followed) << fs;

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
