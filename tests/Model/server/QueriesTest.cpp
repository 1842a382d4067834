// The server client's queries and actions against a loopback server: what each request
// carries, the order in which the items reach the browse consumer, and what callers hear
// when the server fails or lacks a feature.
#include "Model/server/MediaHarvesterSubsonic.h"

#include "Model/server/SubsonicResponse.h"
#include "ServerFixture.h"
#include "support/lib/FakeSubsonicServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tonaric;
using platform::Value;
using testsupport::FakeRequest;
using testsupport::FakeReply;
using testsupport::FakeSubsonicServer;

namespace {

// An empty list gives an empty text, which is why an expected line such as "albums  -" has two
// spaces in a row.
std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
    return out;
}

// Takes both shapes the tests meet: records, of which the id is kept, and plain id strings as
// callers get them.
std::vector<std::string> texts(const Value& list) {
    std::vector<std::string> out;
    for (const Value& v : list.arrayItems()) out.push_back(v.isString() ? v.string() : v["id"].string());
    return out;
}

// Every batch call of the browse consumer as a line. With `hold`, the ends of batches keep
// their continuations until the test releases them, as a consumer still storing would.
class BatchRecorder : public MediaHarvesterDelegate {
public:
    // Kept in the order of the calls, so one comparison checks both the content and the sequence.
    std::vector<std::string> lines;
    bool hold = false;
    // One entry for each batch that has ended but isn't stored yet, so its size tells how many
    // batches are waiting.
    std::vector<std::function<void()>> held;

    // A dash stands for a missing folder, which keeps it apart from a folder with an empty id.
    static std::string folder(const OptionalId& id) { return id ? *id : "-"; }
    static std::string idOf(const HarvestEntity& e);

    void harvesterWillBeginBatchOperation(Client&) override { lines.push_back("begin"); }
    void harvesterBatchFoundArtists(Client&, const Array& a) override { lines.push_back("artists " + join(texts(Value(a)))); }
    void harvesterBatchFoundAlbums(Client&, const Array& a, const OptionalId& f) override {
        lines.push_back("albums " + join(texts(Value(a))) + " " + folder(f));
    }
    void harvesterBatchFoundSongs(Client&, const Array& a, const OptionalId& f) override {
        // The number comes first and the ids are written out for up to five songs only, so a genre
        // page reads "songs 500:... -". The paging test cuts the number out of this line.
        lines.push_back("songs " + std::to_string(a.size()) + ":" + (a.size() > 5 ? "..." : join(texts(Value(a)))) + " " +
                        folder(f));
    }
    void harvesterBatchFoundStarredSongIds(Client&, const Array& songs, const Array& albums, const Array& artists) override {
        // Songs, albums and artists in this order, with a slash between them: "starred s4//ar2"
        // means one song, no albums and one artist.
        lines.push_back("starred " + join(texts(Value(songs))) + "/" + join(texts(Value(albums))) + "/" +
                        join(texts(Value(artists))));
    }
    void harvesterBatchFoundArtistInfo(Client&, const Value& info, const Array& similar, const HarvestEntity& artist) override {
        lines.push_back("artistInfo " + idOf(artist) + " " + info["biography"].string() + " " + join(texts(Value(similar))));
    }
    void harvesterBatchFoundAlbumInfo(Client&, const Value& info, const HarvestEntity& album) override {
        // Information that is missing altogether is written as "(none)", to tell it from
        // information whose notes are empty.
        lines.push_back("albumInfo " + idOf(album) + " " + (info.exists() ? info["notes"].string() : "(none)"));
    }
    void harvesterBatchUpdateOperationFailed(Client&, const platform::Error& e) override {
        lines.push_back("failed " + std::to_string(e.code));
    }
    void harvesterBrowsedToGenresContainer(Client&, const HarvestEntity& c, const Array& genres) override {
        std::vector<std::string> names;
        for (const Value& g : genres) names.push_back(g["value"].string());
        lines.push_back("genres " + idOf(c) + " " + join(names));
    }
    void harvesterFailedToBrowse(Client&, const HarvestEntity& item, const platform::Error& e) override {
        lines.push_back("browseFailed " + idOf(item) + " " + std::to_string(e.code));
    }
    // Without hold the continuation runs inside this call, so the batch counts as stored at once.
    // With hold, whoever waits for the batch keeps waiting until release.
    void harvesterDidFinishBatchOperation(Client&, const HarvestEntity& entity, std::function<void()> next) override {
        lines.push_back("end " + idOf(entity));
        ASSERT_TRUE(next) << "a batch ends with a continuation";
        if (hold)
            held.push_back(std::move(next));
        else
            next();
    }
    void release() {
        // The list is moved out before anything runs, because a continuation may let further loads
        // go on that add to held, and a vector must not grow while it is walked. Batches held
        // during this call wait for the next release.
        auto all = std::move(held);
        held.clear();
        for (auto& next : all) next();
    }
};

// A batch may end without an entity, so null has to be accepted and gives a dash.
std::string BatchRecorder::idOf(const HarvestEntity& e) { return e ? e->providerIdValue() : "-"; }

// Builds the JSON array of a reply's songs; no ids give "[]". The ids go in unescaped and so have
// to be plain text.
std::string songs(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += (out.empty() ? "" : ",") + ("{\"id\":\"" + id + "\",\"title\":\"T " + id + "\",\"isDir\":false}");
    return "[" + out + "]";
}

// The called flag tells an answer without result or error, which is a valid one, from no answer
// yet.
struct Answer {
    bool called = false;
    Value result;
    OptionalError error;
};

class QueriesTest : public test::FakeServerFixture {
protected:
    std::shared_ptr<MediaHarvesterSubsonic> client;
    // Shared with the client, so the test can go on reading the lines and releasing batches even
    // after it has dropped the client.
    std::shared_ptr<BatchRecorder> consumer = std::make_shared<BatchRecorder>();

    void SetUp() override {
        test::FakeServerFixture::SetUp();
        client = onlineClient();
        ASSERT_TRUE(client->isOnline());
        // Attached last, once the client is online, so a test starts with no lines recorded.
        client->setBrowseMediaConsumer(consumer);
    }

