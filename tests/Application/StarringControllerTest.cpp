// Stars and unstars written back to a loopback server: at once when online, recorded when
// offline and sent in a batch later, mirrored onto the item's counterpart.
#include "Application/StarringController.h"

#include "WriteBackFixture.h"

#include <mutex>

#include "support/lib/Gate.h"

using namespace tonaric;

namespace {

class StarringControllerTest : public test::WriteBackFixture {
protected:
    std::shared_ptr<StarringController> starring;

    void SetUp() override {
        test::WriteBackFixture::SetUp();
        starring = StarringController::starringControllerForServer(server, client, repo);
    }
    // The server's answers to star requests wait until the gate opens.
    // A track starred offline, then a batch that sends the star, on its way once this returns
    // (null if the server never heard it).
    AudioEntity::Ptr starredOfflineThenBatched(const std::string& id, std::vector<bool>& ended) {
        auto track = item(AudioEntityTypeTrack, id, server->tracksRoot());
        ctx->save();
        client->setOfflineMode(true);
        starring->setStarring(true, track);
        client->setOfflineMode(false);
        starring->syncPendingStarringChanges(backgroundContext(), [&ended](bool sent) { ended.push_back(sent); });
        if (!platform::RunLoop::main().runUntil([&] { return fake.requests("star").size() == 1; })) return nullptr;
        return track;
    }
    std::shared_ptr<testsupport::Gate> holdStarAnswers() {
        auto gate = std::make_shared<testsupport::Gate>();
        fake.setViewHandler("star", [this, gate](const testsupport::FakeRequest&) {
            testsupport::FakeReply reply = testsupport::FakeReply::json(fake.okJson(""));
            reply.holdAfterBodyBytes = 0;
            reply.hold = [gate] { gate->wait(); };
            return reply;
        });
        return gate;
    }
};

}  // namespace

TEST_F(StarringControllerTest, StarringAndUnstarringOfflineCancelsOutAndSendsNothing) {
    auto track = item(AudioEntityTypeTrack, "t1", server->tracksRoot());
    ctx->save();
    client->setOfflineMode(true);
    starring->setStarring(true, track);
    settle();
    EXPECT_TRUE(track->isStarred());
    EXPECT_TRUE(track->starringChangedLocally());
    EXPECT_EQ(pending(), (std::vector<std::string>{"1:t1:3"}));

    starring->setStarring(false, track);
    settle();
    EXPECT_FALSE(track->isStarred());
    EXPECT_FALSE(track->starringChangedLocally());
    EXPECT_TRUE(pending().empty());

    client->setOfflineMode(false);
    starring->syncPendingStarringChanges(backgroundContext());
    settle();
    EXPECT_TRUE(fake.requests("star").empty());
    EXPECT_TRUE(fake.requests("unstar").empty());
}

TEST_F(StarringControllerTest, AnArtistOrAlbumStarsItsFolderTooAndTheServerHearsBoth) {
    auto artist = item(AudioEntityTypeArtist, "ar1", server->rootEntity(), "Aurora Lane");
    artist->setFullyLoadedValue(true);
    auto artistFolder = item(AudioEntityTypeFolder, "fo1", server->rootFolder(), "Aurora Lane");
    auto albumFolder = item(AudioEntityTypeFolder, "fo2", artistFolder, "First Light");
    auto album = item(AudioEntityTypeAlbum, "al1", artist, "First Light");
    album->addParent(albumFolder);
    album->setFullyLoadedValue(true);
    ctx->save();

    starring->setStarring(true, artist);
    starring->setStarring(true, album);
    awaitRequests("star", 4);
    EXPECT_TRUE(artistFolder->isStarred());
    EXPECT_TRUE(albumFolder->isStarred());
    auto stars = sentValues("star", "id");
    std::sort(stars.begin(), stars.end());
    EXPECT_EQ(stars, (std::vector<std::string>{"fo1", "fo2"}));
    EXPECT_EQ(sentValues("star", "artistId"), (std::vector<std::string>{"ar1"}));
    EXPECT_EQ(sentValues("star", "albumId"), (std::vector<std::string>{"al1"}));
    // The server accepted every one: no record and no mark is left.
    EXPECT_TRUE(pending().empty());
    for (const auto& e : {artist, album, artistFolder, albumFolder}) EXPECT_FALSE(e->starringChangedLocally());

    starring->toggleStarring(artist);
    awaitRequests("unstar", 2);
    EXPECT_FALSE(artist->isStarred());
    EXPECT_FALSE(artistFolder->isStarred());
    EXPECT_EQ(sentValues("unstar", "artistId"), (std::vector<std::string>{"ar1"}));
    EXPECT_EQ(sentValues("unstar", "id"), (std::vector<std::string>{"fo1"}));
}

