// The queue fetched through background transfers: one task per cache key, results filed in
// the audio and image caches through the queue, rejected results left queued, the wind-down
// when the app takes over, the cellular switch and the system's completion callback.

#include "CacheRequestFixture.h"
#include "TestJpeg.h"

#include "Cache/StoredUrl.h"
#include "Cache/requests/BackgroundDownloadManager.h"
#include "Logging/Log.h"
#include "platform/net/background/TransferJournal.h"
#include "support/lib/Gate.h"

#include <set>

using namespace tonaric;
using namespace tonaric::test;
using testsupport::FakeReply;
using testsupport::FakeRequest;

namespace {

class BackgroundDownloads : public CacheRequestFixture {
protected:
    void SetUp() override {
        CacheRequestFixture::SetUp();
        LogSettings settings;
        settings.folder = home / "Logs";
        zzInitLogging(settings);
        transfers = home / "transfers";
        background = BackgroundDownloadManager::create(http, transfers);
    }
    void TearDown() override {
        if (background) background->stop();
        zzShutdownLogging();
        CacheRequestFixture::TearDown();
    }

    std::string logText() {
        zzFlushLog();
        std::string all;
        for (const auto& f : std::filesystem::directory_iterator(home / "Logs")) all += readFile(f.path().string());
        return all;
    }
    std::vector<std::shared_ptr<platform::net::BackgroundDownloadTask>> tasks() {
        return background->urlSession() ? background->urlSession()->tasks()
                                         : std::vector<std::shared_ptr<platform::net::BackgroundDownloadTask>>{};
    }
    // The task fetching the track with this id.
    std::shared_ptr<platform::net::BackgroundDownloadTask> taskFor(const std::string& id) {
        for (const auto& t : tasks())
            if (t->originalRequest().url.find("id=" + id) != std::string::npos) return t;
        return nullptr;
    }
    // The server's log of one view, one line per request, for failure messages.
    std::string requestLines(const std::string& view) {
        std::string out;
        for (const auto& r : fake.requests(view))
            out += r.method + " id=" + r.param("id").value_or("?") + " Range=" + (r.header("Range") ? *r.header("Range") : "-") + "\n";
        return out;
    }
    std::size_t streamRequestsFor(const std::string& id) {
        std::size_t n = 0;
        for (const auto& r : fake.requests("stream")) n += r.param("id") == id;
        return n;
    }
    // Audio answers of 8000 bytes; the first plain GET of each id in `held` stops after that
    // many bytes until releaseHeldAudio(). Ids in `unknownLength` are sent without a length.
    void holdFirstAnswers(std::map<std::string, std::size_t> held, std::set<std::string> unknownLength = {}) {
        auto seen = std::make_shared<std::set<std::string>>();
        auto mutex = std::make_shared<std::mutex>();
        fake.setViewHandler("stream", [held, unknownLength, seen, mutex, hold = audioHold](const FakeRequest& r) {
            const std::string id = r.param("id").value_or("");
            FakeReply reply = FakeReply::ranged(r, std::string(8000, id.back()), "audio/mpeg");
            reply.closeDelimited = unknownLength.count(id) > 0;
            std::lock_guard lock(*mutex);
            auto it = held.find(id);
            if (r.method == "GET" && !r.header("Range") && it != held.end() && seen->insert(id).second) {
                reply.holdAfterBodyBytes = it->second;
                reply.hold = [hold] {
                    std::unique_lock<std::mutex> wait(hold->mutex);
                    hold->cv.wait(wait, [&] { return hold->released; });
                };
            }
            return reply;
        });
    }

    // Tracks tr-a and tr-b queued and scheduled, each transfer held after 1000 of its 8000 bytes.
    std::pair<AudioEntity::Ptr, AudioEntity::Ptr> twoTracksHalfWay() {
        holdFirstAnswers({{"tr-a", 1000}, {"tr-b", 1000}});
        auto a = track("tr-a"), b = track("tr-b");
        manager->addItems({a, b});
        background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
        EXPECT_TRUE(pump([&] {
            return taskFor("tr-a") && taskFor("tr-a")->countOfBytesReceived() == 1000 && taskFor("tr-b") &&
                   taskFor("tr-b")->countOfBytesReceived() == 1000;
        }));
        return {a, b};
    }