    AudioEntity::Ptr named(AudioEntityType type, const std::string& id, const std::string& name) {
        auto e = item(type, id);
        e->setNameAndSortingForms(name);
        return e;
    }

    // A completion that notes what it was given.
    static MediaHarvesterBase::ResultCompletion into(Answer& a) {
        // The answer is captured by reference and must outlive the request, so tests wait for the
        // completion before it goes out of scope.
        return [&a](const Value& result, const OptionalError& error) {
            EXPECT_FALSE(a.called) << "a completion is called once";
            a.called = true;
            a.result = result;
            a.error = error;
        };
    }
    // Runs a query and waits for its completion.
    Answer ask(const std::function<MediaHarvesterBase::OperationPtr(MediaHarvesterBase::ResultCompletion)>& query) {
        Answer a;
        auto op = query(into(a));
        // Suits only calls that send something. A call that answers by itself returns no
        // operation, and its test passes the completion directly.
        EXPECT_TRUE(op);
        EXPECT_TRUE(pump([&] { return a.called; }));
        // Runs on after the answer while it is still in scope, so a second call of the completion
        // or a late line to the consumer is noticed.
        platform::RunLoop::main().runUntilIdle();
        return a;
    }
};

// A query, the lines the consumer is told and a check of what the caller gets.
using Completion = MediaHarvesterBase::ResultCompletion;
struct QueryCase {
    const char* name;
    std::function<MediaHarvesterBase::OperationPtr(Completion)> call;
    // The whole sequence, compared exactly: an empty list means that the consumer must hear
    // nothing.
    std::vector<std::string> lines;
    std::function<void(const Value&)> check;
};

}  // namespace

TEST_F(QueriesTest, EachHookSendsItsViewWithItsParameters) {
    // The replies succeed without any content, since only the requests matter here. This also
    // shows that an empty reply is no error for these queries.
    for (const char* view : {"search3", "getStarred2", "star", "unstar", "getSimilarSongs2", "getTopSongs", "getArtistInfo2",
                             "getAlbumInfo2", "getLyrics", "getAlbumList2", "getAlbumList", "scrobble"})
        fake.setView(view, "");
    auto artist = named(AudioEntityTypeArtist, "ar1", "Artist One");
    auto album = named(AudioEntityTypeAlbum, "al1", "Album One");
    auto track = named(AudioEntityTypeTrack, "t1", "Song One");
    auto folder = named(AudioEntityTypeFolder, "fo1", "Folder One");
    using Completion = MediaHarvesterBase::ResultCompletion;
    using Q = platform::QualityOfService;
    using Params = std::vector<std::pair<std::string, std::vector<std::string>>>;  // empty: not sent
    // Only the parameters listed in a case are compared; others that the request carries are not
    // looked at.
    struct Case {
        const char* name;
        std::function<MediaHarvesterBase::OperationPtr(Completion)> call;
        std::string view;
        Params params;
        Q qos;
    };
    // The numbers are count and offset for artists, then albums, then songs. They differ from each
    // other so that a swapped pair would show, and the album offset is 0 to check that a zero
    // isn't sent.
    MediaHarvesterBase::SearchRequest search{"abc", std::string("2"), 3, 1, 4, 0, 5, 9};
    // Zeros and empty values are left out of a request: the offset 0, the year 0 and the empty
    // folder id in the second search. Tracks and folders are both starred through "id", and when
    // several are given the folders come first, so fo1 stands before t1 and t2. Albums and artists
    // have parameters of their own. The two searches and the starred items run as user-initiated,
    // the rest in the background.
    const Case cases[] = {
        {"search", [&](Completion c) { return client->searchFor(search, c); }, "search3",
         {{"query", {"abc"}}, {"musicFolderId", {"2"}}, {"artistCount", {"3"}}, {"artistOffset", {"1"}},
          {"albumCount", {"4"}}, {"albumOffset", {}}, {"songCount", {"5"}}, {"songOffset", {"9"}}},
         Q::UserInitiated},
        {"search, no filters", [&](Completion c) { return client->searchFor({"x y", std::string("")}, c); }, "search3",
         {{"query", {"x y"}}, {"musicFolderId", {}}, {"artistCount", {}}, {"songOffset", {}}}, Q::UserInitiated},
        {"starred", [&](Completion c) { return client->refreshStarredItemsWithCompletion(c); }, "getStarred2", {},
         Q::UserInitiated},
        {"star artist", [&](Completion c) { return client->setStarring(true, artist, c); }, "star",
         {{"artistId", {"ar1"}}, {"albumId", {}}, {"id", {}}}, Q::Background},
        {"unstar album", [&](Completion c) { return client->setStarring(false, album, c); }, "unstar",
         {{"albumId", {"al1"}}, {"artistId", {}}, {"id", {}}}, Q::Background},
        {"star track", [&](Completion c) { return client->setStarring(true, track, c); }, "star", {{"id", {"t1"}}},
         Q::Background},
        {"star folder", [&](Completion c) { return client->setStarring(true, folder, c); }, "star", {{"id", {"fo1"}}},
         Q::Background},
        {"star several",
         [&](Completion c) { return client->starStarring(true, {"t1", "t2"}, {"al1"}, {}, {"fo1"}, c); }, "star",
         {{"id", {"fo1", "t1", "t2"}}, {"albumId", {"al1"}}, {"artistId", {}}}, Q::Background},
        {"unstar only folders", [&](Completion c) { return client->starStarring(false, {}, {}, {}, {"fo1", "fo2"}, c); },
         "unstar", {{"id", {"fo1", "fo2"}}, {"albumId", {}}}, Q::Background},
        {"similar songs", [&](Completion c) { return client->loadSimilarSongsForArtist("ar1", 25, c); },
         "getSimilarSongs2", {{"id", {"ar1"}}, {"count", {"25"}}}, Q::Background},
        {"top songs", [&](Completion c) { return client->loadTopSongsForArtistNamed("Artist One", 25, c); },
         "getTopSongs", {{"artist", {"Artist One"}}, {"count", {"25"}}}, Q::Background},
        {"artist info", [&](Completion c) { return client->getArtistInfo(artist, c); }, "getArtistInfo2",
         {{"id", {"ar1"}}, {"count", {"20"}}}, Q::Background},
        {"album info", [&](Completion c) { return client->getAlbumInfo(album, c); }, "getAlbumInfo2", {{"id", {"al1"}}},
         Q::Background},
        {"lyrics", [&](Completion c) { return client->getLyricsForTrack("Song One", "Artist One", c); }, "getLyrics",
         {{"title", {"Song One"}}, {"artist", {"Artist One"}}}, Q::Background},
        {"album list by type",
         [&](Completion c) { return client->loadAlbumList2("frequent", std::string("3"), 10, 0, 1980, 0, std::string("Rock"), c); },
         "getAlbumList2",
         {{"type", {"frequent"}}, {"size", {"10"}}, {"offset", {}}, {"fromYear", {"1980"}}, {"toYear", {}},
          {"genre", {"Rock"}}, {"musicFolderId", {"3"}}},
         Q::Background},
        {"album list of folders", [&](Completion c) { return client->loadRecentlyAddedFolderAlbums(20, 40, std::nullopt, c); },
         "getAlbumList", {{"type", {"newest"}}, {"size", {"20"}}, {"offset", {"40"}}, {"musicFolderId", {}}, {"genre", {}}},
         Q::Background},
        {"scrobbles", [&](Completion c) { return client->scrobbleTracks({"t1", "t2"}, {platform::Date(12.9)}, c); },
         "scrobble", {{"id", {"t1", "t2"}}, {"submission", {"1"}}}, Q::Background},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Several cases use the same view, "star" alone in four of them, so the count is taken
        // anew for each case.
        const auto before = fake.requests(k.view).size();
        Answer a;
        auto op = k.call(into(a));
        ASSERT_TRUE(op);
        EXPECT_EQ(op->qualityOfService(), k.qos);
        // Waits for both the answer and the end of the operation, without assuming which of them
        // comes first.
        ASSERT_TRUE(pump([&] { return a.called && op->isFinished(); }));
        EXPECT_FALSE(a.error);
        auto sent = fake.requests(k.view);
        ASSERT_EQ(sent.size(), before + 1);
        // A missing parameter gives an empty list, so an empty expectation means "not sent". The
        // order of repeated values counts too.
        for (const auto& [key, values] : k.params) EXPECT_EQ(sent.back().paramValues(key), values) << key;
    }
    // Scrobble times go in pairs with the ids, in milliseconds of whole seconds; an id without
    // a time gets the current time.
    auto times = fake.requests("scrobble").back().paramValues("time");
    ASSERT_EQ(times.size(), 2u);
    // The time 12.9 is cut to 12 seconds before it is turned into milliseconds; the other way
    // round it would be 12900.
    EXPECT_EQ(times[0], "12000");
    // The bound lies in the recent past when read as milliseconds. A time sent in seconds would be
    // about a thousand times smaller and fail.
    EXPECT_GT(std::stoll(times[1]), 1'600'000'000'000LL);
    EXPECT_EQ(times[1].substr(times[1].size() - 3), "000");

    // Now playing: one id, submission 0, the time given; nothing reaches a caller.
    auto op = client->scrobbleNowPlaying(track, platform::Date(1000.5));
    ASSERT_TRUE(op);
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    auto now = fake.requests("scrobble").back();
    EXPECT_EQ(now.paramValues("id"), std::vector<std::string>{"t1"});
    EXPECT_EQ(now.paramValues("submission"), std::vector<std::string>{"0"});
    EXPECT_EQ(now.paramValues("time"), std::vector<std::string>{"1000000"});
}