TEST_F(StarringControllerTest, ALinkStarsItsTargetAPlaylistStaysLocalAndAStarredItemIsLeftAlone) {
    auto track = item(AudioEntityTypeTrack, "t1", server->tracksRoot());
    auto link = item(AudioEntityTypeSymlink, "ln1", server->rootFolder());
    track->addParent(link);
    auto playlist = item(AudioEntityTypePlaylist, "pl1", server->playlistContainer());
    auto starred = item(AudioEntityTypeTrack, "t2", server->tracksRoot());
    starred->setStarredDate(platform::Date::now());
    ctx->save();

    starring->setStarring(true, link);
    starring->setStarring(true, playlist);
    starring->setStarring(true, starred);
    awaitRequests("star", 1);
    EXPECT_TRUE(track->isStarred());
    EXPECT_FALSE(link->isStarred());
    EXPECT_TRUE(playlist->isStarred());
    EXPECT_EQ(sentValues("star", "id"), (std::vector<std::string>{"t1"}));
    EXPECT_TRUE(pending().empty());
    EXPECT_FALSE(StarringController::serverCanStarEntity(playlist));
}

TEST_F(StarringControllerTest, ABatchSendsEveryRecordedChangeInOneRequestPerKindAndKeepsThemOnFailure) {
    auto artist = item(AudioEntityTypeArtist, "ar1", server->rootEntity());
    auto album = item(AudioEntityTypeAlbum, "al1", server->albumsRoot());
    auto track = item(AudioEntityTypeTrack, "t1", server->tracksRoot());
    auto folder = item(AudioEntityTypeFolder, "fo1", server->rootFolder());
    for (const auto& e : {artist, album, track, folder}) {
        e->setFullyLoadedValue(true);
        e->starLocally();
        server->createPendingServerOperation(PendingServerOperationTypeStar, e->providerIdValue(),
                                             static_cast<std::int16_t>(e->type()));
    }
    // An unstar recorded too, of an item the server cannot star: deleted unsent.
    server->createPendingServerOperation(PendingServerOperationTypeUnstar, "ep1", AudioEntityTypePodcastEpisode);
    ctx->save();

    failTransiently("star");
    bool ended = false;
    starring->syncPendingStarringChanges(backgroundContext(), [&](bool) { ended = true; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended; }));
    settle();
    EXPECT_EQ(fake.requests("star").size(), 1u);
    // The unstar batch had nothing the server can star: its record went unsent.
    EXPECT_EQ(pending().size(), 4u) << "a batch that did not reach the server keeps its records";
    EXPECT_TRUE(track->starringChangedLocally());

    fake.setView("star", "");
    starring->syncPendingStarringChanges(backgroundContext());
    awaitRequests("star", 2);
    auto sent = fake.requests("star").back();
    EXPECT_EQ(sent.paramValues("id"), (std::vector<std::string>{"fo1", "t1"}));
    EXPECT_EQ(sent.paramValues("albumId"), (std::vector<std::string>{"al1"}));
    EXPECT_EQ(sent.paramValues("artistId"), (std::vector<std::string>{"ar1"}));
    EXPECT_TRUE(fake.requests("unstar").empty());
    EXPECT_TRUE(pending().empty());
    for (const auto& e : {artist, album, track, folder}) {
        EXPECT_TRUE(e->isStarred());
        EXPECT_FALSE(e->starringChangedLocally());
    }
}

