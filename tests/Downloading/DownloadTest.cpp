/*
 * Runs single downloads against a local fake HTTP server and checks the file, the status, the
 * callbacks and the requests that were sent. A test picks replies that cut, hold, delay or
 * mislabel the body, starts the download and runs the main loop until it ends. Together the tests
 * fix the path of a transfer: an optional HEAD probe, the GET, then Range requests after a lost
 * connection if ranges were announced, or one delayed retry after a server error. A held reply
 * goes on only when its gate is released, and waits on the clock end only when the test moves it.
 */
#include "DownloadTestSupport.h"

#include "platform/net/HttpRequest.h"
#include "platform/net/UrlError.h"
#include "support/lib/Gate.h"
#include <atomic>
#include <memory>

using namespace downloadtest;
using tonaric::Download;
using tonaric::DownloadFailureReason;
using tonaric::DownloadStatus;

namespace {

// Random bytes, so that a piece written at the wrong place changes the hash.
const std::string kData = randomBytes(200000);

// Serves kData with ranges, length and duration; the first plain GET is cut after
// `firstDrop` bytes when set, and range answers after `rangeDrop` bytes when set.
struct Source {
    std::optional<size_t> firstDrop;
    // Stays set, unlike firstDrop, so each range answer is cut. A value of 0 lets no body byte
    // through, which is not the same as leaving it unset.
    std::optional<size_t> rangeDrop;
    // The whole body comes back with status 200 even when a Range was asked for.
    bool ignoreRange = false;
    // The answer claims to start at byte 0 whatever offset was asked for.
    bool wrongRangeStart = false;

    // The handler keeps a pointer to this object and changes it, so the object has to live as long
    // as the server may call the handler.
    testsupport::FakeHttpServer::Handler handler() {
        return [this](const testsupport::FakeRequest& req) {
            testsupport::FakeReply r;
            // A HEAD takes this branch in any case, so the probe is told the full length and not
            // that of a part.
            if (ignoreRange || req.method == "HEAD" || !req.header("Range")) {
                r = testsupport::FakeReply::text(200, kData, "audio/mpeg");
                r.headers.emplace_back("Accept-Ranges", "bytes");
            } else {
                r = testsupport::FakeReply::ranged(req, kData, "audio/mpeg");
                if (wrongRangeStart) {
                    // Only the header is rewritten; the body is still the part that was asked for.
                    for (auto& [k, v] : r.headers)
                        if (k == "Content-Range") v = "bytes 0-" + std::to_string(kData.size() - 1) + "/" +
                                                      std::to_string(kData.size());
                }
            }
            r.headers.emplace_back("X-Content-Duration", "120.5");
            // Judged by the request and not by the answer, so with ignoreRange a full body sent
            // for a Range request still counts as a range answer here.
            bool isRange = req.header("Range") != nullptr;
            if (req.method == "GET" && !isRange && firstDrop) {
                r.dropAfterBodyBytes = *firstDrop;
                // Used up by the first plain GET, so a second one is delivered whole.
                firstDrop.reset();
            } else if (req.method == "GET" && isRange && rangeDrop) {
                r.dropAfterBodyBytes = *rangeDrop;
            }
            return r;
        };
    }
};

}  // namespace

