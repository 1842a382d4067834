// The program with a large library sent in one reply: the player answers while it stores it,
// and when it starts again with it stored.
#include "ProgramHarness.h"
#include "RawControlClient.h"

#include <sqlite3.h>

#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"

using namespace programtest;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeSubsonicLibrary;

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class ProgramLargeLibraryTest : public ProgramFixture {
protected:
    // Large enough that work over every stored album at every stored batch shows as seconds,
    // small enough to be stored quickly under a sanitizer.
    static constexpr int kAlbums = 30000;
    // Generous for a loaded machine and a sanitizer build: an answer that waits for work over
    // the whole library takes longer.
    static constexpr milliseconds kPrompt{3000};

    testsupport::FakeSubsonicServer server;
    FakeSubsonicLibrary library{server, FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = kAlbums / 10, .albums = kAlbums}};
    std::string allAlbums, noAlbums;

    void SetUp() override {
        ProgramFixture::SetUp();
        server.setView("getUser", "\"user\":{\"username\":\"admin\",\"adminRole\":true,\"streamRole\":true,"
                                  "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        server.setView("getLicense", "\"license\":{\"valid\":true}");
        // Every album in the reply to the first page, as a server that ignores the page size.
        std::string albums;
        for (int a = kAlbums - 1; a >= 0; --a)
            albums += (albums.empty() ? "{\"id\":\"" : ",{\"id\":\"") + FakeSubsonicLibrary::albumId(a) + "\",\"name\":\"" +
                      FakeSubsonicLibrary::albumName(a) + "\",\"artist\":\"" + FakeSubsonicLibrary::artistName(library.artistOfAlbum(a)) +
                      "\",\"artistId\":\"" + FakeSubsonicLibrary::artistId(library.artistOfAlbum(a)) +
                      "\",\"songCount\":10,\"duration\":2000,\"year\":2001,\"created\":\"2020-01-01T00:00:00.000Z\"}";
        allAlbums = server.okJson("\"albumList2\":{\"album\":[" + albums + "]}");
        noAlbums = server.okJson("\"albumList2\":{\"album\":[]}");
        server.setViewHandler("getAlbumList2", [this](const FakeRequest& r) {
            return FakeReply::json(r.param("offset").value_or("0") == "0" ? allAlbums : noAlbums);
        });
    }

    // One `state` through the control socket: how long the answer took, and the state.
    std::pair<milliseconds, platform::Value> timedState() {
        const auto t0 = steady_clock::now();
        RawClient client(runtime / "tonaric.sock");
        if (!client.connected()) return {milliseconds(0), platform::Value()};
        client.send(framed("state --compact"));
        const std::string answer = client.answer();
        const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - t0);
        const auto nl = answer.find('\n');
        return {took, nl == std::string::npos ? platform::Value() : platform::parseJson(answer.substr(nl + 1))};
    }

    int storedAlbums() {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2((home / "data" / "MediaDB.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"ZAudioEntity\" WHERE entityType = 2", -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
    }
};

// The user adds a server whose library comes in one large reply and asks what the player does
// while it stores it: every answer comes within seconds, not once the storing is through. At
// the next start, with the library stored, the first answer comes as promptly.
TEST_F(ProgramLargeLibraryTest, ThePlayerAnswersPromptlyWhileItStoresALargeLibraryAndWhenItStartsWithIt) {
    {
        Child app = start({"--output", "none"});
        ASSERT_TRUE(app.waitForLine("No server yet"));
        ASSERT_EQ(run({"server", "add", server.address(), "admin"}, "sesame\n").second, "ok\n");
        milliseconds longest{0};
        int answers = 0;
        bool began = false, done = false;
        platform::Value last;
        const auto deadline = steady_clock::now() + 4 * kPatience;
        while (!done && steady_clock::now() < deadline) {
            auto [took, s] = timedState();
            ASSERT_TRUE(s.isDictionary()) << "the player did not answer";
            ++answers;
            longest = std::max(longest, took);
            last = s;
            ASSERT_TRUE(s["harvestProblem"].isNull()) << platform::toJson(s);
            if (s["harvesting"].getBool().value_or(false)) began = true;
            done = began && s["harvesting"].getBool() == false && s["screen"].string() == "main";
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 50);
        }
        ASSERT_TRUE(done) << "the harvest did not end; the last state: " << platform::toJson(last);
        EXPECT_LT(longest, kPrompt) << "the longest of " << answers << " answers while " << kAlbums << " albums were stored took "
                                    << longest.count() << " ms";
        std::cout << "the longest of " << answers << " answers while the library was stored: " << longest.count() << " ms" << std::endl;
        EXPECT_EQ(run({"quit"}).second, "ok\n");
        EXPECT_EQ(app.wait(), 0);
    }
    ASSERT_EQ(storedAlbums(), kAlbums);

    Child app = start({"--output", "none"});
    const auto t0 = steady_clock::now();
    platform::Value first;
    while (!first.isDictionary() && steady_clock::now() < t0 + kPatience) {
        first = timedState().second;
        if (!first.isDictionary()) {
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, 10);
        }
    }
    const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - t0);
    ASSERT_TRUE(first.isDictionary()) << "the player never answered";
    EXPECT_LT(took, kPrompt) << "the first answer with " << kAlbums << " albums stored took " << took.count() << " ms";
    std::cout << "from the start to the first answer with the library stored: " << took.count() << " ms" << std::endl;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
}

}  // namespace
