// Bookmarks written back to a loopback server: the automatic ones set and removed as the
// player reports pauses and ends, the user's own, the local bookmark list, and the batch that
// sends what is still pending.
#include "Application/BookmarkController.h"

#include "WriteBackFixture.h"

#include <atomic>
#include <mutex>

#include "Application/WriteBacksInFlight.h"
#include "support/lib/Gate.h"

using namespace tonaric;
using testsupport::FakeReply;
using testsupport::FakeRequest;

namespace {

// A bookmark controller over the loopback server, with automatic bookmarks switched on. Tests read
// three results side by side: the requests the server got, the local bookmark list and the pending
// records.
class BookmarkControllerTest : public test::WriteBackFixture {
protected:
    std::shared_ptr<BookmarkController> bookmarks;

    void SetUp() override {
        // The base class goes first: the server, client and repository handed to the controller
        // come from it.
        test::WriteBackFixture::SetUp();
        bookmarks = BookmarkController::bookmarkControllerForServer(server, client, repo);
        bookmarks->setAutoBookmarking(true);
        // In seconds, and compared with the position, not with the item's length: an item of 3600
        // seconds paused at 300 sends nothing, paused at 1200 it sends a bookmark.
        bookmarks->setAutoBookmarkDurationMinimum(600);
    }