    // Hands the queue over and waits until its tasks are recorded and made.
    void handOver() {
        background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
        ASSERT_TRUE(pump([&] { return !background->isHandingOver(); }));
    }

    std::filesystem::path transfers;  // in the test's own home (set up with it)
    std::shared_ptr<BackgroundDownloadManager> background;
};

}  // namespace

TEST_F(BackgroundDownloads, EachCacheKeyIsFetchedOnceAndFiledThroughTheQueue) {
    const std::string jpeg = makeJpeg(6, 4);
    fake.setViewHandler("getCoverArt", [jpeg](const FakeRequest& r) { return FakeReply::ranged(r, jpeg, "image/jpeg"); });
    auto t1 = track("tr-1"), t2 = track("tr-2"), t3 = track("tr-3"), t4 = track("tr-4");
    const std::string ogg = "OggS" + std::string(3000, 'v');
    fake.setMedia("tr-4", ogg, "application/ogg");
    t1->setCoverArt("cv-1");
    t2->setCoverArt("cv-1");
    ctx->save();
    manager->addItems({t1, t2, t3, t4});
    int items = 0;
    manager->enumerateUrlsForBackgroundDownload([&](auto&&...) { return ++items > 0; });
    ASSERT_EQ(items, 6) << "four tracks and the same cover twice";

    // The second hand-over comes while the first one's tasks are being recorded, the third
    // once they run: neither schedules a key twice.
    background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
    ASSERT_TRUE(background->urlSession());
    background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
    ASSERT_TRUE(pump([&] { return !background->isHandingOver(); }));
    EXPECT_EQ(tasks().size(), 5u);
    background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
    ASSERT_TRUE(pump([&] { return !background->isHandingOver(); }));
    EXPECT_EQ(tasks().size(), 5u) << "a key that has a task is not scheduled again";
    std::vector<platform::net::JournalEntry> journaled;
    platform::net::BackgroundSession::journalQueue().sync([&] {
        journaled = platform::net::TransferJournal::open(transfers, nullptr)->entries(background->sessionIdentifier());
    });
    EXPECT_EQ(journaled.size(), 5u);
    for (const auto& entry : journaled) {
        EXPECT_EQ(storableUrlString(entry.url), entry.url) << "the journal keeps no credentials";
        EXPECT_NE(entry.propertiesJson.find(BackgroundDownloadManager::kKeyForUrlKey), std::string::npos);
    }

    const auto coverUrl = *platform::Url::parse(*harvester->getCoverArtURL(std::string("cv-1")));
    ASSERT_TRUE(pump([&] { return manager->queuedTracks().empty() && imageCache->haveEntryForUrl(coverUrl) && tasks().empty(); }))
        << logText();
    for (const auto& t : {t1, t2, t3}) {
        EXPECT_TRUE(t->isCached());
        EXPECT_EQ(readFile(*audioCache->pathToCachedFileForUrl(*platform::Url::parse(urlOf(t)))),
                  "ID3 audio of " + t->streamIdValue() + std::string(4000, 'x'));
    }
    EXPECT_TRUE(t4->isCached()) << "an Ogg track is filed as the app's own downloads file it";
    EXPECT_EQ(readFile(*audioCache->pathToCachedFileForUrl(*platform::Url::parse(urlOf(t4)))), ogg);
    EXPECT_EQ(std::filesystem::path(*imageCache->pathToCachedFileForUrl(coverUrl)).extension(), ".png");
    EXPECT_EQ(fake.requests("stream").size(), 4u) << requestLines("stream") << logText();
    EXPECT_EQ(fake.requests("getCoverArt").size(), 1u);
    for (const auto& r : fake.http().requests())
        for (const auto& [name, value] : r.headers) EXPECT_NE(name.rfind("X-KWX", 0), 0u) << name << " was sent";
}

