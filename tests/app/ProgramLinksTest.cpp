// The program's links and quick actions: what `open`, `shortcut` and `server confirm|drop`
// do in the running player, and what `state` and the log show of them.
#include "ProgramHarness.h"

#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"

using namespace programtest;

namespace {

class ProgramLinksTest : public ProgramFixture {};

std::string percentEncoded(const std::string& text) {
    std::string out;
    char hex[4];
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

TEST_F(ProgramLinksTest, AServerLinkWaitsForTheOwnersWordAndItsPasswordIsNeverShownOrLogged) {
    testsupport::FakeSubsonicServer server;
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    const std::string link = "tonaricapp://server?url=" + percentEncoded(server.address()) +
                             "&username=ann&password=hunter2&name=Home";
    EXPECT_EQ(run({"open", link}).second, "ok\n");
    auto [pending, s] = waitForState([](const std::string& st) { return contains(st, "\"pendingServerRequest\":{"); });
    ASSERT_TRUE(pending) << s;
    EXPECT_TRUE(contains(s, "\"host\":\"127.0.0.1\"")) << s;
    EXPECT_TRUE(contains(s, "\"user\":\"ann\"")) << s;
    EXPECT_TRUE(contains(s, "\"selfSigned\":false")) << s;
    EXPECT_TRUE(contains(s, "\"server\":null")) << s;  // nothing switched yet
    EXPECT_FALSE(contains(s, "hunter2")) << s;

    EXPECT_EQ(run({"server", "drop"}).second, "ok\n");
    EXPECT_TRUE(contains(state(), "\"pendingServerRequest\":null"));
    EXPECT_EQ(run({"server", "confirm"}).second, "error: no server link waits for confirmation\n");

    EXPECT_EQ(run({"open", link}).second, "ok\n");
    ASSERT_TRUE(waitForState([](const std::string& st) { return contains(st, "\"pendingServerRequest\":{"); }).first);
    EXPECT_EQ(run({"server", "confirm"}).second, "ok\n");
    auto [switched, after] = waitForState([&](const std::string& st) {
        return contains(st, "\"server\":\"" + server.address() + "\"");
    });
    EXPECT_TRUE(switched) << after;
    EXPECT_TRUE(contains(after, "\"pendingServerRequest\":null")) << after;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    const std::string all = log();
    EXPECT_TRUE(contains(all, "tonaricapp://server")) << all;
    EXPECT_FALSE(contains(all, "hunter2"));
}

TEST_F(ProgramLinksTest, QuickActionsArePublishedWhenTheAppResignsAndOtherSchemesAreRefused) {
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    EXPECT_EQ(run({"lifecycle", "resign"}).second, "ok\n");
    auto [published, s] = waitForState([](const std::string& st) { return contains(st, "\"quickActions\":[{"); });
    ASSERT_TRUE(published) << s;
    // Slot 4 first: random songs, newest albums, favourite albums, favourite radios.
    const auto a = s.find("\"type\":\"8\""), b = s.find("\"type\":\"11\""), c = s.find("\"type\":\"2\""),
               d = s.find("\"type\":\"4\"");
    ASSERT_NE(d, std::string::npos) << s;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_EQ(run({"open", "https://example.org/play?album=x"}).second, "error: not a link of the player (tonaricapp://...)\n");
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
