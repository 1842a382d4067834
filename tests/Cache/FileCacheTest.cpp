#include <sys/stat.h>

#include "FileCacheTestSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/Gate.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

using namespace cachetest;
using tonaric::FileCache;

namespace {

TEST_F(FileCacheTest, InsertMovesTheFileInAndRecordsIt) {
    auto cache = open();
    std::string download = makeFile("download.part.MP3", 1234);
    platform::Error error;
    auto path = cache->populateCacheForUrl(trackUrl(7), download, &error, std::string("track-7"));
    ASSERT_TRUE(path) << error.description();

    const std::string k = key(trackUrl(7));
    EXPECT_EQ(*path, (folder / (k + ".mp3")).string());
    EXPECT_FALSE(fs::exists(download));
    EXPECT_EQ(readFile(*path), std::string(1234, 'x'));
    EXPECT_EQ(cache->currentSize(), 1234u);
    EXPECT_EQ(cache->currentCount(), 1u);
    EXPECT_TRUE(cache->haveEntryForUrl(trackUrl(7, "&maxBitRate=128")));  // another limit, same key
    EXPECT_EQ(cache->pathToCachedFileForUrl(trackUrl(7)), *path);
    EXPECT_EQ(cache->pathToCachedFileForCacheKey(k), *path);
    EXPECT_EQ(cache->filePathForCachedUrl(trackUrl(7), "mp3"), *path);
    EXPECT_EQ(cache->allCacheIds(), std::vector<std::string>{k});
    EXPECT_EQ(delegate->events, std::vector<std::string>{"add " + k + " download.part.MP3 object=track-7"});

    EXPECT_FALSE(cache->pathToCachedFileForUrl(trackUrl(8)));
    EXPECT_FALSE(cache->haveEntryForUrl(trackUrl(8)));

    // The index on disk.
    cache->flushPendingSaves();
    platform::Value plist = platform::readPropertyListFile(cache->cacheInfoFile());
    EXPECT_EQ(plist["version"].getInteger(), 1);
    EXPECT_EQ(plist["size"].getInteger(), 1234);
    EXPECT_EQ(plist["lru"], platform::Value::array({k}));
    const platform::Value& entry = plist["entries"][k];
    EXPECT_EQ(entry[0].string(), k + ".mp3");
    EXPECT_EQ(entry[1].getInteger(), 1234);
    EXPECT_EQ(entry[2].string(), "http://music.local:4040/rest/stream.view?v=1.9.0&c=Tonaric&id=7");
}

TEST_F(FileCacheTest, ANewIndexHasNoSizeUntilTheFirstInsertion) {
    auto cache = open();
    EXPECT_EQ(cache->currentSize(), 0u);
    EXPECT_EQ(cache->currentCount(), 0u);
    cache->saveCacheInfo();
    cache->flushPendingSaves();
    platform::Value plist = platform::readPropertyListFile(cache->cacheInfoFile());
    EXPECT_EQ(plist["version"].getInteger(), 1);
    EXPECT_FALSE(plist.contains("size"));
    EXPECT_TRUE(plist["entries"].isDictionary());
    EXPECT_TRUE(plist["lru"].isArray());
}

TEST_F(FileCacheTest, TheIndexSurvivesARestart) {
    std::string k1, k2, k3;
    {
        auto cache = open();
        insert(*cache, 1, 100);
        insert(*cache, 2, 200, "flac");
        insert(*cache, 3, 300);
        k1 = key(trackUrl(1)), k2 = key(trackUrl(2)), k3 = key(trackUrl(3));
        cache->cacheUsedByApplication(k1);
        cache->saveCacheInfo();  // marking used does not save by itself
    }  // the cache's writer finishes its queued write when it goes
    auto cache = open();
    EXPECT_EQ(cache->currentCount(), 3u);
    EXPECT_EQ(cache->currentSize(), 600u);
    EXPECT_EQ(cache->allCacheIds(), (std::vector<std::string>{k2, k3, k1}));
    EXPECT_EQ(cache->pathToCachedFileForUrl(trackUrl(2)), (folder / (k2 + ".flac")).string());
}

TEST_F(FileCacheTest, AnIndexOfAnotherVersionEmptiesTheFolder) {
    for (const auto& version : {platform::Value(2), platform::Value()}) {
        SCOPED_TRACE(version.description());
        fs::create_directories(folder);
        std::ofstream(folder / "abc.mp3") << "old";
        platform::Value plist = platform::Value::dictionary(
            {{"entries", platform::Value::dictionary({{"abc", platform::Value::array({"abc.mp3", 3})}})},
             {"lru", platform::Value::array({"abc"})},
             {"size", 3}});
        if (version.exists()) plist.set("version", version);
        ASSERT_TRUE(platform::writePropertyListFile(folder / "cache.plist", plist));

        auto cache = FileCache::create(folder.string(), 1000, mapper);
        EXPECT_EQ(cache->currentCount(), 0u);
        EXPECT_EQ(cache->currentSize(), 0u);
        EXPECT_FALSE(fs::exists(folder / "abc.mp3"));
        cache->flushPendingSaves();
        EXPECT_EQ(platform::readPropertyListFile(folder / "cache.plist")["version"].getInteger(), 1);
    }
}

TEST_F(FileCacheTest, SweepEvictsLeastRecentlyUsedFirst) {
    auto cache = open(250);
    std::string a = insert(*cache, 1, 100);
    std::string b = insert(*cache, 2, 100);
    cache->urlUsedByApplication(trackUrl(1, "&maxBitRate=320"));  // a is now the most recent
    delegate->events.clear();

    std::string c = insert(*cache, 3, 100);  // 300 > 250: the oldest (b) goes
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"remove " + key(trackUrl(2)) + " " + fs::path(b).filename().string(),
                                                          "add " + key(trackUrl(3)) + " dl-3.mp3"}));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(c));
    EXPECT_EQ(cache->currentSize(), 200u);
    EXPECT_EQ(cache->allCacheIds(), (std::vector<std::string>{key(trackUrl(1)), key(trackUrl(3))}));

    // Lowering the limit does not sweep by itself; a sweep then evicts down to it.
    cache->setMaxSize(150);
    EXPECT_EQ(cache->currentCount(), 2u);
    cache->updateAfterCachePolicyChange();
    EXPECT_EQ(cache->allCacheIds(), std::vector<std::string>{key(trackUrl(3))});
}

