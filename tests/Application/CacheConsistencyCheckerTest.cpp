// The library's cache records against the files of a real audio cache: clearing records of
// vanished files, restoring lost records from the files' attributes, reporting files whose
// track is unknown, and when a check runs at all. On the virtual clock.
#include "Application/CacheConsistencyChecker.h"

#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "Categories/UrlToKeyMapper.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryFixture.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tonaric {
namespace {

namespace fs = std::filesystem;

class CacheCheckFixture : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    fs::path home = std::getenv("TONARIC_HOME");
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    MediaProvider::Ptr server;
    AudioEntity::Ptr artist, album, playlist;
    std::shared_ptr<FileCache> cache;

    void SetUp() override {
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(test::libraryModel(), (home / "MediaDB.sqlite3").string(), &error);
        ASSERT_TRUE(store) << error.description();
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        server = createMediaProviderNamed(*ctx, "Home", 1);
        artist = createArtist(*ctx, platform::Value("ar"), server->rootEntity());
        album = createAlbum(*ctx, platform::Value("al"), artist);
        album->addParent(server->albumsRoot());
        playlist = createPlaylist(*ctx, platform::Value("pl"), server->playlistContainer());
        ctx->save();
        openCache();
    }
    void openCache() {
        cache = FileCache::create((home / "media").string(), 1ull << 30, SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
    }

    std::shared_ptr<CacheConsistencyChecker> checker(const std::string& filter = {}) {
        auto c = CacheConsistencyChecker::create({[this] { return server; }, [this] { return cache; }});
        if (!filter.empty()) c->setTrackUrlFilter(filter);
        return c;
    }
    static std::string address(const std::string& base, const std::string& id) {
        return base + "rest/download.view?id=" + id + "&u=admin&p=enc:736573616d65&c=Tonaric&v=1.9.0";
    }
    AudioEntity::Ptr track(const std::string& id) {
        auto t = createTrack(*ctx, platform::Value(id), album);
        t->addParent(server->tracksRoot());
        ctx->save();
        return t;
    }
    // A file in the cache for the address, with the address among its attributes; its key
    // is filed on the track when one is given.
    std::string cacheFile(const std::string& url, const AudioEntity::Ptr& t = nullptr) {
        auto file = home / "incoming.mp3";
        std::ofstream(file) << "ID3 audio for " << url;
        auto parsed = platform::Url::parse(url);
        auto path = cache->populateCacheForUrl(*parsed, file.string());
        EXPECT_TRUE(path);
        EXPECT_TRUE(CachedAudioExtendedFileAttributes(*path).setCacheRequestUrl(url));
        auto key = *cache->cacheKeyForUrl(*parsed);
        if (t) t->setCacheId(key);
        ctx->save();
        return *path;
    }
    // Runs a full check with a completion (it always starts) and waits for its end.
    std::vector<std::string> checkAndWait(const std::shared_ptr<CacheConsistencyChecker>& c) {
        std::optional<std::vector<std::string>> reported;
        c->checkWithCompletion([&](CacheConsistencyCheck&, const std::vector<std::string>& ids) { reported = ids; });
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return reported.has_value(); }));
        return reported.value_or(std::vector<std::string>{"(no end)"});
    }
};

TEST_F(CacheCheckFixture, AFileDeletedByHandClearsItsTrackAndLowersTheCountsAboveButNotPlaylists) {
    const std::string base = "http://host:4040/";
    auto t1 = track("t1");
    auto t2 = track("t2");
    const std::string file1 = cacheFile(address(base, "t1"), t1);
    const std::string file2 = cacheFile(address(base, "t2"), t2);
    playlist->setChildIdsCSV("t1,t2");
    playlist->setOfflineAvailabilityCountValue(1);
    ctx->save();
    ASSERT_EQ(album->offlineAvailabilityCountValue(), 2);
    ASSERT_EQ(artist->offlineAvailabilityCountValue(), 1);

    fs::remove(file1);
    EXPECT_TRUE(checkAndWait(checker()).empty());
    EXPECT_FALSE(t1->cacheId());
    EXPECT_EQ(t1->offlineAvailabilityCountValue(), 0);
    EXPECT_EQ(t2->offlineAvailabilityCountValue(), -1);
    EXPECT_EQ(album->offlineAvailabilityCountValue(), 1);
    EXPECT_EQ(artist->offlineAvailabilityCountValue(), 1);

    fs::remove(file2);
    checkAndWait(checker());
    EXPECT_FALSE(t2->cacheId());
    EXPECT_EQ(album->offlineAvailabilityCountValue(), 0);
    EXPECT_EQ(artist->offlineAvailabilityCountValue(), 0);
    EXPECT_EQ(playlist->offlineAvailabilityCountValue(), 1);  // another part keeps it
}