TEST_F(BackgroundDownloads, RejectedResultsAreLoggedAndNothingOutsideTheCachesIsTouched) {
    auto page = track("tr-page"), empty = track("tr-empty"), good = track("tr-good");
    fake.setMedia("tr-page", "<html>Server error</html>", "text/html");
    fake.setMedia("tr-empty", "", "audio/mpeg");
    manager->addItems({page, empty});
    handOver();
    ASSERT_EQ(tasks().size(), 2u);
    ASSERT_TRUE(pump([&] { return tasks().empty(); }));

    // Tasks whose stored target leads out of the audio cache, as a tampered journal would.
    manager->addItems({good});
    const std::filesystem::path outside = home / "outside";
    std::filesystem::create_directories(outside);
    const std::filesystem::path victim = outside / "victim.mp3";
    std::ofstream(victim) << "keep";
    const std::filesystem::path cacheFolder = audioCache->cacheFolder();
    std::filesystem::create_directory_symlink(outside, cacheFolder / "link");
    std::filesystem::create_symlink(victim, cacheFolder / "trap.mp3");
    const std::string storedUrl = *storableUrlString(urlOf(good));
    for (const std::filesystem::path& target :
         {victim, cacheFolder / ".." / "outside" / "victim.mp3", cacheFolder / "link" / "victim.mp3",
          cacheFolder / "trap.mp3", std::filesystem::path("relative.mp3")}) {
        platform::net::BackgroundRequest request{storedUrl, {}, {}};
        request.properties = {{BackgroundDownloadManager::kIdentificationKey, good->objectID().uriRepresentation()},
                              {BackgroundDownloadManager::kMimeTypeKey, "audio/"},
                              {BackgroundDownloadManager::kTargetFilePathKey, target.string()},
                              {BackgroundDownloadManager::kKeyForUrlKey, keyOf(good)}};
        auto task = background->urlSession()->downloadTask(request);
        ASSERT_TRUE(task);
        task->resume();
    }
    ASSERT_TRUE(pump([&] { return tasks().empty(); }));

    const std::string log = logText();
    EXPECT_NE(log.find("[E] DownloadTask: finished with unexpected mimetype text/html"), std::string::npos) << log;
    EXPECT_NE(log.find("[E] DownloadTask: finished with empty file"), std::string::npos) << log;
    std::size_t dropped = 0;
    for (auto at = log.find("is not in the audio cache"); at != std::string::npos; at = log.find("is not in the audio cache", at + 1))
        ++dropped;
    EXPECT_EQ(dropped, 5u) << log;
    EXPECT_EQ(readFile(victim.string()), "keep");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1)
        << "nothing was moved out of the caches";
    EXPECT_TRUE(std::filesystem::is_symlink(cacheFolder / "trap.mp3")) << "nothing was deleted";
    EXPECT_EQ(fake.requests("stream").size(), 7u) << "each task fetched once";
    for (const auto& t : {page, empty, good}) EXPECT_FALSE(t->isCached());
    EXPECT_EQ(manager->queuedTracks().size(), 3u) << "what was not filed stays queued";
}

// A server's error answer is not a track, whatever type it claims: nothing is filed and the
// items stay queued.
TEST_F(BackgroundDownloads, ErrorAnswersAreNotFiled) {
    const std::map<std::string, int> statuses{{"tr-404", 404}, {"tr-416", 416}, {"tr-500", 500}};
    fake.setViewHandler("stream", [statuses](const FakeRequest& r) {
        const auto it = statuses.find(r.param("id").value_or(""));
        return FakeReply::text(it == statuses.end() ? 200 : it->second, std::string(4000, 'x'), "audio/mpeg");
    });
    std::vector<AudioEntity::Ptr> items;
    for (const auto& [id, status] : statuses) items.push_back(track(id));
    manager->addItems(items);
    handOver();
    ASSERT_EQ(tasks().size(), 3u);
    ASSERT_TRUE(pump([&] { return tasks().empty(); }));
    const std::string log = logText();
    for (const auto& [id, status] : statuses)
        EXPECT_NE(log.find("[E] DownloadTask: finished with HTTP status " + std::to_string(status)), std::string::npos)
            << id << "\n" << log;
    for (const auto& t : items) EXPECT_FALSE(t->isCached());
    EXPECT_EQ(manager->queuedTracks().size(), 3u) << "the items stay queued";
}