TEST_F(FileCacheTest, TheMostRecentEntryIsNeverSwept) {
    auto cache = open(10);  // every file is larger than the cache
    freeSpace = 0;
    cache->setMinFreeDiskSpace(1'000'000);
    insert(*cache, 1, 100);
    EXPECT_EQ(cache->currentCount(), 1u);
    insert(*cache, 2, 100);
    EXPECT_EQ(cache->allCacheIds(), std::vector<std::string>{key(trackUrl(2))});
    cache->sweepCache();
    EXPECT_EQ(cache->currentCount(), 1u);
}

TEST_F(FileCacheTest, AtOrBelowMinimumSizeOnlyFreeSpaceEvicts) {
    auto cache = open(100);
    cache->setMinSize(1000);
    cache->setMinFreeDiskSpace(500);
    freeSpace = 10'000;
    for (int id = 1; id <= 4; ++id) insert(*cache, id, 100);
    EXPECT_EQ(cache->currentCount(), 4u);  // 400 > max but not above min

    freeSpace = 499;  // the disk runs short: evict down to one entry (free space stays low here)
    EXPECT_FALSE(cache->checkFreeDiscSpaceLimit());
    cache->sweepCache();
    EXPECT_EQ(cache->allCacheIds(), std::vector<std::string>{key(trackUrl(4))});

    freeSpace = 500;
    EXPECT_TRUE(cache->checkFreeDiscSpaceLimit());
}

TEST_F(FileCacheTest, UnknownFreeSpaceEvictsNothingAndIsNotLow) {
    auto cache = open();
    cache->setMinFreeDiskSpace(UINT64_MAX);
    freeSpace.reset();
    for (int id = 1; id <= 3; ++id) insert(*cache, id, 10);
    cache->sweepCache();
    EXPECT_EQ(cache->currentCount(), 3u);
    EXPECT_TRUE(cache->checkFreeDiscSpaceLimit());
}

TEST_F(FileCacheTest, ReinsertingWithAnotherExtensionReplacesTheOldFile) {
    auto cache = open();
    std::string old = insert(*cache, 5, 100, "mp3");
    delegate->events.clear();
    std::string now = insert(*cache, 5, 40, "flac");
    const std::string k = key(trackUrl(5));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"remove " + k + " " + k + ".mp3", "add " + k + " dl-5.flac"}));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_EQ(now, (folder / (k + ".flac")).string());
    EXPECT_EQ(readFile(now), std::string(40, 'x'));
    EXPECT_EQ(cache->currentSize(), 40u);
    EXPECT_EQ(cache->currentCount(), 1u);
}