    // The stored position matters as much as the length: an item that ends with position 0 has no
    // bookmark to remove, so no delete is sent for it.
    AudioEntity::Ptr audiobook(const std::string& id, std::int32_t duration, std::int32_t storedPosition) {
        auto t = item(AudioEntityTypeTrack, id, server->tracksRoot());
        t->setDurationValue(duration);
        t->setPlaybackPositionValue(storedPosition);
        return t;
    }
    // Lists the bookmark requests of all three kinds in the order the server keeps them, one short
    // line each; other requests are left out.
    std::vector<std::string> requestLines() {
        std::vector<std::string> out;
        for (const auto& r : fake.requests()) {
            auto view = testsupport::FakeSubsonicServer::viewOf(r);
            if (view == "createBookmark")
                out.push_back("create " + r.param("id").value_or("") + " " + r.param("position").value_or("") + " " +
                              r.param("comment").value_or(""));
            else if (view == "deleteBookmark")
                out.push_back("delete " + r.param("id").value_or(""));
            else if (view == "getBookmarks")
                out.push_back("reload");
        }
        return out;
    }
    // Sorted, so that a test does not depend on the order in which the container holds its
    // children.
    std::vector<std::string> localBookmarks() {
        std::vector<std::string> out;
        for (const auto& b : server->bookmarksContainer()->children()) out.push_back(b->providerIdValue());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST_F(BookmarkControllerTest, PausesAndEndsSetAndRemoveAutomaticBookmarksOfLongItems) {
    struct Case {
        const char* name;
        std::int32_t duration, storedPosition;
        bool pause;  // else the item ended (or was left: the whole duration)
        double seconds;
        std::vector<std::string> sent;
    };
    // Positions go out in milliseconds, so 1200 seconds become 1200000. Ending an item deletes its
    // bookmark only if a position was stored: 700 sends a delete, 0 sends nothing. A pause at 3598
    // of 3600 seconds is close enough to the end to count as finished, so it deletes too.
    const Case cases[] = {
        {"paused deep into an audiobook", 3600, 1200, true, 1200, {"create b1 1200000 Tonaric bookmark"}},
        {"paused before the minimum", 3600, 300, true, 300, {}},
        {"paused with no stored position", 3600, 0, true, 0, {}},
        {"left for the next item", 3600, 700, false, 3600, {"delete b1"}},
        {"ended with no stored position", 3600, 0, false, 3600, {}},
        {"paused within two seconds of the end", 3600, 3599, true, 3598, {"delete b1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = audiobook("b1", c.duration, c.storedPosition);
        ctx->save();
        // The server's request list runs on through all cases, so each case remembers where it
        // starts and compares only what came after.
        const std::size_t before = requestLines().size();
        const std::size_t creates = fake.requests("createBookmark").size(), deletes = fake.requests("deleteBookmark").size();
        if (c.pause)
            bookmarks->playerDidPausePlaying(t, static_cast<std::int64_t>(c.seconds));
        else
            bookmarks->playerDidStopPlaying(t, c.seconds);
        // With nothing expected there is no request to wait for, and settling alone has to show
        // that none arrives.
        if (!c.sent.empty()) {
            const bool create = c.sent[0].rfind("create", 0) == 0;
            awaitRequests(create ? "createBookmark" : "deleteBookmark", (create ? creates : deletes) + 1);
        }
        settle();
        auto lines = requestLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), c.sent);
        // The next case uses the id b1 again, so a record or item left here would mix into its
        // result.
        for (const auto& op : server->pendingServerOperations()) ctx->deleteObject(op);
        ctx->deleteObject(t);
        ctx->save();
    }
}

TEST_F(BookmarkControllerTest, TheUsersBookmarksGoByStreamIdAndPastTheEndMeanDelete) {
    auto episode = item(AudioEntityTypePodcastEpisode, "e1", server->podcastEpisodesContainer());
    // The stream id differs from the episode's own id on purpose: the requests and the local list
    // must both show s1, not e1.
    episode->setStreamId(std::string("s1"));
    episode->setDurationValue(1800);
    auto stream = item(AudioEntityTypeTrack, "t9", server->tracksRoot());  // length unknown (0)
    ctx->save();

    // The fraction is dropped before the change to milliseconds: 61.7 seconds are sent as 61000.
    bookmarks->addBookmark(episode, 61.7);
    awaitRequests("createBookmark", 1);
    EXPECT_EQ(localBookmarks(), (std::vector<std::string>{"s1"}));
    // The position equals the length of 1800 seconds, which already counts as past the end, so the
    // bookmark is deleted on the server and locally.
    bookmarks->addBookmark(episode, 1800);
    awaitRequests("deleteBookmark", 1);
    // An item of unknown length keeps the bookmark asked for.
    bookmarks->addBookmark(stream, 95);
    awaitRequests("createBookmark", 2);
    EXPECT_EQ(requestLines(), (std::vector<std::string>{"create s1 61000 Tonaric bookmark", "delete s1",
                                                        "create t9 95000 Tonaric bookmark"}));
    EXPECT_EQ(localBookmarks(), (std::vector<std::string>{"t9"}));
    // Each accepted request takes its record away, so nothing is left for a later batch.
    EXPECT_TRUE(pending().empty());
}

TEST_F(BookmarkControllerTest, ChangesTheServerDidNotTakeLeaveOneRecordPerItemAndTheLocalListStillFollows) {
    // The server answers both requests with an error, so the records must stay while the local
    // list changes as if they had been accepted.
    fake.setViewError("createBookmark", 0, "Unknown method");
    fake.setViewError("deleteBookmark", 0, "Unknown method");
    auto t = audiobook("t1", 3600, 0);
    ctx->save();
    bookmarks->addBookmark(t, 1200);
    awaitRequests("createBookmark", 1);
    EXPECT_EQ(pending(true), (std::vector<std::string>{"5:t1:3:1200000"}));
    EXPECT_EQ(localBookmarks(), (std::vector<std::string>{"t1"}));
    bookmarks->deleteBookmark(t);
    awaitRequests("deleteBookmark", 1);
    // The delete has taken the place of the create recorded before it. Had both been kept, a later
    // batch would send a bookmark that the user has already removed.
    EXPECT_EQ(pending(true), (std::vector<std::string>{"6:t1:3:0"}));
    EXPECT_TRUE(localBookmarks().empty());
}

TEST_F(BookmarkControllerTest, ABatchSendsDeletesFirstAndReloadsTheListOnceEveryRequestAnswered) {
    std::mutex mutex;
    std::vector<std::string> events;
    // The handlers run on the server's side while the test goes on, so the event list is guarded
    // by the mutex. The view name is captured by value because the handler outlives this call. The
    // delay of 30 ms gives a reload sent without waiting for the answers time to show up among the
    // other events.
    auto slow = [&](const char* view) {
        fake.setViewHandler(view, [&, view](const FakeRequest& r) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(std::string(view) + " " + r.param("id").value_or(""));
            FakeReply reply = FakeReply::json(fake.okJson(""));
            reply.delay = std::chrono::milliseconds(30);
            return reply;
        });
    };
    slow("createBookmark");
    slow("deleteBookmark");
    fake.setViewHandler("getBookmarks", [&](const FakeRequest&) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("reload");
        return FakeReply::json(fake.okJson(R"("bookmarks":{})"));
    });
    // Records hold milliseconds already, so the 5000 here must arrive at the server unchanged and
    // not be multiplied again.
    server->createPendingServerOperation(PendingServerOperationTypeCreateBookmark, "t3", AudioEntityTypeTrack)
        ->setValueValue(5000);
    server->createPendingServerOperation(PendingServerOperationTypeDeleteBookmark, "t1", AudioEntityTypeTrack);
    server->createPendingServerOperation(PendingServerOperationTypeDeleteBookmark, "t2", AudioEntityTypeTrack);
    ctx->save();