TEST_F(BackgroundDownloads, ALongQueueIsHandedOverASliceAtATimeAndAWindDownEndsTheWalk) {
    // No time budget: each main-loop turn takes the least slice. Every answer is held, so the
    // tasks stay until the end.
    const std::size_t slice = BackgroundDownloadManager::kHandOverSliceMin;
    std::vector<AudioEntity::Ptr> items;
    std::map<std::string, std::size_t> held;
    for (std::size_t i = 0; i < 2 * slice + 5; ++i) {
        items.push_back(track("tr-" + std::to_string(i)));
        held["tr-" + std::to_string(i)] = 10;
    }
    manager->addItems(items);
    holdFirstAnswers(held);

    // Winding down in the middle of a walk: no slice after it, and nothing of it is recorded.
    background->setHandOverSliceTime(std::chrono::milliseconds(0));
    background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
    EXPECT_TRUE(background->isHandingOver()) << "the walk goes on in later turns";
    EXPECT_TRUE(tasks().empty()) << "the tasks are made once the whole walk is recorded";
    background->finishActiveDownloadsAndCancelNonStartedDownloads();
    EXPECT_FALSE(background->isHandingOver());
    platform::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(tasks().empty()) << "the walk ended with the wind-down";
    EXPECT_TRUE(fake.requests("stream").empty());
    // The tasks that got nothing yet leave (cancelled) before the next hand-over.
    ASSERT_TRUE(pump([&] {
        for (const auto& t : tasks())
            if (t->countOfBytesReceived() == 0) return false;
        return true;
    }));

    // Handed over again, the walk goes on over later turns to the end of the queue, and a
    // second hand-over in the middle schedules no track twice.
    background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
    background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
    ASSERT_TRUE(pump([&] { return !background->isHandingOver(); }));
    std::set<std::string> ids;
    for (const auto& t : tasks()) {
        const std::string& url = t->originalRequest().url;
        ids.insert(url.substr(url.find("id=") + 3, url.find('&', url.find("id=")) - url.find("id=") - 3));
    }
    EXPECT_EQ(ids.size(), tasks().size()) << "no track has two tasks";
    // A track whose held answer was cancelled above is answered at once the second time.
    for (const auto& t : items)
        EXPECT_TRUE(ids.count(t->streamIdValue()) || t->isCached()) << t->streamIdValue() << " was not handed over";
    releaseHeldAudio();
    ASSERT_TRUE(pump([&] { return tasks().empty(); })) << logText();
    for (const auto& t : items) EXPECT_TRUE(t->isCached()) << t->streamIdValue();
}

// The hand-over's tasks are recorded off the main thread; the app taking over meanwhile
// cancels them as soon as they exist, before any of them sent a request, and their items stay
// queued for the app.
TEST_F(BackgroundDownloads, AWindDownWhileTheTasksAreRecordedCancelsThemBeforeTheyStart) {
    auto a = track("tr-a"), b = track("tr-b"), c = track("tr-c");
    manager->addItems({a, b, c});
    background->start();  // a new session reads the journal first
    auto journalHeld = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseJournal{journalHeld};
    platform::net::BackgroundSession::journalQueue().async([journalHeld] { journalHeld->wait(); });

    background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
    bool turned = false;
    platform::RunLoop::main().post([&] { turned = true; });
    ASSERT_TRUE(pump([&] { return turned; }));
    EXPECT_TRUE(background->isHandingOver());
    EXPECT_TRUE(tasks().empty());
    background->finishActiveDownloadsAndCancelNonStartedDownloads();
    journalHeld->release();
    ASSERT_TRUE(pump([&] { return !background->isHandingOver(); })) << logText();
    ASSERT_TRUE(pump([&] { return tasks().empty(); })) << logText();
    pumpIdle();
    EXPECT_TRUE(fake.requests("stream").empty()) << requestLines("stream");
    EXPECT_FALSE(platform::net::BackgroundSession::hasJournaledTasks(background->sessionIdentifier(), transfers));
    EXPECT_EQ(manager->queuedTracks().size(), 3u);

    // Handed over again, the same tracks are fetched and filed.
    background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
    ASSERT_TRUE(pump([&] { return manager->queuedTracks().empty() && tasks().empty(); })) << logText();
    for (const auto& t : {a, b, c}) EXPECT_TRUE(t->isCached()) << t->streamIdValue();
}

