// What the library keeps of the server's playlists: the list, each playlist's entries, and
// whether a playlist plays offline; and what it keeps of the user's own changes meanwhile.
#include "Model/repository/AudioEntityRepository.h"

#include "../server/ServerFixture.h"
#include "Logging/Log.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/SubsonicUser.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tonaric;
using platform::Value;

namespace {

// A server client that only knows who is logged in.
class PlaylistImportUserClient : public MediaHarvesterBase {
public:
    using MediaHarvesterBase::MediaHarvesterBase;
    using MediaHarvesterBase::setCurrentUser;
};

// Adds a repository and a client logged in as admin to the server fixture, which supplies ctx,
// server, item and pump. The tests feed server records in through the repository, let the queued
// work finish, and then read the result back from ctx by provider id or by name.
class PlaylistImportTest : public test::ServerFixture {
protected:
    AudioEntityRepository::Ptr repo;
    std::shared_ptr<PlaylistImportUserClient> client;

    // The album is saved before the repository is created, so tracks imported later with albumId
    // al1 have an album to link to.
    void SetUp() override {
        test::ServerFixture::SetUp();
        // An album the repository knows, for the parent links of playlist tracks.
        auto album = item(AudioEntityTypeAlbum, "al1", server->albumsRoot());
        album->setNameAndSortingForms("First");
        ASSERT_TRUE(ctx->save());
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        client = std::make_shared<PlaylistImportUserClient>(server);
        // The owner field of the playlist records is compared with this user name: "admin" makes a
        // playlist the user's own, "bob" does not.
        client->setCurrentUser(SubsonicUser::newSubsonicUserFromDict(platform::parseJson(R"({"username":"admin"})")));
        settle();
    }

    // The repository finishes its work through the run loop, so nothing can be checked before the
    // loop is idle. A failed ASSERT here leaves only this helper; the calling test is marked as
    // failed but runs on.
    static void settle() { ASSERT_TRUE(platform::RunLoop::main().runUntilIdle()); }
    static platform::Array records(const std::string& json) { return platform::parseJson(json).arrayItems(); }

    AudioEntity::Ptr playlists() { return server->playlistContainer(); }
    AudioEntity::Ptr playlist(const std::string& id) { return playlists()->fetchPlaylistWithId(Value(id)); }
    AudioEntity::Ptr track(const std::string& id) { return server->tracksRoot()->fetchTrackWithId(Value(id)); }
    // Sorted, so that expectations don't depend on the order of the children. It also shows
    // playlists made on the device, which have no server id to look them up by.
    std::vector<std::string> playlistNames() {
        std::vector<std::string> names;
        for (const auto& p : playlists()->children()) names.push_back(p->nameValue());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The records stand for the server's whole list: a playlist missing from them is removed,
    // unless the user made it on the device and the server does not know it yet.
    void list(const std::string& json) {
        repo->harvesterRefreshPlaylists(*client, records(json));
        settle();
    }
    // Loads one playlist's entries. The playlist has to be known already, so tests call list()
    // first.
    void load(const std::string& playlistJson, const std::vector<std::string>& ids) {
        repo->harvesterRefreshPlaylist(*client, platform::parseJson(playlistJson), entries(ids));
        settle();
    }
    // Entry records of tracks of album al1, each 100 s long.
    static platform::Array entries(const std::vector<std::string>& ids, const std::string& titlePrefix = "Song ") {
        platform::Array out;
        for (const auto& id : ids) {
            platform::Dictionary e;
            e.set("id", Value(id));
            e.set("title", Value(titlePrefix + id));
            e.set("duration", Value(std::int64_t(100)));
            e.set("albumId", Value(std::string("al1")));
            out.emplace_back(std::move(e));
        }
        return out;
    }
    // Both ends are included: range(1, 250) gives the 250 ids t1 to t250.
    static std::vector<std::string> range(int from, int to) {
        std::vector<std::string> ids;
        for (int i = from; i <= to; ++i) ids.push_back("t" + std::to_string(i));
        return ids;
    }
    std::shared_ptr<platform::ManagedObjectContext> workerContext() {
        return platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                         ctx);
    }
};

TEST_F(PlaylistImportTest, TheListKeepsWhatTheOwnerMadeOnTheDeviceAndNeverStoresTemporaryPlaylists) {
    list(R"([{"id":"p1","name":"Road","owner":"admin"},{"id":"p2","name":"Old","owner":"admin"},
             {"id":"p3","name":"Scratch","owner":"admin"}])");
    ASSERT_EQ(playlistNames(), (std::vector<std::string>{"Old", "Road", "Scratch"}));
    EXPECT_TRUE(playlist("p1")->isOwnedPlaylist());

