// The program's links and quick actions: what `open`, `shortcut` and `server confirm|drop`
// do in the running player, and what `state` and the log show of them.
#include "ProgramHarness.h"

#include <algorithm>

#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/Gate.h"
#include "support/lib/WavFile.h"

using namespace programtest;
using testsupport::FakeSubsonicLibrary;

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

// A small library whose songs play: two albums of three songs.
class ProgramLinkPlayTest : public ProgramFixture {
protected:
    static constexpr int kSongSeconds = 30;
    testsupport::FakeSubsonicServer server;
    FakeSubsonicLibrary library{server, FakeSubsonicLibrary::Options{
                                            .musicFolders = 1, .artists = 1, .albums = 2, .songsPerAlbum = 3, .songSeconds = kSongSeconds}};

    void SetUp() override {
        ProgramFixture::SetUp();
        // Silence at a low rate: small, and it plays for as long as the songs say they last.
        const std::string silence = testsupport::pcm16Wav(std::vector<std::int16_t>(8000 * kSongSeconds), 1, 8000);
        for (int album = 0; album < 2; ++album)
            for (int song = 0; song < 3; ++song) server.setMedia(FakeSubsonicLibrary::songId(album, song), silence, "audio/x-wav");
        server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                  "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server.setView("getLicense", "\"license\":{\"valid\":true}");
    }

    static std::vector<std::string> albumSongs(int album) {
        std::vector<std::string> ids;
        for (int song = 0; song < 3; ++song) ids.push_back(FakeSubsonicLibrary::songId(album, song));
        return ids;
    }
    static std::vector<std::string> listIds(const platform::Value& st) {
        std::vector<std::string> ids;
        const platform::Value items = st.valueForKeyPath("playlist.items");
        for (const auto& item : items.arrayItems()) ids.push_back(item["id"].string());
        return ids;
    }
    static std::vector<std::string> toasts(const platform::Value& st) {
        std::vector<std::string> shown;
        for (const auto& t : st["toasts"].arrayItems()) shown.push_back(t.string());
        return shown;
    }
    platform::Value stateValue() { return platform::parseJson(state()); }
    platform::Value waitFor(const std::function<bool(const platform::Value&)>& holds, const std::string& what) {
        auto [ok, text] = waitForState([&](const std::string& s) { return holds(platform::parseJson(s)); });
        EXPECT_TRUE(ok) << what << ": " << text;
        return platform::parseJson(text);
    }
    // A player with the server added and its library harvested.
    Child startWithServer() {
        Child app = start({"--output", "none"});
        EXPECT_TRUE(app.waitForLine("No server yet"));
        EXPECT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
        EXPECT_TRUE(app.waitForLine("main screens"));
        waitFor([&](const platform::Value& s) { return !server.requests("getAlbumList2").empty() && s["harvesting"].getBool() == false; },
                "the library harvested");
        return app;
    }
};