TEST_F(BackgroundDownloads, WindingDownLetsTasksThatReceivedDataFinishAndCancelsTheOthers) {
    // a: half of a known length; c: part of an unknown length; b: nothing yet.
    holdFirstAnswers({{"tr-a", 1000}, {"tr-b", 0}, {"tr-c", 1000}}, {"tr-c"});
    auto a = track("tr-a"), b = track("tr-b"), c = track("tr-c");
    manager->addItems({a, b, c});
    background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
    ASSERT_TRUE(pump([&] {
        return taskFor("tr-a") && taskFor("tr-a")->countOfBytesReceived() == 1000 && taskFor("tr-c") &&
               taskFor("tr-c")->countOfBytesReceived() == 1000;
    }));
    auto halfDone = taskFor("tr-a"), unknown = taskFor("tr-c");
    EXPECT_EQ(halfDone->countOfBytesExpectedToReceive(), 8000);
    EXPECT_EQ(unknown->countOfBytesExpectedToReceive(), platform::net::BackgroundDownloadTask::kUnknownLength);
    EXPECT_EQ(taskFor("tr-b")->countOfBytesReceived(), 0);

    background->finishActiveDownloadsAndCancelNonStartedDownloads();
    ASSERT_TRUE(pump([&] { return !taskFor("tr-b"); }));
    EXPECT_EQ(taskFor("tr-a"), halfDone) << "the half-done task goes on";
    EXPECT_EQ(taskFor("tr-c"), unknown) << "so does one whose length is not known";
    releaseHeldAudio();
    ASSERT_TRUE(pump([&] { return a->isCached() && c->isCached() && tasks().empty(); }));
    EXPECT_EQ(readFile(*audioCache->pathToCachedFileForUrl(*platform::Url::parse(urlOf(a)))), std::string(8000, 'a'));
    EXPECT_EQ(readFile(*audioCache->pathToCachedFileForUrl(*platform::Url::parse(urlOf(c)))), std::string(8000, 'c'));
    EXPECT_FALSE(b->isCached());
    EXPECT_EQ(manager->queuedTracks(), AudioEntity::List{b}) << "the cancelled item waits for the app";
    EXPECT_NE(logText().find("[E] task:didCompleteWithError: NSURLErrorDomain -999"), std::string::npos);
}

TEST_F(BackgroundDownloads, ChangingTheCellularPermissionCancelsTheTasksAndKeepsTheirItemsQueued) {
    auto [a, b] = twoTracksHalfWay();
    if (HasFailure()) return;
    auto session = background->urlSession();
    EXPECT_FALSE(session->configuration().allowsCellularAccess);
    EXPECT_TRUE(session->configuration().discretionary);

    background->setAllowDownloadsOverCellular(true);
    EXPECT_FALSE(background->urlSession());
    EXPECT_TRUE(session->tasks().empty() ||
                session->tasks().front()->state() == platform::net::BackgroundDownloadTask::State::Canceling);
    EXPECT_FALSE(platform::net::BackgroundSession::hasJournaledTasks(background->sessionIdentifier(), transfers))
        << "cancelled tasks do not come back";
    session.reset();
    releaseHeldAudio();
    pumpIdle();
    EXPECT_EQ(manager->queuedTracks().size(), 2u);
    EXPECT_FALSE(a->isCached() || b->isCached());

    background->start();
    ASSERT_TRUE(background->urlSession());
    EXPECT_TRUE(background->urlSession()->configuration().allowsCellularAccess) << "the new session has the setting";
    EXPECT_TRUE(tasks().empty());
    background->setAllowDownloadsOverCellular(true);
    EXPECT_TRUE(background->urlSession()) << "the same setting again changes nothing";
}