// One stale record (an item starred meanwhile elsewhere, or gone from the server) makes the
// server refuse the whole batch: each record is then asked alone, what the server refuses is
// dropped with its mark, and the rest reaches it.
TEST_F(StarringControllerTest, ARefusedBatchIsAskedOneByOneAndOnlyTheRefusedRecordsAreDropped) {
    struct Case {
        const char* what;
        int code;
    } cases[] = {{"a track gone from the server", 70}, {"an album starred elsewhere", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string refused = c.code == 70 ? "t-gone" : "al-starred";
        auto track = item(AudioEntityTypeTrack, "t1", server->tracksRoot());
        auto stale = c.code == 70 ? item(AudioEntityTypeTrack, refused, server->tracksRoot())
                                  : item(AudioEntityTypeAlbum, refused, server->albumsRoot());
        auto album = item(AudioEntityTypeAlbum, "al1", server->albumsRoot());
        for (const auto& e : {track, stale, album}) {
            e->starLocally();
            server->createPendingServerOperation(PendingServerOperationTypeStar, e->providerIdValue(),
                                                 static_cast<std::int16_t>(e->type()));
        }
        ctx->save();
        refuseRequestsNaming("star", refused, c.code);
        const std::size_t before = fake.requests("star").size();
        bool ended = false;
        starring->syncPendingStarringChanges(backgroundContext(), [&](bool sent) {
            EXPECT_TRUE(sent);
            ended = true;
        });
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended; }));
        settle();
        EXPECT_EQ(fake.requests("star").size() - before, 4u) << "the batch, then each record alone";
        EXPECT_TRUE(pending().empty()) << server->pendingServerOperationsDump();
        for (const auto& e : {track, stale, album}) {
            EXPECT_TRUE(e->isStarred());
            EXPECT_FALSE(e->starringChangedLocally()) << e->providerIdValue();
        }
        for (const auto& e : {track, stale, album}) ctx->deleteObject(e);
        ctx->save();
    }
}

// The user's last choice wins: a change back made while the request for the item is on its
// way is sent after it, and a change back and forth sends nothing more.
TEST_F(StarringControllerTest, AChangeMadeWhileTheRequestIsOnItsWayIsSentAfterIt) {
    struct Case {
        const char* what;
        int flipsWhileHeld;
        std::vector<std::string> sent;
        bool starredAtTheEnd;
    } cases[] = {
        {"star, then unstar", 1, {"star", "unstar"}, false},
        {"star, unstar, star again", 2, {"star"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto gate = std::make_shared<testsupport::Gate>();
        testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
        std::vector<std::string> order;
        std::mutex orderMutex;
        for (const char* view : {"star", "unstar"})
            fake.setViewHandler(view, [&, gate, view = std::string(view)](const testsupport::FakeRequest&) {
                {
                    std::lock_guard lock(orderMutex);
                    order.push_back(view);
                }
                testsupport::FakeReply reply = testsupport::FakeReply::json(fake.okJson(""));
                if (view == "star") {
                    reply.holdAfterBodyBytes = 0;
                    reply.hold = [gate] { gate->wait(); };
                }
                return reply;
            });
        auto track = item(AudioEntityTypeTrack, std::string("t-") + std::to_string(c.flipsWhileHeld), server->tracksRoot());
        ctx->save();
        starring->setStarring(true, track);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
            std::lock_guard lock(orderMutex);
            return !order.empty();
        }));
        for (int i = 0; i < c.flipsWhileHeld; ++i) starring->toggleStarring(track);
        settle();
        {
            std::lock_guard lock(orderMutex);
            EXPECT_EQ(order, std::vector<std::string>{"star"}) << "nothing more goes out while the star is on its way";
        }
        gate->release();
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
            std::lock_guard lock(orderMutex);
            return order.size() >= c.sent.size() && WriteBacksInFlight::shared().count() == 0 && http->activeCount() == 0;
        }));
        settle();
        std::lock_guard lock(orderMutex);
        EXPECT_EQ(order, c.sent);
        EXPECT_EQ(track->isStarred(), c.starredAtTheEnd);
        EXPECT_FALSE(track->starringChangedLocally());
        EXPECT_TRUE(pending().empty()) << server->pendingServerOperationsDump();
    }
}

// A star of an item the server cannot star is the user's all the same: it is saved at once.
TEST_F(StarringControllerTest, AStarOfAPlaylistIsSavedThoughNothingIsSent) {
    auto playlist = item(AudioEntityTypePlaylist, "pl1", server->playlistContainer());
    ctx->save();
    starring->setStarring(true, playlist);
    EXPECT_TRUE(playlist->isStarred());
    EXPECT_FALSE(ctx->hasChanges()) << "the star waits for no later save";
    settle();
    EXPECT_TRUE(fake.requests("star").empty());
    EXPECT_TRUE(pending().empty());
}

