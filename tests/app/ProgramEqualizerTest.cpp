// The equalizer through the program: the "eq" setting of a link picks or switches the preset,
// the active player takes what is in force, `state` shows both, and the choice outlives a
// restart.
#include "ProgramHarness.h"

#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"

using namespace programtest;

namespace {

// Drives one running player through short-lived client commands and judges it by the JSON that
// `state` prints. The fake server and its one-album library give the player an account to sign in
// to, so that it gets as far as its main screens. Each link is opened by a client process that
// ends before the next check, and the check then polls the state, so a change may reach the player
// a little after the answer. The library is built on the server and so has to be declared after
// it.
class ProgramEqualizerTest : public ProgramFixture {
protected:
    testsupport::FakeSubsonicServer server;
    testsupport::FakeSubsonicLibrary library{
        server, testsupport::FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = 1, .albums = 1, .songsPerAlbum = 1}};

    void SetUp() override {
        ProgramFixture::SetUp();
        server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                  "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server.setView("getLicense", "\"license\":{\"valid\":true}");
        server.setView("getRandomSongs", "\"randomSongs\":{\"song\":[]}");
    }

    // Waits until `state` names these presets (empty: none) for the app and the active player.
    ::testing::AssertionResult equalizerIs(const std::string& preset) {
        // No preset is expected as JSON null, not as an empty string.
        const platform::Value expected = preset.empty() ? platform::Value::null() : platform::Value(preset);
        auto [ok, text] = waitForState([&](const std::string& s) {
            auto st = platform::parseJson(s);
            // Both values come from one snapshot, so a state where only the app has changed yet
            // does not pass and is polled again.
            return st["equalizer"] == expected && st["playerEqualizer"] == expected;
        });
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "wanted " << (preset.empty() ? "none" : preset) << ": " << text;
    }
};

TEST_F(ProgramEqualizerTest, TheEqSettingOfALinkReachesThePlayerAndIsKeptAcrossARestart) {
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    EXPECT_TRUE(equalizerIs(""));

    EXPECT_EQ(run({"open", "tonaricapp://set?eq=Rock"}).second, "ok\n");
    EXPECT_TRUE(equalizerIs("Rock"));
    EXPECT_EQ(run({"open", "tonaricapp://set?eq=no-such-preset"}).second,
              "error: no equalizer preset named \"no-such-preset\"\n")
        << "an unknown word is not answered ok";
    EXPECT_TRUE(equalizerIs("Rock")) << "an unknown word changes nothing";
    // Switching off makes both values null, but the selection is kept apart from that: "yes" below
    // names no preset and still brings Rock back.
    EXPECT_EQ(run({"open", "tonaricapp://set?eq=no"}).second, "ok\n");
    EXPECT_TRUE(equalizerIs(""));
    EXPECT_EQ(run({"open", "tonaricapp://set?eq=yes"}).second, "ok\n");
    EXPECT_TRUE(equalizerIs("Rock")) << "switching on keeps the selection";
    // The link's "jazz" is reported as "Jazz", the preset's own spelling.
    EXPECT_EQ(run({"open", "tonaricapp://set?eq=jazz"}).second, "ok\n");
    EXPECT_TRUE(equalizerIs("Jazz"));

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    // Same home folder, and no server is added this time: the main screens come up from what the
    // first run stored.
    Child again = start({"--output", "none"});
    ASSERT_TRUE(again.waitForLine("main screens"));
    EXPECT_TRUE(equalizerIs("Jazz"));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(again.wait(), 0);
}

}  // namespace
