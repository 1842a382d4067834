// Playlist writes against a loopback server that keeps playlists: what each request carries,
// that writes of one playlist reach the server one at a time and in order, that a playlist
// made on the device is created once, and the round trip through a refresh.
#include "Model/server/MediaHarvesterSubsonic.h"

#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/SubsonicUser.h"
#include "ServerFixture.h"
#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/Gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <mutex>

using namespace tonaric;
using platform::Value;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeSubsonicServer;

namespace {

// The server's playlists, changed by the three write views and listed by getPlaylists.
struct ServerPlaylists {
    // The fields keep the raw text of the request parameters, so isPublic holds "0" or "1" as sent
    // and an empty string when nothing was sent.
    struct Playlist {
        std::string name, comment, isPublic;
        std::vector<std::string> songs;
    };
    // The four handlers, songsOf and count each take this lock before they touch the playlists. It
    // isn't recursive, so a test must not hold it while calling either of the two accessors.
    std::mutex mutex;
    std::map<std::string, Playlist> byId;
    // Counts only the ids made up here, so the first new playlist is "pl1". It doesn't go down on
    // a delete, so an id isn't handed out twice.
    int created = 0;
    // When false, a create still succeeds and stores the playlist, but its reply carries no id for
    // the client to learn.
    bool createAnswersWithPlaylist = true;
    // The next createPlaylist reply waits for this gate, when set.
    std::shared_ptr<testsupport::Gate> holdNextCreate;
    // Whether each createPlaylist request came while an earlier one was still held.
    std::vector<bool> arrivedWhileHeld;
    // True from the moment a reply is told to wait until its gate has opened.
    bool holding = false;

    // The handlers capture this object and the fake by reference, so both must stay alive for as
    // long as a request can still arrive.
    void install(FakeSubsonicServer& fake) {
        fake.setViewHandler("createPlaylist", [this, &fake](const FakeRequest& r) {
            std::lock_guard<std::mutex> lock(mutex);
            // Noted before this request sets its own hold, so a held request records false for
            // itself; true means that it overlapped an earlier one.
            arrivedWhileHeld.push_back(holding);
            std::string id = r.param("playlistId").value_or("");
            // A missing and an empty playlistId both mean a new playlist. With created at 0 the id
            // becomes "pl1".
            if (id.empty()) id = "pl" + std::to_string(++created);
            // An unknown id gets an entry here, so tests can write to ids such as "pl9" without
            // first putting them on the server.
            auto& p = byId[id];
            // Without a name parameter the stored name stays, while the song list below is
            // replaced as a whole: a request with no songId empties it.
            if (auto name = r.param("name")) p.name = *name;
            p.songs = r.paramValues("songId");
            auto reply = FakeReply::json(fake.okJson(
                createAnswersWithPlaylist ? R"("playlist":{"id":")" + id + R"(","name":")" + p.name + R"("})" : ""));
            // The exchange takes the gate and clears the member in one step, so one reply waits
            // and the next goes straight through. The playlist is already stored by now, which
            // lets a test see it on the server while the client still waits for the reply.
            if (auto gate = std::exchange(holdNextCreate, nullptr)) {
                holding = true;
                reply.holdAfterBodyBytes = 0;
                reply.hold = [this, gate] {
                    gate->wait();
                    // The lock is taken only after the wait. Taken before it, a closed gate would
                    // block the other handlers and the accessors too.
                    std::lock_guard<std::mutex> released(mutex);
                    holding = false;
                };
            }
            return reply;
        });
        fake.setViewHandler("updatePlaylist", [this, &fake](const FakeRequest& r) {
            std::lock_guard<std::mutex> lock(mutex);
            auto& p = byId[r.param("playlistId").value_or("")];
            // Unlike a create, an update overwrites each of the three fields, with an empty string
            // for a parameter that wasn't sent. The songs stay as they are.
            p.name = r.param("name").value_or("");
            p.comment = r.param("comment").value_or("");
            p.isPublic = r.param("public").value_or("");
            return FakeReply::json(fake.okJson(""));
        });
        fake.setViewHandler("deletePlaylist", [this, &fake](const FakeRequest& r) {
            std::lock_guard<std::mutex> lock(mutex);
            byId.erase(r.param("id").value_or(""));
            return FakeReply::json(fake.okJson(""));
        });
        fake.setViewHandler("getPlaylists", [this, &fake](const FakeRequest&) {
            std::lock_guard<std::mutex> lock(mutex);
            std::string list;
            // Playlists are listed in id order, with a song count but no songs. Names go into the
            // JSON unescaped, so test names must not contain quotes or backslashes. The owner is
            // fixed as "admin", which the refresh test matches with its logged-in user.
            for (const auto& [id, p] : byId)
                list += (list.empty() ? "" : ",") + (R"({"id":")" + id + R"(","name":")" + p.name +
                                                     R"(","owner":"admin","songCount":)" + std::to_string(p.songs.size()) +
                                                     "}");
            return FakeReply::json(fake.okJson(R"("playlists":{"playlist":[)" + list + "]}"));
        });
    }
    // Returns a copy that stays valid after the lock is gone. An unknown id and a playlist without
    // songs both give an empty list.
    std::vector<std::string> songsOf(const std::string& id) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = byId.find(id);
        return it == byId.end() ? std::vector<std::string>{} : it->second.songs;
    }
    // Includes playlists written under ids the tests chose, so a test compares with an earlier
    // count and not with a fixed number.
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return byId.size();
    }
};

