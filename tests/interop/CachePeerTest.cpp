// Caching an album from supysonic: the files in the audio cache are the server's own files,
// byte for byte, under the tracks' cache ids.
#include "PeerFixture.h"
#include "Cache/AudioFileTypeHelper.h"
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tonaric;
using tonaric::test::readFile;

namespace {

class CachePeer : public peer_test::HarvestedPeer {};

}  // namespace

TEST_F(CachePeer, CachingAnAlbumPutsTheServersFilesInTheAudioCache) {
    std::vector<AudioEntity::Ptr> tracks;
    harvestGranite(tracks);
    if (HasFatalFailure()) return;

    // The downloads start at once; the timers the queue arms meanwhile run on a clock the
    // test owns.
    platform::ScopedVirtualClock clock;
    peer_test::PeerCaches caches(server, http, client);
    auto& audioCache = caches.audioCache;
    auto& manager = caches.manager;
    EXPECT_EQ(caches.cache(tracks), 3);

    for (const auto& t : tracks) {
        SCOPED_TRACE(t->nameValue());
        ASSERT_TRUE(t->isCached());
        auto path = audioCache->pathToCachedFileForCacheKey(t->cacheIdValue());
        ASSERT_TRUE(path);
        std::string original = readFile(peer_test::graniteSourceFile(t->nameValue()));
        ASSERT_FALSE(original.empty());
        EXPECT_TRUE(readFile(*path) == original) << "the cached file is the server's file";
        // Named after the type the server reported (supysonic reports Opus as "audio/ogg").
        EXPECT_EQ(std::filesystem::path(*path).extension().string(),
                  "." + AudioFileTypeHelper::cacheFileExtensionForMimeType(t->rawAudioContentTypeValue()));
    }
    EXPECT_TRUE(manager->queuedTracks().empty());
}
