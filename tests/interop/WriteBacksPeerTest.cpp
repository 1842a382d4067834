// Stars, scrobbles and bookmarks made while offline, written back to supysonic once the
// client is online again.
#include "PeerFixture.h"

#include "Application/BookmarkController.h"
#include "Application/ScrobbleController.h"
#include "Application/StarringController.h"
#include "Model/objects/PendingServerOperation.h"
#include "Model/server/SubsonicResponse.h"

#include <set>

using namespace tonaric;
using platform::Value;

namespace {

// Helpers for comparing the library's pending operations with what the peer has really stored.
class WriteBacksPeer : public peer_test::HarvestedPeer {
protected:
    // The first child with exactly this name, or nullptr if there is none.
    AudioEntity::Ptr childNamed(const AudioEntity::Ptr& parent, const std::string& name) {
        for (const auto& c : parent->children())
            if (c->nameValue() == name) return c;
        return nullptr;
    }
    // A multiset keeps how many operations of each type are waiting but not their order. Records
    // marked as deleted are left out. Four stars, a scrobble and a bookmark give {1, 1, 1, 1, 4,
    // 5}.
    std::multiset<int> pendingTypes() {
        std::multiset<int> out;
        for (const auto& op : server->pendingServerOperations())
            if (!op->isDeleted()) out.insert(op->operationTypeValue());
        return out;
    }
    // Makes a new private-queue child of the main context on each call, so each controller syncs
    // in a context of its own.
    std::shared_ptr<platform::ManagedObjectContext> background() {
        return platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, ctx);
    }
};

}  // namespace

TEST_F(WriteBacksPeer, ChangesMadeOfflineReachThePeerOnceOnlineAndBookmarksItLacksStayPending) {
    connectAndHarvest();
    if (HasFatalFailure()) return;
    AudioEntity::Ptr firstLight, granite;
    loadAlbum("First Light", firstLight);
    loadAlbum("Granite", granite);
    if (HasFatalFailure()) return;
    auto dawn = childNamed(firstLight, "Dawn");
    auto morning = childNamed(firstLight, "Morning");
    ASSERT_TRUE(dawn && morning);

    auto starring = StarringController::starringControllerForServer(server, client, repo);
    auto scrobbler = ScrobbleController::scrobbleControllerForServer(server, client, repo);
    auto bookmarks = BookmarkController::bookmarkControllerForServer(server, client, repo);
    // Has to come before the changes, which are then recorded as pending operations instead of
    // being sent.
    client->setOfflineMode(true);
    // The peer refuses a second star of one item: these are starred nowhere else.
    starring->setStarring(true, dawn);
    starring->setStarring(true, morning);
    starring->setStarring(true, granite);
    // The peer's tracks are 2 s long, below what counts as played: the scrobble is submitted
    // as the player would after a long play.
    scrobbler->playerDidBeginPlaying(dawn);
    scrobbler->submitScrobble(dawn);
    bookmarks->addBookmark(morning, 1);
    // The bookmark does not have to be there when addBookmark returns, so the test waits until the
    // container shows it.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return !server->bookmarksContainer()->children().empty(); }, std::chrono::seconds(30)));
    platform::RunLoop::main().runUntilIdle();
    // The album's folder is starred with it.
    EXPECT_EQ(pendingTypes(), (std::multiset<int>{1, 1, 1, 1, 4, 5}));

    // The client must be online before the sync calls, since these are what sends the recorded
    // changes.
    client->setOfflineMode(false);
    starring->syncPendingStarringChanges(background());
    scrobbler->syncPendingScrobbles(background());
    bookmarks->syncPendingBookmarks(background());
    // Stars and the scrobble disappear once the peer has taken them. Type 5, the bookmark, is the
    // one expected to remain.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return pendingTypes() == std::multiset<int>{5}; },
                                                   std::chrono::seconds(30)))
        << server->pendingServerOperationsDump();
    // The condition above can already hold while the bookmark request is still on its way. Waiting
    // for an empty queue makes sure its answer is in before the final count.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return client->harvestOperationQueue()->operationCount() == 0; }, std::chrono::seconds(30)));
    platform::RunLoop::main().runUntilIdle();

    Value reply;
    bool answered = false;
    // Asks the peer itself, so that the stars are proven on the server and not only by local
    // flags.
    client->executeSubsonicView("getStarred2", Value(), [&](const Value& r) { reply = r, answered = true; },
                                [&](const platform::Error& e) {
                                    ADD_FAILURE() << e.description();
                                    answered = true;
                                });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }, std::chrono::seconds(30)));
    // Songs and albums come in separate lists of the reply, and each item is looked for by its
    // provider id in the list of its kind.
    std::set<std::string> songs, albums;
    for (const Value& s : arrayFromKeyPath("subsonic-response.starred2.song", reply)) songs.insert(s["id"].string());
    for (const Value& a : arrayFromKeyPath("subsonic-response.starred2.album", reply)) albums.insert(a["id"].string());
    EXPECT_TRUE(songs.count(dawn->providerIdValue()));
    EXPECT_TRUE(songs.count(morning->providerIdValue()));
    EXPECT_TRUE(albums.count(granite->providerIdValue()));
    // The stars are confirmed, so no item may still be flagged as changed locally.
    for (const auto& e : {dawn, morning, granite}) EXPECT_FALSE(e->starringChangedLocally());
    // The peer has no bookmarks: the local one stays and so does its record.
    EXPECT_EQ(server->bookmarksContainer()->children().size(), 1u);
}
