// The program from a first start to playing: a server is added to the running player, the
// player goes online and harvests, the random songs that follow onboarding make its play
// queue, a restart brings the queue back, and the songs play into the WAV sink while `state`
// tells what plays.
#include "ProgramHarness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/WavFile.h"

using namespace programtest;
using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

namespace {

// Long enough that a loaded machine, slow to answer the tests' questions, is still in the song
// the test looks at (the skip interval, 30 s, must stay longer).
constexpr int kSongSeconds = 20;

// A 16-bit stereo 44.1 kHz WAV file of a quiet tone.
std::string toneWav(int seconds, double hz) {
    const std::uint32_t rate = 44100, frames = rate * static_cast<std::uint32_t>(seconds);
    std::vector<std::int16_t> samples(2 * static_cast<std::size_t>(frames));
    for (std::uint32_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * hz * i / rate));
    return testsupport::pcm16Wav(samples, 2, rate);
}

std::string randomSongJson(int album, int song) {
    const std::string id = FakeSubsonicLibrary::songId(album, song);
    return "{\"id\":\"" + id + "\",\"parent\":\"" + FakeSubsonicLibrary::albumFolderId(album) + "\",\"title\":\"Song " + id +
           "\",\"album\":\"" + FakeSubsonicLibrary::albumName(album) + "\",\"albumId\":\"" + FakeSubsonicLibrary::albumId(album) +
           "\",\"artist\":\"" + FakeSubsonicLibrary::artistName(album % 2) + "\",\"artistId\":\"" +
           FakeSubsonicLibrary::artistId(album % 2) + "\",\"isDir\":false,\"track\":" + std::to_string(song + 1) +
           ",\"duration\":" + std::to_string(kSongSeconds) +
           ",\"coverArt\":\"cover-" + std::to_string(album) + "\"" +
           ",\"suffix\":\"wav\",\"contentType\":\"audio/x-wav\",\"type\":\"music\"}";
}

// A 1 by 1 PNG image: every album's cover.
const std::string kCoverPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x04"
    "\x00\x00\x00\xb5\x1c\x0c\x02\x00\x00\x00\x0b\x49\x44\x41\x54\x78\xda\x63\x64\x60\x00\x00\x00\x06\x00\x02"
    "\x30\x81\xd0\x2f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

