// A damaged or hostile index, and credentials: nothing may reach outside the cache folder,
// and no password, token or salt may be written to disk.
#include "FileCacheTestSupport.h"
#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "platform/foundation/PropertyList.h"

using namespace cachetest;
using platform::Value;

namespace {

TEST_F(FileCacheTest, StoredFileNamesAreNeverTrustedAsPaths) {
    fs::create_directories(folder);
    std::ofstream(home() / "victim") << "keep me";
    fs::create_directories(home() / "victim-dir");
    std::ofstream(folder / "good.mp3") << "12345";
    Value plist = Value::dictionary({
        {"version", 1},
        {"entries", Value::dictionary({
                        {"up", Value::array({"../victim", 7})},
                        {"abs", Value::array({(home() / "victim").string(), 7})},
                        {"dot", Value::array({".", 1})},
                        {"dotdot", Value::array({"..", 1})},
                        {"dir", Value::array({"../victim-dir", 1})},
                        {"index", Value::array({"cache.plist", 1})},
                        {"badsize", Value::array({"x.mp3", "many"})},
                        {"notarray", "good.mp3"},
                        {"good", Value::array({"good.mp3", 5, "http://h/rest/stream.view?id=1"})},
                    })},
        {"lru", Value::array({"up", "ghost", "good", "abs", "good", 42})},
        {"size", 23},
    });
    ASSERT_TRUE(platform::writePropertyListFile(folder / "cache.plist", plist));

    auto cache = open(1);  // tiny: every sweep wants to evict
    EXPECT_EQ(cache->allCacheIds(), std::vector<std::string>{"good"});
    EXPECT_EQ(cache->currentSize(), 5u);  // the recorded size less the dropped entries
    EXPECT_FALSE(cache->filePathForCacheKey("up"));
    EXPECT_FALSE(cache->pathToCachedFileForCacheKey("abs"));

    insert(*cache, 1, 10);
    insert(*cache, 2, 10);
    cache->sweepCache();
    cache->removeCacheForUrl(trackUrl(2));
    cache->clearCache();
    tonaric::cacheclearing::flush();  // the old files go on the clearing queue
    EXPECT_EQ(readFile(home() / "victim"), "keep me");
    EXPECT_TRUE(fs::is_directory(home() / "victim-dir"));
}

TEST_F(FileCacheTest, AnUnreadableIndexStartsEmpty) {
    fs::create_directories(folder);
    std::ofstream(folder / "cache.plist") << "this is not a property list";
    std::ofstream(folder / "orphan.mp3") << "x";
    auto cache = open();
    EXPECT_EQ(cache->currentCount(), 0u);
    EXPECT_TRUE(fs::exists(folder / "orphan.mp3"));  // only another version empties the folder
    insert(*cache, 1, 10);
    cache->flushPendingSaves();
    EXPECT_EQ(platform::readPropertyListFile(folder / "cache.plist")["entries"].size(), 1u);
}

TEST_F(FileCacheTest, NoCredentialReachesTheDisk) {
    auto cache = open();
    const platform::Url address = url("https://alice:Hunter2Secret@music.local:4040/rest/stream.view?u=alice"
                                      "&p=enc:48756e74657232&t=5f4dcc3b5aa765d61d8327deb882cf99&s=a1b2c3&id=9&maxBitRate=128");
    auto path = cache->populateCacheForUrl(address, makeFile("dl.mp3", 10));
    ASSERT_TRUE(path);
    tonaric::CachedAudioExtendedFileAttributes attrs(*path);
    ASSERT_TRUE(attrs.setCacheRequestUrl(address.absoluteString()));
    EXPECT_EQ(attrs.bitrate(), 128u);
    cache->flushPendingSaves();

    const std::vector<std::string> secrets = {"Hunter2Secret", "48756e74657232", "5f4dcc3b5aa765d61d8327deb882cf99",
                                              "a1b2c3", "alice"};
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = readFile(entry.path());
        if (auto stored = attrs.cacheRequestUrl(); entry.path() == *path && stored) bytes += *stored;
        for (const auto& secret : secrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << entry.path();
        ++checked;
    }
    EXPECT_GE(checked, 2);  // the cached file and the index at least
    EXPECT_EQ(platform::readPropertyListFile(cache->cacheInfoFile())["entries"][key(address)][2].string(),
              "https://music.local:4040/rest/stream.view?id=9&maxBitRate=128");
}

}  // namespace
