/*
 * Runs a cache request manager against the fixture's fake server, from queueing a track to the
 * file in the audio cache. Tests queue tracks, enable the manager and then pump until enough
 * entries have gathered in `finished`, or step the clock to reach a delayed start. `finished`
 * keeps growing through a test, so waits are on its size. A track's priority number carries its
 * state: 0 is out of the queue, 1 and 2 go to the tracks being played, and 100 upwards to the
 * rest. Tests that need a transfer stopped midway hold the reply body on the server side.
 */
#include "CacheRequestFixture.h"

#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "Downloading/Download.h"

#include <condition_variable>
#include <mutex>
#include <set>

using namespace tonaric;
using namespace tonaric::test;
using testsupport::FakeReply;
using testsupport::FakeRequest;

namespace {

using Priorities = std::vector<std::int64_t>;

}  // namespace

TEST_F(CacheRequestFixture, AddedTracksEndUpInTheAudioCacheUnderTheirKeysAndLeaveTheQueue) {
    auto a = track("tr-a"), b = track("tr-b"), c = track("tr-c");
    manager->setEnabled(true);
    manager->addItems({a, b, c});
    EXPECT_EQ(priorities({a, b, c}), (Priorities{101, 102, 103})) << "a fresh install counts from 100";
    // The counter stores the last number given out, not the next free one: 100 plus three tracks
    // is 103.
    EXPECT_EQ(defaults->integerForKey(CacheRequestManager::kPriorityCounterKey), 103);

    // An ASSERT, because the loop below reads files that exist only once all three tracks are
    // through.
    ASSERT_TRUE(pump([&] { return finished.size() == 3; }));
    for (const auto& t : {a, b, c}) {
        SCOPED_TRACE(t->providerIdValue());
        std::string key = keyOf(t);
        EXPECT_EQ(t->cacheIdValue(), key);
        auto path = audioCache->pathToCachedFileForUrl(*platform::Url::parse(urlOf(t)));
        ASSERT_TRUE(path);
        EXPECT_EQ(readFile(*path), "ID3 audio of " + t->providerIdValue() + std::string(4000, 'x'));
        EXPECT_EQ(std::filesystem::path(*path).extension(), ".mp3");
        // The request URL is kept in the file's extended attributes and so stays on disk as long
        // as the file. It must not carry `&p=`, the Subsonic password parameter.
        auto stored = CachedAudioExtendedFileAttributes(*path).cacheRequestUrl();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->find("&p="), std::string::npos);
        EXPECT_FALSE(t->contains("parents", *server->downloadQueue()));
    }
    EXPECT_TRUE(manager->queuedTracks().empty());
    int successes = 0;
    for (const auto& f : finished) successes += f.success;
    EXPECT_EQ(successes, 3);
    // Sets, because the downloads may finish in any order. Three successes naming three different
    // records also rule out a track announced twice in place of another.
    std::set<std::string> announced, expected;
    for (const auto& f : finished) announced.insert(f.entity);
    for (const auto& t : {a, b, c}) expected.insert(t->objectID().uriRepresentation());
    EXPECT_EQ(announced, expected) << "one notification per track, naming its record";
}

TEST_F(CacheRequestFixture, TheCounterOnlyGrowsAndAQueuedTrackKeepsItsNumber) {
    defaults->set(CacheRequestManager::kPriorityCounterKey, platform::Value(std::int64_t{250}));
    auto a = track("tr-a"), b = track("tr-b");
    manager->addItems({a});
    // `a` is queued already and keeps 251, so only `b` takes a new number, 252. The queue is
    // sorted by number, which puts `a` first although `b` was passed first.
    manager->addItems({b, a});
    EXPECT_EQ(priorities({a, b}), (Priorities{251, 252}));
    EXPECT_EQ(manager->queuedTracks(), (AudioEntity::List{a, b}));
    // An empty list must leave the counter where it is, at 252.
    manager->addItems({});
    EXPECT_EQ(defaults->integerForKey(CacheRequestManager::kPriorityCounterKey), 252);
    EXPECT_TRUE(finished.empty()) << "a disabled manager starts nothing";
    EXPECT_TRUE(downloadManager->downloads().empty());
}

