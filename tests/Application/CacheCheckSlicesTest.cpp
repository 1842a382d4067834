// A full cache check saved a few records at a time, in the app's own layout of contexts (a
// private root writing the file, the main-thread context above it): whatever the size of the
// slices, the check keeps, clears, restores and reports exactly the same, in the main context
// and in the file, and the main context takes the changes in one slice at a time.
#include "Application/CacheConsistencyChecker.h"

#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "Categories/UrlToKeyMapper.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryFixture.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace tonaric {
namespace {

namespace fs = std::filesystem;
using SlicedCT = platform::ManagedObjectContext::ConcurrencyType;

const std::string kSlicedServer = "http://host:4040/";
constexpr int kSlicedMissing = 30;

std::string slicedMissingId(int i) { return "miss" + std::to_string(i); }

std::string slicedDownloadAddress(const std::string& id) {
    return kSlicedServer + "rest/download.view?id=" + id + "&u=admin&p=enc:736573616d65&c=Tonaric&v=1.9.0";
}

// One library with every kind of file the check meets, in a folder of its own.
struct SlicedLibrary {
    fs::path dir;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> root, main;
    MediaProvider::Ptr server;
    AudioEntity::Ptr artist, albumA, albumB;
    std::shared_ptr<FileCache> cache;
    std::map<std::string, AudioEntity::Ptr> tracks;
    std::map<std::string, std::string> keys;  // track id -> key of its file

    explicit SlicedLibrary(const fs::path& folder) : dir(folder) {
        fs::create_directories(dir);
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(test::libraryModel(), (dir / "MediaDB.sqlite3").string(), &error);
        EXPECT_TRUE(store) << error.description();
        root = platform::ManagedObjectContext::makeRoot(SlicedCT::PrivateQueue, store);
        main = platform::ManagedObjectContext::makeChild(SlicedCT::MainQueue, root);
        server = createMediaProviderNamed(*main, "Home", 1);
        artist = createArtist(*main, platform::Value("ar"), server->rootEntity());
        albumA = createAlbum(*main, platform::Value("alA"), artist);
        albumB = createAlbum(*main, platform::Value("alB"), artist);
        for (const auto& album : {albumA, albumB}) {
            album->addParent(server->albumsRoot());
            album->setFullyLoadedValue(true);
        }
        cache = FileCache::create((dir / "media").string(), 1ull << 30, SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        // Good files: kept. Missing files: their records cleared (enough of them that one
        // save of all would hand the main context far more than a slice). Lost records: given
        // back. An orphaned file: reported. An uncached track: left alone.
        for (const char* id : {"good1", "good2", "lost1"}) addTrack(id, albumA);
        for (const char* id : {"good3", "lost2", "none1"}) addTrack(id, albumB);
        for (int i = 0; i < kSlicedMissing; ++i) addTrack(slicedMissingId(i), i % 2 ? albumA : albumB);
        for (const auto& [id, track] : tracks)
            if (id != "none1") cacheFile(id);
        cacheFile("orphan1");
        EXPECT_TRUE(main->save());
        for (int i = 0; i < kSlicedMissing; ++i) fs::remove(*cache->filePathForCacheKey(keys[slicedMissingId(i)]));
        for (const char* id : {"lost1", "lost2"}) tracks[id]->clearCacheData();
        EXPECT_TRUE(main->save());
    }
    ~SlicedLibrary() {
        main->reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void addTrack(const std::string& id, const AudioEntity::Ptr& album) {
        auto t = createTrack(*main, platform::Value(id), album);
        t->addParent(server->tracksRoot());
        t->setDurationValue(100);
        tracks[id] = t;
    }
    void cacheFile(const std::string& id) {
        const auto incoming = dir / "incoming.mp3";
        std::ofstream(incoming) << "ID3 audio of " << id;
        auto url = *platform::Url::parse(slicedDownloadAddress(id));
        auto path = cache->populateCacheForUrl(url, incoming.string());
        ASSERT_TRUE(path);
        ASSERT_TRUE(CachedAudioExtendedFileAttributes(*path).setCacheRequestUrl(slicedDownloadAddress(id)));
        keys[id] = *cache->cacheKeyForUrl(url);
        if (auto it = tracks.find(id); it != tracks.end()) it->second->setCacheId(keys[id]);
    }
};

TEST(CacheCheckSlicesTest, EverySliceSizeKeepsClearsRestoresAndReportsTheSameAndTheMainContextTakesOneSliceATime) {
    platform::ScopedVirtualClock clock;
    const fs::path home = std::getenv("TONARIC_HOME");
    // What one step of the check touches at most: a track given back its file, its album and
    // the tracks root above it (both counting it again).
    constexpr std::size_t kOneStep = 3;
    std::size_t largestUnslicedReport = 0;
    for (std::size_t slice : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
        SCOPED_TRACE("slices of " + std::to_string(slice));
        SlicedLibrary lib(home / ("sliced" + std::to_string(slice)));
        std::vector<std::size_t> reports;
        const auto token = lib.main->addObjectsDidChangeObserver([&](platform::ManagedObjectContext&, const platform::ChangeSet& cs) {
            reports.push_back(cs.inserted.size() + cs.updated.size() + cs.deleted.size());
        });
        auto checker = CacheConsistencyChecker::create({[&] { return lib.server; }, [&] { return lib.cache; }});
        checker->setTrackUrlFilter(kSlicedServer);
        checker->setSliceSize(slice);
        std::optional<std::vector<std::string>> unmatched;
        checker->checkWithCompletion([&](CacheConsistencyCheck&, const std::vector<std::string>& ids) { unmatched = ids; });
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return unmatched.has_value(); }));
        lib.main->removeObserver(token);

