#include "Model/repository/AudioEntityRepository.h"

#include "HarvestedLibraryFixture.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicLibrary.h"

#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

using namespace tonaric;
using platform::Value;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

namespace {

// Records batch failures; everything else is the repository's.
class ObservedRepository : public AudioEntityRepository {
public:
    static std::shared_ptr<ObservedRepository> make(ContextPtr moc, const std::shared_ptr<MediaProvider>& server) {
        std::shared_ptr<ObservedRepository> repo(new ObservedRepository(std::move(moc), server));
        repo->loadProviderIdMaps();
        return repo;
    }
    std::vector<platform::Error> batchFailures;
    void harvesterBatchUpdateOperationFailed(Client& c, const platform::Error& e) override {
        batchFailures.push_back(e);
        AudioEntityRepository::harvesterBatchUpdateOperationFailed(c, e);
    }

    // What the store was handed of a folder's songs, slice by slice (any thread).
    struct SongSlices {
        std::mutex m;
        std::vector<std::size_t> sizes;
        std::size_t failAfter = SIZE_MAX;  // slices read before the rest is reported unreadable
    };
    std::shared_ptr<SongSlices> slices = std::make_shared<SongSlices>();
    void harvesterBatchUpdateFolderWithFileSlices(Client& c, const Value& folder, const SubsonicFileSlices& files,
                                                  const Array& subFolders) override {
        auto seen = slices;
        SubsonicFileSlices counted;
        if (files)
            counted = [files, seen](std::size_t size, const std::function<void(Array&)>& take) -> std::optional<platform::Error> {
                bool stopped = false;
                auto error = files(size, [&](Array& songs) {
                    std::lock_guard<std::mutex> lock(seen->m);
                    if (stopped || seen->sizes.size() == seen->failAfter) {
                        stopped = true;
                        return;
                    }
                    seen->sizes.push_back(songs.size());
                    take(songs);
                });
                if (stopped) return platform::Error(kMediaHarvesterErrorDomain, harvestererror::kGeneric);
                return error;
            };
        AudioEntityRepository::harvesterBatchUpdateFolderWithFileSlices(c, folder, counted, subFolders);
    }

private:
    using AudioEntityRepository::AudioEntityRepository;
};

class LoadAndBrowseTest : public test::HarvestedLibraryFixture {
protected:
    LoadAndBrowseTest()
        : HarvestedLibraryFixture(FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = 4, .albums = 12, .songsPerAlbum = 3}) {}

    std::shared_ptr<ObservedRepository> observed;
    AudioEntityRepository::Ptr makeRepository() override {
        observed = ObservedRepository::make(ctx, server);
        return observed;
    }

    // Folder "big" under the server's root, its replies from `reply` (its sub-folders' are
    // empty folders).
    AudioEntity::Ptr serveBigFolder(const std::shared_ptr<std::string>& reply) {
        fake.setViewHandler("getMusicDirectory", [this, reply](const FakeRequest& r) {
            const std::string id = r.param("id").value_or("");
            if (id == "big") return FakeReply::text(200, *reply, "text/xml");
            return FakeReply::text(200, fake.okXml("<directory id=\"" + id + "\" parent=\"big\" name=\"S\"/>"), "text/xml");
        });
        auto folder = createFolder(*ctx, Value("big"), server->rootFolder());
        ctx->save();
        return folder;
    }

    // Asks for the folder again, as a refresh does, and returns once the store has the answer.
    void reloadFolder(const AudioEntity::Ptr& folder) {
        folder->setFullyLoadedValue(false);
        ctx->save();
        bool loaded = false;
        client->loadFolder(folder, [&](const auto&) { loaded = true; });
        ASSERT_TRUE(pump([&] { return loaded && repo->batchOperationCount() == 0; }));
        platform::RunLoop::main().runUntilIdle();
    }

    // Loads the item through loadEntity with two callers; returns when both were called.
    void loadTwice(const AudioEntity::Ptr& item) {
        int done = 0;
        auto op1 = client->loadEntity(item, [&](const auto&) { ++done; });
        auto op2 = client->loadEntity(item, [&](const auto&) { ++done; });
        ASSERT_TRUE(op1);
        EXPECT_EQ(op1, op2);
        ASSERT_TRUE(pump([&] { return done == 2 && repo->batchOperationCount() == 0; }));
        platform::RunLoop::main().runUntilIdle();
    }
};

}  // namespace