TEST_F(DownloadFixture, HeadProbeSetsLengthRangesAndDurationAndBothRequestsCarryTheCredentials) {
    Source source;
    server.setHandler(source.handler());
    auto withUser = [&](const std::string& rest) {
        std::string base = server.baseUrl();
        return *platform::Url::parse("http://bob:s%3Acret@" + base.substr(7) + rest);
    };
    auto d = Download::create(path("a.mp3"), withUser("stream?id=1"), withUser("stream?id=1"), client);
    d->setUseTempFile(false);
    // Callback and observer write into one list so that their order can be compared; 3 is Active
    // and 6 is Finished.
    std::vector<std::string> events;
    d->setOnCompletion([&](const std::shared_ptr<Download>& x) {
        events.push_back("completion:" + std::to_string(static_cast<int>(x->status())));
    });
    auto token = d->observe("status", [&](const platform::ObservedChange&) {
        events.push_back("status:" + std::to_string(static_cast<int>(d->status())));
    });
    d->start();
    EXPECT_EQ(d->status(), DownloadStatus::Active);
    ASSERT_TRUE(runUntilEnded(d));

    EXPECT_EQ(d->status(), DownloadStatus::Finished);
    EXPECT_TRUE(d->acceptRanges());
    EXPECT_EQ(d->expectedContentLength(), static_cast<int64_t>(kData.size()));
    EXPECT_DOUBLE_EQ(d->expectedContentDuration(), 120.5);
    EXPECT_EQ(sha256(readAll(path("a.mp3"))), sha256(kData));
    EXPECT_FLOAT_EQ(d->completionPercentage(), 1.0f);
    // The status notification follows the callback.
    EXPECT_EQ(events, (std::vector<std::string>{"status:3", "completion:6", "status:6"}));

    auto reqs = server.requests();
    // Stops here if the count is off, because both entries are indexed below.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "HEAD");
    EXPECT_EQ(reqs[1].method, "GET");
    // Built from the decoded password, so a header made from the escaped form would not match.
    std::string auth = platform::net::basicAuthorization("bob", "s:cret");
    for (auto& r : reqs) {
        ASSERT_NE(r.header("Authorization"), nullptr);
        EXPECT_EQ(*r.header("Authorization"), auth);
        ASSERT_NE(r.header("Accept-Encoding"), nullptr);
        // A compressed body would have other byte counts than the file, and lengths and range
        // offsets would no longer fit.
        EXPECT_EQ(*r.header("Accept-Encoding"), "Identity");
    }
}

TEST_F(DownloadFixture, ConnectionLostAt40PercentResumesWithRangeAndTheFileIsIntact) {
    Source source;
    // 200000 * 4 / 10 is 80000, so the resume has to ask for "bytes=80000-".
    source.firstDrop = kData.size() * 4 / 10;
    server.setHandler(source.handler());
    auto base = server.baseUrl().substr(7);
    auto u = *platform::Url::parse("http://ann:pw@" + base + "s");
    auto d = Download::create(path("b.mp3"), u, u, client);
    d->setUseTempFile(false);
    int failures = 0, completions = 0;
    d->setOnFailure([&](auto&) { ++failures; });
    d->setOnCompletion([&](auto&) { ++completions; });
    d->start();
    ASSERT_TRUE(runUntilEnded(d));

    EXPECT_EQ(d->status(), DownloadStatus::Finished);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(failures, 0);
    // One resume did take place, yet the count reads 0 at the end, so it cannot serve as a total
    // of all resumes.
    EXPECT_EQ(d->resumeCount(), 0u);
    EXPECT_EQ(d->progressContentLength(), static_cast<int64_t>(kData.size()));
    EXPECT_EQ(sha256(readAll(path("b.mp3"))), sha256(kData));
    // No side file may be left under the .resume name once the download has finished.
    EXPECT_FALSE(std::filesystem::exists(path("b.mp3.resume")));

    auto gets = requestsWith("GET");
    ASSERT_EQ(gets.size(), 2u);
    ASSERT_NE(gets[1].header("Range"), nullptr);
    EXPECT_EQ(*gets[1].header("Range"), "bytes=" + std::to_string(kData.size() * 4 / 10) + "-");
    // The follow-up request is built anew and has to carry the credentials as the first one did.
    ASSERT_NE(gets[1].header("Authorization"), nullptr);
    EXPECT_EQ(*gets[1].header("Authorization"), platform::net::basicAuthorization("ann", "pw"));
}

