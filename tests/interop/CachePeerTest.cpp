// Caching an album from supysonic: the files in the audio cache are the server's own files,
// byte for byte, under the tracks' cache ids.
#include "PeerFixture.h"
#include "Cache/AudioFileTypeHelper.h"
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace tonaric;
using tonaric::test::readFile;

namespace {

class CachePeer : public peer_test::HarvestedPeer {};

}  // namespace

TEST_F(CachePeer, CachingAnAlbumPutsTheServersFilesInTheAudioCache) {
    connectAndHarvest();
    if (HasFatalFailure()) return;
    AudioEntity::Ptr granite;
    loadAlbum("Granite", granite);
    if (HasFatalFailure()) return;
    auto tracks = granite->children();
    ASSERT_EQ(tracks.size(), 3u);

    // The downloads start at once; the timers the queue arms meanwhile run on a clock the
    // test owns.
    platform::ScopedVirtualClock clock;
    peer_test::PeerCaches caches(server, http, client);
    auto& audioCache = caches.audioCache;
    auto& manager = caches.manager;
    EXPECT_EQ(caches.cache(tracks), 3);

    const std::string music = "peer/music/Basalt Quartet/Granite/";
    const std::map<std::string, std::string> sources = {
        {"Quarry", "01 Quarry.opus"}, {"Strata", "02 Strata.flac"}, {"Bedrock", "03 Bedrock.mp3"}};
    for (const auto& t : tracks) {
        SCOPED_TRACE(t->nameValue());
        ASSERT_TRUE(t->isCached());
        auto path = audioCache->pathToCachedFileForCacheKey(t->cacheIdValue());
        ASSERT_TRUE(path);
        auto it = sources.find(t->nameValue());
        ASSERT_NE(it, sources.end());
        std::string original = readFile(music + it->second);
        ASSERT_FALSE(original.empty());
        EXPECT_TRUE(readFile(*path) == original) << "the cached file is the server's file";
        // Named after the type the server reported (supysonic reports Opus as "audio/ogg").
        EXPECT_EQ(std::filesystem::path(*path).extension().string(),
                  "." + AudioFileTypeHelper::cacheFileExtensionForMimeType(t->rawAudioContentTypeValue()));
    }
    EXPECT_TRUE(manager->queuedTracks().empty());
}
