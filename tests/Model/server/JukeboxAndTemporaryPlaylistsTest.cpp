// The server client's jukebox commands and its loads of tracks by id through temporary
// playlists, against a loopback server; and the clean-up of temporary playlists left behind.
#include "Model/server/MediaHarvesterSubsonic.h"

#include "Categories/ValueCoercion.h"
#include "Model/server/SubsonicResponse.h"
#include "ServerFixture.h"
#include "platform/foundation/DateFormat.h"
#include "support/lib/FakeSubsonicServer.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace tonaric;
using platform::Value;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeSubsonicServer;

namespace {

// The batch calls of the browse consumer, one line each.
class SongBatchRecorder : public MediaHarvesterDelegate {
public:
    // One log for the batch calls and for the marks that into() adds, so a test can see whether
    // the caller heard before or after the songs were stored.
    std::vector<std::string> lines;
    void harvesterWillBeginBatchOperation(Client&) override { lines.push_back("begin"); }
    // Writes the ids joined by commas, and the folder after a space if there is one: songs t1 and
    // t2 without a folder give "songs t1,t2".
    void harvesterBatchFoundSongs(Client&, const Array& songs, const OptionalId& folder) override {
        std::string ids;
        for (const Value& s : songs) ids += (ids.empty() ? "" : ",") + s["id"].string();
        lines.push_back("songs " + ids + (folder ? " " + *folder : ""));
    }
    void harvesterDidFinishBatchOperation(Client&, const HarvestEntity&, std::function<void()> next) override {
        lines.push_back("end");
        // The client hands over the rest of its work as a continuation. It has to be run here, or
        // whatever the client put off until the end of the batch would not happen.
        if (next) next();
    }
};

// Completions are counted, not just flagged, so that a second answer to the same call would show.
struct JukeboxAnswer {
    int calls = 0;
    Value result;
    OptionalError error;
};

class JukeboxAndTemporaryPlaylistsTest : public test::FakeServerFixture {
protected:
    std::shared_ptr<MediaHarvesterSubsonic> client;
    // gtest makes a new fixture for each test, so every test starts with an empty log.
    std::shared_ptr<SongBatchRecorder> consumer = std::make_shared<SongBatchRecorder>();

    void SetUp() override {
        test::FakeServerFixture::SetUp();
        client = onlineClient();
        client->setBrowseMediaConsumer(consumer);
    }

    // Makes a completion that stores what it gets in the given answer. It holds a reference, so
    // the answer must stay in place until the completion has run. The mark, if given, goes into
    // the consumer's log at that moment.
    MediaHarvesterBase::ResultCompletion into(JukeboxAnswer& a, const char* mark = nullptr) {
        return [this, &a, mark](const Value& result, const OptionalError& error) {
            ++a.calls;
            a.result = result;
            a.error = error;
            if (mark) consumer->lines.push_back(mark);
        };
    }
};

// Writes the jukebox parameters of a request in a fixed key order, so the order in which the
// client sends them does not matter. A missing key leaves no trace and a repeated one appears each
// time: three ids give "id=t1 id=t2 id=t3". Other parameters are ignored.
std::string jukeboxParams(const FakeRequest& r) {
    std::string out;
    for (const char* key : {"action", "index", "offset", "gain", "id"})
        for (const auto& v : r.paramValues(key)) out += std::string(out.empty() ? "" : " ") + key + "=" + v;
    return out;
}

}  // namespace

// ---- jukebox