TEST_F(DownloadFixture, AResumedTransferGrowsTheFileAsItArrives) {
    // 80000 bytes arrive before the cut and 50000 of the range answer before the hold, so the file
    // must stand at 130000 bytes while the transfer is still open.
    const size_t drop = kData.size() * 4 / 10, heldAt = 50000;
    // Set from the server's thread and polled by the main loop, hence atomic; shared so that the
    // callback keeps it alive.
    auto held = std::make_shared<std::atomic<bool>>(false);
    // The held answer goes on however the test ends, or the server's thread would wait for ever.
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    server.setHandler([&](const testsupport::FakeRequest& req) {
        if (req.method == "GET" && req.header("Range")) {
            auto r = testsupport::FakeReply::ranged(req, kData, "audio/mpeg");
            r.holdAfterBodyBytes = heldAt;
            r.hold = [held, gate] {
                *held = true;
                gate->wait();
            };
            return r;
        }
        auto r = testsupport::FakeReply::text(200, kData, "audio/mpeg");
        r.headers.emplace_back("Accept-Ranges", "bytes");
        // Each plain GET is cut, so the file can be completed only through the range answer.
        if (req.method == "GET") r.dropAfterBodyBytes = drop;
        return r;
    });
    auto d = make("g.mp3", "s", "s");
    d->start();
    // While the rest of the answer is held back, its first part is in the file already, and
    // the progress is the file's size: a player reading the growing file gets it now.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
        return held->load() && std::filesystem::file_size(path("g.mp3")) >= drop + heldAt &&
               d->progressContentLength() == static_cast<int64_t>(drop + heldAt);
    })) << "file " << std::filesystem::file_size(path("g.mp3")) << ", progress " << d->progressContentLength();
    // The contents are compared and not just the size, because a reader of the growing file needs
    // the right bytes in the right order.
    EXPECT_EQ(readAll(path("g.mp3")), kData.substr(0, drop + heldAt));
    gate->release();
    ASSERT_TRUE(runUntilEnded(d));
    EXPECT_EQ(d->status(), DownloadStatus::Finished);
    EXPECT_EQ(sha256(readAll(path("g.mp3"))), sha256(kData));
}

TEST_F(DownloadFixture, AServerThatIgnoresTheRangeStartsTheFileOver) {
    Source source;
    source.firstDrop = 50000;
    source.ignoreRange = true;
    server.setHandler(source.handler());
    auto d = make("c.mp3", "s", "s");
    d->start();
    ASSERT_TRUE(runUntilEnded(d));
    EXPECT_EQ(d->status(), DownloadStatus::Finished);
    // Appending the full second answer to the 50000 bytes already there would give 250000, so the
    // size alone shows whether the file was started over.
    EXPECT_EQ(readAll(path("c.mp3")).size(), kData.size());
    EXPECT_EQ(sha256(readAll(path("c.mp3"))), sha256(kData));
}

TEST_F(DownloadFixture, ARangeAnswerThatDoesNotContinueTheFileFailsInsteadOfCorruptingIt) {
    Source source;
    source.firstDrop = 50000;
    source.wrongRangeStart = true;
    server.setHandler(source.handler());
    auto d = make("d.mp3", "s", "s");
    int failures = 0;
    d->setOnFailure([&](auto&) { ++failures; });
    d->start();
    ASSERT_TRUE(runUntilEnded(d));
    EXPECT_EQ(d->status(), DownloadStatus::Failed);
    EXPECT_EQ(failures, 1);
    // The range was to begin at 50000 but the answer says 0, so none of its bytes may reach the
    // file; what the first answer brought stays.
    EXPECT_EQ(readAll(path("d.mp3")), kData.substr(0, 50000));
}

TEST_F(DownloadFixture, TheSixthLostConnectionWithoutDataFails) {
    Source source;
    source.firstDrop = 80000;
    // Cut before the first byte, so no resume makes any progress and the limit is reached.
    source.rangeDrop = 0;
    server.setHandler(source.handler());
    auto d = make("e.mp3", "s", "s");
    int failures = 0, completions = 0;
    d->setOnFailure([&](auto&) { ++failures; });
    d->setOnCompletion([&](auto&) { ++completions; });
    d->start();
    ASSERT_TRUE(runUntilEnded(d));
    EXPECT_EQ(d->status(), DownloadStatus::Failed);
    ASSERT_TRUE(d->error().has_value());
    EXPECT_EQ(d->error()->code, platform::net::urlerror::kNetworkConnectionLost);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(completions, 0);
    auto gets = requestsWith("GET");
    // One plain GET, then one range request for each resume that is allowed without data; the loss
    // after the last of them ends the download.
    EXPECT_EQ(gets.size(), 1u + Download::kMaxResumesWithoutData);
    // The fruitless resumes neither shorten nor extend what the first GET had written.
    EXPECT_EQ(readAll(path("e.mp3")).size(), 80000u);
}

