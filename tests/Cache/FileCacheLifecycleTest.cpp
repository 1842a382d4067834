/*
 * Drives one file cache through application notifications posted to the default center, checking
 * in turn the saved usage order, eviction on return to the foreground, delivery from another
 * thread, and posts after the cache is destroyed.
 */
#include "FileCacheTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"

using namespace cachetest;

namespace {

TEST_F(FileCacheTest, ResigningActiveSavesAndEnteringTheForegroundSweeps) {
    auto cache = open(1000);
    insert(*cache, 1, 100);
    insert(*cache, 2, 100);
    // Writes the order 1, 2 first, so the order 2, 1 read back below must come from the save on
    // resigning active.
    cache->flushPendingSaves();
    cache->cacheUsedByApplication(key(trackUrl(1)));  // not saved by itself

    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(tonaric::kApplicationWillResignActiveNotification);
    cache->flushPendingSaves();
    EXPECT_EQ(platform::readPropertyListFile(cache->cacheInfoFile())["lru"],
              platform::Value::array({key(trackUrl(2)), key(trackUrl(1))}));

    cache->setMaxSize(150);  // no sweep yet
    EXPECT_EQ(cache->currentCount(), 2u);
    // 200 bytes exceed 150, so the least recently used entry, 2, goes and 100 bytes remain.
    center.post(tonaric::kApplicationWillEnterForegroundNotification);
    EXPECT_EQ(cache->allCacheIds(), std::vector<std::string>{key(trackUrl(1))});

    // Posted from another thread, the handler runs on the main run loop.
    insert(*cache, 3, 10);
    cache->setMaxSize(0);
    std::thread([&] { center.post(tonaric::kApplicationWillEnterForegroundNotification); }).join();
    // Joining the thread proves only that the post returned; both entries stay until the main loop
    // runs.
    EXPECT_EQ(cache->currentCount(), 2u);
    platform::RunLoop::main().runUntil([&] { return cache->currentCount() == 1; }, std::chrono::seconds(10));
    // Even a limit of 0 leaves the newest entry.
    EXPECT_EQ(cache->allCacheIds(), std::vector<std::string>{key(trackUrl(3))});

    // A cache that is gone no longer listens.
    cache.reset();
    center.post(tonaric::kApplicationWillResignActiveNotification);
    center.post(tonaric::kApplicationWillEnterForegroundNotification);
}

}  // namespace