TEST_F(QueriesTest, AMadsonicServerIsSearchedWithATrailingStar) {
    fake.setView("search3", "");
    // The variant is set by hand, so the fake doesn't have to pose as another server.
    client->updateSubsonicVariant(Value("madsonic"));
    ASSERT_TRUE(client->isMadsonic());
    // The second pair shows that a star already there isn't doubled.
    for (const auto& [query, sent] : std::vector<std::pair<std::string, std::string>>{{"abc", "abc*"}, {"abc*", "abc*"}}) {
        Answer a = ask([&](auto c) { return client->searchFor({query}, c); });
        EXPECT_EQ(fake.requests("search3").back().param("query"), sent);
        // The parameters given back are the ones sent.
        EXPECT_EQ(a.result["parameters"]["query"].string(), sent);
    }
}

TEST_F(QueriesTest, ItemsReachTheConsumerAsOneBatchBeforeTheCallerHearsTheirIds) {
    // The artist is a single object and not an array, and must still arrive as a list of one.
    fake.setView("search3", R"("searchResult3":{"artist":{"id":"ar1","name":"A"},"album":[{"id":"al1"},{"id":"al2"}],"song":)" +
                                songs({"s1", "s2", "s3"}) + "}");
    fake.setView("getStarred2", R"("starred2":{"artist":[{"id":"ar2"}],"song":)" + songs({"s4"}) + "}");
    fake.setView("getSimilarSongs2", R"("similarSongs2":{"song":)" + songs({"s5", "s6"}) + "}");
    fake.setView("getTopSongs", R"("topSongs":{"song":)" + songs({"s7"}) + "}");
    fake.setView("getAlbumList2", R"("albumList2":{"album":[{"id":"al3"},{"id":"al4"}]})");
    fake.setView("getArtistInfo2",
                 R"("artistInfo2":{"biography":"Bio","similarArtist":[{"id":"ar8","name":"B"},{"id":"ar9","name":"C"}]})");
    // The content sits under "albumInfo" although the view is getAlbumInfo2, unlike the artist
    // reply, whose key carries the 2.
    fake.setView("getAlbumInfo2", R"("albumInfo":{"notes":"Notes"})");
    auto artist = named(AudioEntityTypeArtist, "ar1", "Artist One");
    auto album = named(AudioEntityTypeAlbum, "al1", "Album One");
    using Case = QueryCase;
    // The folder given to a search or an album list is passed on with the albums and songs, but
    // not with the artists. For starred items, an empty album list is still reported, as "albums
    // -". All these batches end without an entity, even those about one artist or album. What the
    // caller gets differs: lists by kind for search and starred items, a plain list of ids for the
    // song and album lists, and the entity's own id for the information calls.
    const Case cases[] = {
        {"search",
         [&](Completion c) { return client->searchFor({"a", std::string("7")}, c); },
         {"begin", "artists ar1", "albums al1,al2 7", "songs 3:s1,s2,s3 7", "end -"},
         [](const Value& r) {
             EXPECT_EQ(texts(r["artistIds"]), std::vector<std::string>{"ar1"});
             EXPECT_EQ(texts(r["albumIds"]), (std::vector<std::string>{"al1", "al2"}));
             EXPECT_EQ(texts(r["trackIds"]), (std::vector<std::string>{"s1", "s2", "s3"}));
             // The caller also gets the search's own parameters back, so it can tell which search
             // an answer belongs to.
             EXPECT_EQ(r["parameters"]["musicFolderId"].string(), "7");
         }},
        {"starred",
         [&](Completion c) { return client->refreshStarredItemsWithCompletion(c); },
         {"begin", "artists ar2", "albums  -", "songs 1:s4 -", "starred s4//ar2", "end -"},
         [](const Value& r) {
             EXPECT_EQ(texts(r["artistIds"]), std::vector<std::string>{"ar2"});
             EXPECT_TRUE(texts(r["albumIds"]).empty());
             EXPECT_EQ(texts(r["trackIds"]), std::vector<std::string>{"s4"});
         }},
        {"similar songs",
         [&](Completion c) { return client->loadSimilarSongsForArtist("ar1", 2, c); },
         {"begin", "songs 2:s5,s6 -", "end -"},
         [](const Value& r) { EXPECT_EQ(texts(r), (std::vector<std::string>{"s5", "s6"})); }},
        {"top songs",
         [&](Completion c) { return client->loadTopSongsForArtistNamed("Artist One", 2, c); },
         {"begin", "songs 1:s7 -", "end -"},
         [](const Value& r) { EXPECT_EQ(texts(r), std::vector<std::string>{"s7"}); }},
        {"album list by type",
         [&](Completion c) { return client->loadAlbumList2("recent", std::string("5"), 2, 0, 0, 0, std::nullopt, c); },
         {"begin", "albums al3,al4 5", "end -"},
         [](const Value& r) { EXPECT_EQ(texts(r), (std::vector<std::string>{"al3", "al4"})); }},
        {"artist info",
         [&](Completion c) { return client->getArtistInfo(artist, c); },
         {"begin", "artistInfo ar1 Bio ar8,ar9", "end -"},
         [](const Value& r) { EXPECT_EQ(r.string(), "ar1"); }},
        {"album info",
         [&](Completion c) { return client->getAlbumInfo(album, c); },
         {"begin", "albumInfo al1 Notes", "end -"},
         [](const Value& r) { EXPECT_EQ(r.string(), "al1"); }},
    };
    // Stays on for all the cases, so each batch is left hanging until the loop releases it.
    consumer->hold = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        consumer->lines.clear();
        Answer a;
        // The call is made directly and not through ask, which waits for the completion: with the
        // batch held, that can't come.
        ASSERT_TRUE(k.call(into(a)));
        ASSERT_TRUE(pump([&] { return !consumer->held.empty(); }));
        // Gives a completion that comes too early the time to show itself before the check below.
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(consumer->lines, k.lines);
        // The caller waits until the consumer has stored the batch.
        EXPECT_FALSE(a.called);
        consumer->release();
        // Checked without pumping: the caller is answered from within the batch's continuation,
        // before release returns.
        ASSERT_TRUE(a.called);
        EXPECT_FALSE(a.error);
        k.check(a.result);
    }
}