class ProgramPlaybackTest : public ProgramFixture {
protected:
    FakeSubsonicServer server;
    FakeSubsonicLibrary library{server, FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = 2, .albums = 3, .songsPerAlbum = 2}};
    std::vector<std::string> songIds;  // in the order the server picks them
    fs::path wav = home / "played.wav";

    void SetUp() override {
        ProgramFixture::SetUp();
        std::string songs;
        for (auto [album, song] : std::vector<std::pair<int, int>>{{2, 1}, {0, 0}, {1, 1}}) {
            songIds.push_back(FakeSubsonicLibrary::songId(album, song));
            songs += (songs.empty() ? "" : ",") + randomSongJson(album, song);
            server.setMedia(songIds.back(), toneWav(kSongSeconds, 440 + 110 * album), "audio/x-wav");
        }
        server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                  "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server.setView("getLicense", "\"license\":{\"valid\":true}");
        server.setView("getRandomSongs", "\"randomSongs\":{\"song\":[" + songs + "]}");
        server.setViewHandler("getCoverArt", [](const testsupport::FakeRequest&) {
            return testsupport::FakeReply::text(200, kCoverPng, "image/png");
        });
    }

    platform::Value stateValue() { return platform::parseJson(state()); }
    // Asks for the state until `holds` is true of it, then returns it.
    platform::Value waitFor(const std::function<bool(const platform::Value&)>& holds, const std::string& what) {
        auto [ok, text] = waitForState([&](const std::string& s) { return holds(platform::parseJson(s)); });
        EXPECT_TRUE(ok) << what << ": " << text;
        return platform::parseJson(text);
    }
    static std::vector<std::string> listIds(const platform::Value& st) {
        std::vector<std::string> ids;
        for (const auto& item : st.valueForKeyPath("playlist.items").arrayItems()) ids.push_back(item["id"].string());
        return ids;
    }
    static double playedSeconds(const platform::Value& st) { return st.valueForKeyPath("progress.seconds").getDouble().value_or(-1); }

    // A first start: the server is added, the player harvests and takes the random songs as its
    // play queue, and termination writes the queue.
    void firstStartUntilTheQueueIsSaved() {
        Child app = start({"--output", "wav:" + wav.string()});
        ASSERT_TRUE(app.waitForLine("No server yet"));
        ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
        ASSERT_TRUE(app.waitForLine("main screens"));

        // Online: the server was asked for its library, and the harvest ran to its end.
        auto st = waitFor(
            [&](const platform::Value& s) {
                return !server.requests("getAlbumList2").empty() && s["harvesting"].getBool() == false &&
                       s["effectiveOfflineMode"].getBool() == false;
            },
            "online and harvested");
        EXPECT_FALSE(server.requests("ping").empty());
        // The random songs are the play queue, in the server's order, nothing playing yet.
        EXPECT_EQ(listIds(st), songIds);
        EXPECT_EQ(st["player"].string(), "stopped");

        // Termination writes the queue.
        EXPECT_EQ(run({"lifecycle", "terminate"}).second, "ok\n");
        EXPECT_EQ(app.wait(), 0);
        ASSERT_TRUE(waitForLog("UIApplicationWillTerminateNotification"));
        bool queueFile = false;
        for (const auto& e : fs::recursive_directory_iterator(home))
            if (e.path().filename().string().rfind("playqueue_", 0) == 0) queueFile = true;
        EXPECT_TRUE(queueFile) << "no play-queue file under " << home;
    }

    // A restart: the queue is back, nothing plays yet; the current song is the first unless a
    // run before played on into another.
    Child restartWithTheQueue(bool atTheFirstSong = true) {
        Child app = start({"--output", "wav:" + wav.string()});
        EXPECT_TRUE(app.waitForLine("main screens"));
        auto st = waitFor([&](const platform::Value& s) { return s.valueForKeyPath("playlist.count").getInteger() == 3; },
                          "queue restored");
        EXPECT_EQ(listIds(st), songIds);
        if (atTheFirstSong) {
            EXPECT_EQ(st.valueForKeyPath("currentItem.id").string(), songIds[0]);
        }
        EXPECT_NE(st["player"].string(), "playing");
        return app;
    }
};

