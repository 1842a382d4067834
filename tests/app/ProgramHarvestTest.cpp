// The program against a library too large to harvest before the user quits: what plays, the
// play queue and the library survive a quit in the middle of a harvest and the harvest that
// follows at the next start.
#include "ProgramHarness.h"

#include <sqlite3.h>

#include <atomic>
#include <memory>

#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/Gate.h"
#include "support/lib/WavFile.h"

using namespace programtest;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

namespace harvesttest {

constexpr int kSongSeconds = 20;
constexpr int kSongs = 3;

std::string toneWav(int seconds) {
    const std::uint32_t rate = 8000, frames = rate * static_cast<std::uint32_t>(seconds);
    std::vector<std::int16_t> samples(2 * static_cast<std::size_t>(frames), 0);
    for (std::uint32_t i = 0; i < frames; ++i) samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>((i % 40) * 100);
    return testsupport::pcm16Wav(samples, 2, rate);
}

// The number of the library's rows that match `where` (the store read over a connection of its
// own, after the player ended); -1 when it cannot be read.
int storeRows(const fs::path& db, const std::string& where) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return -1;
    }
    sqlite3_stmt* statement = nullptr;
    int count = -1;
    const std::string sql = "SELECT COUNT(*) FROM \"ZAudioEntity\" WHERE " + where;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return count;
}

class ProgramHarvestTest : public ProgramFixture {
protected:
    static constexpr int kPage = 500;  // what the player asks for at a time
    FakeSubsonicServer server;
    // Album 0 with its songs and folders; the album list names as many more as a test wants.
    FakeSubsonicLibrary library{server, FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = 1, .albums = 1,
                                                                     .songsPerAlbum = kSongs, .songSeconds = kSongSeconds,
                                                                     .musicFolderDirectories = true}};
    std::atomic<int> albumTotal{3000};
    // While held, album pages after the first wait for the gate.
    std::shared_ptr<testsupport::Gate> pages = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releasePages{pages};
    std::atomic<bool> holdPages{true};
    std::atomic<int> pagesAnswered{0};

    void SetUp() override {
        ProgramFixture::SetUp();
        server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                  "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server.setView("getLicense", "\"license\":{\"valid\":true}");
        server.setView("getRandomSongs", "\"randomSongs\":{\"song\":[]}");
        for (int s = 0; s < kSongs; ++s) server.setMedia(FakeSubsonicLibrary::songId(0, s), toneWav(kSongSeconds), "audio/x-wav");
        // Album 0 first, as the newest, then the others: a library of one artist.
        server.setViewHandler("getAlbumList2", [this](const FakeRequest& r) {
            const int offset = std::stoi(r.param("offset").value_or("0"));
            const int size = std::stoi(r.param("size").value_or("10"));
            if (offset > 0 && holdPages) pages->wait();
            std::string albums;
            for (int a = offset; a < std::min(albumTotal.load(), offset + size); ++a)
                albums += (albums.empty() ? "" : ",") + albumJson(a);
            ++pagesAnswered;
            return FakeReply::json(server.okJson("\"albumList2\":{\"album\":[" + albums + "]}"));
        });
    }
    static std::string albumJson(int a) {
        return "{\"id\":\"" + FakeSubsonicLibrary::albumId(a) + "\",\"name\":\"" + FakeSubsonicLibrary::albumName(a) +
               "\",\"artist\":\"Artist 0\",\"artistId\":\"ar0\",\"coverArt\":\"cover-al0\",\"songCount\":3,\"duration\":60,"
               "\"year\":2021,\"genre\":\"Rock\",\"created\":\"2020-01-01T00:00:00.000Z\"}";
    }
    // Album 0's tracks, and album 0 stored as fully loaded.
    int storedSongs() {
        std::string ids;
        for (int s = 0; s < kSongs; ++s) ids += (ids.empty() ? "'" : ",'") + FakeSubsonicLibrary::songId(0, s) + "'";
        return storeRows(database(), "providerId IN (" + ids + ") AND entityType = 3");
    }
    int storedFullyLoadedAlbum() { return storeRows(database(), "providerId = 'al0' AND entityType = 2 AND fullyLoaded = 1"); }
    int storedAlbums() { return storeRows(database(), "entityType = 2"); }
    platform::Value waitFor(const std::function<bool(const platform::Value&)>& holds, const std::string& what) {
        auto [ok, text] = waitForState([&](const std::string& s) { return holds(platform::parseJson(s)); });
        EXPECT_TRUE(ok) << what << ": " << text;
        return platform::parseJson(text);
    }
    static std::int64_t queueCount(const platform::Value& s) { return s.valueForKeyPath("playlist.count").getInteger().value_or(-1); }
    fs::path database() const { return home / "data" / "MediaDB.sqlite3"; }

    // A first start: the server is added, and once the first page of albums is in, album 0
    // plays on repeat while the harvest goes on.
    Child firstStartPlayingAlbumZero() {
        Child app = start({"--output", "none"});
        EXPECT_TRUE(app.waitForLine("No server yet"));
        EXPECT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
        EXPECT_TRUE(app.waitForLine("main screens"));
        const std::string link = "tonaricapp://play?album=Album%200";
        auto played = readUntil<std::string>([&] { return run({"open", link}).second; }, tookPlayLink);
        EXPECT_TRUE(tookPlayLink(played)) << played;
        EXPECT_EQ(run({"open", "tonaricapp://set?repeat=on"}).second, "ok\n");
        auto st = waitFor([](const platform::Value& s) { return s["player"].string() == "playing" && queueCount(s) == kSongs; },
                          "album 0 plays");
        EXPECT_TRUE(st["harvesting"].getBool().value_or(false)) << platform::toJson(st);
        return app;
    }
    // Quits through the socket; false when the player did not end cleanly. The player's own
    // bound is 2 s from the command's arrival, which it answers at once: the time runs from the
    // answer, so that the client's own start on a loaded machine is not counted, and a loaded
    // machine's process exit gets some room, not the 10 s of a wait for a harvest to finish.
    // The requests the quit cancels are no errors: the log has no error line about one.
    void quitWithinItsBound(Child& app) {
        EXPECT_EQ(run({"quit"}).second, "ok\n");
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(app.wait(), 0);
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_LT(took, std::chrono::seconds(5)) << "the quit took "
                                                 << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);)
            EXPECT_FALSE(contains(line, "[E]") && contains(line, "-999")) << line;
    }
    // A page of albums the server holds back: the harvest waits for it.
    void waitForAHeldPage() {
        const bool asked = readUntil<bool>(
            [&] {
                for (const auto& r : server.requests("getAlbumList2"))
                    if (r.param("offset").value_or("0") != "0") return true;
                return false;
            },
            [](const bool& seen) { return seen; });
        EXPECT_TRUE(asked) << "the harvest never asked for its second page";
    }
    // A restart: album 0 is the queue again.
    Child restartWithTheQueue() {
        Child app = start({"--output", "none"});
        EXPECT_TRUE(app.waitForLine("main screens"));
        waitFor([](const platform::Value& s) { return queueCount(s) == kSongs; }, "the queue is back");
        return app;
    }

    // The user stops the player in the middle of the harvest (quit, or a kill), starts it again
    // and lets it harvest in full; then quits. Album 0's tracks and the queue outlive it all.
    void stopInTheMiddleThenHarvestInFull(bool kill) {
        {
            Child app = firstStartPlayingAlbumZero();
            ASSERT_FALSE(HasFailure());
            if (kill) {
                ::kill(app.pid, SIGKILL);
                app.wait();
            } else {
                waitForAHeldPage();
                quitWithinItsBound(app);
            }
        }
        EXPECT_EQ(storedSongs(), kSongs);
        EXPECT_EQ(storedFullyLoadedAlbum(), 1);

        // The next start harvests the whole library again, and this time the pages come.
        holdPages = false;
        pages->release();
        {
            const int before = pagesAnswered;
            Child app = restartWithTheQueue();
            auto st = waitFor(
                [&](const platform::Value& s) {
                    return pagesAnswered >= before + albumTotal / kPage + 1 && s["harvesting"].getBool() == false;
                },
                "the harvest ends");
            EXPECT_EQ(queueCount(st), kSongs);
            quitWithinItsBound(app);
        }
        EXPECT_EQ(storedSongs(), kSongs);
        EXPECT_EQ(storedFullyLoadedAlbum(), 1);
        EXPECT_EQ(storedAlbums(), albumTotal);

        Child app = restartWithTheQueue();
        quitWithinItsBound(app);
    }
};

