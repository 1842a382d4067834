// The cache statuses the option menus read count the selected server's tracks as soon as the
// application state has started: the process-wide service has its sources from it.
#include "VerbsFixture.h"

#include "Cache/status/CacheStatusService.h"

namespace tonaric::test {
namespace {

class CacheStatusWiring : public VerbsFixture {};

TEST_F(CacheStatusWiring, AnAlbumWithTwoOfThreeTracksCachedReadsTwoCachedAndOneNot) {
    std::vector<AudioEntity::Ptr> tracks;
    auto a = album("al", 3, &tracks);
    tracks[0]->setCacheId("key-0");
    tracks[2]->setCacheId("key-2");
    ASSERT_TRUE(save());

    auto status = CacheStatusService::sharedInstance()->cacheStatusForAudioEntity(a);
    ASSERT_TRUE(status);
    ASSERT_TRUE(pump([&] { return status->cacheStatus() != CacheStatusUpdating && status->cacheStatus() != CacheStatusUnknown; }));
    EXPECT_EQ(status->cacheStatus(), CacheStatusPartlyCached);
    EXPECT_EQ(status->countCached(), 2u);
    EXPECT_EQ(status->countUncached(), 1u);
    EXPECT_EQ(status->countPending(), 0u);
}

}  // namespace
}  // namespace tonaric::test
