// Moving the queue to the system's background downloads and back.

#include "CacheRequestFixture.h"

#include "Downloading/Download.h"


using namespace tonaric;
using namespace tonaric::test;

namespace {

// One call of the enumeration's callback. The fields stand in the order of the callback's
// parameters, and push_back fills them by position, so swapping two of them would still compile
// and silently mix up the values.
struct Visit {
    std::string url, key, target, uri, type;
};

class BackgroundHandOver : public CacheRequestFixture {};

}  // namespace

TEST_F(BackgroundHandOver, TheDeadlineCancelsWhatStillRunsAndCallsBackOnce) {
    holdAudioDownloads();
    auto a = track("tr-a");
    manager->setEnabled(true);
    manager->addItems({a});
    // The task is fetched before the deadline passes so that its status can still be read once it
    // has ended.
    auto download = manager->downloadTaskForCachingAudioEntity(a);
    ASSERT_TRUE(download);
    int calls = 0;
    manager->completeCachingDownloadsWithDeadline(10, [&] { ++calls; });
    EXPECT_FALSE(manager->checkAppDownloadManagerDidFinish());
    // The deadline of 10 is in seconds on the virtual clock: after 9999 ms nothing has happened,
    // and the one millisecond added below makes 10000 and fires it.
    clock.advance(std::chrono::milliseconds(9999));
    pumpIdle();
    EXPECT_EQ(calls, 0);
    clock.advance(std::chrono::milliseconds(1));
    pumpIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(download->status(), DownloadStatus::Cancelled);
    // Asking after the end answers true but must not run the completion a second time, which the
    // count below checks.
    EXPECT_TRUE(manager->checkAppDownloadManagerDidFinish());
    EXPECT_EQ(calls, 1) << "the completion is called once";
}

TEST_F(BackgroundHandOver, DownloadsThatEndInTimeStopTheDeadline) {
    holdAudioDownloads();
    auto a = track("tr-a");
    manager->setEnabled(true);
    manager->addItems({a});
    int calls = 0;
    manager->completeCachingDownloadsWithDeadline(10, [&] { ++calls; });
    // The clock has not moved since the deadline was set, so the callback counted below can only
    // come from the download ending.
    releaseHeldAudio();
    ASSERT_TRUE(pump([&] { return finished.size() == 1; }));
    pumpIdle();
    EXPECT_EQ(calls, 1) << "the last download ending calls back without a check";
    EXPECT_TRUE(manager->checkAppDownloadManagerDidFinish());
    EXPECT_EQ(calls, 1);
    // Twenty seconds go well past the deadline of 10, so a timer still armed would raise the count
    // to 2.
    clock.advance(std::chrono::seconds(20));
    pumpIdle();
    EXPECT_EQ(calls, 1) << "the deadline was called off when the last download ended";
    EXPECT_TRUE(a->isCached());

    int none = 0;
    manager->completeCachingDownloadsWithDeadline(5, [&] { ++none; });
    // No pump stands between the call and this check, so the completion has to run inside the call
    // itself.
    EXPECT_EQ(none, 1) << "nothing left: the completion runs at once";
    EXPECT_TRUE(manager->checkAppDownloadManagerDidFinish());
    EXPECT_EQ(none, 1);
}

TEST_F(BackgroundHandOver, TheQueueIsListedForTheSystemAndItsResultsFiledBack) {
    auto a = track("tr-a"), b = track("tr-b");
    a->setCoverArt("cv-1");
    ctx->save();
    manager->addItems({a, b});

    std::vector<Visit> visits;
    manager->enumerateUrlsForBackgroundDownload([&](const std::string& url, const std::string& key,
                                                    const std::string& target, const std::string& uri,
                                                    const std::string& type) {
        visits.push_back({url, key, target, uri, type});
        return true;
    });
    // Two tracks and one cover give three visits: a's audio, a's cover, then b's audio. The
    // indices below rely on that order.
    ASSERT_EQ(visits.size(), 3u);
    EXPECT_EQ(visits[0].type, "audio/");
    EXPECT_EQ(visits[0].uri, a->objectID().uriRepresentation());
    EXPECT_EQ(visits[0].url.find("maxBitRate"), std::string::npos);
    EXPECT_EQ(visits[0].key, downloadManager->keyForUrl(*platform::Url::parse(visits[0].url)));
    EXPECT_EQ(std::filesystem::path(visits[0].target).parent_path(), home / "AudioCache");
    EXPECT_EQ(visits[1].type, "image/");
    EXPECT_EQ(std::filesystem::path(visits[1].target).extension(), ".tmp");
    EXPECT_EQ(visits[2].uri, b->objectID().uriRepresentation());

    int answered = 0;
    // The callback answers true for the first visit (1 < 2) and false for the second, so the third
    // is not reached.
    manager->enumerateUrlsForBackgroundDownload([&](auto&&...) { return ++answered < 2; });
    EXPECT_EQ(answered, 2) << "the walk stops at the first NO";

    // The system fetched a's audio into a file of its own.
    std::string fetched = (home / "fetched.bin").string();
    std::ofstream(fetched, std::ios::binary) << "ID3 background audio";
    manager->fulfillCacheRequestForUrl(visits[0].url, fetched, visits[0].uri, "audio/");
    EXPECT_TRUE(a->isCached());
    // Filing takes a out of the queue, while b, whose result has not come, keeps its place.
    EXPECT_EQ(manager->queuedTracks(), AudioEntity::List{b});
    EXPECT_EQ(readFile(*audioCache->pathToCachedFileForUrl(*platform::Url::parse(visits[0].url))), "ID3 background audio");
    EXPECT_TRUE(finished.empty()) << "this path posts nothing";

    // None of these object URIs leads to a queued track, and each must leave b as the only entry.
    for (const std::string& unknown : {std::string("x-store://AudioEntity/p999999"), std::string("x-store://Nope/p1"),
                                       std::string("x-store://AudioEntity/t3"), std::string("garbage")}) {
        manager->fulfillCacheRequestForUrl(visits[0].url, fetched, unknown, "audio/");
        EXPECT_EQ(manager->queuedTracks(), AudioEntity::List{b}) << unknown;
    }
}