TEST_F(CacheRequestFixture, ReRankingGivesPlaybackNumbersAndRenumbersTheRestInQueueOrder) {
    auto a = track("tr-a"), b = track("tr-b"), c = track("tr-c"), d = track("tr-d");
    manager->addItems({a, b, c, d});
    // The four tracks hold 101 to 104 at this point. The position in the list passed in becomes
    // the number, b = 1 and a = 2, and the tracks left out are counted again from 100 in their old
    // order: c goes from 103 to 100, d from 104 to 101.
    manager->setCachingPriority({b, a});
    EXPECT_EQ(priorities({b, a, c, d}), (Priorities{1, 2, 100, 101}));
    EXPECT_EQ(manager->queuedTracks(), (AudioEntity::List{b, a, c, d}));
    EXPECT_TRUE(b->hasPlaybackCacheRequestPriority());

    // The playback tracks were started although the manager is disabled: the player waits.
    ASSERT_TRUE(manager->downloadTaskForCachingAudioEntity(b));
    EXPECT_EQ(manager->downloadTaskForCachingAudioEntity(b)->priority(), 1);
    EXPECT_EQ(manager->downloadTaskForCachingAudioEntity(a)->priority(), 2);
    // `c` has an ordinary number, so a disabled manager leaves it waiting.
    EXPECT_FALSE(manager->downloadTaskForCachingAudioEntity(c));

    // Clearing the queue passes over the playback numbers 1 and 2. The others get 0, which is what
    // takes them out of the queue.
    manager->removeAllItems();
    EXPECT_EQ(manager->queuedTracks(), (AudioEntity::List{b, a})) << "the playing and the next track stay";
    EXPECT_EQ(priorities({c, d}), (Priorities{0, 0}));
}

TEST_F(CacheRequestFixture, StartRunsAPlaybackTrackAtOnceAndTheRestHalfASecondLater) {
    // The downloads stay in flight while the test counts them (a loaded machine could otherwise
    // see them finished and gone before it looks).
    holdAudioDownloads();
    auto a = track("tr-a"), b = track("tr-b");
    manager->addItems({a, b});
    manager->setEnabled(true);
    EXPECT_TRUE(downloadManager->downloads().empty()) << "the queue is walked 0.5 s after start";
    // 499 ms and then 1 ms more pin the delay to exactly 500 ms. Each advance needs a pumpIdle()
    // after it, so that work which has come due gets to run before the check.
    clock.advance(std::chrono::milliseconds(499));
    pumpIdle();
    EXPECT_TRUE(downloadManager->downloads().empty());
    clock.advance(std::chrono::milliseconds(1));
    pumpIdle();
    EXPECT_EQ(downloadManager->downloads().size(), 2u);

    // The second manager gets a DownloadManager of its own, so its download is kept apart from the
    // two still held in the first.
    auto otherDownloads = DownloadManager::create(http);
    otherDownloads->setUrlToKeyMapper(SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
    auto m2 = CacheRequestManager::create(server->downloadQueue(), otherDownloads, harvester, audioCache, imageCache,
                                          defaults);
    auto p = track("tr-p");
    // The number and the queue membership are set on the record itself, before `m2` is enabled.
    // The track is therefore found by the start and not by addItems(), and the clock does not move
    // before the check.
    p->setCacheRequestPriorityValue(1);
    p->addParent(server->downloadQueue());
    m2->setEnabled(true);
    EXPECT_TRUE(m2->downloadTaskForCachingAudioEntity(p)) << "a playback track starts at once";
}

TEST_F(CacheRequestFixture, ARejectedFileIsGivenUpOnceAndItsFailurePostedOnce) {
    auto a = track("tr-a");
    // The status is 200, so only the content can give the page away as no audio.
    fake.setViewHandler("stream", [](const FakeRequest&) {
        return FakeReply::text(200, "<html><body>Error: no such file</body></html>", "text/html");
    });
    manager->setEnabled(true);
    manager->addItems({a});
    ASSERT_TRUE(pump([&] { return !finished.empty(); }));
    // Gives a second notification or a retry the chance to show up before they are counted.
    pumpIdle();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].success);
    EXPECT_EQ(a->cacheRequestPriorityValue(), 0);
    EXPECT_TRUE(manager->queuedTracks().empty());
    EXPECT_FALSE(a->isCached());
    // Giving a track up also drops its error count, so queueing it again would start from zero.
    EXPECT_EQ(manager->errorCount(keyOf(a)), 0);
    EXPECT_EQ(fake.requests("stream").size(), 2u) << "one HEAD and one GET, no second try";
    // Looks through the whole folder and not just under the track's key, since a leftover could
    // lie there under another name.
    for (const auto& entry : std::filesystem::directory_iterator(home / "AudioCache"))
        EXPECT_EQ(readFile(entry.path().string()).find("no such file"), std::string::npos)
            << "the error page is not left as audio: " << entry.path();
}

