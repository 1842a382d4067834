/*
 * Tests how the factory picks a source for a track and when it hands it over: a live stream, a
 * cached file, or the download address, at once or after a wait. The doubles stand for the track,
 * the cache with its download queue, and the delegate that receives the sources. Each test sets up
 * what the cache holds, makes requests, then compares the delegate's hand-outs and the recorded
 * calls in exact order. Waits end through a download notification or through a timer, which is
 * driven by a virtual clock.
 */
#include "AudioPlayback/Sources/AVPlayerItemFactory.h"

#include "AudioPlayback/TonalEngine/TonalDataSource.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tonal_engine;

struct Track : PlayableTrack {
    std::string id, stream, cache;
    bool radio = false;
    // What setPlaybackCacheRequestPriority() answers; the factory is expected to save the track
    // only when this is true.
    bool priorityChanges = true;
    int saves = 0;
    std::string objectId() const override { return id; }
    std::string streamUrl() const override { return stream; }
    std::string cacheId() const override { return cache; }
    bool isRadioStation() const override { return radio; }
    bool setPlaybackCacheRequestPriority() override { return priorityChanges; }
    void save() override { ++saves; }
    std::string debugDescription() const override { return "track " + id; }
};

// Records every call; sources are named after how they were made.
struct Sources : PlayerItemSources {
    // Two separate lookups that both lead to file paths: one by a track's cache id, the other by
    // the address it was downloaded from.
    std::map<std::string, std::string> cachedByKey, cachedByUrl;
    // Holds file paths, not cache keys.
    std::set<std::string> upgradeDue;
    bool playWhileDownloading = true;
    // Lookups and the making of sources leave no entry here; notices of use, drops and queue
    // changes do.
    std::vector<std::string> calls;
    std::optional<std::string> pathToCachedFileForCacheKey(const std::string& k) override {
        auto it = cachedByKey.find(k);
        return it == cachedByKey.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<std::string> pathToCachedFileForUrl(const std::string& u) override {
        auto it = cachedByUrl.find(u);
        return it == cachedByUrl.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void cacheUsedByApplication(const std::string& k) override { calls.push_back("used " + k); }
    void dropCachedFile(const std::string& k) override {
        calls.push_back("drop " + k);
        // The entry really goes, so the next request for the same key misses the cache and has to
        // download.
        cachedByKey.erase(k);
    }
    void urlUsedByApplication(const std::string& u) override { calls.push_back("used url " + u); }
    bool shouldUpgradeCachedFileToCurrentBitRate(const std::string& path, const std::string&) override {
        return upgradeDue.count(path) != 0;
    }
    // Joins the ids with commas in list order, so {a, b} reads "a,b" and a track listed twice
    // would show up.
    static std::string ids(const std::vector<TrackPtr>& l) {
        std::string s;
        for (auto& t : l) s += (s.empty() ? "" : ",") + t->objectId();
        return s;
    }
    void addItems(const std::vector<TrackPtr>& l) override { calls.push_back("add " + ids(l)); }
    void removeItems(const std::vector<TrackPtr>& l) override { calls.push_back("remove " + ids(l)); }
    void setCachingPriority(const std::vector<TrackPtr>& l) override { calls.push_back("priority " + ids(l)); }
    std::string getDownloadURL(const PlayableTrack& t) override { return "http://127.0.0.1/rest/download?id=" + t.objectId(); }
    bool canPlayWhileDownloading() override { return playWhileDownloading; }
    // The prefix tells a live source from one made for a plain address, since tests compare
    // sources by name.
    std::shared_ptr<TonalDataSource> createDataSourceForLiveStream(const std::string& u) override { return TonalDataSource::create("live " + u); }
    std::shared_ptr<TonalDataSource> createDataSourceForFileWithPath(const std::string& p) override { return TonalDataSource::create(p); }
    std::shared_ptr<TonalDataSource> createDataSourceForUrl(const std::string& u) override { return TonalDataSource::create(u); }
};

struct Delegate : AVPlayerItemFactoryDelegate {
    std::vector<std::string> handed;  // "<track>=<source name>" or "<track>=none"
    void playerItemFactoryDidCreateDataSource(const std::shared_ptr<TonalDataSource>& s, const TrackPtr& t, bool ok) override {
        // The flag and the pointer must agree: success comes with a source, failure with none.
        EXPECT_EQ(ok, s != nullptr);
        handed.push_back(t->objectId() + "=" + (s ? s->name() : "none"));
    }
};

std::shared_ptr<Track> track(std::string id, std::string cache = "", std::string stream = "", bool radio = false) {
    auto t = std::make_shared<Track>();
    t->id = std::move(id);
    t->cache = std::move(cache);
    t->stream = std::move(stream);
    t->radio = radio;
    return t;
}

TEST(PlayerItemFactory, ChoosesTheSourcePerTrack) {
    const std::string url = "http://127.0.0.1/rest/download?id=t";
    struct Case {
        const char* what;
        std::shared_ptr<Track> t;
        bool cached, upgrade, playWhileDownloading;
        // Seconds until the track is needed; 0 means it is to play now.
        int32_t deadline;
        std::string handed;               // what the delegate gets at once ("" = nothing yet)
        std::vector<std::string> calls;   // what the cache and its queue heard
    };
    // The first row has both a stream address and a cached key, and still expects no calls at all:
    // a radio station is settled before the cache is asked. Of the rest, only the last row waits,
    // because it needs all three conditions together: nothing cached, a deadline above 0, and an
    // engine that cannot play while downloading.
    const Case cases[] = {
        {"radio station, even with a cache key", track("t", "k", "http://radio/live", true), true, false, true, 0,
         "t=live http://radio/live", {}},
        {"cached file", track("t", "k"), true, false, true, 0, "t=/cache/k.mp3", {"used k"}},
        {"cached file, preloaded", track("t", "k"), true, false, false, 40, "t=/cache/k.mp3", {"used k"}},
        {"cached, upgrade due: fetched again", track("t", "k"), true, true, true, 0, "t=" + url, {"add t"}},
        {"not cached, play now", track("t"), false, false, true, 0, "t=" + url, {"add t"}},
        {"not cached, play now, engine cannot play while downloading", track("t"), false, false, false, 0, "t=" + url, {"add t"}},
        {"not cached, preloaded, engine plays while downloading", track("t"), false, false, true, 30, "t=" + url, {"add t"}},
        {"not cached, preloaded, engine cannot play while downloading: waits", track("t"), false, false, false, 30, "", {"add t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh doubles for each row, so no cached file, call or source carries over.
        auto sources = std::make_shared<Sources>();
        if (c.cached) sources->cachedByKey["k"] = "/cache/k.mp3";
        if (c.upgrade) sources->upgradeDue.insert("/cache/k.mp3");
        sources->playWhileDownloading = c.playWhileDownloading;
        auto delegate = std::make_shared<Delegate>();
        AVPlayerItemFactory f(sources);
        f.setDelegate(delegate);
        f.requestDataSourceForAudioEntity(c.t, c.deadline);
        EXPECT_EQ(delegate->handed, c.handed.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.handed});
        EXPECT_EQ(sources->calls, c.calls);
        // Waiting and having a source exclude each other: each row ends in exactly one of the two
        // states.
        EXPECT_EQ(f.isWaiting("t"), c.handed.empty());
        EXPECT_EQ(f.sourceFor("t") != nullptr, !c.handed.empty());
        // a queued track with playback priority is saved only when the priority changed
        EXPECT_EQ(c.t->saves, c.calls == std::vector<std::string>{"add t"} ? 1 : 0);
    }
}

// A cached file the engine cannot decode leaves the cache and the track is fetched anew; when
// the fetched copy fails as well there is no copy of the cache to blame, and nothing to retry.
TEST(PlayerItemFactory, AnUndecodableCachedFileLeavesTheCacheAndTheTrackIsFetchedAgain) {
    const std::string url = "http://127.0.0.1/rest/download?id=t";
    auto sources = std::make_shared<Sources>();
    sources->cachedByKey["k"] = "/cache/k.mp3";
    auto delegate = std::make_shared<Delegate>();
    AVPlayerItemFactory f(sources);
    f.setDelegate(delegate);
    auto t = track("t", "k");
    f.requestDataSourceForAudioEntity(t, 0);
    // True tells the caller that asking again is worthwhile. The cached copy is dropped here, so
    // the second request misses the cache and adds the track to the queue.
    EXPECT_TRUE(f.sourceCouldNotBeDecoded(t));
    EXPECT_EQ(f.sourceFor("t"), nullptr);  // its source went with it
    f.requestDataSourceForAudioEntity(t, 0);
    // the fetched copy was filed in the cache before it, too, failed to decode
    sources->cachedByKey["k"] = "/cache/k.mp3";
    // False although a cached copy exists again: the source that failed was the fetched one, so
    // another fetch would bring the same result. The copy is still dropped, which is the second
    // "drop k" below.
    EXPECT_FALSE(f.sourceCouldNotBeDecoded(t));
    EXPECT_EQ(delegate->handed, (std::vector<std::string>{"t=/cache/k.mp3", "t=" + url}));
    EXPECT_EQ(sources->calls, (std::vector<std::string>{"used k", "drop k", "add t", "drop k"}));
    EXPECT_TRUE(sources->cachedByKey.empty());
    EXPECT_FALSE(f.sourceCouldNotBeDecoded(track("other")));  // a track it never handed out
}

TEST(PlayerItemFactory, WithoutADelegateNothingHappens) {
    auto sources = std::make_shared<Sources>();
    AVPlayerItemFactory f(sources);
    f.requestDataSourceForAudioEntity(track("t"), 0);
    // The request ends before the queue is touched, so no download starts for a source that nobody
    // would receive.
    EXPECT_TRUE(sources->calls.empty());
    EXPECT_FALSE(f.isWaiting("t"));
}

TEST(PlayerItemFactory, AWaitingTrackGetsOneSourceWhenItsDownloadEnds) {
    struct Case {
        const char* what;
        bool success, fileFound;
        std::string handed;
        std::vector<std::string> calls;
    };
    // A cached file is used only when the download succeeded and the file can be found. The last
    // row has the file in place but reports failure, and still expects the download address and no
    // notice of use.
    const Case cases[] = {
        {"cached", true, true, "t=/cache/t.mp3", {"add t", "used url U"}},
        {"succeeded but the file is gone: streams", true, false, "t=http://127.0.0.1/rest/download?id=t", {"add t"}},
        {"failed: streams", false, true, "t=http://127.0.0.1/rest/download?id=t", {"add t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sources = std::make_shared<Sources>();
        // Together with the deadline of 20 below, this makes the track wait instead of getting a
        // source at once.
        sources->playWhileDownloading = false;
        if (c.fileFound) sources->cachedByUrl["U"] = "/cache/t.mp3";
        auto delegate = std::make_shared<Delegate>();
        AVPlayerItemFactory f(sources);
        f.setDelegate(delegate);
        auto t = track("t");
        // The priority reports no change, so the track is queued as usual but never saved, which
        // the count of 0 below checks.
        t->priorityChanges = false;
        f.requestDataSourceForAudioEntity(t, 20);
        // Nothing may be handed out before the notification, or the hand-out checked below would
        // prove nothing about it.
        EXPECT_TRUE(delegate->handed.empty());
        // a notification about a track nobody asked for does nothing
        f.cacheRequestFor(track("other"), "U", true);
        f.cacheRequestFor(t, "U", c.success);
        EXPECT_EQ(delegate->handed, std::vector<std::string>{c.handed});
        EXPECT_EQ(sources->calls, c.calls);
        EXPECT_EQ(t->saves, 0);
        // once it has its source, a later notification changes nothing
        f.cacheRequestFor(t, "U", true);
        // Still one: a second hand-out would give the player another source for a track it already
        // has.
        EXPECT_EQ(delegate->handed.size(), 1u);
    }
}

TEST(PlayerItemFactory, AWaitingTrackGetsTheDownloadAddressWhenItsDeadlineComesFirst) {
    // Declared before the factory, so that its timers run on this clock and the clock outlives
    // them.
    platform::ScopedVirtualClock clock;
    // Moving the clock alone runs no callbacks; the main loop has to turn afterwards for due
    // timers to fire.
    auto pass = [&](double s) {
        clock.advance(platform::seconds(s));
        platform::RunLoop::main().runUntilIdle();
    };
    auto sources = std::make_shared<Sources>();
    sources->playWhileDownloading = false;
    auto delegate = std::make_shared<Delegate>();
    AVPlayerItemFactory f(sources);
    f.setDelegate(delegate);
    auto t = track("t"), u = track("u");
    f.requestDataSourceForAudioEntity(t, 20);
    f.requestDataSourceForAudioEntity(u, 20);
    EXPECT_TRUE(f.hasDeliveryTimer("t"));
    // Half a second short of the deadline of 20, so neither timer may have fired yet.
    pass(19.5);
    EXPECT_TRUE(delegate->handed.empty());
    // u's download ends first: its timer goes with the hand-out
    f.cacheRequestFor(u, "U", false);
    EXPECT_FALSE(f.hasDeliveryTimer("u"));
    // Reaches exactly 20 seconds, and t's timer fires. u comes first in the list because its
    // failed download released it at 19.5, and it appears only once because its own timer was
    // cancelled then.
    pass(0.5);
    EXPECT_EQ(delegate->handed, (std::vector<std::string>{"u=http://127.0.0.1/rest/download?id=u",
                                                          "t=http://127.0.0.1/rest/download?id=t"}));
    EXPECT_FALSE(f.hasDeliveryTimer("t"));
    f.cacheRequestFor(t, "U", true);  // too late: it has its source
    // Far past both deadlines: a timer left running would add a third hand-out.
    pass(30);
    EXPECT_EQ(delegate->handed.size(), 2u);

    // released or reset while waiting: the timer never fires
    f.requestDataSourceForAudioEntity(t, 5);
    f.requestDataSourceForAudioEntity(u, 5);
    // t is cancelled by its release and u by the reset, so both ways of stopping a timer are
    // covered. The 10 seconds that follow go past their deadline of 5.
    f.releaseDataSourceForAudioEntity(t);
    f.reset();
    EXPECT_FALSE(f.hasDeliveryTimer("t"));
    EXPECT_FALSE(f.hasDeliveryTimer("u"));
    pass(10);
    EXPECT_EQ(delegate->handed.size(), 2u);

    // a factory gone before its timer is due leaves nothing behind that fires
    {
        // Uses the same delegate as f, so a late hand-out by the destroyed factory would still
        // show in the count. The inner block ends its life while t is waiting.
        AVPlayerItemFactory g(sources);
        g.setDelegate(delegate);
        g.requestDataSourceForAudioEntity(t, 5);
    }
    pass(10);
    EXPECT_EQ(delegate->handed.size(), 2u);
}

TEST(PlayerItemFactory, PriorityReleaseAndReset) {
    auto sources = std::make_shared<Sources>();
    sources->cachedByKey["k"] = "/cache/k.mp3";
    auto delegate = std::make_shared<Delegate>();
    AVPlayerItemFactory f(sources);
    f.setDelegate(delegate);
    auto a = track("a"), cached = track("c", "k"), radio = track("r", "", "http://radio", true);

    f.setPlaybackPriority(a, a);  // the same track twice is listed once
    f.setPlaybackPriority(cached, radio);  // nothing to cache: the queue is not touched
    // The radio station is left out and only a is listed, so this call reads the same as the first
    // one.
    f.setPlaybackPriority(radio, a);
    EXPECT_EQ(sources->calls, (std::vector<std::string>{"priority a", "priority a"}));

    sources->calls.clear();
    f.requestDataSourceForAudioEntity(cached, 0);
    f.requestDataSourceForAudioEntity(a, 0);
    // Drops the calls made by the two requests, so the next comparison sees only what finishing
    // and releasing cause.
    sources->calls.clear();
    // Finishing marks the cached file as used once more and lets go of its source, without a
    // removal from the queue.
    f.playerFinishedPlaying(cached);  // most recently used, still in the queue
    f.releaseDataSourceForAudioEntity(a);  // leaves the download queue
    EXPECT_EQ(sources->calls, (std::vector<std::string>{"used k", "remove a"}));
    EXPECT_EQ(f.sourceFor("a"), nullptr);
    EXPECT_EQ(f.sourceFor("c"), nullptr);

    // From here a request with a deadline waits, so the reset meets both kinds of track: a is
    // waiting and c has its source.
    sources->playWhileDownloading = false;
    f.requestDataSourceForAudioEntity(a, 30);
    f.requestDataSourceForAudioEntity(cached, 0);
    sources->calls.clear();
    f.reset();  // waiting tracks included
    EXPECT_FALSE(f.isWaiting("a"));
    EXPECT_EQ(f.sourceFor("c"), nullptr);
    // Only the number of calls is checked here, not their order or content.
    EXPECT_EQ(sources->calls.size(), 2u);
}

}  // namespace
