// The program's links and quick actions: what `open`, `shortcut` and `server confirm|drop`
// do in the running player, and what `state` and the log show of them.
#include "ProgramHarness.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/Gate.h"
#include "support/lib/WavFile.h"
#include "../appinterop/SinkSound.h"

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

    // The command of a link is read in any case.
    const std::string shouted = "tonaricapp://SERVER?" + link.substr(link.find('?') + 1);
    EXPECT_EQ(run({"open", shouted}).second, "ok\n");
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

// An album of three short songs, each a tone of its own, played into the WAV sink: what the
// sink holds says which songs played and for how long.
class ProgramShuffleTest : public ProgramFixture {
protected:
    static constexpr int kSongSeconds = 2;
    static constexpr double kTones[3] = {440, 660, 990};
    testsupport::FakeSubsonicServer server;
    FakeSubsonicLibrary library{server, FakeSubsonicLibrary::Options{
                                            .musicFolders = 1, .artists = 1, .albums = 1, .songsPerAlbum = 3, .songSeconds = kSongSeconds}};
    fs::path wav = home / "played.wav";

    void SetUp() override {
        ProgramFixture::SetUp();
        for (int song = 0; song < 3; ++song) {
            std::vector<std::int16_t> tone(8000 * kSongSeconds);
            for (std::size_t i = 0; i < tone.size(); ++i)
                tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * kTones[song] * static_cast<double>(i) / 8000));
            server.setMedia(FakeSubsonicLibrary::songId(0, song), testsupport::pcm16Wav(tone, 1, 8000), "audio/x-wav");
        }
        server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                  "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server.setView("getLicense", "\"license\":{\"valid\":true}");
    }

    // The songs heard in the sink from `from` seconds on, in the order they sounded, each with
    // its seconds of sound (windows of 50 ms, each taken as the song whose tone both its halves
    // hold: a window partly quiet, or where one song gives way to the next, is none).
    std::vector<std::pair<int, double>> songsHeard(double from) {
        const Sound sound = readWav(wav);
        constexpr double kWindow = 0.05;
        auto songOf = [&](double a, double b) {
            const double hz = toneFrequency(sound, a, b);
            for (int k = 0; k < 3; ++k)
                if (std::fabs(hz - kTones[k]) < 60) return k;
            return -1;
        };
        std::vector<std::pair<int, double>> heard;
        for (double t = from; sound.rate > 0 && (t + kWindow) * sound.rate <= sound.samples.size(); t += kWindow) {
            const int song = songOf(t, t + kWindow / 2);
            if (song < 0 || songOf(t + kWindow / 2, t + kWindow) != song) continue;
            if (heard.empty() || heard.back().first != song) heard.push_back({song, 0});
            heard.back().second += kWindow;
        }
        return heard;
    }
    double sinkSeconds() {
        const Sound sound = readWav(wav);
        return sound.rate > 0 ? static_cast<double>(sound.samples.size()) / sound.rate : 0;
    }
    // Waits until the player has played from `from` on and stopped; the songs heard.
    std::vector<std::pair<int, double>> playedThrough(double from) {
        auto [ended, s] = waitForState([&](const std::string& st) {
            return !contains(st, "\"player\":\"playing\"") && sinkSeconds() > from + 1;
        });
        EXPECT_TRUE(ended) << s;
        return songsHeard(from);
    }
    // Every song once, for about as long as it lasts.
    static void expectEachSongOnce(const std::vector<std::pair<int, double>>& heard, const std::string& how) {
        std::vector<int> order;
        for (const auto& [song, seconds] : heard) {
            order.push_back(song);
            // The state may say the end a moment before the sink holds the last of the sound.
            EXPECT_NEAR(seconds, kSongSeconds, 0.5) << how << ": song " << song;
        }
        std::vector<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2})) << how << " played the songs " << ::testing::PrintToString(order);
    }
};

