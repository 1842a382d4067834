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
#include "support/lib/Gate.h"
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

// The tone of album a's songs.
double toneHz(int album) { return 440 + 110 * album; }

// What the WAV sink holds so far: the sound's length in its header (it is brought up to date
// about once a second while the sink plays) and the left channel of the float stereo 48 kHz
// sound written to disk.
struct Sink {
    std::uint32_t riffSize = 0, dataSize = 0;
    bool dataChunk = false;
    std::size_t fileSize = 0;
    std::vector<float> left;
};
constexpr std::size_t kSinkHeader = 58;
constexpr int kSinkRate = 48000;
Sink readSink(const fs::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Sink sink;
    sink.fileSize = bytes.size();
    if (bytes.size() < kSinkHeader) return sink;
    std::memcpy(&sink.riffSize, bytes.data() + 4, 4);
    std::memcpy(&sink.dataSize, bytes.data() + 54, 4);
    sink.dataChunk = bytes.compare(50, 4, "data") == 0;
    for (std::size_t off = kSinkHeader; off + 8 <= bytes.size(); off += 8) {
        float v;
        std::memcpy(&v, bytes.data() + off, 4);
        sink.left.push_back(v);
    }
    return sink;
}
// The frequency of the first half second of sound in the sink, from its zero crossings (0
// before the sink holds that much sound).
double firstToneHz(const std::vector<float>& left) {
    std::size_t start = 0;
    while (start < left.size() && std::fabs(left[start]) < 0.01f) ++start;
    start += kSinkRate / 20;  // past the first moments, which may fade in
    const std::size_t end = start + kSinkRate / 2;
    if (end > left.size()) return 0;
    std::size_t crossings = 0;
    for (std::size_t i = start + 1; i < end; ++i)
        if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
    return crossings / 2.0 / 0.5;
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
    // The library's songs last as long as the random songs say theirs do: the harvest and the
    // random songs store the same records, in an order the program does not promise, and the
    // skip interval reaches the next song only from a song shorter than it.
    FakeSubsonicLibrary library{server, FakeSubsonicLibrary::Options{
                                            .musicFolders = 1, .artists = 2, .albums = 3, .songsPerAlbum = 2, .songSeconds = kSongSeconds}};
    std::vector<std::string> songIds;  // in the order the server picks them
    fs::path wav = home / "played.wav";

    void SetUp() override {
        ProgramFixture::SetUp();
        std::string songs;
        for (auto [album, song] : std::vector<std::pair<int, int>>{{2, 1}, {0, 0}, {1, 1}}) {
            songIds.push_back(FakeSubsonicLibrary::songId(album, song));
            songs += (songs.empty() ? "" : ",") + randomSongJson(album, song);
            server.setMedia(songIds.back(), toneWav(kSongSeconds, toneHz(album)), "audio/x-wav");
        }
        server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                  "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server.setView("getLicense", "\"license\":{\"valid\":true}");
        server.setView("getRandomSongs", "\"randomSongs\":{\"song\":[" + songs + "]}");
        server.setViewHandler("getCoverArt", [](const testsupport::FakeRequest&) {
            return testsupport::FakeReply::text(200, kCoverPng, "image/png");
        });
    }

    // The album of one of the random songs (-1: none of them).
    int albumOf(const std::string& songId) const {
        const auto at = std::find(songIds.begin(), songIds.end(), songId);
        return at == songIds.end() ? -1 : std::vector<int>{2, 0, 1}[static_cast<std::size_t>(at - songIds.begin())];
    }
    // Reads the WAV sink until `holds` is true of it; the last one read.
    Sink waitForSink(const std::function<bool(const Sink&)>& holds, const std::string& what) {
        Sink sink = readUntil<Sink>([this] { return readSink(wav); }, holds);
        EXPECT_TRUE(holds(sink)) << what << ": the sink holds " << sink.fileSize << " bytes";
        return sink;
    }
    // On repeat the queue never runs out, however slowly a loaded machine gets to the test's
    // next step.
    void repeatTheQueue() { ASSERT_EQ(run({"open", "tonaricapp://set?repeat=on"}).second, "ok\n"); }

    platform::Value stateValue() { return platform::parseJson(state()); }
    // Asks for the state until `holds` is true of it, then returns it.
    platform::Value waitFor(const std::function<bool(const platform::Value&)>& holds, const std::string& what) {
        auto [ok, text] = waitForState([&](const std::string& s) { return holds(platform::parseJson(s)); });
        EXPECT_TRUE(ok) << what << ": " << text;
        return platform::parseJson(text);
    }
    static std::vector<std::string> listIds(const platform::Value& st) {
        std::vector<std::string> ids;
        const platform::Value items = st.valueForKeyPath("playlist.items");
        for (const auto& item : items.arrayItems()) ids.push_back(item["id"].string());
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
    repeatTheQueue();
    ASSERT_FALSE(HasFatalFailure());
    platform::Value st;

    // Play through a link of the player: the state tells the truth while the sound goes into
    // the file.
    ASSERT_EQ(run({"open", "tonaricapp://play"}).second, "ok\n");
    st = waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && playedSeconds(s) > 0.5; },
                 "playing");
    // A loaded machine may be slow to ask: what plays may be a later song of the queue, and
    // the now-playing surfaces name that one.
    const std::string current = st.valueForKeyPath("currentItem.id").string();
    const int album = albumOf(current);
    ASSERT_GE(album, 0) << current;
    EXPECT_EQ(st.valueForKeyPath("nowPlaying.MPMediaItemPropertyTitle").string(), "Song " + current);
    // The song came on its own (a random song), yet its album is named, and its cover comes
    // into the image cache and shows as a file the desktop can read.
    EXPECT_EQ(st.valueForKeyPath("nowPlaying.MPMediaItemPropertyAlbumTitle").string(), FakeSubsonicLibrary::albumName(album));
    st = waitFor([](const platform::Value& s) { return !s.valueForKeyPath("nowPlaying.MPMediaItemPropertyArtwork.path").string().empty(); },
                 "the cover shows");
    const std::string cover = st.valueForKeyPath("nowPlaying.MPMediaItemPropertyArtwork.path").string();
    EXPECT_TRUE(fs::exists(cover)) << cover;
    EXPECT_EQ(fs::path(cover).extension(), ".png");
    EXPECT_EQ(st.valueForKeyPath("nowPlaying.MPMediaItemPropertyArtwork.width").getInteger(), 1);
    EXPECT_FALSE(server.requests("getCoverArt").empty());
    // The progress moves on (in this song, or into the next).
    const double first = playedSeconds(st);
    const std::string firstId = st.valueForKeyPath("currentItem.id").string();
    st = waitFor(
        [&](const platform::Value& s) {
            return s.valueForKeyPath("currentItem.id").string() != firstId || playedSeconds(s) > first + 0.5;
        },
        "progress moves on");

    // The sink holds more than a second of float stereo at 48 kHz, and it is not silence. While
    // it plays the header already says how much sound the file holds (it is brought up to date
    // about once a second), so a capture read now, or left by a crash, is valid.
    const Sink sink = waitForSink([](const Sink& k) { return k.dataSize >= kSinkRate * 8u && k.left.size() >= kSinkRate; },
                                  "a second of sound");
    EXPECT_TRUE(sink.dataChunk);
    EXPECT_LE(sink.dataSize, sink.fileSize - kSinkHeader);
    EXPECT_EQ(sink.riffSize, sink.dataSize + 50);
    float loudest = 0;
    for (float v : sink.left) loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.1f);
    // The sound began with the song the restart brought back as the current one.
    const Sink tone = waitForSink([](const Sink& k) { return firstToneHz(k.left) > 0; }, "half a second of the first song");
    EXPECT_NEAR(firstToneHz(tone.left), toneHz(albumOf(songIds[0])), 10.0);

    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    st = waitFor([](const platform::Value& s) { return s["player"].string() == "paused"; }, "paused");
    const double pausedAt = playedSeconds(st);
    EXPECT_NEAR(playedSeconds(stateValue()), pausedAt, 0.05);
    // A stop, as a headset's button sends it, takes a paused player too; a stopped one says so.
    ASSERT_EQ(run({"remote", "stop"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "stopped"; }, "stopped");
    EXPECT_EQ(run({"remote", "stop"}).second, "error: the player is stopped already\n");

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
        platform::Value config = readUntil<platform::Value>(widget, holds);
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

    repeatTheQueue();
    ASSERT_EQ(run({"open", "tonaricapp://play"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && playedSeconds(s) > 0.5; }, "playing");
    // The widget names a song of the queue while it plays (a loaded machine may read it when
    // the queue has moved on from the song the state named), and its artist is that song's.
    std::string shown;
    config = waitForWidget(
        [&](const platform::Value& c) {
            const std::string title = c["title"].string();
            shown = title.rfind("Song ", 0) == 0 ? title.substr(5) : "";
            return albumOf(shown) >= 0 && c["isPlaying"].getBool() == true && fs::exists(imageFile);
        },
        "playing, with the cover");
    ASSERT_GE(albumOf(shown), 0) << shown;
    EXPECT_EQ(config["subTitle"].string(), FakeSubsonicLibrary::artistName(albumOf(shown) % 2));
    EXPECT_EQ(config["duration"].getDouble().value_or(-1), kSongSeconds);
    EXPECT_EQ(config["imageName"].string(), "now_playing_image");
    EXPECT_TRUE(config["expectedEndOfPlayback"].isDate());
    auto image = platform::graphics::decodePng(platform::files::readFile(imageFile).value_or(""));
    ASSERT_TRUE(image) << "the widget's image is a PNG";
    EXPECT_EQ(image->width(), 100);
    EXPECT_EQ(image->height(), 100);
    EXPECT_GT(platform::widgetkit::WidgetCenter::reloadStampCount(centerFolder), stampBefore);

    // Paused, the widget says so, and names the song the player holds.
    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    auto st = waitFor([](const platform::Value& s) { return s["player"].string() == "paused"; }, "paused");
    const std::string held = st.valueForKeyPath("currentItem.id").string();
    ASSERT_GE(albumOf(held), 0) << held;
    config = waitForWidget(
        [&](const platform::Value& c) { return c["isPlaying"].getBool() == false && c["title"].string() == "Song " + held; },
        "paused in the widget");
    EXPECT_EQ(config["subTitle"].string(), FakeSubsonicLibrary::artistName(albumOf(held) % 2));

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// The remote commands a headset or a script sends: skips move by the interval the settings
// give (30 s, more than these songs last, so into the next or the previous song), and the
// last track has no next one. Paused, the player stays where each command puts it however
// slowly a loaded machine answers the test.
TEST_F(ProgramPlaybackTest, RemoteSkipsMoveByTheSkipIntervalAndTheLastTrackHasNoNext) {
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    Child app = restartWithTheQueue(false);
    ASSERT_EQ(run({"remote", "play"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && playedSeconds(s) > 0.2; }, "playing");
    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    auto st = waitFor([](const platform::Value& s) { return s["player"].string() == "paused"; }, "paused");
    // A slow machine may have played on into a later song; from the last one the skip goes
    // back first.
    const auto first = st.valueForKeyPath("playlist.currentIndex").getInteger().value_or(-1);
    ASSERT_GE(first, 0);
    ASSERT_LE(first, 2);
    const bool fromTheLast = first == 2;
    auto indexIs = [](std::int64_t index) {
        return [index](const platform::Value& s) {
            return s.valueForKeyPath("playlist.currentIndex").getInteger() == index && s["player"].string() == "paused";
        };
    };
    ASSERT_EQ(run({"remote", fromTheLast ? "backward" : "forward"}).second, "ok\n");
    waitFor(indexIs(fromTheLast ? first - 1 : first + 1), "skipped into the neighbouring song, still paused");
    ASSERT_EQ(run({"remote", fromTheLast ? "forward" : "backward"}).second, "ok\n");
    waitFor(indexIs(first), "skipped back, still paused");

    // On to the last track; there the next one is an error, not a silent "ok".
    for (std::int64_t index = first; index < 2; ++index) {
        ASSERT_EQ(run({"remote", "next"}).second, "ok\n");
        waitFor(indexIs(index + 1), "next track");
    }
    EXPECT_EQ(run({"remote", "next"}).second, "error: this is the last track of the play list\n");

    // Stop ends the playing track; play starts it again. (On repeat the last track's end does
    // not end the playing before the test gets to stop it.)
    repeatTheQueue();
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
    auto st = waitFor([](const platform::Value& s) { return contains(platform::toJson(s["toasts"]), "Cannot play this file"); },
                      "the format toast");
    EXPECT_TRUE(contains(platform::toJson(st["toasts"]), "Cannot play this file: Song " + songIds[0])) << platform::toJson(st);
    EXPECT_FALSE(contains(platform::toJson(st["toasts"]), "Failed to download"));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// A server that answers the song's fetch with a failure of its own: the toast says the server
// failed and with which status, and the server still counts as online, which it is.
TEST_F(ProgramPlaybackTest, ASongTheServerFailsToSendSaysTheServerFailedWhileItStaysOnline) {
    const std::string failing = songIds[0];
    const std::string good = toneWav(kSongSeconds, toneHz(albumOf(songIds[1])));
    for (const char* view : {"stream", "download"})
        server.setViewHandler(view, [failing, good](const testsupport::FakeRequest& r) {
            if (r.param("id") == failing) return testsupport::FakeReply::text(500, "busy");
            return testsupport::FakeReply::ranged(r, good, "audio/x-wav");
        });
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    Child app = restartWithTheQueue();
    ASSERT_EQ(run({"remote", "play"}).first, 0);
    auto st = waitFor([](const platform::Value& s) { return contains(platform::toJson(s["toasts"]), "Failed to download"); },
                      "the download toast");
    const std::string toasts = platform::toJson(st["toasts"]);
    EXPECT_TRUE(contains(toasts, "Failed to download: Song " + failing + ": the server failed (HTTP 500)")) << toasts;
    EXPECT_FALSE(contains(toasts, "not reachable")) << toasts;
    EXPECT_FALSE(contains(toasts, "offline")) << toasts;
    EXPECT_EQ(st["serverStatus"].string(), "ServerStatusOnline");
    EXPECT_EQ(st["effectiveOfflineMode"].getBool(), false);
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// A server that takes the song's fetch and then sends nothing: the player says that it waits
// for the server, and stops saying so once the song comes and plays.
TEST_F(ProgramPlaybackTest, ASongTheServerHoldsBackSaysThePlayerWaitsForTheServerUntilItPlays) {
    const std::string held = songIds[0];
    const std::string song = toneWav(kSongSeconds, toneHz(albumOf(held)));
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    for (const char* view : {"stream", "download"})
        server.setViewHandler(view, [held, song, gate](const testsupport::FakeRequest& r) {
            auto reply = testsupport::FakeReply::ranged(r, song, "audio/x-wav");
            if (r.method == "GET" && r.param("id") == held) {
                reply.holdAfterBodyBytes = 0;
                reply.hold = [gate] { gate->wait(); };
            }
            return reply;
        });
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    Child app = restartWithTheQueue();
    ASSERT_EQ(run({"remote", "play"}).first, 0);
    auto st = waitFor([](const platform::Value& s) { return s["streamInfo"].string() == "Waiting for the server\u2026"; },
                      "the wait said");
    EXPECT_EQ(st.valueForKeyPath("currentItem.id").string(), held);
    EXPECT_TRUE(st["buffering"].getBool().value_or(false));
    EXPECT_FALSE(contains(platform::toJson(st["toasts"]), "Failed to download")) << platform::toJson(st);
    gate->release();
    st = waitFor(
        [&](const platform::Value& s) {
            return s["player"].string() == "playing" && s.valueForKeyPath("currentItem.id").string() == held &&
                   playedSeconds(s) > 0.2;
        },
        "the song plays");
    EXPECT_NE(st["streamInfo"].string(), "Waiting for the server\u2026");
    EXPECT_FALSE(st["buffering"].getBool().value_or(true));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// Bytes that arrive whole as audio/mpeg but are no audio at all are not kept: once the server
// sends the real song, the next play fetches it again and plays it.
TEST_F(ProgramPlaybackTest, AnUndecodableDownloadIsNotKeptAndTheNextPlayFetchesTheSongAgain) {
    std::string notAudio(64 * 1024, '\0');
    for (std::size_t i = 0; i < notAudio.size(); ++i) notAudio[i] = static_cast<char>((i * 7919) >> 3);
    server.setMedia(songIds[0], notAudio, "audio/mpeg");
    auto fetches = [&] {
        std::size_t n = 0;
        for (const char* view : {"stream", "download"})
            for (const auto& r : server.requests(view)) n += r.param("id") == songIds[0] ? 1 : 0;
        return n;
    };
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    {
        Child app = restartWithTheQueue();
        ASSERT_EQ(run({"remote", "play"}).first, 0);
        auto st = waitFor([](const platform::Value& s) { return contains(platform::toJson(s["toasts"]), "Cannot play this file"); },
                          "the toast of the broken song");
        EXPECT_TRUE(contains(platform::toJson(st["toasts"]), "Cannot play this file: Song " + songIds[0])) << platform::toJson(st);
        EXPECT_EQ(run({"quit"}).second, "ok\n");
        EXPECT_EQ(app.wait(), 0);
    }
    const std::size_t before = fetches();
    EXPECT_GE(before, 1u);
    server.setMedia(songIds[0], toneWav(kSongSeconds, toneHz(albumOf(songIds[0]))), "audio/x-wav");
    // The player moved on past the broken song: back to it, paused, before it plays again.
    Child app = restartWithTheQueue(false);
    for (int i = 0; i < 3 && stateValue().valueForKeyPath("currentItem.id").string() != songIds[0]; ++i)
        ASSERT_EQ(run({"remote", "previous"}).first, 0);
    waitFor([&](const platform::Value& s) { return s.valueForKeyPath("currentItem.id").string() == songIds[0]; },
            "back at the broken song");
    ASSERT_EQ(run({"remote", "play"}).first, 0);
    waitFor(
        [&](const platform::Value& s) {
            return s["player"].string() == "playing" && s.valueForKeyPath("currentItem.id").string() == songIds[0] &&
                   playedSeconds(s) > 0.2;
        },
        "the song plays");
    EXPECT_GT(fetches(), before);  // fetched again, not played from a cached copy
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

// In the background nobody sees a toast: the player moves on past the track it cannot play.
TEST_F(ProgramPlaybackTest, InTheBackgroundATrackThatCannotBePlayedIsSkippedWithoutAToast) {
    server.setMedia(songIds[0], std::string(64 * 1024, '\x5a'), "audio/ogg");
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    Child app = restartWithTheQueue();
    repeatTheQueue();
    ASSERT_EQ(run({"lifecycle", "background"}).second, "ok\n");
    ASSERT_EQ(run({"remote", "play"}).first, 0);
    // A loaded machine may ask when the queue has moved on past the next song too.
    auto st = waitFor([&](const platform::Value& s) {
        return s["player"].string() == "playing" && s.valueForKeyPath("currentItem.id").string() != songIds[0] &&
               playedSeconds(s) > 0.2;
    }, "a later song plays");
    EXPECT_EQ(platform::toJson(st["toasts"]), "[]");
    // The first sound in the sink is the next song's: the player went on to it at once.
    const Sink sink = waitForSink([](const Sink& k) { return firstToneHz(k.left) > 0; }, "half a second of the next song");
    EXPECT_NEAR(firstToneHz(sink.left), toneHz(albumOf(songIds[1])), 10.0);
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

// Ctrl-C while a song plays and the server is there: the player ends at once and cleanly, on
// none of the bounds its shutdown has (changes for the server unanswered, background tasks
// that do not end): a wait that runs out one of them is what made Ctrl-C slow.
TEST_F(ProgramPlaybackTest, CtrlCWhilePlayingEndsThePlayerWithoutWaitingOutABound) {
    firstStartUntilTheQueueIsSaved();
    ASSERT_FALSE(HasFatalFailure());
    Child app = restartWithTheQueue(false);
    repeatTheQueue();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(run({"remote", "play"}).second, "ok\n");
    waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && playedSeconds(s) > 0.5; }, "playing");

    ::kill(app.pid, SIGINT);
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(fs::exists(runtime / "tonaric.sock"));
    const std::string text = log();
    const auto terminating = text.find("SIGINT: terminating");
    ASSERT_NE(terminating, std::string::npos) << text;
    EXPECT_NE(text.find("| exit", terminating), std::string::npos) << text.substr(terminating);
    EXPECT_FALSE(contains(text, "unanswered at quit")) << text.substr(terminating);
    EXPECT_FALSE(contains(text, "did not end")) << text.substr(terminating);
}

// The log tells what changes, not every track: the first round's downloads and starts add no
// line of their own, more rounds on repeat add less than a line per track, and no error line.
TEST_F(ProgramPlaybackTest, PlayingOnAddsNoLineForEachTrackToTheLog) {
    // Short songs: many track changes in a few seconds. The server takes the plays' reports,
    // as real ones do.
    constexpr int kShortSeconds = 2;
    for (const auto& id : songIds) server.setMedia(id, toneWav(kShortSeconds, toneHz(albumOf(id))), "audio/x-wav");
    server.setView("scrobble", "");
    Child app = start({"--output", "wav:" + wav.string()});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    waitFor(
        [](const platform::Value& s) {
            return s.valueForKeyPath("playlist.count").getInteger() == 3 && !s["harvesting"].getBool().value_or(true);
        },
        "harvested, the random songs queued");
    repeatTheQueue();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(run({"remote", "play"}).second, "ok\n");

    // Counts the track changes seen (the current song differs from the one seen before).
    std::string seen;
    int changes = 0;
    auto playOn = [&](int more) {
        const int until = changes + more;
        waitFor(
            [&](const platform::Value& s) {
                const std::string current = s.valueForKeyPath("currentItem.id").string();
                if (!current.empty() && current != seen) {
                    if (!seen.empty()) ++changes;
                    seen = current;
                }
                return changes >= until;
            },
            "playing on to track change " + std::to_string(until));
    };
    // A round first: the songs are downloaded and cached. What happens at each track and each
    // download is in the debug log only.
    playOn(3);
    ASSERT_FALSE(HasFailure());
    const std::string firstRound = log();
    for (const char* perTrack : {"Start playback with", "Playing again, source kept", "TONAL_ChannelIsActive",
                                 "# Trying to open stream", "# stream opened", "starting audio download",
                                 "finished downloading audio", "Download finished", "cacheRequestFor:",
                                 "fileCacheAddedFile"})
        EXPECT_FALSE(contains(firstRound, perTrack)) << perTrack << " in the log:\n" << firstRound;
    const std::size_t before = firstRound.size();
    constexpr int kChanges = 6;
    playOn(kChanges);
    ASSERT_FALSE(HasFailure());
    const std::string added = log().substr(before);
    EXPECT_LT(std::count(added.begin(), added.end(), '\n'), kChanges) << "added over " << kChanges << " track changes:\n" << added;
    EXPECT_FALSE(contains(added, "[E]")) << added;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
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
    // Less than five minutes is no sleep timer: the link is refused and the running one stays.
    ASSERT_EQ(run({"open", "tonaricapp://set?sleeptimer=4"}).second,
              "error: the sleep timer takes endoftrack, off or whole minutes from 5, not \"4\"\n");
    EXPECT_EQ(remaining(stateValue()), 300.0);

    // At the end of the first track playback pauses on the second. (The test does not wait to
    // see the first track play: a loaded machine may ask only once it is over.)
    ASSERT_EQ(run({"open", "tonaricapp://set?sleeptimer=EndOfTrack"}).second, "ok\n");
    st = waitFor([](const platform::Value& s) { return s.valueForKeyPath("sleepTimer.mode").string() == "endOfTrack"; },
                 "the timer waits for the end of the track");
    EXPECT_EQ(st.valueForKeyPath("sleepTimer.enabled").getBool(), true);
    EXPECT_NE(st["player"].string(), "playing");
    ASSERT_EQ(run({"open", "tonaricapp://play"}).second, "ok\n");
    st = waitFor([&](const platform::Value& s) { return s.valueForKeyPath("sleepTimer.enabled").getBool() == false; },
                 "paused at the next track");
    EXPECT_EQ(st.valueForKeyPath("currentItem.id").string(), songIds[1]);
    st = waitFor([](const platform::Value& s) { return s["player"].string() == "paused"; }, "paused");
    EXPECT_EQ(st.valueForKeyPath("currentItem.id").string(), songIds[1]);
    EXPECT_LT(playedSeconds(st), 2.0);
    // The first track played whole into the sink before the pause.
    const Sink sink = waitForSink([](const Sink& k) { return k.left.size() >= (kSongSeconds - 1) * kSinkRate; },
                                  "the first track's sound");
    EXPECT_NEAR(firstToneHz(sink.left), toneHz(albumOf(songIds[0])), 10.0);
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}


TEST_F(ProgramPlaybackTest, AnOutputThePlayerDoesNotKnowIsRefusedAtStartAndOneThatDoesNotOpenIsReportedAsTheOutputsFailure) {
    // Refused before anything starts, with the outputs the player knows.
    mergeStandardError = true;
    auto [optionCode, optionSaid] = run({"--output", "bogus"});
    EXPECT_EQ(optionCode, 2);
    EXPECT_EQ(optionSaid, "tonaric: --output takes alsa, alsa:DEVICE, wav:PATH or none, not \"bogus\"\n");
    environment["TONARIC_AUDIO_OUTPUT"] = "bogus";
    auto [variableCode, variableSaid] = run({});
    EXPECT_EQ(variableCode, 2);
    EXPECT_EQ(variableSaid,
              "tonaric: TONARIC_AUDIO_OUTPUT: unknown output \"bogus\" (the outputs are alsa, alsa:DEVICE, wav:PATH and null)\n");
    environment["TONARIC_AUDIO_OUTPUT"] = "";
    mergeStandardError = false;
    EXPECT_FALSE(fs::exists(runtime / "tonaric.sock"));

    // One the player knows that does not open (a WAV file in a folder that is not there): each
    // track says the output failed, not that its download did.
    const fs::path nowhere = home / "no-such-folder" / "out.wav";
    Child app = start({"--output", "wav:" + nowhere.string()});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
    ASSERT_TRUE(app.waitForLine("main screens"));
    waitFor([](const platform::Value& s) { return s.valueForKeyPath("playlist.count").getInteger() == 3; }, "the random songs");
    ASSERT_EQ(run({"open", "tonaricapp://play"}).second, "ok\n");
    auto st = waitFor([](const platform::Value& s) { return !s["toasts"].arrayItems().empty(); }, "a toast");
    for (const auto& toast : st["toasts"].arrayItems()) {
        EXPECT_TRUE(contains(toast.string(), "Failed to play: Song ")) << toast.string();
        EXPECT_TRUE(contains(toast.string(), ": the sound output wav:" + nowhere.string() + " does not open: cannot create")) << toast.string();
    }
    EXPECT_FALSE(fs::exists(nowhere));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