// Servers label some formats with the types of unrelated files: what the bytes are decides.
TEST_F(CacheRequestFixture, AudioLabelledWithAnotherTypeIsFiledAndAPageIsNot) {
    // The first three bodies open with the signature of their audio container under a misleading
    // type. `tr-bin` has no signature but a neutral type, and is filed too. The page is padded
    // with 3000 blanks so that its size does not set it apart from the others.
    struct Case {
        const char* id;
        const char* type;
        std::string body;
        bool filed;
    } cases[] = {
        {"tr-wv", "application/vnd.wv.csp+wbxml", "wvpk" + std::string(3000, 'w'), true},
        {"tr-mpc", "chemical/x-mopac-input", "MPCK" + std::string(3000, 'm'), true},
        {"tr-webm", "video/webm", "\x1A\x45\xDF\xA3" + std::string(3000, 'e'), true},
        {"tr-bin", "application/octet-stream", std::string(3000, 'b'), true},
        {"tr-page", "text/plain", "Error: the file went missing" + std::string(3000, ' '), false},
    };
    manager->setEnabled(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // `finished` carries over from case to case, so each one waits for growth beyond its own
        // starting size.
        const std::size_t before = finished.size();
        fake.setViewHandler("stream", [&c](const FakeRequest& r) { return FakeReply::ranged(r, c.body, c.type); });
        auto t = track(c.id);
        manager->addItems({t});
        ASSERT_TRUE(pump([&] { return finished.size() > before; }));
        pumpIdle();
        EXPECT_EQ(finished.back().success, c.filed);
        EXPECT_EQ(t->isCached(), c.filed);
    }
}

TEST_F(CacheRequestFixture, ATransferFailingThreeTimesIsGivenUpOnTheThirdAndASuccessResetsTheCount) {
    auto a = track("tr-a");
    // Only GETs use this up: the handler tests the method first, so a HEAD leaves the number alone
    // and 3 means three failed transfers.
    int failuresLeft = 3;
    fake.setViewHandler("stream", [&](const FakeRequest& r) {
        // Refused (a server error would first be tried once more by the download itself).
        if (r.method == "GET" && failuresLeft-- > 0) return FakeReply::text(404, "gone");
        return FakeReply::ranged(r, "ID3 late audio" + std::string(3000, 'y'), "audio/mpeg");
    });
    manager->setEnabled(true);
    manager->addItems({a});
    // Failures one and two raise the count and leave the track queued. The third falls outside the
    // loop because it ends differently.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_TRUE(pump([&] { return finished.size() == static_cast<size_t>(attempt); }));
        EXPECT_EQ(manager->errorCount(keyOf(a)), attempt);
        EXPECT_EQ(manager->queuedTracks().size(), 1u) << "still queued after failure " << attempt;
        // The work that follows a failure has to run before the clock moves. A start check set up
        // only after the advance would be due another 500 ms later, and the next attempt would not
        // come.
        pumpIdle();
        clock.advance(std::chrono::milliseconds(500));  // the next start check
    }
    ASSERT_TRUE(pump([&] { return finished.size() == 3; }));
    EXPECT_EQ(a->cacheRequestPriorityValue(), 0);
    EXPECT_TRUE(manager->queuedTracks().empty()) << "given up on the third failure";
    // The count is cleared along with the track, not left standing at 3.
    EXPECT_EQ(manager->errorCount(keyOf(a)), 0);

    // Queued again, it fails once more, then succeeds: the count starts over each time.
    failuresLeft = 1;
    manager->addItems({a});
    ASSERT_TRUE(pump([&] { return finished.size() == 4; }));
    // 1 and not 4: the three earlier failures are forgotten. Otherwise this single failure would
    // already be past the limit and the track would be dropped.
    EXPECT_EQ(manager->errorCount(keyOf(a)), 1);
    pumpIdle();
    clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(pump([&] { return finished.size() == 5; }));
    EXPECT_TRUE(finished.back().success);
    EXPECT_EQ(manager->errorCount(keyOf(a)), 0);
    EXPECT_TRUE(a->isCached());
}