// A server that sends more than it was asked for (one that pads its replies sends the whole
// library for a list of a few): only the first records, as many as asked for, reach the consumer
// and the caller; a count of 0 asked for no bound.
TEST_F(QueriesTest, NoMoreItemsThanAskedForReachTheConsumerOrTheCaller) {
    // Four records in each reply, more than any of the bounded cases asks for.
    const std::string four = "[{\"id\":\"a1\"},{\"id\":\"a2\"},{\"id\":\"a3\"},{\"id\":\"a4\"}]";
    fake.setView("getAlbumList2", "\"albumList2\":{\"album\":" + four + "}");
    fake.setView("getAlbumList", "\"albumList\":{\"album\":" + four + "}");
    fake.setView("getSimilarSongs2", "\"similarSongs2\":{\"song\":" + songs({"s1", "s2", "s3", "s4"}) + "}");
    fake.setView("getTopSongs", "\"topSongs\":{\"song\":" + songs({"s1", "s2", "s3", "s4"}) + "}");
    fake.setView("search3", "\"searchResult3\":{\"artist\":" + four + ",\"album\":" + four +
                                ",\"song\":" + songs({"s1", "s2", "s3", "s4"}) + "}");
    using Case = QueryCase;
    MediaHarvesterBase::SearchRequest search{"a"};
    // Three different counts, so a bound applied to the wrong kind of item would give the wrong
    // number.
    search.artistCount = 1;
    search.albumCount = 2;
    search.songCount = 3;
    // The counts keep their defaults, and the expected four of each kind show that these set no
    // bound.
    MediaHarvesterBase::SearchRequest unbounded{"a"};
    // The album list of folders goes to its caller alone, so it expects no lines. In the other
    // bounded cases, the consumer and the caller must be cut to the same first records, or the
    // caller would hold ids that were never stored.
    const Case cases[] = {
        {"album list by type",
         [&](Completion c) { return client->loadAlbumList2("newest", std::nullopt, 2, 0, 0, 0, std::nullopt, c); },
         {"begin", "albums a1,a2 -", "end -"},
         [](const Value& r) { EXPECT_EQ(texts(r), (std::vector<std::string>{"a1", "a2"})); }},
        {"album list of folders",
         [&](Completion c) { return client->loadRecentlyAddedFolderAlbums(3, 0, std::nullopt, c); },
         {},
         [](const Value& r) { EXPECT_EQ(texts(r), (std::vector<std::string>{"a1", "a2", "a3"})); }},
        {"similar songs",
         [&](Completion c) { return client->loadSimilarSongsForArtist("ar1", 1, c); },
         {"begin", "songs 1:s1 -", "end -"},
         [](const Value& r) { EXPECT_EQ(texts(r), std::vector<std::string>{"s1"}); }},
        {"top songs",
         [&](Completion c) { return client->loadTopSongsForArtistNamed("A", 2, c); },
         {"begin", "songs 2:s1,s2 -", "end -"},
         [](const Value& r) { EXPECT_EQ(texts(r), (std::vector<std::string>{"s1", "s2"})); }},
        {"search",
         [&](Completion c) { return client->searchFor(search, c); },
         {"begin", "artists a1", "albums a1,a2 -", "songs 3:s1,s2,s3 -", "end -"},
         [](const Value& r) { EXPECT_EQ(texts(r["trackIds"]), (std::vector<std::string>{"s1", "s2", "s3"})); }},
        {"search with no counts",
         [&](Completion c) { return client->searchFor(unbounded, c); },
         {"begin", "artists a1,a2,a3,a4", "albums a1,a2,a3,a4 -", "songs 4:s1,s2,s3,s4 -", "end -"},
         [](const Value& r) { EXPECT_EQ(texts(r["albumIds"]).size(), 4u); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        consumer->lines.clear();
        // Hold is off in this test, so a batch is stored at once and ask gets its answer.
        Answer a = ask(k.call);
        ASSERT_TRUE(a.called);
        EXPECT_FALSE(a.error);
        // The lines are compared as a whole, so a surplus record passed to the consumer would show
        // even if the caller's list were right.
        EXPECT_EQ(consumer->lines, k.lines);
        k.check(a.result);
    }
}

TEST_F(QueriesTest, InformationMissingFromTheReplyStillEndsTheBatch) {
    fake.setView("getArtistInfo2", "");
    fake.setView("getAlbumInfo2", "");
    auto artist = named(AudioEntityTypeArtist, "ar1", "Artist One");
    auto album = named(AudioEntityTypeAlbum, "al1", "Album One");
    Answer a = ask([&](auto c) { return client->getArtistInfo(artist, c); });
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.result.string(), "ar1");
    // Without artist information nothing is reported between the start and the end of the batch,
    // yet the batch is closed and the caller gets the artist's id.
    EXPECT_EQ(consumer->lines, (std::vector<std::string>{"begin", "end -"}));
    consumer->lines.clear();
    a = ask([&](auto c) { return client->getAlbumInfo(album, c); });
    EXPECT_FALSE(a.error);
    // Albums differ from artists here: the consumer is told that there is no information, and for
    // which album.
    EXPECT_EQ(consumer->lines, (std::vector<std::string>{"begin", "albumInfo al1 (none)", "end -"}));
}

TEST_F(QueriesTest, ServerErrorsReachTheCallerAndTheConsumerWhereItWaitsForItems) {
    auto artist = named(AudioEntityTypeArtist, "ar1", "Artist One");
    auto album = named(AudioEntityTypeAlbum, "al1", "Album One");
    using Completion = MediaHarvesterBase::ResultCompletion;
    struct Case {
        const char* name;
        std::string view;
        std::function<MediaHarvesterBase::OperationPtr(Completion)> call;
        // True for the queries whose failure is also told to the consumer. It then hears that one
        // line and no "begin", so there is no open batch to close.
        bool consumerTold;
        std::function<void(const Value&)> check;
    };
    // For the calls that have nothing but the error to give back.
    auto nothing = [](const Value& r) { EXPECT_FALSE(r.exists()); };
    // Some failures still bring a result, so that the caller knows what failed: a search gives its
    // parameters with empty lists, the information and starring calls give the ids they were made
    // for, and scrobbles give the track ids that weren't accepted. The queries for lists give no
    // result at all.
    const Case cases[] = {
        {"random songs", "getRandomSongs", [&](Completion c) { return client->loadRandomSongs(5, c); }, true, nothing},
        {"search", "search3", [&](Completion c) { return client->searchFor({"q"}, c); }, true,
         [](const Value& r) {
             EXPECT_TRUE(texts(r["trackIds"]).empty());
             EXPECT_EQ(r["parameters"]["query"].string(), "q");
         }},
        {"starred", "getStarred2", [&](Completion c) { return client->refreshStarredItemsWithCompletion(c); }, true, nothing},
        {"album list by type", "getAlbumList2",
         [&](Completion c) { return client->loadFrequentlyPlayedAlbums(5, 0, std::nullopt, c); }, true, nothing},
        {"album list of folders", "getAlbumList",
         [&](Completion c) { return client->loadRecentlyAddedFolderAlbums(5, 0, std::nullopt, c); }, false, nothing},
        {"similar songs", "getSimilarSongs2", [&](Completion c) { return client->loadSimilarSongsForArtist("ar1", 5, c); },
         false, nothing},
        {"top songs", "getTopSongs", [&](Completion c) { return client->loadTopSongsForArtistNamed("A", 5, c); }, false,
         nothing},
        {"artist info", "getArtistInfo2", [&](Completion c) { return client->getArtistInfo(artist, c); }, false,
         [](const Value& r) { EXPECT_EQ(r.string(), "ar1"); }},
        {"album info", "getAlbumInfo2", [&](Completion c) { return client->getAlbumInfo(album, c); }, false,
         [](const Value& r) { EXPECT_EQ(r.string(), "al1"); }},
        {"lyrics", "getLyrics", [&](Completion c) { return client->getLyricsForTrack("T", "A", c); }, false, nothing},
        {"star", "star", [&](Completion c) { return client->setStarring(true, album, c); }, false,
         [](const Value& r) { EXPECT_EQ(r.string(), "al1"); }},
        {"star several", "unstar", [&](Completion c) { return client->starStarring(false, {"t1"}, {}, {"ar1"}, {}, c); },
         false,
         [](const Value& r) {
             EXPECT_EQ(texts(r["trackIds"]), std::vector<std::string>{"t1"});
             EXPECT_EQ(texts(r["artistIds"]), std::vector<std::string>{"ar1"});
         }},
        {"scrobbles", "scrobble", [&](Completion c) { return client->scrobbleTracks({"t1"}, {}, c); }, false,
         [](const Value& r) { EXPECT_EQ(texts(r), std::vector<std::string>{"t1"}); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Set inside the loop, so a view fails only from its own case on.
        fake.setViewError(k.view, 70, "Not found");
        consumer->lines.clear();
        Answer a = ask(k.call);
        ASSERT_TRUE(a.called);
        ASSERT_TRUE(a.error);
        // The server's own error code comes through unchanged, under the client's error domain.
        EXPECT_TRUE(a.error->is(kMediaHarvesterErrorDomain, 70));
        k.check(a.result);
        // For the cases that don't tell the consumer, this also makes sure that no batch was
        // begun.
        EXPECT_EQ(consumer->lines, k.consumerTold ? std::vector<std::string>{"failed 70"} : std::vector<std::string>{});
    }

    // Genres report a failed browse with the container; now playing only logs.
    auto genres = item(AudioEntityTypeRoot, "genres");
    fake.setViewError("getGenres", 70, "Not found");
    consumer->lines.clear();
    client->browseGenres(genres);
    ASSERT_TRUE(pump([&] { return !consumer->lines.empty(); }));
    // A browse that fails names its container, so the consumer knows which one is still without
    // content.
    EXPECT_EQ(consumer->lines, std::vector<std::string>{"browseFailed genres 70"});
    fake.setViewError("scrobble", 0, "boom");
    auto op = client->scrobbleNowPlaying(named(AudioEntityTypeTrack, "t9", "Nine"), platform::Date::now());
    ASSERT_TRUE(op);
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    // The one line is still that of the genres: the failed now-playing call has added nothing.
    EXPECT_EQ(consumer->lines.size(), 1u);

    // An error changes nothing: the next call is sent afresh and succeeds.
    fake.setView("getTopSongs", R"("topSongs":{"song":)" + songs({"s1"}) + "}");
    Answer again = ask([&](auto c) { return client->loadTopSongsForArtistNamed("A", 5, c); });
    EXPECT_FALSE(again.error);
    EXPECT_EQ(texts(again.result), std::vector<std::string>{"s1"});
}

TEST_F(QueriesTest, GenreSongsComeInPagesAndOnlyAShortPageCompletesTheGenre) {
    fake.setViewHandler("getSongsByGenre", [this](const FakeRequest& r) {
        const long total = std::stol(r.param("genre").value_or("0").substr(1));  // "g1200": 1200 songs
        const long offset = std::stol(r.param("offset").value_or("0"));
        const long count = std::stol(r.param("count").value_or("0"));
        std::vector<std::string> ids;
        // The last page is cut at the total. With 1200 songs, an offset of 1000 and a count of
        // 500, the loop runs from 1000 to 1199 and gives 200 songs.
        for (long i = offset; i < std::min(total, offset + count); ++i) ids.push_back("s" + std::to_string(i));
        return FakeReply::json(fake.okJson(R"("songsByGenre":{"song":)" + songs(ids) + "}"));
    });
    struct Case {
        long songCount;
        std::vector<std::vector<std::string>> offsets;  // of the pages, in any order; empty: not sent
        std::vector<std::string> pageSizes;            // songs per page, in offset order
        bool completes;
    };
    // 1200 songs take three pages, the last with 200. Exactly 1000 fill two pages and no third is
    // asked for, so no short page comes and the genre isn't named as complete, although the load
    // does end. A genre with 0 songs sends nothing, and its load must end all the same.
    const Case cases[] = {
        {1200, {{}, {"500"}, {"1000"}}, {"500", "500", "200"}, true},
        {1000, {{}, {"500"}}, {"500", "500"}, false},
        {499, {{}}, {"499"}, true},
        {0, {}, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.songCount);
        const std::string name = "g" + std::to_string(k.songCount);
        auto genre = named(AudioEntityTypeGenre, name, name);
        // The genre's song count is kept in this field, and the number of pages follows from it:
        // 1200 songs at 500 a page make three.
        genre->setTrackNoValue(static_cast<std::int32_t>(k.songCount));
        const auto before = fake.requests("getSongsByGenre").size();
        consumer->lines.clear();
        auto signal = client->loadGenre(genre);
        ASSERT_TRUE(signal);
        ASSERT_TRUE(pump([&] { return signal->isFinished(); }));
        platform::RunLoop::main().runUntilIdle();
        auto sent = fake.requests("getSongsByGenre");
        // Drops the requests of the earlier cases, which used the same view.
        sent.erase(sent.begin(), sent.begin() + static_cast<long>(before));
        ASSERT_EQ(sent.size(), k.offsets.size());
        std::vector<std::vector<std::string>> offsets;
        for (const auto& r : sent) {
            // Read as a list, so the first page, which sends no offset, gives an empty one.
            offsets.push_back(r.paramValues("offset"));
            EXPECT_EQ(r.param("count"), "500");
            EXPECT_EQ(r.param("genre"), name);
            EXPECT_FALSE(r.param("musicFolderId"));
        }
        auto expectedOffsets = k.offsets;
        // The pages may arrive in any order, so both sides are sorted before they are compared.
        std::sort(offsets.begin(), offsets.end());
        std::sort(expectedOffsets.begin(), expectedOffsets.end());
        EXPECT_EQ(offsets, expectedOffsets);
        // Each page is a batch of its own; only the short one names the genre.
        ASSERT_EQ(consumer->lines.size(), 3 * k.pageSizes.size());
        std::vector<std::string> sizes;
        int completions = 0;
        for (std::size_t i = 0; i < consumer->lines.size(); i += 3) {
            EXPECT_EQ(consumer->lines[i], "begin");
            const std::string& found = consumer->lines[i + 1];
            // "songs " has six characters. In "songs 200:... -" the colon is at position 9, so
            // three characters are taken: "200".
            sizes.push_back(found.substr(6, found.find(':') - 6));
            const bool shortPage = sizes.back() != "500";
            // A full page may be followed by more, so its batch ends without an entity. Only a
            // short page proves that the end of the genre was reached.
            EXPECT_EQ(consumer->lines[i + 2], shortPage ? "end " + name : "end -");
            completions += shortPage;
        }
        // The sizes are sorted as text, which is fine because the expected ones are sorted the
        // same way.
        std::sort(sizes.begin(), sizes.end());
        auto expected = k.pageSizes;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sizes, expected);
        EXPECT_EQ(completions, k.completes ? 1 : 0);
    }
}

TEST_F(QueriesTest, AGenreLoadEndsOnlyOnceEveryPageIsStored) {
    fake.setViewHandler("getSongsByGenre", [this](const FakeRequest& r) {
        const bool first = r.param("offset").value_or("0") == "0";
        // A page brings a single song, under a different id for each page; the sizes don't matter
        // here, only when the batches are stored.
        return FakeReply::json(fake.okJson(R"("songsByGenre":{"song":)" + songs({first ? "b1" : "b2"}) + "}"));
    });
    auto genre = named(AudioEntityTypeGenre, "Blues", "Blues");
    genre->setTrackNoValue(700);  // two pages
    consumer->hold = true;
    auto signal = client->loadGenre(genre);
    ASSERT_TRUE(signal);
    // Both batches arrive while neither is stored, so the second page doesn't wait for the first
    // to be stored.
    ASSERT_TRUE(pump([&] { return consumer->held.size() == 2u; }));
    platform::RunLoop::main().runUntilIdle();
    // Whoever waits on the load looks the songs up in the library: not before they are there.
    EXPECT_FALSE(signal->isFinished());
    consumer->release();
    // Unlike the query completions, the signal is given time to finish after the release.
    ASSERT_TRUE(pump([&] { return signal->isFinished(); }));
}

TEST_F(QueriesTest, AFailedGenrePageIsReportedAndTheGenreLoadStillEnds) {
    fake.setViewError("getSongsByGenre", 0, "boom");
    auto genre = named(AudioEntityTypeGenre, "Jazz", "Jazz");
    // 700 songs make two pages, so two failures are expected below: a failed page doesn't keep the
    // other from being reported.
    genre->setTrackNoValue(700);
    auto signal = client->loadGenre(genre);
    ASSERT_TRUE(signal);
    ASSERT_TRUE(pump([&] { return signal->isFinished(); }));
    platform::RunLoop::main().runUntilIdle();
    // No batch is begun for a failed page, and the load ends even though nothing was stored, so
    // whoever waits on it isn't left hanging.
    EXPECT_EQ(consumer->lines, (std::vector<std::string>{"failed 0", "failed 0"}));
}

TEST_F(QueriesTest, CallsThatHaveNothingToSendSendNothing) {
    const auto requestsBefore = fake.requests().size();
    // An empty search answers before the call returns, with the parameters it would have sent.
    Answer a;
    // No operation comes back, since there is nothing to wait for or to cancel. The answer is
    // checked at once, without running the loop.
    EXPECT_EQ(client->searchFor({"", std::string("4")}, into(a)), nullptr);
    ASSERT_TRUE(a.called);
    EXPECT_FALSE(a.error);
    EXPECT_TRUE(texts(a.result["artistIds"]).empty());
    EXPECT_TRUE(texts(a.result["trackIds"]).empty());
    EXPECT_EQ(a.result["parameters"]["query"].string(), "");
    EXPECT_EQ(a.result["parameters"]["musicFolderId"].string(), "4");

    // Only artists, albums, tracks and folders can be starred.
    bool called = false;
    // One shared marker for the starring calls that are turned down: they return no operation and
    // must not call the completion either, so the null result is the caller's only sign.
    auto mark = [&](const Value&, const OptionalError&) { called = true; };
    for (auto type : {AudioEntityTypePlaylist, AudioEntityTypeGenre, AudioEntityTypeRadioStation})
        EXPECT_EQ(client->setStarring(true, item(type, "x"), mark), nullptr);
    // With all four lists empty there is no id to send.
    EXPECT_EQ(client->starStarring(true, {}, {}, {}, {}, mark), nullptr);

    // Queries whose answer nobody takes are not sent.
    auto artist = named(AudioEntityTypeArtist, "ar1", "A");
    // A completion is what makes these queries worth sending, so without one they return null
    // before any request is made.
    EXPECT_EQ(client->loadSimilarSongsForArtist("ar1", 5, nullptr), nullptr);
    EXPECT_EQ(client->loadTopSongsForArtistNamed("A", 5, nullptr), nullptr);
    EXPECT_EQ(client->getArtistInfo(artist, nullptr), nullptr);
    EXPECT_EQ(client->getAlbumInfo(named(AudioEntityTypeAlbum, "al1", "B"), nullptr), nullptr);
    EXPECT_EQ(client->getLyricsForTrack("T", "A", nullptr), nullptr);

    // Now playing needs the track's server id.
    EXPECT_EQ(client->scrobbleNowPlaying(item(AudioEntityTypeTrack, ""), platform::Date::now()), nullptr);
    EXPECT_EQ(client->scrobbleNowPlaying(nullptr, platform::Date::now()), nullptr);

    // Without this, a request or a callback put off to the run loop would escape the checks that
    // follow.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(called);
    // Counts the requests of all views, so no call can have gone out under another name.
    EXPECT_EQ(fake.requests().size(), requestsBefore);
    EXPECT_TRUE(consumer->lines.empty());
}

TEST_F(QueriesTest, LyricsNeedTheServersLyricsFeature) {
    fake.setView("getLyrics", R"("lyrics":{"artist":"A","title":"T","value":"La la"})");
    Answer a = ask([&](auto c) { return client->getLyricsForTrack("T", "A", c); });
    EXPECT_FALSE(a.error);
    // The caller gets the bare text and not the record around it.
    EXPECT_EQ(a.result.string(), "La la");

    // A reply without lyrics: no text and no error.
    fake.setView("getLyrics", R"("lyrics":{})");
    a = ask([&](auto c) { return client->getLyricsForTrack("T", "A", c); });
    EXPECT_FALSE(a.error);
    EXPECT_FALSE(a.result.exists());

    // Without the feature the caller hears 3328 before the call returns, and nothing is sent.
    const auto sent = fake.requests("getLyrics").size();
    // Switched off by hand on the online client; the two queries above show that the feature was
    // on before.
    client->subsonicServerCapabilities()->flags.lyricsAPI = false;
    Answer off;
    EXPECT_EQ(client->getLyricsForTrack("T", "A", into(off)), nullptr);
    // Checked before the loop runs, since the error is given from within the call.
    ASSERT_TRUE(off.called);
    ASSERT_TRUE(off.error);
    EXPECT_TRUE(off.error->is(kMediaHarvesterErrorDomain, 3328));
    EXPECT_FALSE(off.result.exists());
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(fake.requests("getLyrics").size(), sent);
}

TEST_F(QueriesTest, GenresAreBrowsedOnlyOnServersWithTheGenreFeature) {
    fake.setView("getGenres", R"("genres":{"genre":[{"value":"Rock","songCount":3},{"value":"Jazz","songCount":1}]})");
    auto genres = item(AudioEntityTypeRoot, "genres");
    client->browseGenres(genres);
    ASSERT_TRUE(pump([&] { return !consumer->lines.empty(); }));
    // The first word is the recorder's name for the call, the second the id of the container, and
    // then come the genre names in the server's order.
    EXPECT_EQ(consumer->lines, std::vector<std::string>{"genres genres Rock,Jazz"});
    EXPECT_EQ(fake.requests("getGenres").back().paramValues("genre"), std::vector<std::string>{});

    // The genres were browsed just before. With the refresh flags reset, the silence that follows
    // is due to the missing feature and not to an earlier browse.
    client->resetRefreshFlags();
    client->subsonicServerCapabilities()->flags.genresAPI = false;
    const auto sent = fake.requests("getGenres").size();
    consumer->lines.clear();
    client->browseGenres(genres);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(fake.requests("getGenres").size(), sent);
    // The consumer isn't told of a failure either: a missing feature is passed over in silence
    // here, unlike with lyrics.
    EXPECT_TRUE(consumer->lines.empty());
}

// Loads asked for by the thousand (a whole library) hold their replies only while the consumer
// stores them: 64 run at once, the others start in order as earlier ones are stored.
class EntityLoadQueueTest : public QueriesTest {
protected:
    // The first number has to equal the client's own limit of loads at once, or the setup fails.
    // The four more give the ids al64 to al67, which have to wait.
    static constexpr int kStarted = 64, kWaiting = 4;
    // Counts the loads whose callers were told of the end, whether or not they were ever sent.
    int done = 0;
    void SetUp() override {
        QueriesTest::SetUp();
        fake.setViewHandler("getAlbum", [this](const FakeRequest& r) {
            const std::string id = r.param("id").value_or("");
            // One song for each album, its id made from the album's, so "al3" brings "al3-1".
            return FakeReply::json(fake.okJson(R"("album":{"id":")" + id + R"(","song":)" + songs({id + "-1"}) + "}"));
        });
        // A held batch keeps its load's place, so the waiting loads can't move up until release is
        // called.
        consumer->hold = true;
        for (int i = 0; i < kStarted + kWaiting; ++i)
            client->loadEntity(item(AudioEntityTypeAlbum, "al" + std::to_string(i)), [this](const auto&) { ++done; });
        // The first loads reach the consumer; it has not stored them yet.
        ASSERT_TRUE(pump([&] { return consumer->held.size() == kStarted; }));
        // Gives a load started beyond the limit the time to reach the server, so that the exact
        // count below would catch it.
        platform::RunLoop::main().runUntilIdle();
        ASSERT_EQ(fake.requests("getAlbum").size(), std::size_t{kStarted});
        // The replies are in, but no caller is told before its album is stored.
        ASSERT_EQ(done, 0);
    }
    // In the order in which the requests arrived at the server, which for loads started together
    // needn't be the order they were asked for.
    std::vector<std::string> askedAlbums() const {
        std::vector<std::string> ids;
        for (const auto& r : fake.requests("getAlbum")) ids.push_back(r.param("id").value_or(""));
        return ids;
    }
};

TEST_F(EntityLoadQueueTest, WaitingLoadsStartInOrderOnceEarlierOnesAreStored) {
    consumer->release();
    // The release emptied the list, so these four are new: the batches of the loads that had been
    // waiting.
    ASSERT_TRUE(pump([&] { return consumer->held.size() == kWaiting; }));
    // The waiting ones, after every started one (sent side by side, they may arrive in any order).
    auto asked = askedAlbums();
    ASSERT_EQ(asked.size(), std::size_t{kStarted + kWaiting});
    // The first 64 requests are skipped. The rest are compared as a set, since the last four start
    // together and may arrive in any order.
    EXPECT_EQ(std::set<std::string>(asked.begin() + kStarted, asked.end()),
              (std::set<std::string>{"al64", "al65", "al66", "al67"}));
    // The first 64 are done while the last four batches are still held, so a load's end doesn't
    // depend on those behind it.
    EXPECT_TRUE(pump([&] { return done == kStarted; }));
    consumer->release();
    EXPECT_TRUE(pump([&] { return done == kStarted + kWaiting; }));
    // Each load makes one batch, 68 in all, so none was run twice or dropped.
    EXPECT_EQ(std::count(consumer->lines.begin(), consumer->lines.end(), "begin"), kStarted + kWaiting);
}

TEST_F(EntityLoadQueueTest, ReleasingTheClientEndsTheWaitingLoadsAndLetsTheStartedOnesFinish) {
    // Gives up the fixture's hold on the client while 64 batches wait to be stored and four loads
    // wait for a place.
    client.reset();
    // The loads that never started end at once; their callers are told.
    EXPECT_TRUE(pump([&] { return done == kWaiting; }));
    // The consumer is the test's own and outlives the client, so the batches held can still be
    // stored and their loads still end.
    consumer->release();
    EXPECT_TRUE(pump([&] { return done == kStarted + kWaiting; }));
    platform::RunLoop::main().runUntilIdle();
    // The release has freed 64 places, but the four loads that were ended must not be sent after
    // all.
    EXPECT_EQ(fake.requests("getAlbum").size(), std::size_t{kStarted});
}