TEST_F(LoadAndBrowseTest, LoadingAnAlbumStoresItsTracksLinkedUpAndTheFolderChainTopDown) {
    auto a5 = album(5);
    ASSERT_TRUE(a5);
    EXPECT_TRUE(a5->children().empty());
    loadTwice(a5);
    EXPECT_EQ(fake.requests("getAlbum").size(), 1u);

    auto tracks = a5->children();
    ASSERT_EQ(tracks.size(), 3u);
    auto t = track(FakeSubsonicLibrary::songId(5, 1));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->parentAlbum(), a5);
    EXPECT_EQ(a5->parentArtist()->providerIdValue(), FakeSubsonicLibrary::artistId(1));
    EXPECT_TRUE(a5->fullyLoadedValue());
    EXPECT_EQ(a5->yearValue(), FakeSubsonicLibrary::yearOfAlbum(5));
    // The chain: root folder > artist folder > album folder > track.
    auto albumFolder = t->parentWithType(AudioEntityTypeFolder);
    ASSERT_TRUE(albumFolder);
    EXPECT_EQ(albumFolder->providerIdValue(), FakeSubsonicLibrary::albumFolderId(5));
    auto artistFolder = albumFolder->parentWithType(AudioEntityTypeFolder);
    ASSERT_TRUE(artistFolder);
    EXPECT_EQ(artistFolder->providerIdValue(), "fo1");
    EXPECT_EQ(artistFolder->parentWithType(AudioEntityTypeRoot), server->rootFolder());
    EXPECT_EQ(a5->parentFolder(), albumFolder);  // the folder its tracks share
    // A stream address for a loaded track.
    auto url = client->getDownloadURL(t);
    ASSERT_TRUE(url);
    EXPECT_EQ(subsonicTrackId(*url), FakeSubsonicLibrary::songId(5, 1));
}

TEST_F(LoadAndBrowseTest, AParentCycleEndsWithAnErrorAndTheLoadStillCompletes) {
    // Album 2's folder names a parent whose parent is the album's folder again.
    fake.setViewHandler("getMusicDirectory", [this](const FakeRequest& r) {
        std::string id = r.param("id").value_or("");
        std::string parent = id == "fa2" ? "loop" : "fa2";
        return FakeReply::text(200, fake.okXml("<directory id=\"" + id + "\" parent=\"" + parent + "\" name=\"x\"/>"),
                               "text/xml");
    });
    loadTwice(album(2));
    ASSERT_EQ(observed->batchFailures.size(), 1u);
    EXPECT_EQ(observed->batchFailures[0].domain, kMediaHarvesterErrorDomain);
    EXPECT_EQ(fake.requests("getMusicDirectory").size(), 2u);
    EXPECT_EQ(album(2)->children().size(), 3u);  // the tracks are stored all the same
}

