/*
 * Drives a download manager against a local fake HTTP server and checks which downloads run, wait,
 * pause or end. The server sends the first 1000 bytes of a GET and holds the rest until the test
 * opens the gate for that path, so the test decides when a transfer may finish. The gates are
 * shared between the test and the waiting replies and are guarded by a mutex. Moving the fixture's
 * clock gives downloads distinct creation times and makes the throttle judge again, while the main
 * run loop delivers network progress.
 */
#include "DownloadTestSupport.h"

#include "Downloading/DownloadManager.h"

#include <condition_variable>
#include <set>

using namespace downloadtest;
using tonaric::Download;
using tonaric::DownloadManager;
using tonaric::DownloadStatus;
using tonaric::PlaybackPriorityDownloadThrottler;

namespace {

// Random content makes a lost, repeated or misplaced piece show up in the hash, which matters for
// downloads that are paused and continued.
const std::string kBody = randomBytes(100000, 3);

// Holds each GET's body after its first 1000 bytes until the test releases that path.
class Gates {
public:
    ~Gates() { releaseAll(); }
    void wait(const std::string& path) {
        std::unique_lock lock(m_);
        // The condition is tested before sleeping and after each wake-up, so a path released
        // before its request arrives does not block, and the release of another path lets this one
        // sleep on.
        cv_.wait(lock, [&] { return all_ || released_.count(path) > 0; });
    }
    void release(const std::string& path) {
        std::lock_guard lock(m_);
        // Released paths stay in the set, so a later GET of the same path, such as one after a
        // pause, passes straight through.
        released_.insert(path);
        cv_.notify_all();
    }
    void releaseAll() {
        std::lock_guard lock(m_);
        // Also covers paths that nobody has asked for yet, which opening them one by one could not
        // do.
        all_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::set<std::string> released_;
    bool all_ = false;
};

class ManagerFixture : public DownloadFixture {
protected:
    Gates gates;
    // Initialised after the base fixture, whose client it uses.
    std::shared_ptr<DownloadManager> manager = DownloadManager::create(client);

    void SetUp() override {
        DownloadFixture::SetUp();
        server.setHandler([this](const testsupport::FakeRequest& req) {
            auto r = testsupport::FakeReply::text(200, kBody, "audio/mpeg");
            r.headers.emplace_back("X-Content-Duration", "100");  // 1000 bytes per second of audio
            if (req.method == "GET") {
                r.holdAfterBodyBytes = 1000;
                std::string path = req.path;
                // Takes a copy of the path, because the callback runs later, in the middle of the
                // body, when the request may be gone.
                r.hold = [this, path] { gates.wait(path); };
            }
            return r;
        });
    }
    void TearDown() override {
        // The gates open before anything is cancelled or torn down, since a reply still waiting in
        // one could not come to its end.
        gates.releaseAll();
        manager->cancelAllDownloads();
        DownloadFixture::TearDown();
    }

    std::shared_ptr<Download> add(const std::string& name, int priority, bool throttlable = false,
                                  std::function<void()> onFailure = nullptr) {
        // The name makes up both URLs and the file name, so gates, request counts and files can
        // all be found by it.
        return manager->downloadURL(url(name), url(name), path(name), priority, false, throttlable, nullptr,
                                    [onFailure](auto&) {
                                        // Calling an empty std::function throws, and most tests
                                        // pass no callback.
                                        if (onFailure) onFailure();
                                    });
    }
    static bool runUntil(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done); }
    size_t requestsFor(const std::string& name) const {
        size_t n = 0;
        for (auto& r : server.requests())
            if (r.path == "/" + name) ++n;
        return n;
    }
};

std::vector<DownloadStatus> statuses(const std::vector<std::shared_ptr<Download>>& ds) {
    std::vector<DownloadStatus> out;
    for (auto& d : ds) out.push_back(d->status());
    return out;
}

}  // namespace