    // Made on the device: one of the user's own, one that is not the user's.
    auto mine = createPlaylistNamed(*ctx, "Mine", "", false, playlists());
    // Added locally like Mine, but not owned. Only ownership separates the two, so the refresh
    // below shows that being made on the device is not enough to be kept.
    auto theirs = createPlaylistNamed(*ctx, "Theirs", "", false, playlists());
    theirs->setOwnedPlaylist(false);
    ASSERT_TRUE(mine->isAddedLocally() && mine->isOwnedPlaylist());
    playlists()->setFullyLoadedValue(true);  // so that it keeps its totals
    ASSERT_TRUE(ctx->save());

    // p3 now comes back under the client's temporary name: it counts as gone, and so do the
    // records without an id or a name.
    std::vector<std::string> toLoad;
    bool refreshed = false;
    // Of the six records only p1 and p4 are usable. p2 is absent altogether, so it has to go as
    // well.
    repo->updatePlaylists(records(R"([{"id":"p1","name":"Road","owner":"admin"},
                                      {"id":"p3","name":"TonaricTemp:9A3E4D2C-0000-4000-8000-000000000000"},
                                      {"id":"p9","name":"TonaricTemp:x"},{"id":"p4","name":"Shared","owner":"bob"},
                                      {"name":"no id"},{"id":"p5"}])"),
                          repo->playlistsContainerId(), repo->tracksContainerId(), workerContext(),
                          std::string("admin"), [&](const std::vector<std::string>& ids) {
                              // Being called on the main thread is what lets the callback write
                              // toLoad and refreshed without a lock, as the test reads them there
                              // too.
                              EXPECT_TRUE(platform::RunLoop::isMainThread());
                              toLoad = ids;
                              refreshed = true;
                          });
    // The callback holds references to locals of this test, so the test waits for it before going
    // on.
    ASSERT_TRUE(pump([&] { return refreshed; }));
    settle();
    // Old was missing from the list, Scratch came back under a temporary name and Theirs was not
    // owned. Mine stays although no record mentions it.
    EXPECT_EQ(playlistNames(), (std::vector<std::string>{"Mine", "Road", "Shared"}));
    EXPECT_FALSE(playlist("p4")->isOwnedPlaylist());
    // Neither is loaded yet: both are to be refreshed.
    std::sort(toLoad.begin(), toLoad.end());
    // Mine is not loaded either, but it has no server id to ask for, so it is not in the list.
    EXPECT_EQ(toLoad, (std::vector<std::string>{"p1", "p4"}));
    EXPECT_EQ(playlists()->childCountValue(), 3);

    // Once the server knows it (it has an id and is no longer marked as added), a list that
    // lacks it removes it like any other.
    mine->playlistSyncedWithResult(true);
    mine->setProviderId(std::string("p7"));
    ASSERT_TRUE(ctx->save());
    // Shared goes here too, simply because this list no longer has p4. Mine now has the id p7 and
    // is treated the same way.
    list(R"([{"id":"p1","name":"Road","owner":"admin"}])");
    EXPECT_EQ(playlistNames(), (std::vector<std::string>{"Road"}));
}

