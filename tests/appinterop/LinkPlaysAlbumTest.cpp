// The running program added to a real Subsonic server (supysonic with the generated library)
// plays an album a link names, into the WAV sink, every track of it without a gap, and takes
// next, pause and toggleplaying.
#include "../app/ProgramHarness.h"
#include "PeerEnvironment.h"
#include "SinkSound.h"

#include <cmath>
#include <cstring>
#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "Application/ApplicationState.h"
#include "Model/objects/AudioEntity.h"
#include "platform/foundation/Json.h"

using namespace programtest;

namespace {

// The sink holds one 2 s tone per track, one right after the other: no gap between them.
void expectGaplessTones(const fs::path& wav, const std::vector<double>& tones) {
    const Sound sound = readWav(wav);
    const Heard heard = listen(sound);
    EXPECT_NEAR(heard.sound, 2.0 * static_cast<double>(tones.size()), 0.1);
    EXPECT_LT(heard.longestGap, 0.02);
    const double t0 = soundStart(sound);
    ASSERT_GE(t0, 0);
    for (std::size_t track = 0; track < tones.size(); ++track) {
        SCOPED_TRACE(track);
        const double at = t0 + 2.0 * static_cast<double>(track);
        EXPECT_NEAR(toneFrequency(sound, at + 0.25, at + 1.75), tones[track], 4.0);
    }
}

class LinkPlaysAlbumTest : public ProgramFixture {
protected:
    // Starts the player into the WAV sink, adds the peer as its server and opens the link of
    // an album until its tracks are queued in order ("First Light" unless said otherwise). With
    // `repeatFromTheStart` the player's repeat is on before the album is queued, so the album
    // plays until the test stops it however slowly a loaded machine answers its questions.
    // `beforeLink` runs once the main screens show.
    void startAlbum(Child& app, const fs::path& wav, const std::string& albumName = "First Light",
                    const std::vector<std::string>& titles = {"Dawn", "Morning", "Noon"}) {
        ASSERT_FALSE(peer["PEER_URL"].empty()) << "the peer server is not running (scripts/peer-server.sh)";
        app = start({"--output", "wav:" + wav.string()});
        ASSERT_TRUE(app.waitForLine("running"));
        auto [rc, out] = run({"server", "add", peer["PEER_URL"], peer["PEER_USER"]}, peer["PEER_PASSWORD"] + "\n");
        ASSERT_EQ(rc, 0) << out;
        ASSERT_TRUE(app.waitForLine("main screens"));
        if (contains(state(), "\"player\":null")) GTEST_SKIP() << "this build of the program has no local player";
        if (repeatFromTheStart) {
            // Nothing is queued yet: the setting becomes the default a new play list takes.
            ASSERT_EQ(run({"open", "tonaricapp://set?repeat=on"}).second, "ok\n");
        }
        if (beforeLink) {
            beforeLink();
            if (HasFatalFailure()) return;
        }

        // The library knows the album once the first harvest is in; until then the link finds
        // nothing, says so and leaves the play list alone.
        std::string link = "tonaricapp://play?album=";
        for (const char c : albumName) link += c == ' ' ? std::string("%20") : std::string(1, c);
        auto albumQueued = [&titles](const std::string& s) {
            if (!contains(s, "\"count\":" + std::to_string(titles.size()))) return false;
            std::size_t at = 0;
            for (const std::string& t : titles) {
                const auto found = s.find("\"title\":\"" + t + "\"", at);
                if (found == std::string::npos) return false;
                at = found + 1;
            }
            return true;
        };
        bool queued = false;
        std::string s;
        for (int attempt = 0; attempt < 30 && !queued; ++attempt) {
            const std::string answer = run({"open", link}).second;
            ASSERT_TRUE(answer == "ok\n" || answer == "error: no album named \"" + albumName + "\"\n") << answer;
            std::tie(queued, s) = waitForState(albumQueued, std::chrono::seconds(3));
        }
        ASSERT_TRUE(queued) << s;
    }
    // Plays the album from its link into the WAV sink to its end, then checks that the sink
    // holds one 2 s tone per track, in order, without a gap.
    void expectAlbumPlaysGaplessly(const std::string& wavName, const std::string& albumName,
                                   const std::vector<std::string>& titles, const std::vector<double>& tones) {
        const fs::path wav = home / wavName;
        Child app;
        startAlbum(app, wav, albumName, titles);
        if (HasFatalFailure() || IsSkipped()) return;
        // The album's end: the last track is current and the player no longer plays (the test
        // may look first when the album is already over, so it never waits to see the last
        // track play).
        const std::string last = "\"currentIndex\":" + std::to_string(titles.size() - 1);
        auto [ended, e] = waitForState([&last](const std::string& st) {
            return contains(st, last) && !contains(st, "\"player\":\"playing\"");
        }, std::chrono::seconds(60));
        ASSERT_TRUE(ended) << e;
        // The engine reports the end once the mixer has taken the last sample; the output still
        // plays what it holds, and a quit now would cut that off. The sink goes to disk about
        // once a second of sound.
        const double whole = 2.0 * static_cast<double>(tones.size());
        sinkHolds(wav, [whole](const Heard& h) { return h.sound >= whole - 0.02; });
        EXPECT_EQ(run({"quit"}).second, "ok\n");
        EXPECT_EQ(app.wait(), 0);

        expectGaplessTones(wav, tones);
        // The player's own report of a track that failed to download (a bare "3003" also turns
        // up in thread numbers and addresses).
        EXPECT_FALSE(contains(log(), "Error 3003 with")) << log();
    }
    // Reads the sink until what it holds, heard, satisfies `holds` (or the patience runs out).
    static Heard sinkHolds(const fs::path& wav, const std::function<bool(const Heard&)>& holds) {
        return readUntil<Heard>([&wav] { return listen(readWav(wav)); }, holds, std::chrono::seconds(20));
    }
    std::map<std::string, std::string> peer = peerEnvironment("tests/interop/peer/peer.env");
    bool repeatFromTheStart = false;
    // Runs once the main screens show, before the album's link is opened.
    std::function<void()> beforeLink;
};

TEST_F(LinkPlaysAlbumTest, AnAlbumLinkPlaysTheAlbumIntoTheWavSinkAndTheTransportLinksWork) {
    const fs::path wav = home / "album.wav";
    Child app;
    // The album lasts 6 s: on repeat from its start it is still playing whatever the commands
    // below find.
    repeatFromTheStart = true;
    startAlbum(app, wav);
    if (HasFatalFailure() || IsSkipped()) return;
    auto [playing, p] = waitForState([](const std::string& st) {
        return contains(st, "\"player\":\"playing\"") && contains(st, "\"repeat\":true");
    });
    ASSERT_TRUE(playing) << p;
    EXPECT_TRUE(contains(p, "\"currentItem\":{\"id\"")) << p;

    EXPECT_EQ(run({"open", "tonaricapp://pause"}).second, "ok\n");
    auto [paused, ps] = waitForState([](const std::string& st) { return contains(st, "\"player\":\"paused\""); });
    EXPECT_TRUE(paused) << ps;
    EXPECT_EQ(run({"open", "tonaricapp://toggleplaying"}).second, "ok\n");
    auto [resumed, rs] = waitForState([](const std::string& st) { return contains(st, "\"player\":\"playing\""); });
    EXPECT_TRUE(resumed) << rs;
    EXPECT_EQ(run({"open", "tonaricapp://next"}).second, "ok\n");
    auto [moved, ms] = waitForState([](const std::string& st) {
        return contains(st, "\"currentItem\":{\"id\"") && !contains(st, "\"currentIndex\":0");
    });
    EXPECT_TRUE(moved) << ms;
    // The commands may all be answered within the first second of sound: the album plays on
    // until the sink holds more than that.
    sinkHolds(wav, [](const Heard& h) { return h.sound > 1.5; });

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    // The tones sound, without a pause between them: the pause is not written into the sink,
    // and the skip, which may open its track afresh, leaves at most a short break.
    const Heard heard = listen(readWav(wav));
    EXPECT_GT(heard.sound, 1.0);
    EXPECT_LT(heard.longestGap, 0.3);
    EXPECT_FALSE(contains(log(), peer["PEER_PASSWORD"]));
}

// The whole album, two MP3 tracks and a FLAC track, plays to its end without a gap: 2 s of
// 440 Hz, 2 s of 494 Hz, 2 s of 523 Hz.
TEST_F(LinkPlaysAlbumTest, AnAlbumLinkPlaysEveryTrackOfTheAlbumGaplesslyToItsEnd) {
    expectAlbumPlaysGaplessly("whole-album.wav", "First Light", {"Dawn", "Morning", "Noon"}, {440, 494, 523});
}

// The album of two Ogg Vorbis tracks plays to its end without a gap: 2 s of 587 Hz, then 2 s
// of 659 Hz.
TEST_F(LinkPlaysAlbumTest, AnAlbumOfVorbisTracksPlaysGaplesslyToItsEnd) {
    expectAlbumPlaysGaplessly("vorbis-album.wav", "Second Wind", {"Gust", "Breeze"}, {587, 659});
}

// The album of one Opus, one FLAC and one MP3 track, each through its own decoder, plays to
// its end without a gap: 2 s of 698 Hz, 784 Hz and 880 Hz.
TEST_F(LinkPlaysAlbumTest, AnAlbumOfOpusFlacAndMp3TracksPlaysGaplesslyToItsEnd) {
    expectAlbumPlaysGaplessly("granite.wav", "Granite", {"Quarry", "Strata", "Bedrock"}, {698, 784, 880});
}

// The album played on the server's jukebox: the route is chosen before the link, the jukebox
// lists the album and plays it in real time, follows next and pause, and stops after the last
// track.
TEST_F(LinkPlaysAlbumTest, AnAlbumLinkPlaysOnTheServersJukebox) {
    auto jukebox = [this] { return askPeer(peer, "jukeboxControl", "action=get")["jukeboxPlaylist"]; };
    // Asks the jukebox until `holds` is true of its status; the last status seen.
    auto waitForJukebox = [&](const std::function<bool(const platform::Value&)>& holds) {
        platform::Value status;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        do {
            status = jukebox();
            if (holds(status)) return std::make_pair(true, status);
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 100);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::make_pair(false, status);
    };
    auto text = [](const platform::Value& v) { return platform::toJson(v); };
    auto playing = [](const platform::Value& st) { return st["playing"].getBool().value_or(false); };
    auto index = [](const platform::Value& st) { return st["currentIndex"].getInteger().value_or(-2); };

    Child app;
    beforeLink = [&] {
        // The jukebox joins the routes once the server has told the user's jukebox role.
        auto [listed, routes] = waitForState([&](const std::string&) { return contains(run({"route", "list"}).second, "\"Jukebox\""); });
        ASSERT_TRUE(listed) << run({"route", "list"}).second;
        ASSERT_EQ(run({"route", "use", "Jukebox"}).second, "ok: now on Jukebox\n");
    };
    startAlbum(app, home / "unused.wav");
    if (HasFatalFailure() || IsSkipped()) return;

    auto [started, s] = waitForJukebox([&](const platform::Value& st) { return playing(st) && st["entry"].arrayItems().size() == 3; });
    ASSERT_TRUE(started) << text(s);
    std::vector<std::string> titles;
    for (const auto& entry : s["entry"].arrayItems()) titles.push_back(entry["title"].string());
    EXPECT_EQ(titles, (std::vector<std::string>{"Dawn", "Morning", "Noon"}));

    // Pause stops it. The jukebox has no pause: the player sends a stop, and the jukebox's
    // answer may come after the command's, which then says that the player still plays. The
    // album lasts 6 s: on a loaded machine it can reach its last track before the pause does,
    // and then the link queues it on the jukebox again, as often as it takes within the
    // test's patience.
    bool held = false;
    platform::Value heldAt;
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while (!held && std::chrono::steady_clock::now() < giveUp) {
        const platform::Value now = jukebox();
        if (!playing(now) && index(now) >= 2) {
            ASSERT_EQ(run({"open", "tonaricapp://play?album=First%20Light"}).second, "ok\n");
            auto [again, a] = waitForJukebox([&](const platform::Value& st) { return playing(st) && index(st) == 0; });
            ASSERT_TRUE(again) << text(a);
        }
        const std::string answer = run({"remote", "pause"}).second;
        ASSERT_TRUE(answer == "ok\n" || answer == "error: the player still plays\n") << answer;
        auto [paused, p] = waitForJukebox([&](const platform::Value& st) { return !playing(st); });
        ASSERT_TRUE(paused) << text(p);
        heldAt = p;
        held = index(p) >= 0 && index(p) < 2;
    }
    ASSERT_TRUE(held) << text(heldAt);
    auto [local, ls] = waitForState([](const std::string& st) { return !contains(st, "\"player\":\"playing\""); });
    ASSERT_TRUE(local) << ls;

    // Next moves the queue on while the jukebox stands (it has no pause: play skips it to the
    // queue's track), and play starts the jukebox there. While the jukebox stands the queue is
    // the player's, and the jukebox's status does not take back the track next chose. (The
    // queue's track is the one the player last saw the jukebox play; an answer to the stop
    // that came late may still move it on to the jukebox's.)
    const auto localIndex = [](const std::string& st) {
        return platform::parseJson(st).valueForKeyPath("playlist.currentIndex").getInteger().value_or(-1);
    };
    const auto before = localIndex(ls);
    ASSERT_GE(before, 0) << ls;
    ASSERT_LE(before, index(heldAt)) << ls;
    EXPECT_EQ(run({"remote", "next"}).second, "ok\n");
    auto [moved, ms] = waitForState([&](const std::string& st) {
        return !contains(st, "\"player\":\"playing\"") && localIndex(st) > before;
    });
    ASSERT_TRUE(moved) << ms;
    const auto chosen = localIndex(ms);
    EXPECT_EQ(run({"remote", "play"}).second, "ok\n");
    // The first track the jukebox plays is the chosen one (it may have moved on past it when
    // the test looks).
    auto [resumed, r] = waitForJukebox([&](const platform::Value& st) { return playing(st) || index(st) >= 3; });
    EXPECT_TRUE(resumed) << text(r);
    EXPECT_GE(index(r), chosen) << text(r) << "\nthe queue: " << ms;

    // Played on, the album ends: past its last track the jukebox no longer plays.
    auto [ended, e] = waitForJukebox([&](const platform::Value& st) { return !playing(st) && index(st) >= 3; });
    EXPECT_TRUE(ended) << text(e);

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    EXPECT_FALSE(contains(log(), peer["PEER_PASSWORD"]));
}

// A star made on the playing track, then `lifecycle background`, and the player killed the
// moment it answered: the star is in the library the next run reads. The peer hears of it too.
TEST_F(LinkPlaysAlbumTest, AStarMadeBeforeGoingToTheBackgroundSurvivesAKillRightAfter) {
    const fs::path wav = home / "starred.wav";
    Child app;
    repeatFromTheStart = true;
    startAlbum(app, wav, "Second Wind", {"Gust", "Breeze"});
    if (HasFatalFailure() || IsSkipped()) return;
    auto [playing, started] = waitForState([](const std::string& st) { return contains(st, "\"currentItem\":{\"id\""); });
    ASSERT_TRUE(playing) << started;
    // Two-second tracks: the like names the track current when it runs, so the album is paused
    // on one track first, and that track is the one looked for afterwards.
    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    auto [paused, p] = waitForState([](const std::string& st) { return contains(st, "\"player\":\"paused\""); });
    ASSERT_TRUE(paused) << p;
    const std::string idKey = "\"currentItem\":{\"id\":\"";
    const auto idAt = p.find(idKey) + idKey.size();
    const std::string id = p.substr(idAt, p.find('"', idAt) - idAt);
    ASSERT_FALSE(id.empty()) << p;

    EXPECT_EQ(run({"remote", "like"}).second, "ok\n");
    EXPECT_EQ(run({"lifecycle", "background"}).second, "ok\n");
    app.end();  // kill -9

    auto state = tonaric::ApplicationState::sharedInstance();
    ASSERT_TRUE(state->loadSelectedMediaProvider());
    tonaric::AudioEntity::Ptr track;
    for (const auto& t : state->tracksRoot()->children())
        if (t->providerIdValue() == id) track = t;
    ASSERT_TRUE(track) << id;
    EXPECT_TRUE(track->isStarred()) << "the star was lost with the killed player";

    // The player starts again over what the killed one left.
    Child again = start({"--output", "none"});
    EXPECT_TRUE(again.waitForLine("main screens"));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(again.wait(), 0);

    // The star went to the peer while online; the peer's stars are put back for the other tests.
    bool onPeer = false;
    const platform::Value starred = askPeer(peer, "getStarred2", "");
    for (const platform::Value& s : starred["starred2"]["song"].arrayItems()) onPeer = onPeer || s["id"].string() == id;
    EXPECT_TRUE(onPeer);
    askPeer(peer, "unstar", "id=" + id);
}

}  // namespace