class PlaylistWritesTest : public test::FakeServerFixture {
protected:
    std::shared_ptr<MediaHarvesterSubsonic> client;
    ServerPlaylists onServer;
    // Goes up together with errors, which gets an entry for successes too, so the last entry in
    // errors belongs to the latest callback.
    int results = 0;
    std::vector<OptionalError> errors;

    void SetUp() override {
        test::FakeServerFixture::SetUp();
        // The handlers are in place before the client exists, so any playlist request it makes
        // meets them.
        onServer.install(fake);
        client = onlineClient();
    }

    // Without serverId the playlist counts as made on the device and its first sync creates it;
    // with one, a sync writes to that id.
    AudioEntity::Ptr playlistOnDevice(const std::string& name, const std::string& csv, const std::string& serverId = "") {
        auto p = createPlaylistNamed(*ctx, name, "", false, server->playlistContainer());
        if (!serverId.empty()) {
            p->setProviderId(serverId);
            p->playlistSyncedWithResult(true);  // known to the server
        }
        p->setChildIdsCSV(csv);
        // The mark follows the synced call above, so a playlist known to the server still starts
        // with something to send.
        p->playlist_markSyncNeeded();
        // A fatal assertion can't be used in a function that returns a value, so a failed save is
        // noted and the test goes on.
        EXPECT_TRUE(ctx->save());
        return p;
    }
    // The callback refers to the fixture, so tests pump until results reaches the number of writes
    // they asked for.
    MediaHarvesterBase::PlaylistResult counted() {
        return [this](const AudioEntity::Ptr&, const OptionalError& error) {
            ++results;
            errors.push_back(error);
        };
    }
    // The names of a request's parameters beside the credentials and the client's marks.
    static std::vector<std::string> viewParams(const FakeRequest& r) {
        static const std::set<std::string> common = {"u", "p", "t", "s", "v", "c", "f"};
        std::vector<std::string> names;
        for (const auto& [name, value] : r.params())
            if (!common.count(name)) names.push_back(name);
        // Sorting makes the comparison independent of the order sent. Repeated names are kept:
        // three songs give songId three times.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Changes the list and the mark without saving, as a user's edit would while a write is under
    // way.
    void edit(const AudioEntity::Ptr& p, const std::string& csv) {
        p->setChildIdsCSV(csv);
        p->playlist_markSyncNeeded();
    }
};

// The playlists "Known" and "" share the id pl9 on purpose: one is written through createPlaylist
// and the other through updatePlaylist, so their requests don't mix.
TEST_F(PlaylistWritesTest, EachWriteCarriesWhatTheServerNeeds) {
    auto fresh = playlistOnDevice("Road", "t1,t2,t3");
    client->syncPlaylist(fresh, counted());
    // A known playlist without songs: its write has to empty the server's list, which it does by
    // sending no songId at all.
    auto known = playlistOnDevice("Known", "", "pl9");
    client->syncPlaylist(known, counted());
    auto unnamed = playlistOnDevice("", "t1", "pl9");
    client->updatePlaylist(unnamed, counted());
    auto shared = playlistOnDevice("Shared", "t1", "pl8");
    shared->setPublicPlaylist(true);
    shared->setComment(std::string("for all"));
    client->updatePlaylist(shared, counted());
    ASSERT_TRUE(pump([&] { return results == 4; }));
    for (const auto& e : errors) EXPECT_FALSE(e) << e->description();

    const auto creates = fake.requests("createPlaylist");
    ASSERT_EQ(creates.size(), 2u);
    for (const auto& r : creates) EXPECT_EQ(r.method, "POST");
    // The writes belong to different playlists and may arrive in either order, so each request is
    // picked by its content and not by its position.
    const auto& create = creates[0].param("name") == "Road" ? creates[0] : creates[1];
    const auto& write = creates[0].param("name") == "Road" ? creates[1] : creates[0];
    EXPECT_FALSE(create.param("playlistId"));
    EXPECT_EQ(create.paramValues("songId"), (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(write.param("playlistId"), "pl9");
    EXPECT_EQ(write.param("name"), "Known");
    EXPECT_TRUE(write.paramValues("songId").empty());
    // The full list of names shows that not even an empty songId is sent, which the fake would
    // store as a song with an empty id.
    EXPECT_EQ(viewParams(write), (std::vector<std::string>{"name", "playlistId"}));
    EXPECT_EQ(viewParams(create), (std::vector<std::string>{"name", "songId", "songId", "songId"}));

    const auto updates = fake.requests("updatePlaylist");
    ASSERT_EQ(updates.size(), 2u);
    const auto& first = updates[0].param("playlistId") == "pl9" ? updates[0] : updates[1];
    const auto& second = updates[0].param("playlistId") == "pl9" ? updates[1] : updates[0];
    // An empty name is replaced by a placeholder before it is sent.
    EXPECT_EQ(first.param("name"), "Unnamed playlist");
    // The parameter is optional and a missing one doesn't equal "", so this line demands that an
    // empty comment is really sent. That is how a comment can be cleared on the server.
    EXPECT_EQ(first.param("comment"), "");
    EXPECT_EQ(first.param("public"), "0");
    EXPECT_EQ(second.param("name"), "Shared");
    EXPECT_EQ(second.param("comment"), "for all");
    EXPECT_EQ(second.param("public"), "1");

    // The server named the new playlist: it is now its server id, and nothing is left to send.
    EXPECT_EQ(fresh->providerIdValue(), "pl1");
    for (const auto& p : {fresh, known, unnamed, shared}) EXPECT_FALSE(p->needServerSync()) << p->nameValue();
    EXPECT_FALSE(fresh->isAddedLocally());
}

TEST_F(PlaylistWritesTest, WritesOfOnePlaylistGoOutOneAtATimeWithTheStateWhenTheyGo) {
    auto p = playlistOnDevice("Road", "t1", "pl5");
    auto gate = std::make_shared<testsupport::Gate>();
    onServer.holdNextCreate = gate;
    client->syncPlaylist(p, counted());
    // The first request has arrived with t1 before the edits start, so they can no longer change
    // what it carries.
    ASSERT_TRUE(pump([&] { return fake.requests("createPlaylist").size() == 1; }));
    // Two more edits while the first write is under way; the last list is what goes.
    edit(p, "t1,t2");
    // This write is asked for while the list is t1,t2 but goes out after the next edit, so it
    // carries t2,t3. That last edit asks for no write of its own, hence two results and not three.
    client->syncPlaylist(p, counted());
    edit(p, "t2,t3");
    gate->release();
    ASSERT_TRUE(pump([&] { return results == 2; }));
    // Lets a surplus third request show itself before the requests are counted.
    platform::RunLoop::main().runUntilIdle();

    const auto sent = fake.requests("createPlaylist");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].paramValues("songId"), std::vector<std::string>{"t1"});
    EXPECT_EQ(sent[1].paramValues("songId"), (std::vector<std::string>{"t2", "t3"}));
    EXPECT_EQ(onServer.arrivedWhileHeld, (std::vector<bool>{false, false})) << "the second waited for the first";
    EXPECT_EQ(onServer.songsOf("pl5"), (std::vector<std::string>{"t2", "t3"}));
    EXPECT_FALSE(p->needServerSync());

    // An edit made while a write runs, with no write asked after it, stays to be sent: the
    // write's success does not mark the playlist as in step with the server.
    gate = std::make_shared<testsupport::Gate>();
    onServer.holdNextCreate = gate;
    p = playlistOnDevice("Mix", "t1", "pl6");
    client->syncPlaylist(p, counted());
    // The fake counts over the whole test: two requests were for "Road", so the third is this one.
    ASSERT_TRUE(pump([&] { return fake.requests("createPlaylist").size() == 3; }));
    edit(p, "t4");
    gate->release();
    ASSERT_TRUE(pump([&] { return results == 3; }));
    // The write carried the list from before the edit, so the server has t1 while the device
    // already has t4.
    EXPECT_EQ(onServer.songsOf("pl6"), std::vector<std::string>{"t1"});
    EXPECT_TRUE(p->needServerSync());
    client->syncPlaylist(p, counted());
    ASSERT_TRUE(pump([&] { return results == 4; }));
    EXPECT_EQ(onServer.songsOf("pl6"), std::vector<std::string>{"t4"});
    EXPECT_FALSE(p->needServerSync());
    for (const auto& e : errors) EXPECT_FALSE(e) << e->description();
}

// Both rounds share the server, the results and the errors, so the counts are taken relative to
// the start of the round.
TEST_F(PlaylistWritesTest, APlaylistMadeOnTheDeviceIsCreatedOnce) {
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "the create's reply names the playlist" : "the create's reply is empty");
        onServer.createAnswersWithPlaylist = named;
        const std::size_t before = onServer.count();
        auto p = playlistOnDevice(named ? "Named" : "Anonymous", "t1");
        auto gate = std::make_shared<testsupport::Gate>();
        onServer.holdNextCreate = gate;
        const int resultsBefore = results;
        client->syncPlaylist(p, counted());
        // The server has stored the playlist but its reply is still held, so the second sync is
        // asked for at a time when the client can't know the id yet.
        ASSERT_TRUE(pump([&] { return onServer.count() == before + 1; }));
        edit(p, "t1,t2");
        client->syncPlaylist(p, counted());
        gate->release();
        ASSERT_TRUE(pump([&] { return results == resultsBefore + 2; }));
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(onServer.count(), before + 1) << "one server playlist";
        // Writes of one playlist end in order, so the last entry but one is the create's and the
        // last is the edit's.
        ASSERT_FALSE(errors[errors.size() - 2]) << "the create";
        if (named) {
            EXPECT_FALSE(errors.back()) << errors.back()->description();
            // In the first round this is "pl1", the id the create's reply brought.
            EXPECT_EQ(p->providerIdValue(), "pl" + std::to_string(onServer.created));
            EXPECT_EQ(onServer.songsOf(p->providerIdValue()), (std::vector<std::string>{"t1", "t2"}));
            // The second write names the id learnt from the first; without it the fake would have
            // made another playlist.
            EXPECT_EQ(fake.requests("createPlaylist").back().param("playlistId"), p->providerIdValue());
            EXPECT_FALSE(p->needServerSync());
            EXPECT_FALSE(p->isDeletedLocally());
        } else {
            // The edit is not sent, and its caller is told why; the server's copy comes with
            // the next refresh and this one is removed from the device.
            ASSERT_TRUE(errors.back() && errors.back()->userInfo);
            const std::string why = (*errors.back()->userInfo)["NSLocalizedDescription"].string();
            EXPECT_NE(why.find("did not name the new playlist"), std::string::npos) << why;
            EXPECT_EQ(onServer.songsOf("pl" + std::to_string(onServer.created)), std::vector<std::string>{"t1"});
            EXPECT_TRUE(p->hasFlag(AudioEntityFlagPendingDeletion));
            // With nothing left to send, a later sync has no reason to create the same playlist a
            // second time.
            EXPECT_FALSE(p->needServerSync());
        }
    }
}

