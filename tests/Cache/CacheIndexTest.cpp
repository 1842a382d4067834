/*
 * Checks an index of cached files that is ordered from least to most recently used, and the ways
 * it reaches the disk and comes back. A snapshot from copy() is encoded either as a property list
 * value or directly as XML text, and both must parse to the same value. The background writer
 * takes its snapshot through one callback and reports failures through another; gates hold it at a
 * known point so that a cancel meets a running write. Decoding has to rebuild a consistent order
 * from a list with duplicates and gaps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "Cache/CacheIndex.h"
#include "Cache/CacheIndexWriter.h"
#include "platform/foundation/PropertyList.h"
#include "support/lib/Gate.h"

using platform::Value;
using tonaric::CacheIndex;

namespace {

// Inserted as k1, k2, k3; marking k1 as used moves it to the end, so the order is k2, k3, k1 and
// the sizes add up to 100 + 20 + 3000 = 3120. The first address holds &, < and >, which XML must
// escape, and k2 has no address at all.
CacheIndex sample() {
    CacheIndex index;
    index.insert("k1", {"k1.mp3", 100, "http://h/rest/stream.view?id=1&c=a<b>&v=1"});
    index.insert("k2", {"k2", 20, std::nullopt});
    index.insert("k3", {"k3.flac", 3000, "http://h/x?id=3"});
    index.markUsed("k1");
    return index;
}

TEST(CacheIndex, OrderSizeAndRemoval) {
    CacheIndex index = sample();
    EXPECT_EQ(index.keys(), (std::vector<std::string>{"k2", "k3", "k1"}));
    EXPECT_EQ(index.size(), 3120u);
    EXPECT_EQ(*index.leastRecentlyUsed(), "k2");
    // An unknown key is refused and not added, as the key list below shows.
    EXPECT_FALSE(index.markUsed("nope"));
    EXPECT_TRUE(index.remove("k3"));
    EXPECT_FALSE(index.remove("k3"));
    EXPECT_EQ(index.keys(), (std::vector<std::string>{"k2", "k1"}));
    EXPECT_EQ(index.size(), 120u);
    // Re-inserting a key replaces its entry and makes it the most recent.
    index.insert("k2", {"k2.ogg", 5, std::nullopt});
    EXPECT_EQ(index.keys(), (std::vector<std::string>{"k1", "k2"}));
    // The old entry's size leaves the total before the new one joins: 120 - 20 + 5 = 105.
    EXPECT_EQ(index.size(), 105u);
    EXPECT_EQ(index.find("k2")->filename, "k2.ogg");

    CacheIndex moved = std::move(index);  // positions survive a move
    EXPECT_TRUE(moved.markUsed("k1"));
    EXPECT_EQ(moved.keys(), (std::vector<std::string>{"k2", "k1"}));
}

TEST(CacheIndex, TheFastXmlFormIsTheSamePropertyList) {
    CacheIndex index = sample();
    auto copy = index.copy();
    auto xml = CacheIndex::encodeXml(copy);
    ASSERT_TRUE(xml);
    platform::Error error;
    Value parsed = platform::parsePropertyList(*xml, &error);
    // Compares parsed values and not text, so the two writers may differ in layout but not in
    // content.
    EXPECT_EQ(parsed, CacheIndex::encode(copy)) << error.description();
    EXPECT_EQ(parsed["entries"]["k1"][2].string(), "http://h/rest/stream.view?id=1&c=a<b>&v=1");
    EXPECT_EQ(parsed["size"].getInteger(), 3120);

    CacheIndex empty;
    Value fresh = platform::parsePropertyList(*CacheIndex::encodeXml(empty.copy()));
    // An empty index writes no "size" entry at all; adding one, even as 0, would break this
    // equality.
    EXPECT_EQ(fresh, Value::dictionary({{"version", 1}, {"entries", Value(platform::Dictionary())}, {"lru", Value(platform::Array())}}));
}

TEST(CacheIndex, TextsXmlCannotHoldFallBackToTheGeneralWriter) {
    CacheIndex index;
    // XML 1.0 cannot hold the character U+0001, not even escaped, so encodeXml gives nothing and
    // writeIndex has to store the index in another form that reads back equal.
    index.insert("key\x01", {"name", 1, std::nullopt});
    auto copy = index.copy();
    EXPECT_FALSE(CacheIndex::encodeXml(copy));
    auto file = std::filesystem::path(std::getenv("TONARIC_HOME")) / "cache.plist";
    platform::Error error;
    ASSERT_TRUE(tonaric::CacheIndexWriter::writeIndex(file, copy, &error)) << error.description();
    EXPECT_EQ(platform::readPropertyListFile(file), CacheIndex::encode(copy));
}

// A clear drops the write it no longer wants without waiting for one already running (its
// disk sync would hold the caller): that one's failure, its folder moved away under it, goes
// unreported, while a later write's failure is told.
TEST(CacheIndex, AWriteRunningWhenCancelledIsNotWaitedForNorReportedWhenItFails) {
    const auto dir = std::filesystem::path(std::getenv("TONARIC_HOME")) / "writer";
    std::filesystem::create_directories(dir);
    auto entered = std::make_shared<testsupport::Gate>();
    auto held = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd release{held};
    // The callbacks below hold references to these three variables. They are declared before the
    // writer so that they are destroyed after it.
    std::atomic<int> copies{0};
    std::mutex mutex;
    std::vector<std::string> failures;
    tonaric::CacheIndexWriter writer(
        dir / "cache.plist",
        [&] {
            // Only the first write stops here: it signals that it has started and waits to be let
            // go. The write requested after the cancel passes straight through.
            if (copies++ == 0) {
                entered->release();
                held->wait();
            }
            return sample().copy();
        },
        [&](const platform::Error& e) {
            std::lock_guard lock(mutex);
            failures.push_back(e.description());
        });
    writer.requestWrite();
    // Without this wait the cancel could come before the write has begun and would simply drop it,
    // which is a different case.
    entered->wait();
    // The folder goes while the write runs, as a clear moves it aside.
    writer.cancelPending();
    std::filesystem::remove_all(dir);
    // A plain file now has the folder's name, so the write cannot succeed even if it tries to
    // create its folder again.
    std::ofstream(dir) << "a file where the folder was: nothing can be written below it";
    held->release();
    // The gate must be opened before this call, because flush waits for the write that the gate
    // holds. The failed write still counts as completed.
    writer.flush();
    EXPECT_EQ(writer.completedWrites(), 1u);
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(failures.empty()) << failures.front();
    }
    writer.requestWrite();
    writer.flush();
    std::lock_guard lock(mutex);
    EXPECT_EQ(failures.size(), 1u) << "a write asked for after the cancel fails as before, and says so";
}

TEST(CacheIndex, AnotherToolReadsTheWrittenIndex) {
    if (!std::filesystem::exists("/usr/bin/plistutil")) GTEST_SKIP() << "plistutil is not installed";
    auto dir = std::filesystem::path(std::getenv("TONARIC_HOME"));
    ASSERT_TRUE(tonaric::CacheIndexWriter::writeIndex(dir / "cache.plist", sample().copy(), nullptr));
    std::string command = "plistutil -i '" + (dir / "cache.plist").string() + "' -o '" + (dir / "out.bin").string() +
                          "' -f bin >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(platform::readPropertyListFile(dir / "out.bin"), CacheIndex::encode(sample().copy()));
}

TEST(CacheIndex, DecodingKeepsEachKeyOnceAtItsLastPlace) {
    // The second b wins over the first, which places b after a, and ghost has no entry and is
    // dropped. The sizes add up to 1 + 2 + 4 + 8 = 15.
    Value plist = Value::dictionary({
        {"version", 1},
        {"entries", Value::dictionary({{"a", Value::array({"a.mp3", 1})},
                                       {"b", Value::array({"b.mp3", 2})},
                                       {"c", Value::array({"c.mp3", 4})},
                                       {"d", Value::array({"d.mp3", 8})}})},
        {"lru", Value::array({"b", "a", "ghost", "b", "c"})},
    });
    CacheIndex index = CacheIndex::decode(plist);
    EXPECT_EQ(index.keys(), (std::vector<std::string>{"d", "a", "b", "c"}));  // d was in no order: oldest
    EXPECT_EQ(index.size(), 15u);  // no recorded size: the entries' own
}

}  // namespace