// Without announced ranges a lost connection is never resumed, and a nearly complete file is
// not passed off as finished.
TEST_F(DownloadFixture, WithoutRangesALostConnectionFailsEvenAtNearlyAllBytes) {
    struct Case {
        const char* name;
        bool head;
        size_t drop;
    };
    // A cut 100 bytes before the end leaves 199900 of 200000 bytes, or 99.95 %, which must still
    // count as a failure.
    for (Case c : {Case{"no HEAD URL", false, kData.size() / 2}, Case{"no HEAD, 99.95 %", false, kData.size() - 100},
                   Case{"HEAD without ranges", true, kData.size() - 100}}) {
        SCOPED_TRACE(c.name);
        server.setHandler([&](const testsupport::FakeRequest& req) {
            auto r = testsupport::FakeReply::text(200, kData, "audio/mpeg");
            if (req.method == "GET") r.dropAfterBodyBytes = c.drop;
            return r;
        });
        // The last argument is the URL for the HEAD probe; without it the download has only its
        // GET to learn from.
        auto d = c.head ? make(std::string(c.name) + ".mp3", "s", "s") : make(std::string(c.name) + ".mp3", "s");
        int completions = 0;
        d->setOnCompletion([&](auto&) { ++completions; });
        d->start();
        ASSERT_TRUE(runUntilEnded(d));
        EXPECT_EQ(d->status(), DownloadStatus::Failed);
        EXPECT_EQ(completions, 0);
        EXPECT_FALSE(d->acceptRanges());
        // No resume was even tried, as opposed to one that was tried and failed.
        EXPECT_EQ(d->resumeCount(), 0u);
    }
}

TEST_F(DownloadFixture, AServerErrorIsTriedOnceMoreASecondLater) {
    struct Case {
        int status;  // of the first answers
        int bad;     // how many answers have it
        DownloadStatus end;
        size_t gets;
    };
    const Case cases[] = {
        {500, 1, DownloadStatus::Finished, 2},
        {503, 1, DownloadStatus::Finished, 2},
        {500, 2, DownloadStatus::Failed, 2},  // one more try, not more
        {404, 1, DownloadStatus::Failed, 1},  // not a server error: no second try
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // fetch_sub returns the value before the subtraction, so with 1 the first request gets the
        // error and the second one the data.
        std::atomic<int> bad{c.bad};
        server.setHandler([&](const testsupport::FakeRequest&) {
            if (bad.fetch_sub(1) > 0) return testsupport::FakeReply::text(c.status, "busy");
            return testsupport::FakeReply::text(200, kData, "audio/mpeg");
        });
        // The server's record runs on through all the cases, so requests are counted as a
        // difference from here.
        const size_t before = requestsWith("GET").size();
        // One entry more than this on the clock means that the second try has been scheduled.
        const size_t timers = clock->pendingCount();
        auto d = make("r" + std::to_string(c.status) + std::to_string(c.bad) + ".mp3", "s");
        d->start();
        // The second try waits for the clock: until it moves the download is still running.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
            return clock->pendingCount() > timers || d->status() == DownloadStatus::Failed;
        }));
        if (c.gets == 2) {
            EXPECT_EQ(d->status(), DownloadStatus::Active);
            // The error has been received, but the second request must not go out before the clock
            // moves.
            EXPECT_EQ(requestsWith("GET").size() - before, 1u);
            clock.advance(platform::seconds(Download::kServerErrorRetryDelaySeconds));
        }
        ASSERT_TRUE(runUntilEnded(d));
        EXPECT_EQ(d->status(), c.end);
        EXPECT_EQ(requestsWith("GET").size() - before, c.gets);
        if (c.end == DownloadStatus::Finished) {
            // Both cases that finish have one bad answer, hence the fixed 1 in the file name.
            EXPECT_EQ(sha256(readAll(path("r" + std::to_string(c.status) + "1.mp3"))), sha256(kData));
        }
    }
}