TEST_F(PlaylistWritesTest, AWriteIsNotCancelledWithAHarvest) {
    // An empty index is enough for the harvest to have something to start on before it is
    // cancelled.
    fake.setViewHandler("getArtists", [this](const FakeRequest&) {
        return FakeReply::json(fake.okJson(R"("artists":{"index":[]})"));
    });
    auto repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
    client->getMedia(repo);
    client->cancelMediaHarvesting();
    auto p = playlistOnDevice("Road", "t1", "pl3");
    client->syncPlaylist(p, counted());
    ASSERT_TRUE(pump([&] { return results == 1; }));
    ASSERT_FALSE(errors.back()) << errors.back()->description();
    EXPECT_EQ(onServer.songsOf("pl3"), std::vector<std::string>{"t1"});
    // The cancelled harvest has to wind down on both sides before the test ends, or it would still
    // run while the fixture is taken apart.
    ASSERT_TRUE(pump([&] { return !client->isHarvesting() && !repo->isHarvesting(); }));
}

TEST_F(PlaylistWritesTest, APlaylistMadeOnTheDeviceEndsAsOneCopyAfterTheRefreshThatListsIt) {
    auto repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
    // With the repository as the consumer, refreshed playlists are stored in the library and not
    // merely recorded.
    client->setBrowseMediaConsumer(repo);
    // The playlists' owner is the logged-in user.
    fake.setView("getUser", R"("user":{"username":"admin"})");
    bool knowsUser = false;
    client->getUser([&](auto&&, auto&&, auto&&) { knowsUser = true; });
    ASSERT_TRUE(pump([&] { return knowsUser; }));
    // Has to match the owner the fake lists, since isOwnedPlaylist is checked further down.
    ASSERT_EQ(client->currentUserName(), "admin");
    // Each refresh renames a marker playlist on the server: once the device shows the new
    // name, that refresh's list has been stored in full.
    int refreshes = 0;
    auto markerShown = [&](const std::string& name) {
        for (const auto& c : server->playlistContainer()->children())
            if (c->providerIdValue() == "marker" && c->nameValue() == name) return true;
        return false;
    };
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "the create's reply names the playlist" : "the refresh brings its id");
        onServer.createAnswersWithPlaylist = named;
        const std::string name = named ? "Trip" : "Walk";
        auto p = playlistOnDevice(name, "t1,t2");
        auto refresh = [&] {
            // The counter runs on over both rounds, from "Marker 1" to "Marker 4", so a name left
            // by an earlier refresh can't end the wait too soon.
            const std::string marker = "Marker " + std::to_string(++refreshes);
            {
                // The block releases the lock before the pump. Held any longer, it would keep
                // getPlaylists from answering and the marker would never show.
                std::lock_guard<std::mutex> lock(onServer.mutex);
                onServer.byId["marker"].name = marker;
            }
            client->resetRefreshFlagsAffectingPlaylist(p);
            client->refreshPlaylists();
            ASSERT_TRUE(pump([&] { return markerShown(marker); }));
            platform::RunLoop::main().runUntilIdle();
        };
        // Deleted objects can still be among the children, so they are left out of the count.
        auto copies = [&] {
            int n = 0;
            for (const auto& c : server->playlistContainer()->children())
                if (c->nameValue() == name && !c->isDeleted()) ++n;
            return n;
        };
        // A playlist the server has never heard of is missing from its list, and the refresh must
        // not take that for a deletion.
        refresh();
        EXPECT_EQ(copies(), 1) << "the server does not list it yet";
        EXPECT_FALSE(p->isDeleted());

        const int before = results;
        client->syncPlaylist(p, counted());
        ASSERT_TRUE(pump([&] { return results == before + 1; }));
        ASSERT_TRUE(ctx->save());
        refresh();
        EXPECT_EQ(copies(), 1);
        // The id the fake made last: "pl1" for "Trip" and "pl2" for "Walk". The marker doesn't
        // move the counter, since it is put in directly.
        auto stored = server->playlistContainer()->fetchPlaylistWithId(Value("pl" + std::to_string(onServer.created)));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->nameValue(), name);
        EXPECT_TRUE(stored->isOwnedPlaylist());
        // Compares the objects themselves. When the reply gave no id, the refresh brings in a new
        // object and the device's own is gone, which still leaves one copy.
        EXPECT_EQ(stored == p, named) << "the device's own copy stays when the create named it";
    }
    client->setBrowseMediaConsumer(nullptr);
}

}  // namespace