TEST_F(LoadAndBrowseTest, AnAlbumBrowseDeletesADroppedTrackButKeepsOneAPlaylistLists) {
    auto a3 = album(3);
    loadTwice(a3);
    ASSERT_EQ(a3->children().size(), 3u);
    // Songs 1 and 2 are known only through their album: no folder holds them.
    for (int s : {1, 2}) {
        auto t = track(FakeSubsonicLibrary::songId(3, s));
        t->removeObject("parents", t->parentWithType(AudioEntityTypeFolder));
    }
    // A playlist lists song 1; the server then drops songs 1 and 2 from the album.
    auto playlist = createPlaylist(*ctx, Value("p1"), server->playlistContainer());
    playlist->setChildIdsCSV(FakeSubsonicLibrary::songId(3, 1));
    ctx->save();
    platform::Array remaining{platform::parseJson("{\"id\":\"" + FakeSubsonicLibrary::songId(3, 0) +
                                                  "\",\"title\":\"Song\",\"albumId\":\"al3\",\"year\":1973}")};
    repo->harvesterBrowsedToAlbum(*client, a3, remaining);
    ASSERT_TRUE(pump([&] { return a3->children().size() == 1; }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(track(FakeSubsonicLibrary::songId(3, 2)));
    auto kept = track(FakeSubsonicLibrary::songId(3, 1));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->parentAlbum());
    EXPECT_EQ(kept->albumId(), std::nullopt);
}

TEST_F(LoadAndBrowseTest, AFolderBrowseRemovesAVanishedSubFolderOnlyWhenAKnownChildWasListedAgain) {
    auto folders = server->rootFolder();
    auto fo0 = folders->fetchFolderWithId(Value("fo0"));
    ASSERT_TRUE(fo0);
    auto browse = [&](std::vector<std::string> ids) {
        platform::Array subs;
        for (auto& id : ids) subs.push_back(Value::dictionary({{"id", Value(id)}, {"title", Value("F " + id)}, {"isDir", Value(true)}}));
        repo->harvesterBrowsedToFolder(*client, fo0, subs, platform::Array{}, std::nullopt);
        platform::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(pump([&] { return fo0->children().size() >= 1; }));
        platform::RunLoop::main().runUntilIdle();
    };
    browse({"s1", "s2", "s3"});
    ASSERT_EQ(fo0->children().size(), 3u);
    browse({"x1"});  // none of the known ones: nothing removed
    EXPECT_EQ(fo0->children().size(), 4u);
    browse({"s1", "s2", "x1"});  // s3 vanished
    std::set<std::string> ids;
    for (const auto& c : fo0->children()) ids.insert(c->providerIdValue());
    EXPECT_EQ(ids, (std::set<std::string>{"s1", "s2", "x1"}));
}

TEST_F(LoadAndBrowseTest, ALargeFolderReplyIsStoredASliceAtATimeAndItsRemovalsStillApply) {
    // A folder's reply of many songs must not become one save of all of them: the import
    // would hold every new object and the save's records of them at once.
    repo->folderTracksPerSave = 2;
    std::vector<std::size_t> savedSongs;  // per save of the import's context
    const auto browse = [&](const std::vector<std::string>& subFolders, const std::vector<int>& songs) {
        platform::Array files, subs;
        for (const auto& id : subFolders)
            subs.push_back(Value::dictionary({{"id", Value(id)}, {"title", Value("F " + id)}, {"isDir", Value("true")}}));
        for (int n : songs)
            files.push_back(Value::dictionary({{"id", Value("big-s" + std::to_string(n))},
                                               {"isDir", Value("false")},
                                               {"title", Value("Song " + std::to_string(n))},
                                               {"duration", Value("60")}}));
        repo->harvesterWillBeginBatchOperation(*client);
        auto importContext = repo->batchOperationMoc();
        ASSERT_TRUE(importContext);
        std::mutex m;
        importContext->addDidSaveObserver([&](platform::ManagedObjectContext&, const platform::ChangeSet& change) {
            std::lock_guard<std::mutex> lock(m);
            savedSongs.push_back(change.inserted.size());
        });
        repo->harvesterBatchUpdateFolderWithInfo(*client, Value::dictionary({{"id", Value("big")}, {"name", Value("All")}}),
                                                 files, subs);
        repo->harvesterDidFinishBatchOperation(*client, nullptr, nullptr);
        ASSERT_TRUE(pump([&] { return repo->batchOperationCount() == 0; }));
        platform::RunLoop::main().runUntilIdle();
    };
    const auto storedChildren = [&] {
        std::set<std::string> ids;
        if (auto folder = server->rootFolder()->fetchFolderWithId(Value("big")))
            for (const auto& c : folder->children()) ids.insert(c->providerIdValue());
        return ids;
    };

    browse({"d1", "d2"}, {1, 2, 3, 4, 5});
    EXPECT_EQ(storedChildren(), (std::set<std::string>{"d1", "d2", "big-s1", "big-s2", "big-s3", "big-s4", "big-s5"}));
    // The folder and its sub-folders come with the first two songs, then two songs, then one.
    EXPECT_EQ(savedSongs, (std::vector<std::size_t>{5, 2, 1}));

    // A sub-folder the server no longer lists goes, whichever slice listed the songs.
    browse({"d1"}, {5, 1, 4});
    const auto after = storedChildren();
    EXPECT_FALSE(after.count("d2"));
    for (const char* id : {"d1", "big-s1", "big-s4", "big-s5"}) EXPECT_TRUE(after.count(id)) << id;
}

namespace {

// A folder's reply as a server sends it: `songs` songs (numbered from `first`) and `subFolders`
// folders, in that order.
std::string folderReplyXml(const FakeSubsonicServer& fake, int first, int songs, int subFolders) {
    std::string out = "<directory id=\"big\" parent=\"1\" name=\"Everything\">";
    for (int i = 0; i < subFolders; ++i)
        out += "<child id=\"sub" + std::to_string(i) + "\" parent=\"big\" isDir=\"true\" title=\"Sub " +
               std::to_string(i) + "\"/>";
    for (int i = first; i < first + songs; ++i) {
        const std::string n = std::to_string(i);
        out += "<child id=\"big-s" + n + "\" parent=\"big\" isDir=\"false\" title=\"Song &amp; " + n +
               "\" artist=\"Somebody\" track=\"" + std::to_string(i % 20 + 1) + "\" duration=\"200\" suffix=\"mp3\"/>";
    }
    out += "</directory>";
    return fake.okXml(out);
}

}  // namespace

TEST_F(LoadAndBrowseTest, ALargeFolderReplyReachesTheStoreASliceAtATimeAndIsStoredWhole) {
    repo->folderTracksPerSave = 64;
    auto reply = std::make_shared<std::string>(folderReplyXml(fake, 0, 1000, 2));
    auto folder = serveBigFolder(reply);
    const auto load = [&] { reloadFolder(folder); };
    const auto storedChildren = [&] {
        std::map<std::string, AudioEntity::Ptr> byId;
        for (const auto& c : folder->children()) byId[c->providerIdValue()] = c;
        return byId;
    };

    load();
    EXPECT_TRUE(observed->batchFailures.empty());
    {
        // Never the reply's songs at once: slices the size of a save, every song once.
        std::lock_guard<std::mutex> lock(observed->slices->m);
        ASSERT_FALSE(observed->slices->sizes.empty());
        std::size_t total = 0;
        for (std::size_t n : observed->slices->sizes) {
            EXPECT_LE(n, 64u);
            total += n;
        }
        EXPECT_EQ(total, 1000u);
    }
    auto stored = storedChildren();
    ASSERT_EQ(stored.size(), 1002u);
    for (int i : {0, 63, 64, 500, 999}) {
        const auto& song = stored["big-s" + std::to_string(i)];
        ASSERT_TRUE(song) << i;
        EXPECT_EQ(song->type(), AudioEntityTypeTrack);
        EXPECT_EQ(song->nameValue(), "Song & " + std::to_string(i));
        EXPECT_EQ(song->trackNoValue(), i % 20 + 1);
    }
    for (const char* id : {"sub0", "sub1"}) {
        ASSERT_TRUE(stored[id]) << id;
        EXPECT_EQ(stored[id]->type(), AudioEntityTypeFolder);
    }

    // A sub-folder the server no longer lists goes, though the songs came after it in slices.
    *reply = folderReplyXml(fake, 500, 500, 1);
    load();
    stored = storedChildren();
    EXPECT_FALSE(stored.count("sub1"));
    for (const char* id : {"sub0", "big-s500", "big-s999"}) EXPECT_TRUE(stored.count(id)) << id;
}

// An album whose songs lie in two large folders: each folder reaches the store a slice of songs
// at a time (the reply is never read into a tree of all its songs), and the second folder is
// asked for only once the first is stored, so that the two replies are never held at once.
// Both chains are stored top-down under the artist's folder.
TEST_F(LoadAndBrowseTest, TheFoldersOfAnAlbumAreAskedForOneAtATimeAndStoredASliceAtATime) {
    repo->folderTracksPerSave = 64;
    constexpr int kSongs = 300;
    const std::string albumId = FakeSubsonicLibrary::albumId(5);
    std::string songs;
    for (const char* folder : {"bigA", "bigB"})
        songs += std::string(songs.empty() ? "" : ",") + "{\"id\":\"" + folder + "-s0\",\"parent\":\"" + folder +
                 "\",\"isDir\":false,\"title\":\"First of " + folder + "\",\"albumId\":\"" + albumId + "\"}";
    fake.setViewHandler("getAlbum", [this, albumId, songs](const FakeRequest&) {
        return FakeReply::json(fake.okJson("\"album\":{\"id\":\"" + albumId + "\",\"name\":\"" +
                                           FakeSubsonicLibrary::albumName(5) + "\",\"song\":[" + songs + "]}"));
    });
    // What the store had been handed of the folders' songs when each folder was asked for.
    auto handedWhenAsked = std::make_shared<std::map<std::string, std::size_t>>();
    auto askedMutex = std::make_shared<std::mutex>();
    fake.setViewHandler("getMusicDirectory", [this, albumId, handedWhenAsked, askedMutex](const FakeRequest& r) {
        const std::string id = r.param("id").value_or("");
        if (id == "fo1")
            return FakeReply::text(200, fake.okXml("<directory id=\"fo1\" name=\"Artist 1\"/>"), "text/xml");
        std::size_t handed = 0;
        {
            std::lock_guard<std::mutex> lock(observed->slices->m);
            for (std::size_t n : observed->slices->sizes) handed += n;
        }
        {
            std::lock_guard<std::mutex> lock(*askedMutex);
            (*handedWhenAsked)[id] = handed;
        }
        std::string out = "<directory id=\"" + id + "\" parent=\"fo1\" name=\"" + id + "\">";
        for (int i = 0; i < kSongs; ++i)
            out += "<child id=\"" + id + "-s" + std::to_string(i) + "\" parent=\"" + id + "\" isDir=\"false\" title=\"Song " +
                   std::to_string(i) + "\" albumId=\"" + (i == 0 ? albumId : std::string("elsewhere")) + "\"/>";
        return FakeReply::text(200, fake.okXml(out + "</directory>"), "text/xml");
    });
    auto a5 = album(5);
    ASSERT_TRUE(a5);
    loadTwice(a5);
    EXPECT_TRUE(observed->batchFailures.empty());
    {
        std::lock_guard<std::mutex> lock(*askedMutex);
        ASSERT_EQ(handedWhenAsked->size(), 2u);
        const auto first = handedWhenAsked->begin()->second <= std::next(handedWhenAsked->begin())->second
                               ? handedWhenAsked->begin()
                               : std::next(handedWhenAsked->begin());
        const auto second = first == handedWhenAsked->begin() ? std::next(handedWhenAsked->begin()) : handedWhenAsked->begin();
        EXPECT_EQ(first->second, 0u);
        EXPECT_EQ(second->second, static_cast<std::size_t>(kSongs)) << second->first << " was asked for before " << first->first
                                                                     << " was stored";
    }
    {
        std::lock_guard<std::mutex> lock(observed->slices->m);
        std::size_t total = 0;
        for (std::size_t n : observed->slices->sizes) {
            EXPECT_LE(n, 64u);
            total += n;
        }
        EXPECT_EQ(total, 2u * kSongs);
    }
    for (const char* id : {"bigA", "bigB"}) {
        auto first = track(std::string(id) + "-s0");
        ASSERT_TRUE(first) << id;
        auto folder = first->parentWithType(AudioEntityTypeFolder);
        ASSERT_TRUE(folder) << id;
        EXPECT_EQ(folder->providerIdValue(), id);
        EXPECT_EQ(folder->children().size(), static_cast<std::size_t>(kSongs)) << id;
        auto artistFolder = folder->parentWithType(AudioEntityTypeFolder);
        ASSERT_TRUE(artistFolder) << id;
        EXPECT_EQ(artistFolder->providerIdValue(), "fo1");
    }
}

TEST_F(LoadAndBrowseTest, ADamagedFolderReplyFailsAndTheStoreKeepsWhatItHad) {
    repo->folderTracksPerSave = 16;
    auto reply = std::make_shared<std::string>(folderReplyXml(fake, 0, 100, 1));
    auto folder = serveBigFolder(reply);
    const auto load = [&] { reloadFolder(folder); };
    const auto storedIds = [&] {
        std::set<std::string> ids;
        for (const auto& c : folder->children()) ids.insert(c->providerIdValue());
        return ids;
    };
    load();
    const auto had = storedIds();
    ASSERT_EQ(had.size(), 101u);

    // Each lists new songs before the damage and leaves the sub-folder and songs 0..49 out:
    // none of that may reach the store.
    const std::string good = folderReplyXml(fake, 50, 200, 0);
    const std::size_t cut = good.find("big-s150");
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"cut off in the middle", good.substr(0, cut)},
        {"its end tag missing", good.substr(0, good.rfind("</directory>"))},
        {"a byte that is not UTF-8", good.substr(0, cut) + "\xff" + good.substr(cut)},
        {"an element never closed", good.substr(0, cut) + "<child id=\"x\">" + good.substr(cut)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *reply = c.text;
        observed->batchFailures.clear();
        load();
        EXPECT_EQ(observed->batchFailures.size(), 1u);
        EXPECT_EQ(storedIds(), had);
    }

    // The songs cannot all be read after the first slices were stored: those stay stored, and
    // nothing the rest might have listed (the sub-folder here) is taken for gone.
    *reply = good;
    {
        std::lock_guard<std::mutex> lock(observed->slices->m);
        observed->slices->sizes.clear();
        observed->slices->failAfter = 2;
    }
    load();
    const auto after = storedIds();
    for (const auto& id : had) EXPECT_TRUE(after.count(id)) << id;
    EXPECT_TRUE(after.count("big-s60"));    // in the first two slices
    EXPECT_FALSE(after.count("big-s249"));  // in the unread rest
}