namespace {

// Holds a GET's body after a number of bytes until the test lets it go. The server's handlers
// keep what they wait on through `waiter()`: a request can still arrive after the test body has
// ended (the manager goes on until the fixture ends it), and by then the gate is open for good.
class BodyGate {
public:
    // Also covers a test that leaves early through a failed ASSERT. Without it the held handlers
    // would wait for good.
    ~BodyGate() { open(); }
    std::function<void()> waiter() const {
        // Captures the shared state and not `this`, so the function stays usable after the gate
        // itself is gone.
        return [state = state_] {
            std::unique_lock<std::mutex> lock(state->mutex);
            // The predicate lets a request that arrives after open() pass straight through, and
            // guards against spurious wakeups.
            state->cv.wait(lock, [&] { return state->open; });
        };
    }
    void open() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->open = true;
        state_->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    };
    // Owned jointly with every function handed out by waiter(), so the mutex and the condition
    // outlive the last handler still using them.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

TEST_F(CacheRequestFixture, RemovalBelowFivePercentCancelsAndAtFivePercentFinishesAtLowestPriority) {
    // With 10000 bytes one percent is 100 bytes: the hold at 400 is 4 %, just under the limit, and
    // the one at 500 is exactly 5 %.
    const std::string body(10000, 'z');
    auto early = track("tr-early"), late = track("tr-late");
    BodyGate earlyGate, lateGate;
    fake.setViewHandler("stream", [body, early = earlyGate.waiter(), late = lateGate.waiter()](const FakeRequest& r) {
        FakeReply reply = FakeReply::ranged(r, body, "audio/mpeg");
        if (r.method != "GET") return reply;
        bool isEarly = r.query.find("id=tr-early") != std::string::npos;
        reply.holdAfterBodyBytes = isEarly ? 400 : 500;
        reply.hold = isEarly ? early : late;
        return reply;
    });
    manager->setEnabled(true);
    manager->addItems({early, late});
    // The manager is enabled already, so addItems() has started both downloads by the time it
    // returns. The pointers are taken now to follow the downloads after their tracks leave the
    // queue.
    auto earlyDownload = manager->downloadTaskForCachingAudioEntity(early);
    auto lateDownload = manager->downloadTaskForCachingAudioEntity(late);
    ASSERT_TRUE(earlyDownload && lateDownload);
    // Both must stand at their exact byte count before the removal, since the progress at that
    // moment decides between cancelling and finishing.
    ASSERT_TRUE(pump([&] {
        return earlyDownload->progressContentLength() == 400 && lateDownload->progressContentLength() == 500;
    }));

    manager->removeItems({early, late});
    EXPECT_EQ(priorities({early, late}), (Priorities{0, 0}));
    EXPECT_TRUE(manager->queuedTracks().empty());
    EXPECT_EQ(earlyDownload->status(), DownloadStatus::Cancelled) << "4 % done";
    EXPECT_EQ(lateDownload->priority(), CacheRequestManager::kRemovedDownloadPriority) << "5 % done";

    // The cancelled transfer is let go as well, so that the gate is not what keeps it out of the
    // cache.
    earlyGate.open();
    lateGate.open();
    ASSERT_TRUE(pump([&] { return late->isCached(); })) << "the kept download is cached although it left the queue";
    EXPECT_EQ(readFile(*audioCache->pathToCachedFileForUrl(*platform::Url::parse(urlOf(late)))), body);
    EXPECT_FALSE(early->isCached());
    EXPECT_FALSE(audioCache->haveEntryForUrl(*platform::Url::parse(urlOf(early))));
}

TEST_F(CacheRequestFixture, UncachingDeletesTheFileAndClearsTheTrackButSparesThePlayingOne) {
    auto a = track("tr-a"), playing = track("tr-p");
    manager->setEnabled(true);
    manager->addItems({a, playing});
    ASSERT_TRUE(pump([&] { return finished.size() == 2; }));
    // Asked for before the removal, because the cache has no entry to give a path for afterwards.
    auto path = *audioCache->pathToCachedFileForUrl(*platform::Url::parse(urlOf(a)));
    ASSERT_TRUE(std::filesystem::exists(path));
    // Caching took the track out of the queue. Number 1 marks it as the playing one again, which
    // is what protects it below.
    playing->setCacheRequestPriorityValue(1);

    manager->removeCachedItems({a, playing});
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(a->isCached());
    EXPECT_FALSE(audioCache->haveEntryForUrl(*platform::Url::parse(urlOf(a))));
    EXPECT_TRUE(playing->isCached());
    EXPECT_EQ(playing->cacheRequestPriorityValue(), 1);
}

TEST_F(CacheRequestFixture, UncachingAMixOfCachedAndUncachedTracksLowersTheAlbumCountByTheCachedOnes) {
    auto cached1 = track("tr-c1"), cached2 = track("tr-c2"), never = track("tr-n");
    manager->setEnabled(true);
    manager->addItems({cached1, cached2});
    ASSERT_TRUE(pump([&] { return cached1->isCached() && cached2->isCached(); }));
    ASSERT_FALSE(never->isCached());
    const auto before = album->offlineAvailabilityCountValue();
    ASSERT_EQ(before, 2);

    // `never` is in the list but was not cached: 2 - 1 = 1. Subtracting the length of the list
    // would give 0.
    manager->removeCachedItems({never, cached1});
    EXPECT_EQ(album->offlineAvailabilityCountValue(), 1) << "only the cached track counts";
    // `cached1` was uncached by the call before and must not count twice: 1 - 1 = 0, not -1.
    manager->removeCachedItems({never, cached2, cached1});
    EXPECT_EQ(album->offlineAvailabilityCountValue(), 0);
    EXPECT_FALSE(cached2->isCached());
}

TEST_F(CacheRequestFixture, ATrackJoiningTheQueueWithPlaybackPriorityStartsAtOnce) {
    manager->setEnabled(true);
    auto queued = track("tr-q"), playing = track("tr-p");
    // Both tracks join through their records and not through addItems(), so the manager has to
    // notice them by itself once the context is saved. 150 is an ordinary number, 1 a playback
    // number.
    queued->setCacheRequestPriorityValue(150);
    queued->addParent(server->downloadQueue());
    playing->setCacheRequestPriorityValue(1);
    playing->addParent(server->downloadQueue());
    ctx->save();
    pumpIdle();
    // Started before the clock moved: downloading, or on a quick loopback already done.
    EXPECT_TRUE(manager->downloadTaskForCachingAudioEntity(playing) || playing->isCached());
    EXPECT_FALSE(manager->downloadTaskForCachingAudioEntity(queued) || queued->isCached())
        << "the rest waits for the start check";
    clock.advance(std::chrono::milliseconds(500));
    pumpIdle();
    EXPECT_TRUE(manager->downloadTaskForCachingAudioEntity(queued) || queued->isCached());
}

namespace {

// A track that is already cached may be downloaded again (it joins the queue once more when it
// becomes the playing track). Until that download is complete the cached file stays whole: a
// stream playing it reads through a descriptor and must not see it cut short.
TEST_F(CacheRequestFixture, ADownloadOfACachedTrackLeavesTheCachedFileWholeUntilItIsDone) {
    const std::string body = "ID3 " + std::string(20000, 'w');
    auto t = track("tr-again", body);
    manager->setEnabled(true);
    manager->addItems({t});
    ASSERT_TRUE(pump([&] { return finished.size() == 1; }));
    const std::string path = *audioCache->pathToCachedFileForUrl(*platform::Url::parse(urlOf(t)));
    // Opened before the second download and read only while that one is stuck. Writing over the
    // cached file in place would show up here as a short or changed read.
    std::ifstream reader(path, std::ios::binary);  // the playing stream's view of the file
    ASSERT_TRUE(reader.good());

    BodyGate gate;
    fake.setViewHandler("stream", [body, wait = gate.waiter()](const FakeRequest& r) {
        FakeReply reply = FakeReply::ranged(r, body, "audio/mpeg");
        if (r.method != "GET") return reply;
        reply.holdAfterBodyBytes = 100;
        reply.hold = wait;
        return reply;
    });
    // The first download took the track out of the queue, so this queues it afresh and starts a
    // new transfer although the file is cached.
    manager->addItems({t});
    auto again = manager->downloadTaskForCachingAudioEntity(t);
    ASSERT_TRUE(again);
    // 100 of 20004 bytes have arrived, so the new download has really begun to write when the old
    // file is checked.
    ASSERT_TRUE(pump([&] { return again->progressContentLength() == 100; }));
    std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen.size(), body.size()) << "the cached file was cut while the new download runs";
    // Compared inside EXPECT_TRUE so that a failure does not print 20 KB of text twice. The path
    // is checked besides the open reader because the two could lead to different files.
    EXPECT_TRUE(readFile(path) == body);

    gate.open();
    ASSERT_TRUE(pump([&] { return finished.size() == 2; }));
    EXPECT_TRUE(readFile(*audioCache->pathToCachedFileForUrl(*platform::Url::parse(urlOf(t)))) == body);
}

}  // namespace