    EXPECT_FALSE(bookmarks->syncPendingBookmarks(backgroundContext()));
    awaitRequests("getBookmarks", 1);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events.back(), "reload");
    // The three changes are sorted before they are compared; the reload is left out, since its
    // place as the last event is checked above.
    std::vector<std::string> sent(events.begin(), events.end() - 1);
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"createBookmark t3", "deleteBookmark t1", "deleteBookmark t2"}));
    EXPECT_EQ(fake.requests("createBookmark").at(0).param("position"), "5000");
    EXPECT_TRUE(pending().empty());
}

namespace {

// A server before bookmarks (API 1.7.0).
class BookmarksUnsupportedTest : public test::WriteBackFixture {
protected:
    // Only the version differs from the default options. It goes through the base constructor, so
    // the server has it before any test body runs.
    BookmarksUnsupportedTest() : test::WriteBackFixture(testsupport::FakeSubsonicServer::Options{.version = "1.7.0"}) {}
};

}  // namespace

TEST_F(BookmarksUnsupportedTest, WithoutTheServersBookmarksTheLocalOneIsWrittenAndTheRecordStays) {
    auto bookmarks = BookmarkController::bookmarkControllerForServer(server, client, repo);
    auto t = item(AudioEntityTypeTrack, "t1", server->tracksRoot());
    t->setDurationValue(3600);
    ctx->save();
    bookmarks->addBookmark(t, 1200);
    // No request is expected, so there is none to wait for; settling gives a wrongly sent one the
    // time to arrive before the checks.
    settle();
    EXPECT_EQ(server->bookmarksContainer()->children().size(), 1u);
    EXPECT_EQ(pending(true), (std::vector<std::string>{"5:t1:3:1200000"}));
    EXPECT_FALSE(bookmarks->syncPendingBookmarks(backgroundContext()));
    settle();
    EXPECT_TRUE(fake.requests("createBookmark").empty());
    // The batch must neither send the record nor drop it, since the change has not reached a
    // server.
    EXPECT_EQ(pending().size(), 1u);
}