TEST_F(LoadAndBrowseTest, FileCacheReportsSetAndClearTheCacheIdAndTheOfflineCounts) {
    auto a7 = album(7);
    loadTwice(a7);
    auto t = track(FakeSubsonicLibrary::songId(7, 0));
    ASSERT_TRUE(t);
    repo->fileCacheAddedFile("/cache/x", "cid-1", "http://x/stream", t->objectID());
    ASSERT_TRUE(pump([&] { return t->isCached(); }));
    EXPECT_EQ(t->cacheIdValue(), "cid-1");
    EXPECT_GT(a7->offlineAvailabilityCountValue(), 0);
    EXPECT_GT(a7->parentArtist()->offlineAvailabilityCountValue(), 0);
    repo->fileCacheRemovedFile("/cache/x", "cid-1");
    ASSERT_TRUE(pump([&] { return !t->isCached(); }));
    EXPECT_EQ(a7->offlineAvailabilityCountValue(), 0);
    EXPECT_EQ(a7->parentArtist()->offlineAvailabilityCountValue(), 0);
}

TEST_F(LoadAndBrowseTest, ADeletedCachedTrackReleasesItsCacheEntry) {
    auto a9 = album(9);
    loadTwice(a9);
    auto t = track(FakeSubsonicLibrary::songId(9, 2));
    t->removeObject("parents", t->parentWithType(AudioEntityTypeFolder));
    ctx->save();
    repo->fileCacheAddedFile("/cache/y", "cid-9", "http://x/stream", t->objectID());
    ASSERT_TRUE(pump([&] { return t->isCached(); }));
    std::vector<std::string> released;
    repo->releaseCachedFile = [&](const std::string& cid) { released.push_back(cid); };
    repo->harvesterBrowsedToAlbum(*client, a9, {});
    ASSERT_TRUE(pump([&] { return !released.empty() && a9->children().empty(); }));
    EXPECT_EQ(released, std::vector<std::string>{"cid-9"});
    // The other two stay in their folder, off the album.
    EXPECT_TRUE(a9->children().empty());
    EXPECT_TRUE(track(FakeSubsonicLibrary::songId(9, 0)));
    EXPECT_FALSE(track(FakeSubsonicLibrary::songId(9, 2)));
}