TEST_F(JukeboxAndTemporaryPlaylistsTest, EachJukeboxActionSendsOnlyItsOwnParameters) {
    fake.setView("jukeboxControl", R"("jukeboxStatus":{"currentIndex":0,"playing":true,"gain":0.5,"position":0})");
    struct Case {
        std::string action;
        std::int64_t index;
        std::uint64_t offset;
        std::vector<std::string> ids;
        float gain;
        std::string sent;
    };
    // The calls pass values that their action has no use for, to show that they are held back:
    // "status" gets index 3, offset 42 and gain 0.9 and sends none of them. An index of -1 is not
    // sent with "add". The gain 0.5 is exact as a float, so its text is predictable.
    const Case cases[] = {
        {"skip", 3, 42, {}, 0.9f, "action=skip index=3 offset=42"},
        {"remove", 3, 42, {}, 0.9f, "action=remove index=3"},
        {"status", 3, 42, {}, 0.9f, "action=status"},
        {"setGain", 3, 42, {}, 0.5f, "action=setGain gain=0.5"},
        {"set", 0, 0, {"t1", "t2", "t3"}, 1.0f, "action=set id=t1 id=t2 id=t3"},
        {"add", -1, 0, {"t4"}, 1.0f, "action=add id=t4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        JukeboxAnswer a;
        ASSERT_TRUE(client->jukeboxControl(c.action, c.index, c.offset, c.ids, c.gain, into(a)));
        // Waiting for each answer keeps the cases apart: the last request recorded is this case's
        // own, and the local answer is still there when the completion writes to it.
        ASSERT_TRUE(pump([&] { return a.calls == 1; }));
        EXPECT_FALSE(a.error);
        EXPECT_EQ(jukeboxParams(fake.requests("jukeboxControl").back()), c.sent);
        EXPECT_TRUE(boolValue(a.result["playing"]));
    }
}

TEST_F(JukeboxAndTemporaryPlaylistsTest, JukeboxCommandsReachTheServerOneAfterTheOtherInTheOrderGiven) {
    // Guards events, which both the server's handler and the test's own code use.
    std::mutex mutex;
    std::vector<std::string> events;
    fake.setViewHandler("jukeboxControl", [&](const FakeRequest& r) {
        const std::string action = r.param("action").value_or("?");
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back("in " + action);
        }
        FakeReply reply = FakeReply::json(fake.okJson(R"("jukeboxStatus":{"currentIndex":0,"playing":false})"));
        // A slow answer: a command that did not wait for the one before would arrive meanwhile.
        reply.delay = std::chrono::milliseconds(40);
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("out " + action);
        return reply;
    });
    const std::vector<std::string> actions = {"stop", "skip", "start", "setGain", "status"};
    // Sized in full before the first command, because each completion keeps a reference to its
    // element and a growing vector would move them.
    std::vector<JukeboxAnswer> answers(actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i)
        client->jukeboxControl(actions[i], 0, 0, {}, 1.0f, into(answers[i]));
    // The commands are answered in turn, so once the last one has its answer the earlier ones have
    // theirs; the counts at the end confirm it.
    ASSERT_TRUE(pump([&] { return answers.back().calls == 1; }));
    // "out" is noted before the delayed answer is written: the next command may only arrive
    // after the answer, so the events alternate.
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> expected;
    for (const auto& a : actions) {
        expected.push_back("in " + a);
        expected.push_back("out " + a);
    }
    EXPECT_EQ(events, expected);
    for (const auto& a : answers) EXPECT_EQ(a.calls, 1);
}

TEST_F(JukeboxAndTemporaryPlaylistsTest, AJukeboxListIsStoredBeforeTheCallerHearsAndAStatusAloneGoesStraightThrough) {
    fake.setView("jukeboxControl",
                 R"("jukeboxPlaylist":{"currentIndex":1,"playing":true,"entry":[{"id":"t1","title":"A"},{"id":"t2","title":"B"}]})");
    JukeboxAnswer list;
    client->jukeboxControl("get", 0, 0, {}, 1.0f, into(list, "answered"));
    ASSERT_TRUE(pump([&] { return list.calls == 1; }));
    // The list's entries went to the browse consumer as one batch, with no folder, and that batch
    // was closed before the caller was told.
    EXPECT_EQ(consumer->lines, (std::vector<std::string>{"begin", "songs t1,t2", "end", "answered"}));
    EXPECT_EQ(asNSInteger(list.result["currentIndex"]), 1);

    // Empties the log, so that the lines checked next come from the status command alone.
    consumer->lines.clear();
    fake.setView("jukeboxControl", R"("jukeboxStatus":{"currentIndex":-1,"playing":false})");
    JukeboxAnswer status;
    client->jukeboxControl("status", 0, 0, {}, 1.0f, into(status, "answered"));
    ASSERT_TRUE(pump([&] { return status.calls == 1; }));
    // A status carries no entries, so no batch is opened, not even an empty one.
    EXPECT_EQ(consumer->lines, (std::vector<std::string>{"answered"}));
    // The index -1 has to arrive as a negative number and must not be read as unsigned.
    EXPECT_EQ(asNSInteger(status.result["currentIndex"]), -1);

    fake.setViewError("jukeboxControl", 50, "Not authorized");
    JukeboxAnswer refused;
    client->jukeboxControl("start", 0, 0, {}, 1.0f, into(refused));
    ASSERT_TRUE(pump([&] { return refused.calls == 1; }));
    ASSERT_TRUE(refused.error);
    // The server's code 50 is passed on unchanged in the client's own error domain, and with an
    // error there is no result value at all.
    EXPECT_TRUE(refused.error->is(kMediaHarvesterErrorDomain, 50));
    EXPECT_FALSE(refused.result.exists());
}