// A request's success removes the record it carried only: a later pause's newer position,
// recorded while the first request was on its way and not taken by the server yet, still
// waits for the batch.
TEST_F(BookmarkControllerTest, AnOlderRequestsSuccessKeepsTheNewerPosition) {
    auto gate = std::make_shared<testsupport::Gate>();
    // Frees the held answer also when a failed ASSERT leaves the test early; otherwise the handler
    // would wait at the gate for good.
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    // Shared and atomic because the handler counts on the server's side and keeps its own
    // reference to the counter.
    auto asked = std::make_shared<std::atomic<int>>(0);
    fake.setViewHandler("createBookmark", [this, gate, asked](const FakeRequest&) {
        // Only the first request gets a good answer, and that one is held at the gate before its
        // body. Any later request is refused with 503, so the newer position is never accepted.
        if (++*asked > 1) return FakeReply::text(503, "busy");
        FakeReply reply = FakeReply::json(fake.okJson(""));
        reply.holdAfterBodyBytes = 0;
        reply.hold = [gate] { gate->wait(); };
        return reply;
    });
    auto t = audiobook("b1", 3600, 1200);
    ctx->save();
    bookmarks->playerDidPausePlaying(t, 1200);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return fake.requests("createBookmark").size() == 1; }));
    t->setPlaybackPositionValue(1500);
    bookmarks->playerDidPausePlaying(t, 1500);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return fake.requests("createBookmark").size() == 2; }));
    // Two requests went out, but there is one record for the item, and it holds the later
    // position: 1500 seconds as 1500000.
    EXPECT_EQ(pending(true), (std::vector<std::string>{"5:b1:3:1500000"}));

    gate->release();
    // Waits until no write-back is under way, so the first request's success has been dealt with
    // before the record is looked at.
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return WriteBacksInFlight::shared().count() == 0 && http->activeCount() == 0; }));
    settle();
    // A success that removed the record by item id alone, without comparing the position it had
    // sent, would leave this list empty and lose the pause at 1500.
    EXPECT_EQ(pending(true), (std::vector<std::string>{"5:b1:3:1500000"})) << "the newer position still goes out";
}

// A batch started while other requests carry the same records (a second connectivity check
// while the first one's batch waits for its answers, or a pause's bookmark sent at that
// moment) leaves them to those requests: each change reaches the server once.
TEST_F(BookmarkControllerTest, ABatchLeavesOutTheRecordsAnotherRequestCarries) {
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    fake.setViewHandler("createBookmark", [this, gate](const FakeRequest&) {
        FakeReply reply = FakeReply::json(fake.okJson(""));
        reply.holdAfterBodyBytes = 0;
        reply.hold = [gate] { gate->wait(); };
        return reply;
    });
    auto batched = audiobook("b-batched", 3600, 900);
    auto paused = audiobook("b-paused", 3600, 1200);
    ctx->save();
    // While the client is offline, adding the bookmark leaves a record but sends nothing, which
    // gives the first batch something to carry once the client is online again.
    client->setOfflineMode(true);
    bookmarks->addBookmark(batched, 900);
    client->setOfflineMode(false);
    // Collects the result of each batch in the order in which they end, which here is not the
    // order in which they start.
    std::vector<bool> ended;
    bookmarks->syncPendingBookmarks(backgroundContext(), [&](bool sent) { ended.push_back(sent); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return fake.requests("createBookmark").size() == 1; }));
    bookmarks->playerDidPausePlaying(paused, 1200);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return fake.requests("createBookmark").size() == 2; }));
    EXPECT_EQ(pending().size(), 2u) << "both records wait for their answers";

    // Both records are still pending but already belong to requests under way, so this batch ends
    // at once, while the first one still waits for its answer at the gate.
    bookmarks->syncPendingBookmarks(backgroundContext(), [&](bool sent) { ended.push_back(sent); });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended.size() == 1; }));
    EXPECT_FALSE(ended[0]) << "the second batch had nothing of its own to send";
    settle();
    // Still two requests, one from the first batch and one from the pause; the second batch added
    // none.
    EXPECT_EQ(fake.requests("createBookmark").size(), 2u);

    gate->release();
    // The first batch can end only now that its answer has come through, which makes it the second
    // entry in the list.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
        return ended.size() == 2 && WriteBacksInFlight::shared().count() == 0 && http->activeCount() == 0;
    }));
    settle();
    std::vector<std::string> sent;
    for (const auto& r : fake.requests("createBookmark")) sent.push_back(r.param("id").value_or(""));
    std::sort(sent.begin(), sent.end());
    // Each id stands here once. A record sent twice would appear as a double, since sorting does
    // not remove repeats.
    EXPECT_EQ(sent, (std::vector<std::string>{"b-batched", "b-paused"}));
    EXPECT_TRUE(pending().empty());
}