TEST_F(ProgramPlaybackTest, FromAFirstStartToAPlayQueueThatSurvivesARestartAndPlaysIntoTheWavSink) {
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());

    // After a restart the queue is back.
    Child app = restartWithTheQueue();
    platform::Value st;

    // Play through a link of the player: the state tells the truth while the sound goes into
    // the file.
    ASSERT_EQ(run({"open", "tonaricapp://play"}).second, "ok\n");
    st = waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && playedSeconds(s) > 0.5; },
                 "playing");
    EXPECT_EQ(st.valueForKeyPath("nowPlaying.MPMediaItemPropertyTitle").string(), "Song " + songIds[0]);
    // The song came on its own (a random song), yet its album is named, and its cover comes
    // into the image cache and shows as a file the desktop can read.
    EXPECT_EQ(st.valueForKeyPath("nowPlaying.MPMediaItemPropertyAlbumTitle").string(), FakeSubsonicLibrary::albumName(2));
    st = waitFor([](const platform::Value& s) { return !s.valueForKeyPath("nowPlaying.MPMediaItemPropertyArtwork.path").string().empty(); },
                 "the cover shows");
    const std::string cover = st.valueForKeyPath("nowPlaying.MPMediaItemPropertyArtwork.path").string();
    EXPECT_TRUE(fs::exists(cover)) << cover;
    EXPECT_EQ(fs::path(cover).extension(), ".png");
    EXPECT_EQ(st.valueForKeyPath("nowPlaying.MPMediaItemPropertyArtwork.width").getInteger(), 1);
    EXPECT_FALSE(server.requests("getCoverArt").empty());
    const double first = playedSeconds(st);
    st = waitFor([&](const platform::Value& s) { return playedSeconds(s) > first + 0.5; }, "progress moves on");
    // The sink holds more than a second of float stereo at 48 kHz, and it is not silence.
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 58u + 48000 * 8);
    float loudest = 0;
    for (std::size_t off = 58; off + 4 <= bytes.size(); off += 4) {
        float v;
        std::memcpy(&v, bytes.data() + off, 4);
        loudest = std::max(loudest, std::fabs(v));
    }
    EXPECT_GT(loudest, 0.1f);
    // While it plays the header already says how much sound the file holds (it is brought up
    // to date about once a second), so a capture read now, or left by a crash, is valid.
    std::uint32_t riffSize = 0, dataSize = 0;
    std::memcpy(&riffSize, bytes.data() + 4, 4);
    std::memcpy(&dataSize, bytes.data() + 54, 4);
    EXPECT_EQ(bytes.compare(50, 4, "data"), 0);
    EXPECT_GE(dataSize, 48000u * 8) << "at least a second of float stereo";
    EXPECT_LE(dataSize, bytes.size() - 58);
    EXPECT_EQ(riffSize, dataSize + 50);

    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    st = waitFor([](const platform::Value& s) { return s["player"].string() == "paused"; }, "paused");
    const double pausedAt = playedSeconds(st);
    EXPECT_NEAR(playedSeconds(stateValue()), pausedAt, 0.05);

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// The home-screen widget follows what plays: the now-playing configuration in the app group's
// container names the song and its artist while it plays, the cover is stored at the widget's
// size, every change stamps a reload, and a pause reaches the widget too.
TEST_F(ProgramPlaybackTest, TheNowPlayingWidgetFollowsThePlayerThroughTheGroupContainer) {
    platform::graphics::Bitmap bigCover(600, 600);
    bigCover.fill(platform::graphics::Color::redColor());
    const std::string coverPng = *platform::graphics::encodePng(bigCover);
    server.setViewHandler("getCoverArt", [coverPng](const testsupport::FakeRequest&) {
        return testsupport::FakeReply::text(200, coverPng, "image/png");
    });
    const fs::path container = home / "data" / "AppGroups" / "group.org.tonaric";
    const fs::path configFile = container / "widgetdata" / "org.tonaric.widget.nowplaying.widgetconfig";
    const fs::path imageFile = container / "widgetdata" / "images" / "now_playing_image";
    const fs::path centerFolder = container / "widgetcenter";
    auto widget = [&] { return platform::readPropertyListFile(configFile); };
    // Reads the widget's files until `holds` is true of the configuration; the last one read.
    auto waitForWidget = [&](const std::function<bool(const platform::Value&)>& holds, const std::string& what) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        platform::Value config = widget();
        while (!holds(config) && std::chrono::steady_clock::now() < deadline) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 50);
            config = widget();
        }
        EXPECT_TRUE(holds(config)) << what << ": " << platform::toJson(config);
        return config;
    };

    Child app = start({"--output", "wav:" + wav.string()});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    waitFor([](const platform::Value& s) { return s.valueForKeyPath("playlist.count").getInteger() == 3; }, "the queue");
    ASSERT_FALSE(HasFailure());

    // Before anything plays the configuration is there, not playing.
    auto config = waitForWidget([](const platform::Value& c) { return c["uuid"].isString(); }, "made at the start");
    EXPECT_EQ(config["uuid"].string(), "1714A69E-A426-4814-8134-01DF10D6F0E9");
    EXPECT_EQ(config["displayName"].string(), "Now Playing");
    EXPECT_FALSE(config["isPlaying"].getBool().value_or(false));
    const std::uint64_t stampBefore = platform::widgetkit::WidgetCenter::reloadStampCount(centerFolder);

    ASSERT_EQ(run({"open", "tonaricapp://play"}).second, "ok\n");
    auto st = waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && playedSeconds(s) > 0.5; },
                      "playing");
    const std::string current = st.valueForKeyPath("currentItem.id").string();
    ASSERT_FALSE(current.empty());
    // The song of the random songs whose id plays: its album names its artist.
    const auto pick = std::find(songIds.begin(), songIds.end(), current) - songIds.begin();
    ASSERT_LT(pick, static_cast<long>(songIds.size()));
    const int album = std::vector<int>{2, 0, 1}[static_cast<std::size_t>(pick)];
    config = waitForWidget(
        [&](const platform::Value& c) {
            return c["title"].string() == "Song " + current && c["isPlaying"].getBool() == true && fs::exists(imageFile);
        },
        "playing, with the cover");
    EXPECT_EQ(config["subTitle"].string(), FakeSubsonicLibrary::artistName(album % 2));
    EXPECT_EQ(config["duration"].getDouble().value_or(-1), kSongSeconds);
    EXPECT_EQ(config["imageName"].string(), "now_playing_image");
    EXPECT_TRUE(config["expectedEndOfPlayback"].isDate());
    auto image = platform::graphics::decodePng(platform::files::readFile(imageFile).value_or(""));
    ASSERT_TRUE(image) << "the widget's image is a PNG";
    EXPECT_EQ(image->width(), 100);
    EXPECT_EQ(image->height(), 100);
    EXPECT_GT(platform::widgetkit::WidgetCenter::reloadStampCount(centerFolder), stampBefore);

    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "paused"; }, "paused");
    config = waitForWidget([](const platform::Value& c) { return c["isPlaying"].getBool() == false; }, "paused in the widget");
    EXPECT_EQ(config["title"].string(), "Song " + current);

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// The remote commands a headset or a script sends: skips move by the interval the settings
// give (30 s, more than these songs last, so into the next or the previous song), and the
// last track has no next one.
TEST_F(ProgramPlaybackTest, RemoteSkipsMoveByTheSkipIntervalAndTheLastTrackHasNoNext) {
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    Child app = restartWithTheQueue(false);
    ASSERT_EQ(run({"remote", "play"}).second, "ok\n");
    auto st = waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && playedSeconds(s) > 0.2; },
                      "playing");
    // A slow machine may have played on into the second song already; the third is the last.
    const auto first = st.valueForKeyPath("playlist.currentIndex").getInteger().value_or(-1);
    ASSERT_GE(first, 0);
    ASSERT_LT(first, 2);
    ASSERT_EQ(run({"remote", "forward"}).second, "ok\n");
    waitFor([&](const platform::Value& s) { return s.valueForKeyPath("playlist.currentIndex").getInteger() == first + 1; },
            "skipped forward into the next song");
    ASSERT_EQ(run({"remote", "backward"}).second, "ok\n");
    waitFor([&](const platform::Value& s) { return s.valueForKeyPath("playlist.currentIndex").getInteger() == first; },
            "skipped back into the previous song");

    // On to the last track; there the next one is an error, not a silent "ok". Paused, the
    // player stays where next puts it however slowly a loaded machine answers. (Pause is taken
    // once the song skipped into plays.)
    waitFor([](const platform::Value& s) { return s["player"].string() == "playing"; }, "playing after the skips");
    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "paused"; }, "paused");
    for (int i = 0; i < 3; ++i) {
        st = stateValue();
        const auto index = st.valueForKeyPath("playlist.currentIndex").getInteger().value_or(-1);
        if (index == 2) break;
        ASSERT_EQ(run({"remote", "next"}).second, "ok\n");
        waitFor([&](const platform::Value& s) { return s.valueForKeyPath("playlist.currentIndex").getInteger() == index + 1; },
                "next track");
    }
    EXPECT_EQ(run({"remote", "next"}).second, "error: this is the last track of the play list\n");

    // Stop ends the playing track; play starts it again.
    ASSERT_EQ(run({"remote", "play"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "playing"; }, "playing the last track");
    ASSERT_EQ(run({"remote", "stop"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "stopped"; }, "stopped");
    ASSERT_EQ(run({"remote", "play"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && playedSeconds(s) > 0.2; },
            "playing again");
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// A track that arrives whole but in a format the player cannot decode says so.
TEST_F(ProgramPlaybackTest, ATrackInAFormatThePlayerCannotDecodeSaysSo) {
    std::string notAudio(64 * 1024, '\0');
    for (std::size_t i = 0; i < notAudio.size(); ++i) notAudio[i] = static_cast<char>((i * 7919) >> 3);
    server.setMedia(songIds[0], notAudio, "audio/ogg");
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    Child app = restartWithTheQueue();
    ASSERT_EQ(run({"remote", "play"}).first, 0);
    auto st = waitFor([](const platform::Value& s) { return contains(platform::toJson(s["toasts"]), "Cannot play this format"); },
                      "the format toast");
    EXPECT_TRUE(contains(platform::toJson(st["toasts"]), "Cannot play this format: Song " + songIds[0])) << platform::toJson(st);
    EXPECT_FALSE(contains(platform::toJson(st["toasts"]), "Failed to download"));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// In the background nobody sees a toast: the player moves on past the track it cannot play.
TEST_F(ProgramPlaybackTest, InTheBackgroundATrackThatCannotBePlayedIsSkippedWithoutAToast) {
    server.setMedia(songIds[0], std::string(64 * 1024, '\x5a'), "audio/ogg");
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    Child app = restartWithTheQueue();
    ASSERT_EQ(run({"lifecycle", "background"}).second, "ok\n");
    ASSERT_EQ(run({"remote", "play"}).first, 0);
    auto st = waitFor([&](const platform::Value& s) {
        return s["player"].string() == "playing" && s.valueForKeyPath("currentItem.id").string() == songIds[1] &&
               playedSeconds(s) > 0.2;
    }, "the next song plays");
    EXPECT_EQ(platform::toJson(st["toasts"]), "[]");
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// Media keys after a restart: play and toggle start the restored queue (the first command is
// the one that sets the player's audio session up) and say so; toggle pauses it again.
TEST_F(ProgramPlaybackTest, MediaKeysAfterARestartPlayTheRestoredQueue) {
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    struct Step {
        const char* command;
        const char* player;
    };
    for (const char* first : {"play", "toggle"}) {
        SCOPED_TRACE(first);
        // A slow machine may have let the first round play on into the next song.
        Child app = restartWithTheQueue(false);
        // On repeat the queue never runs out, however slowly the test gets to each step.
        ASSERT_EQ(run({"open", "tonaricapp://set?repeat=on"}).second, "ok\n");
        for (const Step& step : {Step{first, "playing"}, Step{"toggle", "paused"}, Step{"play", "playing"}}) {
            SCOPED_TRACE(step.command);
            EXPECT_EQ(run({"remote", step.command}).second, "ok\n");
            auto st = waitFor([&](const platform::Value& s) { return s["player"].string() == step.player; }, step.player);
            EXPECT_EQ(st.valueForKeyPath("playlist.count").getInteger(), 3);
        }
        // What plays is a song of the restored queue, and the now-playing surfaces show it.
        auto st = waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && playedSeconds(s) > 0.5; },
                          "a song plays on");
        const std::string current = st.valueForKeyPath("currentItem.id").string();
        EXPECT_NE(std::find(songIds.begin(), songIds.end(), current), songIds.end()) << current;
        EXPECT_EQ(st.valueForKeyPath("nowPlaying.MPMediaItemPropertyTitle").string(), "Song " + current);
        EXPECT_EQ(run({"quit"}).second, "ok\n");
        EXPECT_EQ(app.wait(), 0);
    }
}

TEST_F(ProgramPlaybackTest, TheSleepTimerLinkCountsDownAndPausesAtTheEndOfTheTrack) {
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    Child app = restartWithTheQueue();
    auto remaining = [](const platform::Value& s) { return s.valueForKeyPath("sleepTimer.remainingTime").getDouble(); };

    // Five minutes; the player is paused, so nothing counts down.
    ASSERT_EQ(run({"open", "tonaricapp://set?sleeptimer=5"}).second, "ok\n");
    auto st = waitFor([](const platform::Value& s) { return s.valueForKeyPath("sleepTimer.enabled").getBool() == true; },
                      "sleep timer started");
    EXPECT_EQ(remaining(st), 300.0);
    EXPECT_EQ(st.valueForKeyPath("sleepTimer.mode").string(), "countdown");
    // Less than five minutes is no sleep timer: the running one stays.
    ASSERT_EQ(run({"open", "tonaricapp://set?sleeptimer=4"}).second, "ok\n");
    EXPECT_EQ(remaining(stateValue()), 300.0);

    // At the end of the first track playback pauses on the second.
    ASSERT_EQ(run({"open", "tonaricapp://set?sleeptimer=EndOfTrack"}).second, "ok\n");
    ASSERT_EQ(run({"open", "tonaricapp://play"}).second, "ok\n");
    st = waitFor([](const platform::Value& s) { return s["player"].string() == "playing"; }, "playing");
    EXPECT_EQ(st.valueForKeyPath("sleepTimer.mode").string(), "endOfTrack");
    st = waitFor([&](const platform::Value& s) { return s.valueForKeyPath("sleepTimer.enabled").getBool() == false; },
                 "paused at the next track");
    EXPECT_EQ(st.valueForKeyPath("currentItem.id").string(), songIds[1]);
    st = waitFor([](const platform::Value& s) { return s["player"].string() == "paused"; }, "paused");
    EXPECT_LT(playedSeconds(st), 2.0);
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