// The check goes through the records with cache attributes only: a track never cached (no
// cache key, no offline count at all) is not among them.
TEST_F(CacheCheckFixture, OnlyRecordsWithCacheAttributesAreChecked) {
    auto fresh = track("t0");
    auto cached = track("t1");
    cacheFile(address("http://host:4040/", "t1"), cached);
    auto offline = track("t2");
    offline->setOfflineAvailabilityCountValue(1);
    auto cleared = track("t3");
    cleared->setOfflineAvailabilityCountValue(0);
    ctx->save();
    std::vector<std::string> ids;
    for (const auto& t : server->tracksRoot()->childrenWithCacheAttributes()) ids.push_back(t->providerIdValue());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"t1", "t2"}));
}

TEST_F(CacheCheckFixture, LostRecordsComeBackOnlyFromFilesOfTheFilteredServer) {
    struct Case {
        const char* stored;
        const char* filter;
        bool restored;
    } cases[] = {
        {"http://host:4040/", "http://host:4040/", true},
        {"http://host:4040/", "http://host:4040", true},
        {"http://host:40401/", "http://host:4040", false},
        {"http://other:4040/", "http://host:4040/", false},
        {"http://host:4040/", "", false},  // without a filter nothing is restored
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " for " + c.filter);
        auto t = track("r" + std::to_string(n++));
        const std::string file = cacheFile(address(c.stored, t->providerIdValue()), t);
        const std::string key = t->cacheIdValue();
        // A re-import lost the record; the file is still there.
        t->clearCacheData();
        album->setOfflineAvailabilityCountValue(0);
        ctx->save();
        auto reported = checkAndWait(checker(c.filter));
        EXPECT_EQ(t->cacheId(), c.restored ? std::optional<std::string>(key) : std::nullopt);
        EXPECT_EQ(album->offlineAvailabilityCountValue(), c.restored ? 1 : 0);
        EXPECT_TRUE(reported.empty());
        // Out of the way of the next case.
        fs::remove(file);
        t->clearCacheData();
        album->setOfflineAvailabilityCountValue(0);
        ctx->save();
    }
}

TEST_F(CacheCheckFixture, AFileOfAnUnknownTrackIsReportedAndRestoredOnceTheTrackIsLoaded) {
    const std::string base = "http://host:4040/";
    cacheFile(address(base, "t9"));
    auto c = checker(base);
    bool restoredInTheEnd = false;
    c->checkWithCompletion([&](CacheConsistencyCheck& self, const std::vector<std::string>& ids) {
        ASSERT_EQ(ids, std::vector<std::string>{"t9"});
        // What loading the songs from the server does: the track joins the library.
        auto t9 = track("t9");
        self.checkWithCompletion([&, t9](CacheConsistencyCheck&, const std::vector<std::string>& left) {
            restoredInTheEnd = left.empty() && t9->isCached();
        });
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return restoredInTheEnd; }));
    EXPECT_EQ(c->tracks2refresh(), std::vector<std::string>());
}

TEST_F(CacheCheckFixture, AFullCheckRunsHourlyUnlessSomeoneWaitsForItOrTheCacheWasEmptied) {
    auto first = checker();
    EXPECT_TRUE(first->check());
    auto running = first->backgroundOp();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->name(), "CacheConsistencyCheck");
    EXPECT_TRUE(first->check());  // still running: the same check
    EXPECT_EQ(first->backgroundOp(), running);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return running->isFinished(); }));

    auto second = checker();
    EXPECT_FALSE(second->check());
    EXPECT_FALSE(second->backgroundOp());
    clock.advance(platform::seconds(3599));
    EXPECT_FALSE(checker()->check());
    EXPECT_EQ(checkAndWait(checker()), std::vector<std::string>());  // a completion always starts one

    // The cache was opened over an index of another version and emptied: the next check runs
    // at once and clears the records of the files that went with it.
    auto t = track("t1");
    cacheFile(address("http://host:4040/", "t1"), t);
    cache->flushPendingSaves();
    auto info = platform::readPropertyListFile(cache->cacheInfoFile());
    info.set("version", platform::Value(99));
    ASSERT_TRUE(platform::writePropertyListFile(cache->cacheInfoFile(), info));
    cache.reset();
    openCache();
    auto afterWipe = checker();
    EXPECT_TRUE(afterWipe->check());
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return afterWipe->backgroundOp()->isFinished(); }));
    EXPECT_FALSE(t->isCached());
    EXPECT_FALSE(checker()->check());  // only the first one after the wipe

    clock.advance(platform::seconds(3600));
    EXPECT_TRUE(checker()->check());
}

TEST_F(CacheCheckFixture, AContainerIsCheckedOnItsOwnAtMostHourly) {
    auto t = track("t1");
    const std::string file = cacheFile(address("http://host:4040/", "t1"), t);
    fs::remove(file);
    auto c = checker();
    EXPECT_TRUE(c->checkCacheConsistencyForAudioEntity(album));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !t->isCached(); }));
    EXPECT_EQ(album->offlineAvailabilityCountValue(), 0);
    EXPECT_FALSE(c->checkCacheConsistencyForAudioEntity(album));
    clock.advance(platform::seconds(3600));
    EXPECT_TRUE(c->checkCacheConsistencyForAudioEntity(album));
    platform::RunLoop::main().runUntilIdle();
}

}  // namespace
}  // namespace tonaric