TEST_F(FileCacheTest, InsertingTheFileAlreadyAtItsTargetKeepsIt) {
    auto cache = open();
    insert(*cache, 5, 100, "mp3");
    delegate->events.clear();
    // A download written straight to the cache path, then inserted.
    std::string target = *cache->filePathForCachedUrl(trackUrl(5), "mp3");
    std::ofstream(target, std::ios::binary | std::ios::trunc) << std::string(70, 'n');
    auto path = cache->populateCacheForUrl(trackUrl(5), target);
    ASSERT_EQ(path, target);
    const std::string k = key(trackUrl(5));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"remove " + k + " " + k + ".mp3", "add " + k + " " + k + ".mp3"}));
    EXPECT_EQ(readFile(target), std::string(70, 'n'));
    EXPECT_EQ(cache->currentSize(), 70u);
}

TEST_F(FileCacheTest, AFailedMoveKeepsThePreviousEntry) {
    auto cache = open();
    std::string old = insert(*cache, 5, 100, "mp3");
    delegate->events.clear();
    const std::string k = key(trackUrl(5));
    fs::create_directories(folder / (k + ".flac"));  // the target is in the way
    std::string download = makeFile("dl.flac", 10);
    platform::Error error;
    EXPECT_FALSE(cache->populateCacheForUrl(trackUrl(5), download, &error));
    EXPECT_NE(error.code, 0);
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_EQ(cache->pathToCachedFileForUrl(trackUrl(5)), old);
    EXPECT_EQ(readFile(old), std::string(100, 'x'));
    EXPECT_EQ(cache->currentSize(), 100u);
    EXPECT_TRUE(fs::exists(download));
}

TEST_F(FileCacheTest, InsertRefusesMissingFilesAndUnusableKeys) {
    auto cache = open();
    platform::Error error;
    EXPECT_FALSE(cache->populateCacheForUrl(trackUrl(1), (home() / "nothing.mp3").string(), &error));
    fs::create_directories(home() / "a-folder.mp3");
    EXPECT_FALSE(cache->populateCacheForUrl(trackUrl(1), (home() / "a-folder.mp3").string(), &error));

    // A key that is not a plain file name never reaches the folder.
    cache->setCacheKeyDelegate(std::make_shared<tonaric::IdentityUrlToKeyMapper>());
    std::string file = makeFile("x.mp3", 5);
    EXPECT_FALSE(cache->populateCacheForUrl(trackUrl(1), file, &error));
    EXPECT_FALSE(cache->filePathForCachedUrl(trackUrl(1), "mp3"));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(delegate->events.empty());
}

TEST_F(FileCacheTest, ExtensionsAreNormalisedOrDropped) {
    auto cache = open();
    const std::string k = key(trackUrl(1));
    EXPECT_EQ(cache->filePathForCachedUrl(trackUrl(1), "FLAC"), (folder / (k + ".flac")).string());
    EXPECT_EQ(cache->filePathForCachedUrl(trackUrl(1), "../../etc"), (folder / k).string());
    EXPECT_EQ(cache->filePathForCachedUrl(trackUrl(1), "toolongext"), (folder / k).string());
    EXPECT_EQ(cache->filePathForCachedUrl(trackUrl(1)), (folder / k).string());

    std::string weird = makeFile("download.w%rd", 5);
    EXPECT_EQ(cache->populateCacheForUrl(trackUrl(1), weird), (folder / k).string());
}

TEST_F(FileCacheTest, AVanishedFileIsDroppedWhenAskedForByKey) {
    auto cache = open();
    std::string path = insert(*cache, 1, 10);
    const std::string k = key(trackUrl(1));
    fs::remove(path);
    delegate->events.clear();
    EXPECT_EQ(cache->filePathForCacheKey(k), path);  // the file is not looked at
    EXPECT_FALSE(cache->pathToCachedFileForUrl(trackUrl(1)));
    EXPECT_EQ(cache->currentCount(), 1u);  // by URL: only reads as not cached
    EXPECT_FALSE(cache->pathToCachedFileForCacheKey(k));
    EXPECT_EQ(cache->currentCount(), 0u);
    EXPECT_EQ(delegate->events, std::vector<std::string>{"remove " + k + " " + k + ".mp3"});

    cache->cacheUsedByApplication("no-such-key");  // nothing to mark
    EXPECT_EQ(cache->currentCount(), 0u);
}