TEST_F(PlaylistImportTest, EntriesRebuildThePlaylistOnlyWhenItsListChanged) {
    list(R"([{"id":"p1","name":"Road","owner":"admin"}])");
    load(R"({"id":"p1","name":"Road"})", {"t1", "t2", "t3"});
    auto p = playlist("p1");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->childIdsCSVValue(), "t1,t2,t3");
    EXPECT_TRUE(p->fullyLoadedValue());
    EXPECT_EQ(p->childCountValue(), 3);
    EXPECT_EQ(p->durationValue(), 300);
    ASSERT_TRUE(track("t1"));
    EXPECT_EQ(track("t1")->parentAlbum(), server->albumsRoot()->fetchAlbumWithId(Value("al1")));

    // The field rebuilds says whether the import should touch the tracks, which is seen from their
    // titles.
    struct Case {
        const char* what;
        std::vector<std::string> ids;
        bool rebuilds;
    };
    const Case cases[] = {
        {"the same list", {"t1", "t2", "t3"}, false},
        {"one entry more", {"t1", "t2", "t3", "t4"}, true},
        {"another order", {"t4", "t1", "t2", "t3"}, true},
        {"the same list again", {"t4", "t1", "t2", "t3"}, false},
    };
    // The cases build on each other: each is compared with the list the previous one left. The
    // fourth has the ids of the third and so must not rebuild, though it would against the initial
    // t1,t2,t3.
    for (const auto& c : cases) {
        // Retitled entries show whether the tracks were updated.
        repo->harvesterRefreshPlaylist(*client, platform::parseJson(R"({"id":"p1","name":"Road"})"),
                                       entries(c.ids, std::string(c.what) + " "));
        settle();
        std::string csv;
        for (const auto& id : c.ids) csv += (csv.empty() ? "" : ",") + id;
        EXPECT_EQ(p->childIdsCSVValue(), csv) << c.what;
        EXPECT_EQ(p->childCountValue(), static_cast<std::int32_t>(c.ids.size())) << c.what;
        EXPECT_EQ(p->durationValue(), 100 * static_cast<std::int32_t>(c.ids.size())) << c.what;
        // rfind with position 0 tests for a prefix. In the first case the server sends "the same
        // list t1", but the track must still be called "Song t1"; in the second it becomes "one
        // entry more t1".
        EXPECT_EQ(track("t1")->nameValue().rfind(c.what, 0) == 0, c.rebuilds) << c.what << ": " << track("t1")->nameValue();
    }
    EXPECT_TRUE(p->children().empty()) << "a playlist's tracks are its list, not its children";
}

TEST_F(PlaylistImportTest, ALongPlaylistIsSavedEveryHundredEntries) {
    list(R"([{"id":"p1","name":"Long","owner":"admin"}])");
    auto worker = workerContext();
    // Atomic, since the worker context has a queue of its own while the test reads the counter on
    // the main thread.
    std::atomic<int> saves{0};
    // Has to be registered before the update starts, or the first saves would be missed.
    worker->addDidSaveObserver([&](auto&, auto&) { ++saves; });
    auto list250 = entries(range(1, 250));
    list250.insert(list250.begin() + 10, Value("not an entry"));  // skipped and not counted
    repo->updatePlaylist(platform::parseJson(R"({"id":"p1","name":"Long"})"), list250, repo->playlistsContainerId(),
                         repo->tracksContainerId(), worker, std::string("admin"));
    settle();
    ASSERT_TRUE(pump([&] { return playlist("p1")->fullyLoadedValue(); }));
    // 250 entries give one save after 100, one after 200 and one for the last 50.
    EXPECT_EQ(saves.load(), 3);
    auto p = playlist("p1");
    // The list passed in has 251 elements. Counting the plain string at index 10 would give 251
    // here.
    EXPECT_EQ(p->childCountValue(), 250);
    EXPECT_EQ(p->durationValue(), 25000);
    EXPECT_EQ(p->playlist_trackIds().size(), 250u);
    EXPECT_EQ(server->tracksRoot()->children().size(), 250u);
}