// ---- tracks by id

namespace {

// A server's temporary playlists: createPlaylist keeps the name and songs under "tmp1", and
// answers with the playlist only when asked to.
struct FakeTemporaryPlaylists {
    // Guards name and songs, which the handlers write and read while the test runs.
    std::mutex mutex;
    std::string name;
    std::vector<std::string> songs;
    bool createAnswersWithPlaylist = true;

    // Called with the mutex already held, as is playlistJson(). Neither may lock it again: a
    // std::mutex is not recursive, so the handler would block itself.
    std::string entriesJson() {
        std::string out;
        for (const auto& id : songs) out += (out.empty() ? "" : ",") + ("{\"id\":\"" + id + "\",\"title\":\"S " + id + "\"}");
        return "[" + out + "]";
    }
    std::string playlistJson() { return R"({"id":"tmp1","name":")" + name + R"(","entry":)" + entriesJson() + "}"; }

    // The handlers keep a pointer to this object, so it must outlive the requests to these views.
    // Installing another one on the same server replaces them.
    void install(FakeSubsonicServer& fake) {
        fake.setViewHandler("createPlaylist", [this, &fake](const FakeRequest& r) {
            std::lock_guard<std::mutex> lock(mutex);
            name = r.param("name").value_or("");
            songs = r.paramValues("songId");
            // With the flag off the create succeeds but does not say which playlist it made, so
            // the client has to look for it by name.
            return FakeReply::json(fake.okJson(createAnswersWithPlaylist ? "\"playlist\":" + playlistJson() : ""));
        });
        fake.setViewHandler("getPlaylists", [this, &fake](const FakeRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            // An unrelated playlist stands first in the list, so a client that simply took the
            // first entry would read the wrong one.
            return FakeReply::json(fake.okJson(R"("playlists":{"playlist":[{"id":"other","name":"Mix"},{"id":"tmp1","name":")" +
                                               name + R"("}]})"));
        });
        // The client reads playlists as XML.
        fake.setViewHandler("getPlaylist", [this, &fake](const FakeRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            std::string entries;
            for (const auto& id : songs) entries += "<entry id=\"" + id + "\" title=\"S " + id + "\" isDir=\"false\"/>";
            return FakeReply::text(200, fake.okXml("<playlist id=\"tmp1\" name=\"" + name + "\">" + entries + "</playlist>"),
                                   "text/xml");
        });
        // Deleting succeeds but clears nothing here, so name and songs can still be checked after
        // the playlist has been deleted.
        fake.setView("deletePlaylist", "");
    }
};

// Lists the views in the order they were asked for, with each ping left out. It covers everything
// since the server started, so a caller that wants one step's requests has to cut off the earlier
// ones.
std::vector<std::string> viewsSentAfterPing(FakeSubsonicServer& fake) {
    std::vector<std::string> out;
    for (const auto& r : fake.requests())
        if (auto view = FakeSubsonicServer::viewOf(r); view != "ping") out.push_back(view);
    return out;
}

}  // namespace