TEST_F(FileCacheTest, RemoveAndClear) {
    auto cache = open();
    std::string a = insert(*cache, 1, 10);
    std::string b = insert(*cache, 2, 10);
    cache->removeCacheForUrl(trackUrl(1));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(cache->currentCount(), 1u);

    cache->saveCacheInfo();  // queued before the clear: must not bring the entry back
    delegate->events.clear();
    cache->clearCache();
    EXPECT_EQ(delegate->events, std::vector<std::string>{"clear"});
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(cache->currentCount(), 0u);
    EXPECT_EQ(cache->currentSize(), 0u);
    cache->flushPendingSaves();
    EXPECT_TRUE(platform::readPropertyListFile(cache->cacheInfoFile())["entries"].empty());

    auto reopened = open();
    EXPECT_EQ(reopened->currentCount(), 0u);
}

// The siblings of the cache folder that a clearing moved aside.
std::vector<fs::path> movedAside(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder.parent_path()))
        if (entry.path().filename().string().rfind(folder.filename().string() + ".cleared-", 0) == 0) out.push_back(entry.path());
    return out;
}

// Clearing leaves an empty, usable cache before it returns; the old files go on the clearing
// queue, not the main thread, and how that goes is reported on the main thread with the counts.
TEST_F(FileCacheTest, ClearingEmptiesTheCacheAtOnceAndDeletesTheOldFilesOffTheMainThread) {
    auto cache = open();
    for (int id = 1; id <= 30; ++id) insert(*cache, id, 100);
    insert(*cache, 31, 1234, "flac");
    auto held = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd release{held};
    tonaric::cacheclearing::queue().async([held] { held->wait(); });

    std::vector<tonaric::ClearProgress> reports;
    bool onMain = true;
    delegate->events.clear();
    cache->clearCache([&](const tonaric::ClearProgress& p) {
        reports.push_back(p);
        onMain = onMain && platform::RunLoop::isMainThread();
    });
    EXPECT_EQ(delegate->events, std::vector<std::string>{"clear"});
    EXPECT_EQ(cache->currentCount(), 0u);
    EXPECT_FALSE(cache->pathToCachedFileForUrl(trackUrl(1)));
    // The cached files in a folder, without the cache's tag and its index: the index is
    // written on a queue of its own (by way of a temporary file), so it may or may not be there.
    auto cachedFiles = [](const fs::path& in) {
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(in))
            files += entry.path().filename() != "CACHEDIR.TAG" && entry.path().filename().string().rfind("cache.plist", 0) != 0;
        return files;
    };
    EXPECT_EQ(cachedFiles(folder), 0u) << "the folder is empty at once";
    const auto aside = movedAside(folder);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(cachedFiles(aside[0]), 31u) << "the old files wait for the queue";
    ASSERT_TRUE(cache->clearingInProgress());
    EXPECT_FALSE(cache->clearingInProgress()->done);
    const std::string fresh = insert(*cache, 40, 10);
    EXPECT_TRUE(fs::exists(fresh)) << "the emptied cache takes files at once";

    held->release();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !reports.empty() && reports.back().done; }, std::chrono::seconds(30)));
    EXPECT_TRUE(onMain);
    const auto& last = reports.back();
    EXPECT_EQ(last.totalFiles, 31u) << "the cache's own index and tag are not counted";
    EXPECT_EQ(last.deletedFiles, 31u);
    EXPECT_EQ(last.deletedBytes, 30u * 100 + 1234);
    EXPECT_EQ(last.failedFiles, 0u);
    EXPECT_EQ(last.problem, "");
    EXPECT_TRUE(movedAside(folder).empty());
    EXPECT_FALSE(cache->clearingInProgress());
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(cache->currentCount(), 1u);
}