TEST_F(PlaylistImportTest, APlaylistChangedOnTheDeviceKeepsItsListUntilItIsWrittenBack) {
    // The variable is tested for null first because a path must not be built from a null pointer.
    const auto logs = std::filesystem::path(std::getenv("TONARIC_HOME") ? std::getenv("TONARIC_HOME") : "/tmp") /
                      "PlaylistImportLogs";
    // Text left by an earlier run could otherwise satisfy the search for the message at the end.
    std::filesystem::remove_all(logs);
    LogSettings settings;
    settings.folder = logs;
    // Logging must be running before the refused load below, which is what writes the message.
    zzInitLogging(settings);

    list(R"([{"id":"p1","name":"Road","owner":"admin"}])");
    load(R"({"id":"p1","name":"Road"})", {"t1", "t2"});
    auto p = playlist("p1");
    // Removing a track marks the playlist as needing a sync, and that mark is what holds back the
    // server's version from here on.
    ASSERT_TRUE(p->playlist_removeTrack(track("t2")));
    ASSERT_TRUE(p->needServerSync());
    load(R"({"id":"p1","name":"Renamed","comment":"new"})", {"t1", "t2", "t3"});
    EXPECT_EQ(p->childIdsCSVValue(), "t1");
    EXPECT_EQ(p->nameValue(), "Road");
    EXPECT_EQ(p->childCountValue(), 1);
    EXPECT_EQ(p->durationValue(), 100);
    // The load is refused as a whole: besides the list and the name staying as they were, no track
    // is created for the new entry t3.
    EXPECT_FALSE(track("t3"));

    // Renamed and shared on the device while a listing asked before the edit comes back: the
    // edit stands (the write-back sends it), and the server's values come once it is written.
    p->setNameAndSortingForms("Road trip");
    p->setComment(std::string("for the car"));
    p->setPublicPlaylist(true);
    // Differs from the device in name, comment, public flag and song count, so overwriting any of
    // them would show.
    const std::string stale = R"([{"id":"p1","name":"Road","comment":"","owner":"admin","public":false,"songCount":2}])";
    list(stale);
    EXPECT_EQ(p->nameValue(), "Road trip");
    EXPECT_EQ(p->commentValue(), "for the car");
    EXPECT_TRUE(p->isPublicPlaylist());
    EXPECT_EQ(p->childCountValue(), 1);
    EXPECT_EQ(playlistNames(), std::vector<std::string>{"Road trip"}) << "kept, not deleted or doubled";
    // A successful write-back clears the mark. The very same listing that was ignored above is
    // then applied.
    p->playlistSyncedWithResult(true);
    ASSERT_FALSE(p->needServerSync());
    list(stale);
    EXPECT_EQ(p->nameValue(), "Road");
    EXPECT_FALSE(p->isPublicPlaylist());

    // Messages may still be waiting to be written, so they are flushed before the files are read.
    zzFlushLog();
    std::string log;
    // Reads whatever files are in the folder, so the test does not depend on how the log files are
    // named.
    for (const auto& f : std::filesystem::directory_iterator(logs)) {
        std::ifstream in(f.path());
        std::stringstream text;
        text << in.rdbuf();
        log += text.str();
    }
    zzShutdownLogging();
    EXPECT_NE(log.find("will NOT be synced as it has been modified locally."), std::string::npos) << log;
}