TEST_F(ManagerFixture, AFifthDownloadWaitsForASlotAndEqualPrioritiesRunInCreationOrder) {
    std::vector<std::shared_ptr<Download>> ds;
    for (int i = 0; i < 5; ++i) {
        ds.push_back(add("t" + std::to_string(i), 3));
        clock.advance(std::chrono::milliseconds(1));  // distinct creation times
    }
    EXPECT_EQ(statuses(ds), (std::vector<DownloadStatus>{DownloadStatus::Active, DownloadStatus::Active,
                                                          DownloadStatus::Active, DownloadStatus::Active,
                                                          DownloadStatus::Pending}));
    EXPECT_EQ(manager->freeDownloadSlots(), 0u);
    // Lets t1 reach its hold point first, so that opening the gate is what finishes it.
    ASSERT_TRUE(runUntil([&] { return ds[1]->progressContentLength() >= 1000; }));

    gates.release("/t1");
    ASSERT_TRUE(runUntil([&] { return ds[1]->status() == DownloadStatus::Finished; }));
    // The slot that t1 gave up goes to t4 without a further call from the test. The finished
    // download leaves both the queue and the map, so four of five remain.
    EXPECT_EQ(ds[4]->status(), DownloadStatus::Active);
    EXPECT_EQ(manager->downloadQueue().size(), 4u);
    EXPECT_EQ(manager->downloads().count(ds[1]->key()), 0u);
    EXPECT_EQ(sha256(readAll(path("t1"))), sha256(kBody));

    // A more urgent download pushes the last running one behind the first four: it is paused.
    auto urgent = add("urgent", 0);
    // Priority 0 sorts before 3, so the queue now reads urgent, t0, t2, t3, t4, and t4 in fifth
    // place falls outside the four slots.
    EXPECT_EQ(manager->downloadQueue().front(), urgent);
    EXPECT_EQ(urgent->status(), DownloadStatus::Active);
    EXPECT_EQ(ds[4]->status(), DownloadStatus::Paused);
}

TEST_F(ManagerFixture, AKnownUrlReturnsItsDownloadAndMissingArgumentsCreateNothing) {
    auto first = add("same", 5);
    // The URL alone decides that the download is known; the other file name and the priority of -3
    // are ignored, and the first object comes back as it was.
    auto again = manager->downloadURL(url("same"), std::nullopt, path("elsewhere"), -3, true, true, nullptr, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->priority(), 5);
    EXPECT_EQ(first->destFilename(), path("same"));
    EXPECT_EQ(manager->downloadQueue().size(), 1u);

    EXPECT_EQ(manager->downloadURL(std::nullopt, std::nullopt, path("x"), 0, false, false, nullptr, nullptr), nullptr);
    EXPECT_EQ(manager->downloadURL(url("y"), std::nullopt, std::nullopt, 0, false, false, nullptr, nullptr), nullptr);
    EXPECT_EQ(manager->downloadQueue().size(), 1u);
}

TEST_F(ManagerFixture, APausedManagerStartsNothingButCountsSlotsAndResumeContinues) {
    manager->pause();
    auto a = add("a", 1);
    auto b = add("b", 2);
    // Four slots less two queued downloads: waiting ones are counted although nothing has started.
    EXPECT_EQ(manager->freeDownloadSlots(), 2u);
    EXPECT_EQ(a->status(), DownloadStatus::Pending);
    manager->resume();
    manager->prioritizeDownloadQueue();
    EXPECT_EQ(a->status(), DownloadStatus::Active);
    EXPECT_EQ(b->status(), DownloadStatus::Active);
    // Some bytes must be in before the pause, so that the second resume continues a begun file;
    // the hash then shows that the pieces fit together.
    ASSERT_TRUE(runUntil([&] { return a->progressContentLength() >= 1000; }));
    manager->pause();
    EXPECT_EQ(a->status(), DownloadStatus::Paused);
    // Opened while the download is paused, so the continued transfer does not stop at the hold
    // again.
    gates.release("/a");
    manager->resume();
    ASSERT_TRUE(runUntil([&] { return a->status() == DownloadStatus::Finished; }));
    EXPECT_EQ(sha256(readAll(path("a"))), sha256(kBody));
}