TEST_F(LoadAndBrowseTest, TwoLoadsShareOneBatchContextWhichGoesWithTheLast) {
    auto a1 = album(1), a2 = album(2);
    int done = 0;
    std::set<AudioEntityRepository::ContextPtr> seen;
    client->loadEntity(a1, [&](const auto&) { ++done; });
    client->loadEntity(a2, [&](const auto&) { ++done; });
    EXPECT_EQ(repo->batchOperationCount(), 2u);
    seen.insert(repo->batchOperationMoc());
    ASSERT_TRUE(pump([&] {
        if (auto m = repo->batchOperationMoc()) seen.insert(m);
        return done == 2;
    }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(repo->batchOperationCount(), 0u);
    EXPECT_EQ(repo->batchOperationMoc(), nullptr);
    EXPECT_EQ(a1->children().size(), 3u);
    EXPECT_EQ(a2->children().size(), 3u);
}

TEST_F(LoadAndBrowseTest, ReleasingTheClientDuringALoadStillCompletesItsCallersAndClearsTheLoad) {
    platform::ScopedVirtualClock clock;
    auto a4 = album(4);
    bool called = false;
    auto op = client->loadEntity(a4, [&](const auto& e) {
        EXPECT_EQ(e, a4);
        called = true;
    });
    ASSERT_TRUE(op);
    EXPECT_EQ(repo->batchOperationCount(), 1u);
    client.reset();
    ASSERT_TRUE(pump([&] { return called; }));
    clock.advance(platform::seconds(0.01));
    EXPECT_EQ(MediaHarvesterBase::loadOperationOf(a4), nullptr);
    // The batch the load began ends with it, so the next loads start a fresh batch context.
    ASSERT_TRUE(pump([&] { return repo->batchOperationCount() == 0; }));
    EXPECT_EQ(repo->batchOperationMoc(), nullptr);
}

TEST_F(LoadAndBrowseTest, ParentResolutionLinksByServerIdsAndLeavesAnEmptyAlbumsFolderIdAlone) {
    // Items of the main context, resolved there (as the screens do).
    auto a6 = album(6);
    auto orphan = createAlbum(*ctx, Value("al-new"), server->albumsRoot());
    orphan->setArtistId(FakeSubsonicLibrary::artistId(2));
    orphan->setFolderId(std::string("server-folder"));
    auto track = createTrack(*ctx, Value("t-new"), server->tracksRoot());
    track->setAlbumId(FakeSubsonicLibrary::albumId(6));
    track->setIsPlayingValue(true);
    ctx->obtainPermanentIDs({orphan, track});

    // The orphan album has no tracks: its artist is linked, its server folder id stays.
    EXPECT_TRUE(repo->resolveParentObjectsForAudioEntity(orphan));
    EXPECT_EQ(orphan->parentArtist()->providerIdValue(), FakeSubsonicLibrary::artistId(2));
    EXPECT_EQ(orphan->folderIdValue(), "server-folder");
    // Nothing left to link: no change reported.
    EXPECT_FALSE(repo->resolveParentObjectsForAudioEntity(orphan));
    // A playing track is linked to its album, which is marked playing; the artist through it.
    EXPECT_TRUE(repo->resolveParentObjectsForAudioEntity(track));
    EXPECT_EQ(track->parentAlbum(), a6);
    EXPECT_TRUE(a6->isPlayingValue());
    EXPECT_EQ(track->parentWithType(AudioEntityTypeArtist), nullptr);
    EXPECT_EQ(track->parentArtist(), a6->parentArtist());
}

TEST_F(LoadAndBrowseTest, LoadingAnArtistSkipsItsFullyLoadedAlbums) {
    loadTwice(album(5));
    std::size_t albumRequests = fake.requests("getAlbum").size();
    auto artist = server->rootEntity()->fetchArtistWithId(Value(FakeSubsonicLibrary::artistId(1)));
    ASSERT_TRUE(artist);
    loadTwice(artist);
    auto requests = fake.requests("getAlbum");
    ASSERT_EQ(requests.size(), albumRequests + 2);  // albums 1 and 9; album 5 is fully loaded
    std::set<std::string> asked;
    for (std::size_t i = albumRequests; i < requests.size(); ++i) asked.insert(requests[i].param("id").value_or(""));
    EXPECT_EQ(asked, (std::set<std::string>{"al1", "al9"}));
    EXPECT_EQ(album(1)->children().size(), 3u);
    EXPECT_EQ(album(9)->children().size(), 3u);
    EXPECT_TRUE(artist->fullyLoadedValue());
}