// A clearing the program did not see to its end (it was killed) left its folder beside the
// cache's: it goes when the cache is next opened, and nothing else beside it does.
TEST_F(FileCacheTest, WhatAnUnfinishedClearingLeftGoesWhenTheCacheOpens) {
    fs::create_directories(folder.parent_path());
    const fs::path left = folder.parent_path() / (folder.filename().string() + ".cleared-0123456789abcdef");
    fs::create_directories(left / "sub");
    std::ofstream(left / "a.mp3") << "x";
    std::ofstream(left / "sub" / "b.mp3") << "y";
    const fs::path similar = folder.parent_path() / (folder.filename().string() + ".clearedX");
    const fs::path others = folder.parent_path() / "OtherCache.cleared-0123";
    const fs::path plain = folder.parent_path() / (folder.filename().string() + ".cleared-file");
    fs::create_directories(similar);
    fs::create_directories(others);
    std::ofstream(plain) << "not a folder";
    auto cache = open();
    tonaric::cacheclearing::flush();
    EXPECT_FALSE(fs::exists(left));
    for (const auto& kept : {similar, others, plain}) EXPECT_TRUE(fs::exists(kept)) << kept;
}

TEST_F(FileCacheTest, SnapshotCopiesKeysAndFileNames) {
    auto cache = open();
    insert(*cache, 1, 10);
    insert(*cache, 2, 10, "ogg");
    auto snapshot = cache->createSnapshot();
    insert(*cache, 3, 10);  // later changes do not reach the snapshot
    EXPECT_EQ(snapshot->cacheFolder(), folder.string());
    EXPECT_EQ(snapshot->cacheEntries().size(), 2u);
    EXPECT_EQ(snapshot->cacheEntries().at(key(trackUrl(2))), key(trackUrl(2)) + ".ogg");
    EXPECT_EQ(snapshot->pathToCachedFileForCacheKey(key(trackUrl(1))), (folder / (key(trackUrl(1)) + ".mp3")).string());
}

TEST_F(FileCacheTest, ALaterSaveAlwaysWins) {
    auto cache = open();
    for (int id = 1; id <= 200; ++id) {
        insert(*cache, id, 1);
        cache->saveCacheInfo();
    }
    cache->flushPendingSaves();
    platform::Value plist = platform::readPropertyListFile(cache->cacheInfoFile());
    EXPECT_EQ(plist["entries"].size(), 200u);
    EXPECT_EQ(plist["size"].getInteger(), 200);
    EXPECT_EQ(plist["lru"][199].string(), key(trackUrl(200)));
}

// The folder a clear leaves behind is marked at once: with the old folder's mark, or with a new
// one when the old folder had lost it.
TEST_F(FileCacheTest, TheFolderIsMarkedForBackupToolsToSkip) {
    auto cache = open();
    const std::string signature = "Signature: 8a477f597d28d172789f06886806bc55";
    EXPECT_EQ(readFile(folder / "CACHEDIR.TAG").rfind(signature, 0), 0u);
    for (const bool markLost : {false, true}) {
        insert(*cache, 1, 10);
        if (markLost) fs::remove(folder / "CACHEDIR.TAG");
        cache->clearCache();
        EXPECT_EQ(readFile(folder / "CACHEDIR.TAG").rfind(signature, 0), 0u) << "mark lost: " << markLost;
        EXPECT_NE(readFile(folder / "CACHEDIR.TAG").find("backup tools may skip it"), std::string::npos) << markLost;
        tonaric::cacheclearing::flush();
    }
}

// A background check takes the index's records on its own queue while the main thread goes on
// filling and emptying the cache: each take sees whole records of one moment of the index.
TEST_F(FileCacheTest, TheRecordsForASnapshotAreTakenOnAnotherThreadWhileTheIndexChanges) {
    auto cache = open(1'000'000'000);
    for (int id = 0; id < 20; ++id) insert(*cache, id, 10);
    std::atomic<bool> stop{false};
    std::atomic<int> takes{0}, broken{0};
    std::thread checker([&] {
        while (!stop.load() || takes.load() == 0) {
            const auto records = cache->snapshotRecords();
            for (const auto& r : records)
                if (!r || r->key.empty() || r->info.filename != r->key + ".mp3" || r->info.filesize != 10) ++broken;
            // Twenty kept all along, at most the twenty changing ones besides.
            if (records.size() < 20 || records.size() > 40) ++broken;
            ++takes;
        }
    });
    for (int round = 0; round < 5; ++round) {
        for (int id = 100; id < 120; ++id) insert(*cache, id, 10);
        for (int id = 100; id < 120; ++id) cache->removeCacheForUrl(trackUrl(id));
    }
    stop = true;
    checker.join();
    EXPECT_GT(takes.load(), 0);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(cache->snapshotRecords().size(), 20u);
}

}  // namespace