TEST_F(ProgramLinkPlayTest, LinksSentBeforeTheFirstServerAreCarriedOutOnceItsLibraryIsInAndTheRandomSongsDoNotReplaceThem) {
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    const std::string promise = "ok: the link waits until a server is selected, its library loaded and the player ready\n";
    EXPECT_EQ(run({"open", "tonaricapp://play?album=Album%201&repeat=on"}).second, promise);
    EXPECT_EQ(run({"open", "tonaricapp://play?album=No%20Such%20Album"}).second, promise);
    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    // The album plays on repeat; the second link, which found nothing, says so where the user
    // sees it, and changed nothing.
    auto st = waitFor(
        [](const platform::Value& s) {
            return s["player"].string() == "playing" && listIds(s) == albumSongs(1) && !toasts(s).empty();
        },
        "album 1 playing, and a word about the other link");
    EXPECT_EQ(st.valueForKeyPath("playlist.repeat").getBool(), true) << platform::toJson(st);
    EXPECT_EQ(toasts(st), std::vector<std::string>{"The link did nothing: no album named \"No Such Album\""});
    // The random songs that fill an empty player after the first server have come, before
    // or after the links: they did not replace the album.
    EXPECT_TRUE(waitForLog("random songs"));
    EXPECT_EQ(listIds(stateValue()), albumSongs(1));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

TEST_F(ProgramLinkPlayTest, AShortcutOrLinkThatPlaysNothingSaysWhyAndLeavesThePlayerAsItWas) {
    Child app = startWithServer();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(run({"open", "tonaricapp://play?album=Album%200"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "playing"; }, "album 0 playing");
    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "paused"; }, "paused");
    ASSERT_FALSE(HasFailure());

    struct Case {
        std::vector<std::string> command;
        std::string answer;
    };
    const Case cases[] = {
        {{"shortcut", "3"}, "error: the link found nothing to play\n"},   // favourite songs: none starred
        {{"shortcut", "12"}, "error: the link found nothing to play\n"},  // newest podcasts: the server has none
        {{"open", "tonaricapp://play?years=abc"},
         "error: years takes a year or a span of years (1990, 1990-1999, 1990- or -1999), not \"abc\"\n"},
        {{"open", "tonaricapp://play?years=abc-def"},
         "error: years takes a year or a span of years (1990, 1990-1999, 1990- or -1999), not \"abc-def\"\n"},
        {{"open", "tonaricapp://play?random=songs,abc"},
         "error: the count of random is a whole number (0 for the usual count), not \"abc\"\n"},
        {{"open", "tonaricapp://play?random=songs,-3"}, "error: the count of random cannot be negative (-3)\n"},
    };
    for (const auto& c : cases) {
        auto [rc, out] = run(c.command);
        EXPECT_EQ(out, c.answer) << c.command[1];
        EXPECT_EQ(rc, 1) << c.command[1];
    }
    // None of them touched the queue or started anything.
    auto st = stateValue();
    EXPECT_EQ(listIds(st), albumSongs(0)) << platform::toJson(st);
    EXPECT_EQ(st["player"].string(), "paused");

    // A shortcut that finds something answers so, and plays it: the random songs of the whole library.
    EXPECT_EQ(run({"shortcut", "8"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && listIds(s).size() == 6; },
            "the random songs playing");
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

TEST_F(ProgramLinkPlayTest, APlayLinkWhoseAlbumTakesLongToLoadIsAnsweredWithWhatThePlayerDoesAndThenPlays) {
    Child app = startWithServer();
    ASSERT_FALSE(HasFailure());
    // The album's folder comes only when the test lets it: as a folder of hundreds of
    // thousands of songs takes many seconds to come and be stored.
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd release{gate};
    auto folders = server.viewHandler("getMusicDirectory");
    ASSERT_TRUE(folders);
    server.setViewHandler("getMusicDirectory", [folders, gate](const testsupport::FakeRequest& r) {
        if (r.param("id") == FakeSubsonicLibrary::albumFolderId(1)) gate->wait();
        return folders(r);
    });

    auto [rc, answer] = run({"open", "tonaricapp://play?album=Album%201"});
    EXPECT_EQ(answer, "ok: loading the album \"Album 1\"; it plays once loaded\n");
    EXPECT_EQ(rc, 0);
    EXPECT_NE(listIds(stateValue()), albumSongs(1)) << "the album played before its folder came";
    gate->release();
    auto st = waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && listIds(s) == albumSongs(1); },
                      "album 1 playing");
    EXPECT_TRUE(toasts(st).empty()) << platform::toJson(st);
    EXPECT_TRUE(waitForLog("link tonaricapp://play carried out"));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// The texts of every label on screen, in the kit's tree.
std::vector<std::string> screenTexts(const std::string& treeJson) {
    std::vector<std::string> texts;
    std::function<void(const platform::Value&)> walk = [&](const platform::Value& v) {
        const platform::Value lines = v.valueForKeyPath("text.lines"), subviews = v["subviews"];
        for (const auto& line : lines.arrayItems()) texts.push_back(line["text"].string());
        for (const auto& sub : subviews.arrayItems()) walk(sub);
    };
    const platform::Value windows = platform::parseJson(treeJson)["windows"];
    for (const auto& window : windows.arrayItems()) walk(window);
    return texts;
}

TEST_F(ProgramLinksTest, AServersPageLeftOpenAcrossASwitchShowsTheServerSwitchedTo) {
    testsupport::FakeSubsonicServer first, second;
    for (auto* server : {&first, &second}) {
        server->setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                   "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server->setView("getLicense", "\"license\":{\"valid\":true}");
    }
    auto serverLink = [](const testsupport::FakeSubsonicServer& server, const std::string& name) {
        return "tonaricapp://server?url=" + percentEncoded(server.address()) + "&username=admin&password=sesame&name=" + name;
    };
    auto switchTo = [&](const testsupport::FakeSubsonicServer& server, const std::string& name) {
        EXPECT_EQ(run({"open", serverLink(server, name)}).second, "ok\n");
        EXPECT_EQ(run({"server", "confirm"}).second, "ok\n");
        auto [switched, s] = waitForState([&](const std::string& st) { return contains(st, "\"server\":\"" + server.address() + "\""); });
        EXPECT_TRUE(switched) << s;
    };
    auto texts = [&] { return screenTexts(run({"ui", "tree"}).second); };
    auto shows = [](const std::vector<std::string>& all, const std::string& text) {
        return std::find(all.begin(), all.end(), text) != all.end();
    };
    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    ASSERT_EQ(run({"server", "add", first.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    switchTo(second, "Second");
    ASSERT_FALSE(HasFailure());

    // The second server's page, and its setup below it.
    auto tap = [&](const std::string& target) {
        const std::string answer = run({"ui", "tap", target}).second;
        EXPECT_EQ(answer.rfind("ok: tapped ", 0), 0u) << target << ": " << answer;
    };
    tap("Tonaric");
    tap("currentServerLabel");
    ASSERT_TRUE(shows(readUntil<std::vector<std::string>>(texts, [&](const auto& all) { return shows(all, "Connection Status"); }),
                      "Connection Status"));
    tap("Server Setup");
    ASSERT_TRUE(shows(texts(), "Server Address"));

    // A switch to the first while they are open: the setup of the second closes, and the page
    // shows the first throughout.
    switchTo(first, "First");
    const auto after = readUntil<std::vector<std::string>>(texts, [&](const std::vector<std::string>& all) {
        return shows(all, "First") && shows(all, "Connection Status");
    });
    EXPECT_TRUE(shows(after, "First") && shows(after, "Connection Status")) << ::testing::PrintToString(after);
    EXPECT_FALSE(shows(after, "Second")) << ::testing::PrintToString(after);
    EXPECT_FALSE(shows(after, "Server Address")) << "the setup of the other server stayed open";
    // Its setup now is the first server's.
    tap("Server Setup");
    const auto setup = texts();
    EXPECT_TRUE(shows(setup, "First")) << ::testing::PrintToString(setup);
    EXPECT_FALSE(shows(setup, "Second")) << ::testing::PrintToString(setup);
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
