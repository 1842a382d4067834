// How much of a library item is cached: the status of tracks and containers, counted in the
// background on the virtual clock, and the service's memory of recent statuses.
#include "Cache/status/CacheStatusService.h"

#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryFixture.h"
#include "Model/objects/MediaProvider.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace tonaric;

namespace {

// One album under one server is the container the tests fill and count. The two sources are
// functions that capture the fixture, so a count reads the server and the queue ids as they are
// when it asks, not as they were in SetUp.
class CacheStatusTest : public ::testing::Test {
protected:
    // Declared first, so it is in place before the store, the context and the service are made and
    // goes only after them.
    platform::ScopedVirtualClock clock;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    MediaProvider::Ptr server;
    AudioEntity::Ptr album;
    // Empty unless a test fills it; assigning it after SetUp is enough, since the source function
    // returns the current value.
    std::vector<std::string> queueIds;
    std::shared_ptr<CacheStatusSources> sources = std::make_shared<CacheStatusSources>();
    CacheStatusService service;

    void SetUp() override {
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(
            test::libraryModel(), (std::filesystem::path(std::getenv("TONARIC_HOME")) / "MediaDB.sqlite3").string(), &error);
        ASSERT_TRUE(store) << error.description();
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        server = createMediaProviderNamed(*ctx, "Home", 1);
        album = createAlbum(*ctx, platform::Value("al"), server->albumsRoot());
        ctx->save();
        sources->tracksRoot = [this] { return server->tracksRoot(); };
        sources->playQueueTrackIds = [this] { return queueIds; };
        service.setSources(sources);
    }