TEST_F(BackgroundDownloads, TheSystemsCallbackRunsOnceWhenTheEventsAreDone) {
    int calls = 0;
    background->setCompletionHandler([&] { ++calls; });
    EXPECT_TRUE(background->urlSession()) << "a callback while stopped makes the session";
    ASSERT_TRUE(pump([&] { return calls == 1; }));
    EXPECT_FALSE(background->completionHandler());
    pumpIdle();
    EXPECT_EQ(calls, 1);

    // A process ends with its transfers half-way; the next one takes them up with the same
    // identifier and files them, then calls the system back.
    background->stop();
    auto [a, b] = twoTracksHalfWay();
    if (HasFailure()) return;
    background.reset();
    releaseHeldAudio();

    background = BackgroundDownloadManager::create(http, transfers);
    background->setCacheRequestManager(manager);
    int relaunched = 0;
    background->setCompletionHandler([&] { ++relaunched; });
    ASSERT_TRUE(pump([&] { return relaunched == 1; }));
    EXPECT_TRUE(a->isCached() && b->isCached()) << "the results were filed before the callback";
    pumpIdle();
    EXPECT_EQ(relaunched, 1);
    for (const std::string id : {"tr-a", "tr-b"}) {
        std::vector<std::string> ranges;
        for (const auto& r : fake.requests("stream"))
            if (r.param("id") == id) ranges.push_back(r.header("Range") ? *r.header("Range") : "none");
        EXPECT_EQ(ranges, (std::vector<std::string>{"none", "bytes=1000-"})) << id;
        EXPECT_EQ(readFile(*audioCache->pathToCachedFileForUrl(*platform::Url::parse(urlOf(id == "tr-a" ? a : b)))),
                  std::string(8000, id.back()));
    }
    EXPECT_TRUE(manager->queuedTracks().empty());
}

TEST_F(BackgroundDownloads, ATransferWhoseItemLeftTheQueueIsCancelledNotSentBare) {
    // A process ends with two transfers half-way; meanwhile one of the tracks leaves the queue.
    auto [a, b] = twoTracksHalfWay();
    if (HasFailure()) return;
    background.reset();
    releaseHeldAudio();
    manager->removeItems({b});

    background = BackgroundDownloadManager::create(http, transfers);
    background->setCacheRequestManager(manager);
    int relaunched = 0;
    background->setCompletionHandler([&] { ++relaunched; });
    ASSERT_TRUE(pump([&] { return relaunched == 1; })) << logText();
    EXPECT_TRUE(a->isCached());
    EXPECT_FALSE(b->isCached());
    EXPECT_EQ(streamRequestsFor("tr-a"), 2u) << requestLines("stream");
    EXPECT_EQ(streamRequestsFor("tr-b"), 1u) << "the orphan went out again:\n" << requestLines("stream");
    for (const auto& r : fake.requests("stream")) EXPECT_TRUE(r.param("u").has_value()) << "a transfer without credentials";
    EXPECT_FALSE(platform::net::BackgroundSession::hasJournaledTasks(background->sessionIdentifier(), transfers));
    EXPECT_NE(logText().find("is no longer queued; its transfer is cancelled"), std::string::npos);
    EXPECT_TRUE(manager->queuedTracks().empty());
}

// A track deleted from the library while its transfer ran: the file that arrives for it is
// not left in the cache folder, where nothing would ever index or remove it.
TEST_F(BackgroundDownloads, AFileForATrackDeletedMeanwhileIsNotLeftInTheCache) {
    auto gone = track("tr-gone");
    fake.setMedia("tr-gone", "ID3 audio of a deleted track" + std::string(3000, 'g'), "audio/mpeg");
    manager->addItems({gone});
    handOver();
    ASSERT_EQ(tasks().size(), 1u);
    const auto folder = std::filesystem::path(audioCache->cacheFolder());
    auto filesInCache = [&] {
        std::size_t n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() != ".plist") ++n;
        return n;
    };
    const std::size_t before = filesInCache();
    gone->managedObjectContext()->deleteObject(gone);
    gone->managedObjectContext()->save();
    ASSERT_TRUE(pump([&] { return tasks().empty(); }));
    pumpIdle();
    EXPECT_NE(logText().find("[E] Unable to find object from"), std::string::npos) << logText();
    EXPECT_EQ(filesInCache(), before);
}