TEST_F(DownloadFixture, CancelEndsOnceWithReasonCancelled) {
    server.setHandler([](const testsupport::FakeRequest&) {
        auto r = testsupport::FakeReply::text(200, kData, "audio/mpeg");
        // The delay keeps the answer back, so the cancel below meets a request that is still under
        // way.
        r.delay = std::chrono::milliseconds(300);
        return r;
    });
    auto pending = make("p.mp3", "s");
    int pendingFailures = 0;
    pending->setOnFailure([&](auto&) { ++pendingFailures; });
    // Cancelled without having been started; the failure callback still runs, once and before
    // cancel returns.
    pending->cancel();
    EXPECT_EQ(pending->status(), DownloadStatus::Cancelled);
    EXPECT_EQ(pending->failureReason(), DownloadFailureReason::Cancelled);
    EXPECT_EQ(pendingFailures, 1);

    auto active = make("q.mp3", "s");
    int failures = 0;
    active->setOnFailure([&](auto&) { ++failures; });
    active->start();
    active->cancel();
    // The client's report of the cancelled request must not fail the download a second time.
    platform::RunLoop::main().runUntil([&] { return client->activeCount() == 0; });
    // Reports that the client left on the main loop are delivered here, before the failures are
    // counted.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(active->status(), DownloadStatus::Cancelled);
    EXPECT_EQ(failures, 1);
    active->start();  // a cancelled download stays cancelled
    EXPECT_EQ(active->status(), DownloadStatus::Cancelled);
}