// Shuffle plays each song of the album once, whichever way it is asked for: a link, and the
// car's Shuffle row (each used to play one song twice, or leave one out).
TEST_F(ProgramShuffleTest, AShuffledAlbumPlaysEachSongOnce) {
    Child app = start({"--output", "wav:" + wav.string()});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    auto [harvested, h] = waitForState([&](const std::string& st) {
        return !server.requests("getAlbumList2").empty() && contains(st, "\"harvesting\":false");
    });
    ASSERT_TRUE(harvested) << h;

    double from = sinkSeconds();
    ASSERT_EQ(run({"open", "tonaricapp://play?album=Album%200&shuffle=on&repeat=off"}).second, "ok\n");
    expectEachSongOnce(playedThrough(from), "the link");
    auto st = platform::parseJson(state());
    EXPECT_EQ(st.valueForKeyPath("playlist.shuffle").getBool(), true) << platform::toJson(st);
    EXPECT_EQ(st.valueForKeyPath("playlist.count").getInteger(), 3) << platform::toJson(st);

    // The car's Shuffle row of the album (the Albums tab, the album, its Shuffle row).
    ASSERT_EQ(run({"car", "connect"}).first, 0);
    ASSERT_EQ(run({"car", "open", "2"}).first, 0);
    ASSERT_EQ(run({"car", "open", "2.0"}).first, 0);
    const auto rows = platform::parseJson(run({"car", "tree"}).second)["items"];
    int shuffleRow = -1;
    for (std::size_t k = 0; k < rows.arrayItems().size(); ++k)
        if (rows.arrayItems()[k]["title"].string() == "Shuffle") shuffleRow = static_cast<int>(k);
    ASSERT_GE(shuffleRow, 0) << platform::toJson(rows);
    from = sinkSeconds();
    auto [rc, answer] = run({"car", "play", "2.0." + std::to_string(shuffleRow)});
    EXPECT_EQ(rc, 0) << answer;
    expectEachSongOnce(playedThrough(from), "the car's Shuffle row");
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// A link sent once a server is added, while its first library load is under way, waits for
// that load: "no album" is said only of a library that has been loaded (it used to be said at
// once of the empty library).
// The player with the server just added, its first library load under way and held: the
// lists of artists and albums come only when the test opens the gate.
class ProgramFirstLoadLinkTest : public ProgramLinkPlayTest {
protected:
    std::shared_ptr<testsupport::Gate> gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd release{gate};

    Child startWithTheFirstLoadHeld() {
        for (const char* view : {"getArtists", "getIndexes", "getAlbumList2"}) {
            auto answer = server.viewHandler(view);
            EXPECT_TRUE(answer) << view;
            server.setViewHandler(view, [answer, gate = gate](const testsupport::FakeRequest& r) {
                gate->wait();
                return answer(r);
            });
        }
        Child app = start({"--output", "none"});
        EXPECT_TRUE(app.waitForLine("No server yet"));
        EXPECT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
        // There is a server and a player, on the main screens, and the load has begun.
        EXPECT_TRUE(app.waitForLine("main screens"));
        auto [ready, s] = waitForState([&](const std::string& st) {
            return contains(st, "\"server\":\"" + server.address() + "\"") && !contains(st, "\"player\":null") &&
                   server.requests("getArtists").size() + server.requests("getIndexes").size() > 0;
        });
        EXPECT_TRUE(ready) << s;
        return app;
    }
};

TEST_F(ProgramFirstLoadLinkTest, ALinkSentWhileTheFirstLibraryLoadIsUnderWayWaitsForIt) {
    Child app = startWithTheFirstLoadHeld();
    ASSERT_FALSE(HasFailure());

    auto [rc, answer] = run({"open", "tonaricapp://play?album=Album%201"});
    EXPECT_EQ(answer, "ok: waiting for the server's library to load, then loading the album \"Album 1\"; it plays once loaded\n");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(run({"open", "tonaricapp://play?album=No%20Such%20Album"}).second,
              "ok: waiting for the server's library to load, then loading the album \"No Such Album\"; it plays once loaded\n");
    EXPECT_NE(listIds(stateValue()), albumSongs(1)) << "the album played before the library was in";

    gate->release();
    // The album plays; the other link, which found nothing in the loaded library, says so
    // where the user sees it.
    auto st = waitFor(
        [](const platform::Value& v) {
            return v["player"].string() == "playing" && listIds(v) == albumSongs(1) && !toasts(v).empty();
        },
        "album 1 playing, and a word about the other link");
    EXPECT_EQ(toasts(st), std::vector<std::string>{"The link did nothing: no album named \"No Such Album\""});
    // Once the library is in, a link is answered with its outcome.
    EXPECT_EQ(run({"open", "tonaricapp://play?album=Nothing%20Here"}).second, "error: no album named \"Nothing Here\"\n");
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// A link that plays while the first load is under way is what was asked last: a link sent
// before it, which found nothing then, does not replace it once the library is in.
TEST_F(ProgramFirstLoadLinkTest, ALinkThatPlaysMeanwhileIsNotReplacedByAnEarlierOneThatLookedAgain) {
    Child app = startWithTheFirstLoadHeld();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(run({"open", "tonaricapp://play?album=Album%201"}).second,
              "ok: waiting for the server's library to load, then loading the album \"Album 1\"; it plays once loaded\n");
    // Random songs come from the server itself: they play at once.
    EXPECT_EQ(run({"open", "tonaricapp://play?random=songs,4"}).second, "ok\n");
    EXPECT_TRUE(waitForLog("link tonaricapp://play no longer looks again: a later link plays"));
    auto playing = waitFor([](const platform::Value& v) { return v["player"].string() == "playing"; }, "the random songs playing");
    const auto randomSongs = listIds(playing);
    EXPECT_EQ(randomSongs.size(), 4u) << platform::toJson(playing);

    gate->release();
    auto st = waitFor([&](const platform::Value& v) { return !server.requests("getAlbumList2").empty() && v["harvesting"].getBool() == false; },
                      "the library in");
    EXPECT_EQ(listIds(st), randomSongs) << "the album replaced what played";
    EXPECT_TRUE(toasts(st).empty()) << platform::toJson(st);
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