TEST_F(ProgramHarvestTest, TheQueueAndItsTracksOutliveAQuitInTheMiddleOfAHarvestAndTheHarvestAfterIt) {
    stopInTheMiddleThenHarvestInFull(false);
}

TEST_F(ProgramHarvestTest, TheQueueAndItsTracksOutliveAKillInTheMiddleOfAHarvestAndTheHarvestAfterIt) {
    stopInTheMiddleThenHarvestInFull(true);
}

// A quit while the albums of a large library come in as fast as the server sends them: the
// player ends within its bound, keeps what it stored and the queue, and the next start
// harvests again.
TEST_F(ProgramHarvestTest, AQuitInTheMiddleOfALargeHarvestEndsAtOnceAndKeepsWhatWasStored) {
    albumTotal = 20000;
    holdPages = false;
    pages->release();
    {
        Child app = firstStartPlayingAlbumZero();
        ASSERT_FALSE(HasFailure());
        readUntil<int>([&] { return pagesAnswered.load(); }, [](const int& n) { return n >= 3; });
        ASSERT_TRUE(platform::parseJson(state())["harvesting"].getBool().value_or(false));
        quitWithinItsBound(app);
    }
    EXPECT_EQ(storedSongs(), kSongs);
    const int stored = storedAlbums();
    EXPECT_GE(stored, kPage);
    EXPECT_EQ(storeRows(database(), "entityType = 2 AND providerId = 'al0'"), 1);
    const std::size_t before = server.requests("getAlbumList2").size();
    Child app = restartWithTheQueue();
    // It harvests again, from the first page.
    const auto offsets = readUntil<std::vector<std::string>>(
        [&] {
            std::vector<std::string> seen;
            auto all = server.requests("getAlbumList2");
            for (std::size_t i = before; i < all.size(); ++i) seen.push_back(all[i].param("offset").value_or(""));
            return seen;
        },
        [](const std::vector<std::string>& seen) { return !seen.empty(); });
    ASSERT_FALSE(offsets.empty());
    EXPECT_EQ(offsets.front(), "0");
    quitWithinItsBound(app);
    EXPECT_GE(storedAlbums(), stored);
}

}  // namespace harvesttest
