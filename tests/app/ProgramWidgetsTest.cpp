// The widget program beside the player: the player plays an album and writes the now-playing
// configuration, the widget host draws it, and a tap on the drawn play/pause button, sent
// through the player's control socket, pauses the player, after which the widget offers play.
#include "ProgramHarness.h"

#include <cmath>

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/widgetkit/RenderedWidgets.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/WavFile.h"

using namespace programtest;
using testsupport::FakeSubsonicLibrary;

namespace {

// Runs the player and the widget program as separate processes over one fake server and follows a
// pause through both. The player is observed by polling its state as JSON, the host by rereading
// the files in the drawings directory; neither tells the test when it is done, so the steps wait
// on conditions. Order matters: the harvest is awaited before a link names an album, and the
// button must be drawn before its frame can say where the tap lands.
constexpr int kWidgetSongSeconds = 20;

// Serves two uses: `host` keeps running until it is signalled, `tap` is a single command with an
// exit code and an answer.
std::string widgetsProgramPath() { return buildTreePath("src/WidgetsExtension/tonaric-widgets"); }

// Interleaved stereo, the same sample left and right: 20 seconds make 882000 frames and 1764000
// samples. The peak of 6000 stays well inside the 16-bit range.
std::string widgetSongTone(int seconds) {
    const std::uint32_t rate = 44100, frames = rate * static_cast<std::uint32_t>(seconds);
    std::vector<std::int16_t> samples(2 * static_cast<std::size_t>(frames));
    for (std::uint32_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440.0 * i / rate));
    return testsupport::pcm16Wav(samples, 2, rate);
}

class ProgramWidgetsTest : public ProgramFixture {
protected:
    // Declared before the library, which is built on it, so it is constructed first and destroyed
    // last.
    testsupport::FakeSubsonicServer server;
    FakeSubsonicLibrary library{server, FakeSubsonicLibrary::Options{
                                            .musicFolders = 1, .artists = 1, .albums = 1, .songsPerAlbum = 3, .songSeconds = kWidgetSongSeconds}};
    // Computed when the fixture is constructed, before SetUp runs, so the base must have set
    // `runtime` by then.
    fs::path drawings = runtime / "tonaric" / "widgets";

    void SetUp() override {
        ProgramFixture::SetUp();
        // The loop covers the songsPerAlbum of the one album, and the tone lasts as long as the
        // library's songSeconds says.
        for (int song = 0; song < 3; ++song) server.setMedia(FakeSubsonicLibrary::songId(0, song), widgetSongTone(kWidgetSongSeconds), "audio/x-wav");
        server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                  "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server.setView("getLicense", "\"license\":{\"valid\":true}");
    }

    platform::Value stateValue() { return platform::parseJson(state()); }
    // A timeout is recorded as a failure but does not stop the test: the last state text is still
    // parsed and returned, so callers that must not go on check HasFailure().
    platform::Value waitFor(const std::function<bool(const platform::Value&)>& holds, const std::string& what) {
        auto [ok, text] = waitForState([&](const std::string& s) { return holds(platform::parseJson(s)); });
        EXPECT_TRUE(ok) << what << ": " << text;
        return platform::parseJson(text);
    }
    std::string nowPlayingDrawing() {
        // A drawing that cannot be read becomes "", which matches none of the awaited texts, so
        // polling simply goes on.
        return platform::files::readFile(drawings / "org.tonaric.widget.nowplaying.svg").value_or("");
    }
    // The now-playing widget's play/pause link as the host listed it.
    std::optional<platform::widgetkit::RenderedLink> toggle() {
        auto rendered = platform::widgetkit::RenderedWidgets::read(drawings);
        if (!rendered) return std::nullopt;
        // The link is picked by its index, so this depends on the order in which the host lists
        // them; the test's check of the URL notices if another link takes that place.
        return rendered->linkAt("org.tonaric.widget.nowplaying", std::size_t{1});
    }
};

TEST_F(ProgramWidgetsTest, TheHostDrawsWhatPlaysAndATapOnItsToggleThroughTheSocketPausesThePlayer) {
    Child app = start({"--output", "wav:" + (home / "played.wav").string()});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    // Both conditions are needed: `harvesting` may also be false before the harvest begins. A
    // missing member is an empty optional, which does not equal false, so it keeps the wait going.
    waitFor([&](const platform::Value& s) { return !server.requests("getAlbumList2").empty() && s["harvesting"].getBool() == false; },
            "the library harvested");
    Child host = start({"host"}, "", widgetsProgramPath());
    ASSERT_TRUE(host.waitForLine("drawing the widgets into " + drawings.string()));
    // Stops here if the harvest wait failed, since waitFor itself lets the test continue.
    ASSERT_FALSE(HasFailure());

    ASSERT_EQ(run({"open", "tonaricapp://set?repeat=on"}).second, "ok\n");
    // The escape is %20 followed by 0, so the link asks for "Album 0".
    const std::string played = run({"open", "tonaricapp://play?album=Album%200"}).second;
    ASSERT_TRUE(tookPlayLink(played)) << played;
    auto st = waitFor([](const platform::Value& s) { return s["player"].string() == "playing"; }, "the album playing");
    // The drawing names a song of the album while it plays, with its artist, and offers pause.
    const std::string drawn = readUntil<std::string>(
        [this] { return nowPlayingDrawing(); },
        [this](const std::string& svg) {
            // The link list is read apart from the SVG, so one pass must find both showing pause.
            // The title is matched by its prefix because any song of the album may be playing by
            // now.
            auto link = toggle();
            return contains(svg, ">Song al0-") && contains(svg, ">Artist 0</text>") && contains(svg, "data-name=\"pause.circle.fill\"") &&
                   link && link->label == "Pause";
        });
    EXPECT_TRUE(contains(drawn, ">Song al0-")) << drawn;
    auto link = toggle();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->url, "tonaricapp://toggleplaying?sender=widget");

    // The tap lands in the middle of the drawn button and goes to the player's socket.
    const auto [code, answer] = run({"tap", "--kind", "nowplaying", "--x", std::to_string(link->frame.midX()), "--y",
                                     std::to_string(link->frame.midY())},
                                    "", widgetsProgramPath());
    EXPECT_EQ(code, 0) << answer;
    EXPECT_EQ(answer, "ok\n");
    st = waitFor([](const platform::Value& s) { return s["player"].string() == "paused"; }, "paused by the widget");
    // Taken from the paused state, not from the earlier drawing: the player may have moved to
    // another song before the tap arrived.
    const std::string held = st.valueForKeyPath("currentItem.title").string();

    // The next drawing shows the paused song and offers play.
    const std::string paused = readUntil<std::string>(
        [this] { return nowPlayingDrawing(); },
        [&](const std::string& svg) {
            auto now = toggle();
            return contains(svg, ">" + held + "</text>") && now && now->label == "Play";
        });
    EXPECT_TRUE(contains(paused, ">" + held + "</text>")) << held << "\n" << paused;
    EXPECT_EQ(toggle().value_or(platform::widgetkit::RenderedLink{}).label, "Play");
    EXPECT_TRUE(contains(paused, "data-name=\"play.circle.fill\""));
    EXPECT_FALSE(contains(paused, "data-name=\"pause.circle.fill\""));

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    ::kill(host.pid, SIGTERM);
    // The host is ended by a signal, not a command, and must still report 0.
    EXPECT_EQ(host.wait(), 0);
}

}  // namespace