TEST_F(JukeboxAndTemporaryPlaylistsTest, TracksByIdAreReadThroughATemporaryPlaylistThatIsThenDeleted) {
    // The first round takes the short way, in which the create's answer already holds the tracks.
    // The second goes the long way, by name and then by id.
    for (bool withPlaylist : {true, false}) {
        SCOPED_TRACE(withPlaylist ? "the create answers with the playlist" : "the playlist is found by its name");
        FakeTemporaryPlaylists playlists;
        playlists.createAnswersWithPlaylist = withPlaylist;
        playlists.install(fake);
        // Requests from the first round are still in the list during the second, so their number
        // is noted and cut off below.
        const std::size_t sentBefore = viewsSentAfterPing(fake).size();
        consumer->lines.clear();
        JukeboxAnswer a;
        // The call returns nothing to hold on to, although the load is under way; the answer comes
        // through the completion alone.
        EXPECT_FALSE(client->loadSongs({"s1", "s2"}, into(a, "answered")));
        // The answer and the delete are both waited for, as neither has to come first. The deletes
        // add up over the rounds: one after the first, two after the second.
        ASSERT_TRUE(pump([&] { return a.calls == 1 && fake.requests("deletePlaylist").size() == (withPlaylist ? 1u : 2u); }));
        platform::RunLoop::main().runUntilIdle();

        EXPECT_FALSE(a.error);
        ASSERT_EQ(a.result.size(), 2u);
        EXPECT_EQ(a.result.arrayItems()[1]["id"].string(), "s2");
        EXPECT_EQ(consumer->lines, (std::vector<std::string>{"begin", "songs s1,s2", "end", "answered"}));
        // Ties the name the client makes to the check it uses to recognise such names. If the two
        // drifted apart, a playlist left behind would no longer be known as temporary.
        EXPECT_TRUE(MediaHarvesterSubsonic::isTemporaryPlaylistName(playlists.name)) << playlists.name;
        EXPECT_EQ(playlists.songs, (std::vector<std::string>{"s1", "s2"}));
        EXPECT_EQ(fake.requests("deletePlaylist").back().param("id"), "tmp1");
        auto sent = viewsSentAfterPing(fake);
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(sentBefore));
        // When the create answers with the playlist, the two reading requests are saved; the
        // delete comes last either way.
        const std::vector<std::string> expected =
            withPlaylist ? std::vector<std::string>{"createPlaylist", "deletePlaylist"}
                         : std::vector<std::string>{"createPlaylist", "getPlaylists", "getPlaylist", "deletePlaylist"};
        EXPECT_EQ(sent, expected);
    }
}

TEST_F(JukeboxAndTemporaryPlaylistsTest, ALoadOfTracksByIdAlwaysAnswersAlsoWhenItFindsNone) {
    // Nothing to load: answered at once, nothing sent.
    JukeboxAnswer empty;
    // The completion runs before the call returns, as the count is checked without pumping.
    client->loadSongs({}, into(empty));
    EXPECT_EQ(empty.calls, 1);
    EXPECT_EQ(empty.result.size(), 0u);
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(viewsSentAfterPing(fake).empty());

    // The create fails and the look-up finds no such playlist: the create's error.
    fake.setViewError("createPlaylist", 0, "Boom");
    // The only playlist on offer has another name, so the look-up ends empty-handed. With no id
    // known there is nothing to delete either.
    fake.setView("getPlaylists", R"("playlists":{"playlist":[{"id":"p1","name":"Mix"}]})");
    JukeboxAnswer notFound;
    client->loadSongs({"s1"}, into(notFound));
    ASSERT_TRUE(pump([&] { return notFound.calls == 1; }));
    EXPECT_EQ(notFound.result.size(), 0u);
    ASSERT_TRUE(notFound.error);
    EXPECT_EQ(notFound.error->code, 0);
    EXPECT_TRUE(fake.requests("deletePlaylist").empty());

    // The look-up fails: its error.
    fake.setViewError("getPlaylists", 50, "Not authorized");
    JukeboxAnswer lookupFailed;
    client->loadSongs({"s1"}, into(lookupFailed));
    ASSERT_TRUE(pump([&] { return lookupFailed.calls == 1; }));
    ASSERT_TRUE(lookupFailed.error);
    // The create still fails with code 0 from the step before, so a 50 here shows that the
    // look-up's error takes its place.
    EXPECT_EQ(lookupFailed.error->code, 50);

    // A playlist without tracks: no tracks, no error, and the playlist is still deleted.
    fake.setView("createPlaylist", R"("playlist":{"id":"tmp9","name":"x"})");
    fake.setView("deletePlaylist", "");
    // The log must start empty, because the check below is that this load adds nothing to it.
    consumer->lines.clear();
    JukeboxAnswer none;
    client->loadSongs({"gone"}, into(none));
    ASSERT_TRUE(pump([&] { return none.calls == 1 && !fake.requests("deletePlaylist").empty(); }));
    EXPECT_EQ(none.result.size(), 0u);
    EXPECT_FALSE(none.error);
    // Without tracks no batch is begun at all, so the browse consumer is not disturbed.
    EXPECT_TRUE(consumer->lines.empty());
    // The id can only come from the create's answer, which names tmp9 but has no entries.
    EXPECT_EQ(fake.requests("deletePlaylist").back().param("id"), "tmp9");
}