TEST_F(DownloadFixture, ContentChecksFailAFinishedDownloadAfterItsCompletion) {
    struct Case {
        const char* name;
        std::string body;
        std::string type;
        // An entry can be a prefix, as audio/ accepts audio/flac, or a complete type such as
        // application/ogg.
        std::vector<std::string> accepted;
        bool ok;
        DownloadFailureReason reason;
    };
    std::vector<Case> cases = {
        {"empty", "", "audio/mpeg", {"audio/"}, false, DownloadFailureReason::Empty},
        {"html error page", "<html>", "text/html", {"audio/", "application/ogg"}, false,
         DownloadFailureReason::UnexpectedMimeType},
        {"prefix accepted", "abc", "audio/flac", {"audio/"}, true, DownloadFailureReason::None},
        {"exact accepted", "abc", "application/ogg", {"audio/", "application/ogg"}, true,
         DownloadFailureReason::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setHandler([&](const testsupport::FakeRequest&) { return testsupport::FakeReply::text(200, c.body, c.type); });
        auto d = make(std::string(c.name) + ".bin", "x");
        std::vector<std::string> calls;
        d->setOnCompletion([&](auto&) { calls.push_back("completion"); });
        d->setOnFailure([&](auto&) { calls.push_back("failure"); });
        d->start();
        ASSERT_TRUE(runUntilEnded(d));
        // The transfer has ended and its completion was reported before this call looks at the
        // content. A refusal turns the finished download into a failed one and runs the failure
        // callback, so both callbacks are seen, in that order.
        EXPECT_EQ(d->didFinishWithContentAndMimeType(c.accepted), c.ok);
        EXPECT_EQ(d->failureReason(), c.reason);
        EXPECT_EQ(d->status(), c.ok ? DownloadStatus::Finished : DownloadStatus::Failed);
        std::vector<std::string> expected = {"completion"};
        if (!c.ok) expected.push_back("failure");
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(DownloadFixture, ATempFileDownloadMovesIntoPlaceOnlyWhenFinished) {
    server.setHandler([](const testsupport::FakeRequest&) { return testsupport::FakeReply::text(200, kData, "audio/mpeg"); });
    auto d = Download::create(path("t.mp3"), url("t"), std::nullopt, client);
    d->start();
    // A temporary file is used unless it is turned off, so the bytes go to another name until the
    // end.
    EXPECT_NE(d->filenameDuringDownload(), path("t.mp3"));
    ASSERT_TRUE(runUntilEnded(d));
    EXPECT_EQ(d->status(), DownloadStatus::Finished);
    EXPECT_EQ(sha256(readAll(path("t.mp3"))), sha256(kData));
    // Moved and not copied: nothing may stay behind under the working name.
    EXPECT_FALSE(std::filesystem::exists(d->filenameDuringDownload()));
}

TEST_F(DownloadFixture, MeasuresFollowSamplesOnTheClock) {
    auto d = make("m.mp3", "m");
    EXPECT_FLOAT_EQ(d->completionPercentage(), 0.0f);
    // Without samples there is no rate: -1, an empty eta and the largest double stand for unknown.
    EXPECT_DOUBLE_EQ(d->incomingSecondsPerSecondNow(), -1);
    EXPECT_FALSE(d->eta().has_value());
    EXPECT_EQ(d->secondsUntilDone(), std::numeric_limits<double>::max());

    d->registerProgress(0);  // nothing before the first bytes
    EXPECT_TRUE(d->progressData().empty());
    d->setExpectedContentLength(100000);
    d->setExpectedContentDuration(100);  // 1000 bytes per second of audio
    // 2000 bytes each second for 27 seconds end at 54000 of 100000 bytes. At 1000 bytes per second
    // of audio that is 2 s of audio per second.
    for (int i = 1; i <= 27; ++i) {
        clock.advance(platform::seconds(1));
        d->setProgressContentLength(i * 2000);
        d->registerProgress(i * 2000);
    }
    // Of 27 samples the one with 2000 bytes has gone, so 26 are kept and the list begins at 4000.
    ASSERT_EQ(d->progressData().size(), Download::kMaxProgressSamples);
    EXPECT_EQ(d->progressData().front().byteCount, 4000);  // the 27th dropped the first
    EXPECT_DOUBLE_EQ(d->bytesPerSecNow(), 2000);
    EXPECT_DOUBLE_EQ(d->incomingSecondsPerSecondNow(), 2.0);
    EXPECT_NEAR(d->completionPercentage(), 0.54f, 1e-6);
    // 46000 bytes are left at 2000 per second, which takes 23 s.
    EXPECT_NEAR(d->secondsUntilDone(), (100000 - 54000) / 2000.0, 1e-3);
}

// The time without data counts from the start, then from the last sample that brought new
// bytes; a sample of the same count is no data, and a download that does not run waits on
// nothing.
TEST_F(DownloadFixture, SecondsWithoutDataCountFromTheLastNewBytes) {
    auto d = make("q.mp3", "q");
    EXPECT_NEAR(d->secondsWithoutData(), 0, 1e-3);  // pending
    d->setStatus(DownloadStatus::Active);
    d->registerProgress(1000);
    clock.advance(platform::seconds(2));
    EXPECT_NEAR(d->secondsWithoutData(), 2, 1e-3);
    d->registerProgress(1000);
    clock.advance(platform::seconds(1));
    // The repeated count of 1000 did not start the measure again, so it reads 2 + 1 = 3 seconds.
    EXPECT_NEAR(d->secondsWithoutData(), 3, 1e-3);
    d->registerProgress(3000);
    // 3000 is more than the 1000 seen before, so the waiting time starts again at zero.
    EXPECT_NEAR(d->secondsWithoutData(), 0, 1e-3);
    clock.advance(platform::seconds(4));
    EXPECT_NEAR(d->secondsWithoutData(), 4, 1e-3);
    d->setStatus(DownloadStatus::Paused);
    EXPECT_NEAR(d->secondsWithoutData(), 0, 1e-3);
}

// The seconds of audio per second must be known while the download runs (that is when the
// player decides whether a growing file can be played), not only once it has ended.
TEST_F(DownloadFixture, TheDurationHeaderIsTakenWhileTheTransferRuns) {
    const std::string body = randomBytes(100000, 11);
    struct Case {
        const char* name;
        std::optional<std::string> onFirstGet;  // X-Content-Duration of the plain GET
        std::optional<std::string> onRange;     // of the range answer after a lost connection
        double storedBefore;                    // what the engine stored before the start
        int64_t heldAt;                         // bytes in when the server holds the rest
        double durationWhileHeld;
    };
    const std::vector<Case> cases = {
        {"plain GET", "100", std::nullopt, 0, 1000, 100},
        {"range answer after a lost connection", std::nullopt, "100", 0, 1500, 100},
        {"a stored duration wins", "100", std::nullopt, 250, 1000, 250},
        {"zero is no duration", "0", std::nullopt, 0, 1000, 0},
        {"not a number", "abc", std::nullopt, 0, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<testsupport::Gate>();
        // This case needs two answers: the plain GET is cut at 1000 bytes and the range answer is
        // held 500 bytes later, which makes the 1500 bytes expected.
        bool resumes = c.onRange.has_value();
        server.setHandler([&c, &body, gate, resumes](const testsupport::FakeRequest& req) {
            testsupport::FakeReply r;
            if (req.header("Range")) {
                r = testsupport::FakeReply::ranged(req, body, "audio/mpeg");
                if (c.onRange) r.headers.emplace_back("X-Content-Duration", *c.onRange);
                r.holdAfterBodyBytes = 500;
            } else {
                r = testsupport::FakeReply::text(200, body, "audio/mpeg");
                r.headers.emplace_back("Accept-Ranges", "bytes");
                // A HEAD answer gets no duration, so the value can come only from the transfer
                // itself.
                if (req.method == "GET" && c.onFirstGet) r.headers.emplace_back("X-Content-Duration", *c.onFirstGet);
                if (req.method == "GET" && resumes) r.dropAfterBodyBytes = 1000;
                if (req.method == "GET" && !resumes) r.holdAfterBodyBytes = 1000;
            }
            r.hold = [gate] { gate->wait(); };
            return r;
        });
        std::string file = std::string(c.name) + ".mp3";
        auto d = resumes ? make(file, "s", "s") : make(file, "s");
        // A stored 0 means that nothing is known yet, so the setter is called only for the case
        // that has a value.
        if (c.storedBefore > 0) d->setExpectedContentDuration(c.storedBefore);
        d->start();
        // Also stops when the download ends early, so a failure shows up in the status check
        // instead of as an endless wait.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
            return d->progressContentLength() >= c.heldAt || d->status() != DownloadStatus::Active;
        }));
        ASSERT_EQ(d->status(), DownloadStatus::Active);
        EXPECT_EQ(d->progressContentLength(), c.heldAt);
        EXPECT_DOUBLE_EQ(d->expectedContentDuration(), c.durationWhileHeld);
        // One second in: the average rate is the bytes so far per second, and the audio
        // arriving per second is that rate over the bytes per second of audio.
        clock.advance(platform::seconds(1));
        // The plain case gives 100 * 1000 / 100000 = 1 s of audio per second, the range case 1.5
        // and the stored duration 2.5; without a duration it is 0.
        EXPECT_NEAR(d->incomingSecondsPerSecondAvg(),
                    c.durationWhileHeld * static_cast<double>(c.heldAt) / static_cast<double>(body.size()), 1e-9);

        gate->release();
        ASSERT_TRUE(runUntilEnded(d));
        EXPECT_EQ(d->status(), DownloadStatus::Finished);
        // The end of the transfer must not replace the value either: the stored 250 still stands
        // against the header's 100.
        EXPECT_DOUBLE_EQ(d->expectedContentDuration(), c.durationWhileHeld);
        EXPECT_EQ(sha256(readAll(path(file))), sha256(body));
    }
}
