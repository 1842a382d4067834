// The consistency check over an album cached from supysonic: a file deleted by hand takes
// its track's cache record with it, and a record lost in the database comes back from the
// file's stored address under the peer's own address.
#include "PeerFixture.h"

#include "Application/CacheConsistencyChecker.h"
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tonaric;

namespace {

class CacheCheckPeer : public peer_test::HarvestedPeer {};

TEST_F(CacheCheckPeer, ADeletedFileIsClearedAndALostRecordRestoredUnderThePeersAddress) {
    std::vector<AudioEntity::Ptr> tracks;
    AudioEntity::Ptr granite;
    harvestGranite(tracks, &granite);
    if (HasFatalFailure()) return;

    platform::ScopedVirtualClock clock;
    peer_test::PeerCaches caches(server, http, client);
    ASSERT_EQ(caches.cache(tracks), 3);
    for (const auto& t : tracks) ASSERT_TRUE(t->isCached()) << t->nameValue();
    ctx->save();

    auto checker = CacheConsistencyChecker::create({[this] { return server; }, [&] { return caches.audioCache; }});
    checker->setTrackUrlFilter(peer_test::readPeer().url);
    auto checkAndWait = [&] {
        bool ended = false;
        checker->checkWithCompletion([&](CacheConsistencyCheck&, const std::vector<std::string>&) { ended = true; });
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended; }, std::chrono::seconds(60)));
    };

    auto deleted = tracks[0];
    std::filesystem::remove(*caches.audioCache->filePathForCacheKey(deleted->cacheIdValue()));
    checkAndWait();
    EXPECT_FALSE(deleted->isCached());
    EXPECT_EQ(deleted->offlineAvailabilityCountValue(), 0);
    EXPECT_EQ(granite->offlineAvailabilityCountValue(), 2);

    auto lost = tracks[1];
    const std::string key = lost->cacheIdValue();
    lost->clearCacheData();
    ctx->save();
    checkAndWait();
    EXPECT_EQ(lost->cacheId(), key);
    EXPECT_EQ(lost->offlineAvailabilityCountValue(), -1);
    EXPECT_TRUE(tracks[2]->isCached());
    EXPECT_FALSE(deleted->isCached());
}

}  // namespace