TEST_F(ManagerFixture, TheThrottleHoldsBackOthersWhileTheFirstFallsBehindPlayback) {
    // Three downloads fit into four slots, so a pause in this test comes from the throttle and not
    // from a lack of room.
    manager->setDownloadThrottler(std::make_shared<PlaybackPriorityDownloadThrottler>());
    auto first = add("playing", 0, true);
    auto second = add("next", 1, true);
    auto third = add("later", 2, true);
    // During its first second, the first one cannot be judged: all run.
    EXPECT_EQ(statuses({first, second, third}),
              (std::vector<DownloadStatus>{DownloadStatus::Active, DownloadStatus::Active, DownloadStatus::Active}));
    EXPECT_TRUE(manager->isThrottleTimerRunning());
    ASSERT_TRUE(runUntil([&] {
        return first->progressContentLength() >= 1000 && second->progressContentLength() >= 1000 &&
               third->progressContentLength() >= 1000;
    }));
    // The duration is known already while the rest of the body is held; the throttle's rate
    // depends on it.
    EXPECT_DOUBLE_EQ(first->expectedContentDuration(), 100);

    clock.advance(platform::seconds(1.0));  // exactly 1 s: still let through
    EXPECT_EQ(second->status(), DownloadStatus::Active);
    // 1000 bytes in 2 s of a 100000-byte, 100 s track: 0.5 s of audio per second.
    clock.advance(platform::seconds(1.0));
    EXPECT_NEAR(first->incomingSecondsPerSecondAvg(), 0.5, 1e-9);
    EXPECT_EQ(statuses({first, second, third}),
              (std::vector<DownloadStatus>{DownloadStatus::Active, DownloadStatus::Paused, DownloadStatus::Paused}));

    // It keeps up again (the engine learnt a longer duration): the next tick lets them go.
    first->setExpectedContentDuration(10000);
    // 100000 bytes over 10000 s is 10 bytes per second of audio, so 1000 bytes in 3 s bring about
    // 33 s of audio per second, well ahead of playback.
    clock.advance(platform::seconds(1.0));
    EXPECT_EQ(statuses({first, second, third}),
              (std::vector<DownloadStatus>{DownloadStatus::Active, DownloadStatus::Active, DownloadStatus::Active}));

    // A download that is not throttlable is never paused.
    first->setExpectedContentDuration(0.1);
    // With 0.1 s for the whole file, 1000 bytes in 4 s bring only 0.00025 s of audio per second,
    // so the first one is behind again. Of the other two only the third may still be held back.
    second->setThrottlable(false);
    clock.advance(platform::seconds(1.0));
    EXPECT_EQ(second->status(), DownloadStatus::Active);
    EXPECT_EQ(third->status(), DownloadStatus::Paused);

    gates.releaseAll();
    ASSERT_TRUE(runUntil([&] { return first->status() == DownloadStatus::Finished; }));
    // A paused download may need another tick before it goes on, so time is moved up to three
    // times. The inner wait also ends when the second one stops running, so the loop does not hang
    // on a third that is still held back.
    for (int i = 0; i < 3 && third->status() != DownloadStatus::Finished; ++i) {
        clock.advance(platform::seconds(1.0));
        runUntil([&] { return third->status() == DownloadStatus::Finished || second->status() != DownloadStatus::Active; });
    }
    ASSERT_TRUE(runUntil([&] { return manager->downloadQueue().empty(); }));
    EXPECT_EQ(sha256(readAll(path("later"))), sha256(kBody));
    EXPECT_FALSE(manager->isThrottleTimerRunning());
}

TEST_F(ManagerFixture, CancelAllEmptiesEverythingOnceWithoutStartingPendingOnes) {
    std::map<std::string, int> failures;
    std::vector<std::shared_ptr<Download>> ds;
    std::shared_ptr<Download> requeued;
    for (int i = 0; i < 6; ++i) {
        std::string name = "c" + std::to_string(i);
        // The name and index are copied because both are gone by the time the callback runs.
        ds.push_back(add(name, i, false, [&, name, i] {
            ++failures[name];
            // A caller that queues again from its failure callback cannot keep the manager busy.
            if (i == 0 && !requeued) requeued = add("again", 0);
        }));
    }
    std::vector<uint64_t> slots;
    auto token = manager->observe("freeDownloadSlots", [&](const platform::ObservedChange&) {
        // Reads the manager at the moment of the notification; the last value seen must be all
        // four slots free.
        slots.push_back(manager->freeDownloadSlots());
    });
    // Six downloads on four slots leave c4 and c5 waiting. Slots become free while the running
    // ones are cancelled, yet these two must not reach the server.
    EXPECT_EQ(ds[4]->status(), DownloadStatus::Pending);
    manager->cancelAllDownloads();

    EXPECT_TRUE(manager->downloads().empty());
    EXPECT_TRUE(manager->downloadQueue().empty());
    EXPECT_EQ(manager->freeDownloadSlots(), 4u);
    ASSERT_FALSE(slots.empty());
    EXPECT_EQ(slots.back(), 4u);
    for (auto& d : ds) {
        EXPECT_EQ(d->status(), DownloadStatus::Cancelled);
        // The path "/c0" without its first character is the key "c0". A callback that did not run
        // shows up as 0, since the lookup adds a missing entry.
        EXPECT_EQ(failures[d->url().path().substr(1).data()], 1);
    }
    // The failure callback of c0 queued one more download during the cancelling, and the same call
    // had to sweep that one up too.
    ASSERT_NE(requeued, nullptr);
    EXPECT_EQ(requeued->status(), DownloadStatus::Cancelled);
    // Cancelled requests may still be winding down, so the server's counts are read once the
    // client has none active.
    platform::RunLoop::main().runUntil([&] { return client->activeCount() == 0; });
    EXPECT_EQ(requestsFor("c4"), 0u);
    EXPECT_EQ(requestsFor("c5"), 0u);
    // Checked a second time because a late report from the client could have raised a count to 2.
    for (auto& [name, n] : failures) EXPECT_EQ(n, 1) << name;
}