    enum class Kind { Cached, Queued, Plain };
    // Makes one track, saved before it is returned so that a count started afterwards finds it.
    // Without a parent it goes on the shared album, and in both cases it also joins the tracks
    // container. The kind decides which single attribute is set: a cache id ("key-a" for track
    // "a"), a request priority, or neither.
    AudioEntity::Ptr track(const std::string& id, Kind kind, const AudioEntity::Ptr& parent = nullptr) {
        auto t = createTrack(*ctx, platform::Value(id), parent ? parent : album);
        t->addParent(server->tracksRoot());
        if (kind == Kind::Cached) t->setCacheId("key-" + id);
        if (kind == Kind::Queued) t->setCacheRequestPriorityValue(101);
        ctx->save();
        return t;
    }
    // Waits for a running count to come back.
    void settle(const std::shared_ptr<CacheStatus>& s) {
        // Returns at once if no count is running, so a count has to be started first. A failed
        // wait ends only this helper, not the test that called it.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return s->cacheStatus() != CacheStatusUpdating; }));
    }
};

TEST_F(CacheStatusTest, ATrackCountsItselfAndIsNeverKept) {
    // Each row is one track alone. A queued track has nothing cached yet, but its pending count of
    // 1 already makes it read as partly cached rather than none cached.
    struct Case {
        Kind kind;
        CacheStatusValue value;
        std::uint64_t cached, pending, uncached;
    } cases[] = {
        {Kind::Queued, CacheStatusPartlyCached, 0, 1, 0},
        {Kind::Cached, CacheStatusAllCached, 1, 0, 0},
        {Kind::Plain, CacheStatusNoneCached, 0, 0, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto t = track("t" + std::to_string(n++), c.kind);
        // The values are compared without a settle: a track's status is final when the service
        // returns it, unlike a container's.
        auto s = service.cacheStatusForAudioEntity(t);
        EXPECT_EQ(s->cacheStatus(), c.value);
        EXPECT_EQ(s->countCached(), c.cached);
        EXPECT_EQ(s->countPending(), c.pending);
        EXPECT_EQ(s->countUncached(), c.uncached);
        EXPECT_NE(service.cacheStatusForAudioEntity(t), s);  // counted again, not kept
    }
    EXPECT_EQ(service.storedCount(), 0u);
    // No item at all gives the same answer as a loaded container without tracks, and gives it
    // directly from update().
    EXPECT_EQ(CacheStatus::cacheStatusForAudioEntity(nullptr, sources)->update(), CacheStatusNotApplicable);
}

TEST_F(CacheStatusTest, AContainerIsCountedInTheBackgroundOnce) {
    track("a", Kind::Cached);
    track("b", Kind::Queued);
    track("c", Kind::Plain);
    // Made directly instead of through the service, which would have started the first count
    // before the observer below could be attached.
    auto s = CacheStatus::cacheStatusForAudioEntity(album, sources);
    std::vector<CacheStatusValue> seen;
    auto token = s->observe("cacheStatus", platform::ObserveOptions::New, [&](const platform::ObservedChange& ch) {
        seen.push_back(*ch.value<CacheStatusValue>());
    });
    EXPECT_EQ(s->update(), CacheStatusUpdating);
    EXPECT_EQ(s->update(), CacheStatusUpdating);  // a count runs: nothing new starts
    settle(s);
    // Two changes for two update() calls: the second call, made during the count, neither
    // published Updating again nor started another count whose result would follow. One cached,
    // one pending and one plain track add up to partly cached.
    EXPECT_EQ(seen, (std::vector<CacheStatusValue>{CacheStatusUpdating, CacheStatusPartlyCached}));
    EXPECT_EQ(s->countCached(), 1u);
    EXPECT_EQ(s->countPending(), 1u);
    EXPECT_EQ(s->countUncached(), 1u);
    EXPECT_EQ(s->countAllTracks(), 3u);
    EXPECT_EQ(s->countCacheEvictionCandidates(), 2u);
    // The stamp equals the present exactly because the test never advances the virtual clock.
    EXPECT_EQ(s->updateTimestamp(), platform::Date::now());
}

// A change while a count runs: the count begun before it is dropped, so it can neither land
// after the count that saw the change nor be taken for a fresh status.
TEST_F(CacheStatusTest, ACountBegunBeforeAChangeNeverPublishes) {
    auto a = track("a", Kind::Cached);
    auto b = track("b", Kind::Plain);
    auto s = CacheStatus::cacheStatusForAudioEntity(album, sources);
    // This first count belongs to the state before the change, with "a" cached and "b" not, so its
    // result would be partly cached.
    EXPECT_EQ(s->update(), CacheStatusUpdating);
    // Observed only from here on, so the Updating of the first count is not in the list.
    std::vector<CacheStatusValue> seen;
    auto token = s->observe("cacheStatus", platform::ObserveOptions::New, [&](const platform::ObservedChange& ch) {
        seen.push_back(*ch.value<CacheStatusValue>());
    });
    b->setCacheId("key-b");
    ctx->save();
    // Publishes Unknown and frees the status to start a second count, although the first may still
    // be running.
    s->markStale();
    EXPECT_EQ(s->update(), CacheStatusUpdating);
    settle(s);
    // Both counts have come back by now: the run loop is drained of what they posted.
    ASSERT_TRUE(platform::RunLoop::main().runUntilIdle());
    // Unknown comes from markStale(), Updating from the second count and AllCached from its
    // result. Had the first count published too, a PartlyCached would stand somewhere in this
    // list.
    EXPECT_EQ(seen, (std::vector<CacheStatusValue>{CacheStatusUnknown, CacheStatusUpdating, CacheStatusAllCached}));
    EXPECT_EQ(s->countCached(), 2u);
}

// Both albums have no tracks and differ only in the loaded flag. Zero tracks is a final answer for
// a loaded album, but says nothing yet about one whose tracks have not been fetched.
TEST_F(CacheStatusTest, EmptyContainersReadAsNotApplicableOnceLoadedAndUnknownBefore) {
    for (bool loaded : {true, false}) {
        auto empty = createAlbum(*ctx, platform::Value(loaded ? "loaded" : "unloaded"), server->albumsRoot());
        empty->setFullyLoadedValue(loaded);
        ctx->save();
        auto s = CacheStatus::cacheStatusForAudioEntity(empty, sources);
        s->update();
        settle(s);
        EXPECT_EQ(s->cacheStatus(), loaded ? CacheStatusNotApplicable : CacheStatusUnknown) << loaded;
        EXPECT_EQ(s->countAllTracks(), 0u);
    }
}

TEST_F(CacheStatusTest, ThePlayQueueIsCountedFromTheIdsThePlayerHolds) {
    track("a", Kind::Cached);
    track("b", Kind::Plain);
    track("c", Kind::Cached);
    auto queue = server->playQueue();
    ASSERT_TRUE(queue);
    // The ids differ from the library both ways: "b" is stored but not queued, and "missing" is
    // queued but not stored. Counting the library would give partly cached; counting the ids and
    // skipping the unknown one gives two tracks, both cached.
    queueIds = {"a", "c", "missing"};
    auto s = CacheStatus::cacheStatusForAudioEntity(queue, sources);
    s->update();
    settle(s);
    EXPECT_EQ(s->cacheStatus(), CacheStatusAllCached);
    EXPECT_EQ(s->countCached(), 2u);
    EXPECT_EQ(s->countAllTracks(), 2u);
}

TEST_F(CacheStatusTest, AKeptStatusIsAnsweredForAMinuteUnlessTheItemsCacheAttributesChange) {
    track("a", Kind::Cached);
    auto b = track("b", Kind::Plain);
    auto s = service.cacheStatusForAudioEntity(album);
    // No update() is needed here: asking the service for a container starts the count.
    settle(s);
    EXPECT_EQ(s->cacheStatus(), CacheStatusPartlyCached);
    EXPECT_EQ(service.storedCount(), 1u);

    // A change the album does not show: the kept answer stands for 60 s.
    b->setPrimitive(AudioEntityAttribute::cacheId, platform::AttributeValue(std::string("key-b")));
    ctx->save();
    // Exactly 60 s old still counts as fresh. The further second below makes it 61 s, and the next
    // request then starts a new count on the same object, so whoever holds the status sees it
    // change in place.
    clock.advance(platform::seconds(60));
    EXPECT_EQ(service.cacheStatusForAudioEntity(album), s);
    EXPECT_EQ(s->cacheStatus(), CacheStatusPartlyCached);
    clock.advance(platform::seconds(1));
    EXPECT_EQ(service.cacheStatusForAudioEntity(album), s);
    settle(s);
    EXPECT_EQ(s->cacheStatus(), CacheStatusAllCached);

    // One of the album's own cache attributes changed: stale at once.
    b->clearCacheData();
    // The status turns Unknown and loses its timestamp on this assignment, before any save or
    // request to the service. The recount then finds "a" cached and "b" no longer so.
    album->setOfflineAvailabilityCountValue(0);
    EXPECT_EQ(s->cacheStatus(), CacheStatusUnknown);
    EXPECT_FALSE(s->updateTimestamp());
    EXPECT_EQ(service.cacheStatusForAudioEntity(album), s);
    settle(s);
    EXPECT_EQ(s->cacheStatus(), CacheStatusPartlyCached);
}

TEST_F(CacheStatusTest, TheServiceKeepsFiftyAndStopsFollowingTheOnesItLetsGo) {
    std::vector<AudioEntity::Ptr> discarded;
    service.onDiscard = [&](const AudioEntity::Ptr& e) { discarded.push_back(e); };
    std::vector<std::shared_ptr<CacheStatus>> statuses;
    std::vector<AudioEntity::Ptr> albums;
    // One album more than the service keeps. They are marked as loaded so that each, having no
    // tracks, settles on NotApplicable, which can be told apart from the Unknown of a status gone
    // stale.
    for (int i = 0; i < 51; ++i) {
        albums.push_back(createAlbum(*ctx, platform::Value("x" + std::to_string(i)), server->albumsRoot()));
        albums.back()->setFullyLoadedValue(true);
    }
    ctx->save();
    for (const auto& a : albums) {
        statuses.push_back(service.cacheStatusForAudioEntity(a));
        settle(statuses.back());
    }
    EXPECT_EQ(service.storedCount(), 50u);
    // The 51st request pushes out the status asked for first. The vector of statuses still holds
    // that object, so its later behaviour can be checked.
    ASSERT_EQ(discarded, std::vector<AudioEntity::Ptr>{albums[0]});
    // The same change is made to a discarded and to a kept album. Only the kept one reacts, which
    // shows that the child count is followed and that following ended with the discard.
    albums[0]->setChildCountValue(3);
    EXPECT_EQ(statuses[0]->cacheStatus(), CacheStatusNotApplicable);  // no longer followed
    albums[1]->setChildCountValue(3);
    EXPECT_EQ(statuses[1]->cacheStatus(), CacheStatusUnknown);
}

}  // namespace