// A batch started while other requests carry the same records (a second connectivity check
// while the first one's batch waits for its answer, or a star sent alone at that moment)
// leaves them to those requests: each change reaches the server once.
TEST_F(StarringControllerTest, ABatchLeavesOutTheRecordsAnotherRequestCarries) {
    auto gate = holdStarAnswers();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    auto batched = item(AudioEntityTypeTrack, "t-batched", server->tracksRoot());
    auto alone = item(AudioEntityTypeTrack, "t-alone", server->tracksRoot());
    ctx->save();
    client->setOfflineMode(true);
    starring->setStarring(true, batched);
    client->setOfflineMode(false);
    std::vector<bool> ended;
    starring->syncPendingStarringChanges(backgroundContext(), [&](bool sent) { ended.push_back(sent); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return fake.requests("star").size() == 1; }));
    starring->setStarring(true, alone);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return fake.requests("star").size() == 2; }));
    EXPECT_EQ(pending().size(), 2u) << "both records wait for their answers";

    starring->syncPendingStarringChanges(backgroundContext(), [&](bool sent) { ended.push_back(sent); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended.size() == 1; }));
    EXPECT_FALSE(ended[0]) << "the second batch had nothing of its own to send";
    settle();
    EXPECT_EQ(fake.requests("star").size(), 2u);

    gate->release();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
        return ended.size() == 2 && WriteBacksInFlight::shared().count() == 0 && http->activeCount() == 0;
    }));
    settle();
    std::vector<std::string> sent;
    for (const auto& r : fake.requests("star"))
        for (const auto& id : r.paramValues("id")) sent.push_back(id);
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"t-alone", "t-batched"}));
    EXPECT_TRUE(pending().empty()) << server->pendingServerOperationsDump();

    // Once answered, a record the server did not take goes with the next batch again.
    client->setOfflineMode(true);
    starring->setStarring(false, batched);
    client->setOfflineMode(false);
    failTransiently("unstar");
    ended.clear();
    starring->syncPendingStarringChanges(backgroundContext(), [&](bool sent) { ended.push_back(sent); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended.size() == 1; }));
    fake.setView("unstar", "");
    starring->syncPendingStarringChanges(backgroundContext(), [&](bool sent) { ended.push_back(sent); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended.size() == 2; }));
    settle();
    EXPECT_EQ(fake.requests("unstar").size(), 2u);
    EXPECT_TRUE(pending().empty()) << server->pendingServerOperationsDump();
}

// A second batch starting while the first carries an item's star (another connectivity check,
// or the first batch's own unstar pass reading late on a busy machine) finds the change back
// the user made meanwhile: it leaves it to the first batch, which sends it once answered, so
// the item ends synced.
TEST_F(StarringControllerTest, AChangeBackFoundByAnotherBatchWaitsForTheBatchCarryingTheFirstChange) {
    auto gate = holdStarAnswers();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    std::vector<bool> ended;
    auto track = starredOfflineThenBatched("t-back", ended);
    ASSERT_TRUE(track);
    starring->setStarring(false, track);
    std::vector<bool> second;
    starring->syncPendingStarringChanges(backgroundContext(), [&](bool sent) { second.push_back(sent); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return second.size() == 1; }));
    EXPECT_FALSE(second[0]) << "the second batch had nothing it could send yet";
    settle();
    EXPECT_TRUE(fake.requests("unstar").empty()) << "the change back waits for the star's answer";

    gate->release();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
        return ended.size() == 1 && fake.requests("unstar").size() == 1 && WriteBacksInFlight::shared().count() == 0 &&
               http->activeCount() == 0;
    })) << fake.requests("unstar").size() << " unstar requests";
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !track->starringChangedLocally() && pending().empty(); }))
        << "synced once the unstar was answered: " << server->pendingServerOperationsDump();
    EXPECT_FALSE(track->isStarred());
    EXPECT_EQ(fake.requests("star").size(), 1u);
}

TEST_F(StarringControllerTest, UndoingAChangeWhileABatchCarriesItReachesTheServerAfterTheBatch) {
    auto gate = holdStarAnswers();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    std::vector<bool> ended;
    auto track = starredOfflineThenBatched("t-undone", ended);
    ASSERT_TRUE(track);

    // The user takes the star back while the batch's star is on its way.
    starring->setStarring(false, track);
    settle();
    EXPECT_FALSE(track->isStarred());

    gate->release();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
        return ended.size() == 1 && fake.requests("unstar").size() == 1 && WriteBacksInFlight::shared().count() == 0 &&
               http->activeCount() == 0;
    })) << "the server, which took the star, hears the unstar (" << fake.requests("unstar").size() << " unstar requests)";
    settle();
    EXPECT_EQ(fake.requests("unstar").front().paramValues("id"), std::vector<std::string>{"t-undone"});
    EXPECT_FALSE(track->isStarred());
    // The answer is recorded through a background save that reaches the main context after it.
    EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return !track->starringChangedLocally() && pending().empty(); }))
        << "synced once the unstar was answered: " << server->pendingServerOperationsDump();
    EXPECT_FALSE(track->isStarred());
    EXPECT_EQ(fake.requests("star").size(), 1u);
}
