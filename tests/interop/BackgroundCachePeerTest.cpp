// Caching an album from supysonic through the background transfers: the app goes to the
// background with the album queued, the coordinator hands the queue to the background session,
// and what the session brings lands in the audio cache as the server's own files.
#include "PeerFixture.h"
#include "Cache/requests/BackgroundDownloadManager.h"
#include "Cache/requests/CachingCoordinator.h"
#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>

using namespace tonaric;
using tonaric::test::readFile;

namespace {

class BackgroundCachePeer : public peer_test::HarvestedPeer {};

}  // namespace

TEST_F(BackgroundCachePeer, AnAlbumQueuedForTheBackgroundLandsInTheAudioCacheByteForByte) {
    std::vector<AudioEntity::Ptr> tracks;
    harvestGranite(tracks);
    if (HasFatalFailure()) return;

    // The queue's timers run on a clock the test owns; the transfers are real.
    platform::ScopedVirtualClock clock;
    peer_test::PeerCaches caches(server, http, client);
    auto& manager = caches.manager;
    auto background = BackgroundDownloadManager::create(
        http, std::filesystem::path(std::getenv("TONARIC_HOME")) / "BackgroundTransfers");
    background->setCacheRequestManager(manager);
    auto coordinator = CachingCoordinator::create(manager, background);
    coordinator->setCachingCoordinatorState(CachingCoordinatorState::Initialized);
    coordinator->setEnableSystemBackgroundDownloads(true);
    ASSERT_EQ(coordinator->cachingCoordinatorState(), CachingCoordinatorState::AppDownloads);

    // Queued while the app's own downloads are off (no network they may use): nothing moves.
    manager->addItems(tracks);
    ASSERT_EQ(manager->queuedTracks().size(), 3u);

    // The app goes to the background: the queue has nothing running, so the background
    // session takes the three tracks (and the album's cover) over at once.
    coordinator->setBackgroundMode(true);
    EXPECT_EQ(coordinator->cachingCoordinatorState(), CachingCoordinatorState::SystemDownloads);
    ASSERT_TRUE(background->urlSession());
    // The tasks exist once the journal holds them.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !background->isHandingOver(); }));
    std::size_t streams = 0, covers = 0;
    for (const auto& task : background->urlSession()->tasks()) {
        const auto& url = task->originalRequest().url;
        streams += url.find("/rest/stream") != std::string::npos;
        covers += url.find("/rest/getCoverArt") != std::string::npos;
    }
    EXPECT_EQ(streams, 3u);
    EXPECT_EQ(covers, 1u) << "and the album's cover";
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] {
            return manager->queuedTracks().empty() && background->urlSession()->tasks().empty() &&
                   std::all_of(tracks.begin(), tracks.end(), [](const AudioEntity::Ptr& t) { return t->isCached(); });
        },
        std::chrono::seconds(120)))
        << manager->queuedTracks().size() << " still queued, " << background->urlSession()->tasks().size()
        << " transfers left";

    for (const auto& t : tracks) {
        SCOPED_TRACE(t->nameValue());
        auto path = caches.audioCache->pathToCachedFileForCacheKey(t->cacheIdValue());
        ASSERT_TRUE(path);
        const std::string original = readFile(peer_test::graniteSourceFile(t->nameValue()));
        ASSERT_FALSE(original.empty());
        EXPECT_TRUE(readFile(*path) == original) << "the cached file is the server's file";
    }
    EXPECT_FALSE(platform::net::BackgroundSession::hasJournaledTasks(background->sessionIdentifier(), background->folder()))
        << "every transfer was handed over and left the journal";
    background->stop();
}