TEST_F(PlaylistImportTest, APlaylistPlaysOfflineWhenOneOfItsTracksIsCached) {
    list(R"([{"id":"p1","name":"Cached","owner":"admin"},{"id":"p2","name":"Streamed","owner":"admin"},
             {"id":"p3","name":"Unloaded","owner":"admin"}])");
    load(R"({"id":"p2","name":"Streamed"})", {"t1", "t2"});
    // t1 is cached once p2 is loaded; p1 is loaded after.
    track("t1")->setOfflineAvailabilityCountValue(-1);
    // p3 has no entries, so no recount could arrive at 7. If the value is still there, the
    // playlist was skipped.
    playlist("p3")->setOfflineAvailabilityCountValue(7);
    ASSERT_TRUE(ctx->save());
    load(R"({"id":"p1","name":"Cached"})", {"t3", "t1"});
    EXPECT_EQ(playlist("p1")->offlineAvailabilityCountValue(), 1) << "one cached entry of two";
    EXPECT_EQ(playlist("p2")->offlineAvailabilityCountValue(), 0) << "counted before t1 was cached";

    bool done = false;
    // Recounts the loaded playlists without any new server data, which brings p2 from 0 to 1.
    repo->updateOfflineAvailabilityForPlaylists([&] { done = true; });
    ASSERT_TRUE(pump([&] { return done; }));
    settle();
    EXPECT_EQ(playlist("p1")->offlineAvailabilityCountValue(), 1);
    EXPECT_EQ(playlist("p2")->offlineAvailabilityCountValue(), 1);
    EXPECT_EQ(playlist("p3")->offlineAvailabilityCountValue(), 7) << "not loaded: left alone";

    track("t1")->setOfflineAvailabilityCountValue(0);
    ASSERT_TRUE(ctx->save());
    // A list refresh recounts too.
    list(R"([{"id":"p1","name":"Cached","owner":"admin"},{"id":"p2","name":"Streamed","owner":"admin"},
             {"id":"p3","name":"Unloaded","owner":"admin"}])");
    // Both fall from 1 back to 0, so the recount also lowers a value when a track is no longer
    // cached.
    EXPECT_EQ(playlist("p1")->offlineAvailabilityCountValue(), 0);
    EXPECT_EQ(playlist("p2")->offlineAvailabilityCountValue(), 0);
    EXPECT_EQ(playlist("p3")->offlineAvailabilityCountValue(), 7);
}

TEST_F(PlaylistImportTest, ThePlaylistsOfAHarvestGoThroughItsImportContext) {
    std::mutex mutex;  // the stored types are posted on the import context's queue
    std::vector<std::uint64_t> notified;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        kMediaHarvesterNotification, [&](const platform::Notification& n) {
            std::lock_guard<std::mutex> lock(mutex);
            notified.push_back(MediaHarvesterNotification::newWithNotification(&n).notificationType());
        });
    // The calls follow each other without waiting in between, so the entries of p1 arrive while
    // its list may still be queued. They can only be stored if the import keeps the order of the
    // calls.
    repo->harvesterWillBegin(*client);
    repo->harvesterFoundPlaylists(*client, records(R"([{"id":"p1","name":"Road","owner":"admin"}])"));
    repo->harvesterFoundPlaylist(*client, platform::parseJson(R"({"id":"p1","name":"Road"})"), entries({"t1"}));
    repo->harvesterDidFinish(*client, std::nullopt);
    // The harvest counts as running until the queued import work is done, not just until
    // harvesterDidFinish returns.
    ASSERT_TRUE(pump([&] { return !repo->isHarvesting(); }));
    settle();
    // The observer is dropped before notified is read below without the lock.
    token.reset();
    ASSERT_TRUE(playlist("p1"));
    EXPECT_EQ(playlist("p1")->childIdsCSVValue(), "t1");
    // Checks only that each type was posted at least once, not the order or how often.
    for (auto type : {MediaHarvesterNotificationTypePlaylistsFound, MediaHarvesterNotificationTypePlaylistsStored,
                      MediaHarvesterNotificationTypePlaylistFound, MediaHarvesterNotificationTypePlaylistStored})
        EXPECT_NE(std::find(notified.begin(), notified.end(), type), notified.end()) << type;
}

}  // namespace