        EXPECT_EQ(*unmatched, std::vector<std::string>{"orphan1"});
        // In the main context, and in the file as a context opened afresh reads it.
        auto fresh = platform::ManagedObjectContext::makeRoot(SlicedCT::MainQueue, lib.store);
        for (const auto& [id, track] : lib.tracks) {
            SCOPED_TRACE(id);
            const bool kept = id.rfind("good", 0) == 0 || id.rfind("lost", 0) == 0;
            const auto expected = kept ? std::optional<std::string>(lib.keys[id]) : std::nullopt;
            EXPECT_EQ(track->cacheId(), expected);
            EXPECT_EQ(track->offlineAvailabilityCountValue(), kept ? -1 : 0);
            auto stored = std::static_pointer_cast<AudioEntity>(fresh->existingObjectWithID(track->objectID()));
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->cacheId(), expected);
        }
        for (const auto& [album, cached] : {std::pair{lib.albumA, 3}, std::pair{lib.albumB, 2}}) {
            EXPECT_EQ(album->offlineAvailabilityCountValue(), cached);
            EXPECT_EQ(std::static_pointer_cast<AudioEntity>(fresh->existingObjectWithID(album->objectID()))
                          ->offlineAvailabilityCountValue(),
                      cached);
        }
        EXPECT_EQ(lib.artist->offlineAvailabilityCountValue(), 2);

        ASSERT_FALSE(reports.empty());
        const std::size_t largest = *std::max_element(reports.begin(), reports.end());
        if (slice == 1000) {
            largestUnslicedReport = largest;
        } else {
            EXPECT_GT(reports.size(), 3u);
            EXPECT_LE(largest, slice * kOneStep);
        }
    }
    // The bound above means something: unsliced, the main context takes in every cleared
    // record at once.
    EXPECT_GE(largestUnslicedReport, static_cast<std::size_t>(kSlicedMissing));
}

TEST(CacheCheckSlicesTest, TheCheckRecordsItsStartTimeInItsOwnSavesAndLeavesTheMainContextWithoutChanges) {
    platform::ScopedVirtualClock clock;
    const fs::path home = std::getenv("TONARIC_HOME");
    SlicedLibrary lib(home / "started");
    ASSERT_FALSE(lib.main->hasChanges());
    auto checker = CacheConsistencyChecker::create({[&] { return lib.server; }, [&] { return lib.cache; }});
    checker->setTrackUrlFilter(kSlicedServer);
    checker->setSliceSize(2);
    const platform::Date started = platform::Date::now();
    bool ended = false;
    checker->checkWithCompletion([&](CacheConsistencyCheck&, const std::vector<std::string>&) { ended = true; });
    // A change of the main context's own here would send every save of the check through the
    // main thread.
    EXPECT_FALSE(lib.main->hasChanges());
    const auto firstCheck = checker->backgroundOp();
    ASSERT_TRUE(firstCheck);
    // A second start while the first runs is the first.
    EXPECT_TRUE(checker->check());
    EXPECT_EQ(checker->backgroundOp(), firstCheck);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended; }));
    EXPECT_FALSE(lib.main->hasChanges());

    auto fresh = platform::ManagedObjectContext::makeRoot(SlicedCT::MainQueue, lib.store);
    const auto storedRoot = std::static_pointer_cast<AudioEntity>(fresh->existingObjectWithID(lib.server->tracksRoot()->objectID()));
    ASSERT_TRUE(storedRoot);
    for (const auto& root : {lib.server->tracksRoot(), storedRoot}) {
        ASSERT_TRUE(root->cacheConsistencyCheckTimestamp());
        EXPECT_EQ(root->cacheConsistencyCheckTimestamp()->timeIntervalSince(started), 0.0);
    }
    // Within the interval the recorded time holds the next check back; past it, one starts.
    EXPECT_TRUE(checker->check());
    EXPECT_EQ(checker->backgroundOp(), firstCheck);
    clock.advance(std::chrono::seconds(static_cast<int>(CacheConsistencyChecker::kMinimumCheckInterval)));
    EXPECT_TRUE(checker->check());
    const auto secondCheck = checker->backgroundOp();
    EXPECT_NE(secondCheck, firstCheck);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return secondCheck->isFinished(); }));
}

}  // namespace
}  // namespace tonaric