TEST_F(JukeboxAndTemporaryPlaylistsTest, ThePlaylistRefreshDeletesOnlyThisClientsOwnStaleTemporaryPlaylists) {
    const platform::Date now = platform::Date::now();
    // Gives a date as a quoted JSON string, counted from one fixed now: -400 is 400 seconds ago
    // and 400 is as far ahead.
    auto changed = [&](double secondsFromNow) {
        return "\"" + platform::formatIso8601(now.addingSeconds(secondsFromNow)) + "\"";
    };
    const std::string uuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    struct Case {
        // The changed text brings its own quotes and is pasted in as it stands, while the other
        // fields get theirs when the list is built.
        std::string id, name, owner, changed;  // owner/changed "": left out
        bool deleted;
    };
    // A playlist goes only if name, owner and date all fit. 200 seconds old is kept and 400 is
    // deleted, so the limit lies between; 400 seconds ahead counts as stale too. A missing or
    // unreadable date keeps the playlist, as its age is unknown. The name must be the prefix plus
    // an upper-case UUID and nothing more, so a user's own "TonaricTemp:Mix" survives.
    const std::vector<Case> cases = {
        {"recent", "TonaricTemp:" + uuid, "admin", changed(-200), false},
        {"stale", "TonaricTemp:" + uuid, "admin", changed(-400), true},
        {"future", "TonaricTemp:" + uuid, "admin", changed(400), true},
        {"undated", "TonaricTemp:" + uuid, "admin", "", false},
        {"unreadable date", "TonaricTemp:" + uuid, "admin", "\"yesterday\"", false},
        {"other user's", "TonaricTemp:" + uuid, "guest", changed(-400), false},
        {"no owner", "TonaricTemp:" + uuid, "", changed(-400), false},
        {"named by a user", "TonaricTemp:Mix", "admin", changed(-400), false},
        {"lower-case uuid", "TonaricTemp:e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "admin", changed(-400), false},
        {"uuid with more", "TonaricTemp:" + uuid + "x", "admin", changed(-400), false},
        {"plain playlist", "Road trip", "admin", changed(-4000), false},
    };
    std::string list;
    for (const auto& c : cases) {
        list += (list.empty() ? "" : ",") + ("{\"id\":\"" + c.id + "\",\"name\":\"" + c.name + "\"");
        // An empty owner leaves the whole key out, so the "no owner" case tests a missing field
        // and not a blank one.
        if (!c.owner.empty()) list += ",\"owner\":\"" + c.owner + "\"";
        if (!c.changed.empty()) list += ",\"changed\":" + c.changed;
        list += "}";
    }
    fake.setView("getPlaylists", "\"playlists\":{\"playlist\":[" + list + "]}");
    fake.setView("deletePlaylist", "");
    client->refreshPlaylists();
    // Every delete is queued while the refresh's answer is handled: wait for the queue to empty.
    ASSERT_TRUE(pump([&] {
        // The count alone would stop at the second delete and miss a wrong third one; the empty
        // queue alone could hold before any delete was queued. Together they wait for all of them.
        return fake.requests("deletePlaylist").size() >= 2 && client->harvestOperationQueue()->operationCount() == 0;
    }));
    platform::RunLoop::main().runUntilIdle();
    std::vector<std::string> deleted;
    for (const auto& r : fake.requests("deletePlaylist")) deleted.push_back(r.param("id").value_or(""));
    // The order of the deletes is not part of the check, so the ids are sorted before they are
    // compared.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"future", "stale"}));
}
