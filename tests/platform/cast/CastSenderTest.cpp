/*
 * Drives a sender session against the fake receiver and checks both ends: the state, requests and
 * events on the sender's side, and what the receiver got, plays or holds in its queue. Most tests
 * start a session, send requests through its RemoteMediaClient and wait for each to end as
 * completed, failed or aborted. Others disturb the connection by stalling, dropping it, taking the
 * network away or sending bad bytes, then look at whether the session is suspended, resumed or
 * ended. Receiver faults are armed before the request they are meant for.
 */
#include "CastSenderFixture.h"

#include "platform/cast/CastDeviceLink.h"
#include "platform/cast/CastError.h"
#include "platform/cast/CastFrame.h"
#include "platform/foundation/Json.h"

using casttest::CastSenderFixture;
using platform::cast::CastMediaStatus;
using platform::cast::CastQueueItem;
using platform::cast::CastRequest;
using platform::cast::RemoteMediaClient;
using platform::cast::RemoteMediaClientListener;

namespace {

// Keeps the latest value of each callback beside a count of calls, so that a test can tell one
// list delivered whole from the same list delivered in parts.
struct CastMediaEvents : RemoteMediaClientListener {
    std::vector<std::int64_t> ids;
    std::vector<CastQueueItem> items;
    int idLists = 0;
    int itemLists = 0;
    int statuses = 0;
    int sessionsStarted = 0;
    int queueChanges = 0;
    std::optional<CastMediaStatus> last;
    void remoteMediaClientDidStartMediaSession(RemoteMediaClient&) override { ++sessionsStarted; }
    void remoteMediaClientDidUpdateMediaStatus(RemoteMediaClient&, const CastMediaStatus* s) override {
        ++statuses;
        // Stores a copy that can be read after the callback returns. A null status clears the
        // previous one, so last does not show a media session that is gone.
        last = s ? std::optional<CastMediaStatus>(*s) : std::nullopt;
    }
    void remoteMediaClientDidReceiveQueueItemIDs(RemoteMediaClient&, const std::vector<std::int64_t>& v) override {
        ids = v;
        ++idLists;
    }
    void remoteMediaClientDidReceiveQueueItems(RemoteMediaClient&, const std::vector<CastQueueItem>& v) override {
        items = v;
        ++itemLists;
    }
    void remoteMediaClientDidUpdateQueue(RemoteMediaClient&) override { ++queueChanges; }
};

}  // namespace

TEST(CastTextValues, MapToTheNumbersTheProgramUses) {
    using namespace platform::cast;
    // A text that is not known, or is empty, maps to 0 instead of failing, so a new state sent by
    // a receiver is harmless to the mapping.
    const std::pair<const char*, std::int64_t> states[] = {
        {"IDLE", 1}, {"PLAYING", 2}, {"PAUSED", 3}, {"BUFFERING", 4}, {"LOADING", 5}, {"SOMETHING_NEW", 0}, {"", 0}};
    for (const auto& [text, number] : states) EXPECT_EQ(castPlayerStateFromText(text), number) << text;
    const std::pair<const char*, std::int64_t> modes[] = {
        {"REPEAT_OFF", 1}, {"REPEAT_SINGLE", 2}, {"REPEAT_ALL", 3}, {"REPEAT_ALL_AND_SHUFFLE", 4}, {"", 0}};
    for (const auto& [text, number] : modes) {
        EXPECT_EQ(castRepeatModeFromText(text), number) << text;
        // 0 stands for "no known mode" and has no text to go back to, so the way back is checked
        // for the real modes.
        if (number != 0) {
            EXPECT_STREQ(castRepeatModeText(number), text);
        }
    }
    EXPECT_EQ(castRepeatModeText(0), nullptr);
    EXPECT_EQ(castRepeatModeText(9), nullptr);
}

TEST_F(CastSenderFixture, CastStateFollowsDevicesAndTheSession) {
    // The four values appear in turn: 0 without devices, 1 with a device but no session, 2 while
    // connecting, 3 when connected.
    EXPECT_EQ(context->castState(), 0u);
    context->discoveryManager()->setDevices({device});
    EXPECT_EQ(context->castState(), 1u);
    std::vector<std::uint64_t> seen;
    auto token = context->observe("castState", [&](const platform::ObservedChange&) { seen.push_back(context->castState()); });
    auto session = startSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(context->castState(), 3u);
    // The observer was added at state 1 and hears both steps, so the connecting state is announced
    // and not skipped.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_TRUE(receiver.applicationRunning());
    EXPECT_EQ(receiver.runningAppId(), casttest::kCastTestAppId);
    EXPECT_EQ(receiver.countOfType("LAUNCH"), 1u);
    EXPECT_EQ(session->device()->friendlyName(), "Living Room");
    ASSERT_TRUE(session->remoteMediaClient());

    EXPECT_TRUE(context->sessionManager()->endSession(true));
    // The sender's state changes within endSession(), before the receiver has stopped its
    // application; that part is waited for next.
    EXPECT_EQ(context->castState(), 1u);
    ASSERT_TRUE(waitFor([&] { return !receiver.applicationRunning(); })) << "stopping must stop the application";
    ASSERT_TRUE(events->endError.has_value());
    // The inner optional is empty: an end asked for by the user carries no error.
    EXPECT_FALSE(events->endError->has_value());
    EXPECT_FALSE(context->sessionManager()->endSession(true)) << "no session is left to end";
}

TEST_F(CastSenderFixture, LoadsJumpsSeeksAndRepeatsOnTheReceiver) {
    auto session = startSession();
    ASSERT_TRUE(session);
    auto media = std::make_shared<CastMediaEvents>();
    auto client = session->remoteMediaClient();
    client->addListener(media);
    // The start index is 1, so playback begins at "b" although "a" is first in the queue.
    auto load = client->queueLoadItems({item("a", 100), item("b", 100), item("c", 100)}, 1, platform::cast::kCastRepeatModeAll);
    ASSERT_EQ(finished(load), CastRequest::State::Completed) << load->error()->description();
    auto queue = receiver.queue();
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(receiver.currentItemId(), queue[1].itemId);
    EXPECT_EQ(receiver.repeatMode(), "REPEAT_ALL");
    ASSERT_TRUE(client->mediaStatus());
    EXPECT_EQ(client->mediaStatus()->playerState, platform::cast::kCastPlayerStatePlaying);
    EXPECT_EQ(client->mediaStatus()->queueRepeatMode, platform::cast::kCastRepeatModeAll);
    ASSERT_TRUE(client->mediaStatus()->currentQueueItem);
    EXPECT_EQ(client->mediaStatus()->currentQueueItem->media.contentId, contentUrl("b"));
    EXPECT_EQ(client->mediaStatus()->currentQueueItem->media.metadata.strings.at("title"), "b");
    // Loading three items opens one media session, not one per item.
    EXPECT_EQ(media->sessionsStarted, 1);

    // The receiver plays on with the clock and moves to the next item by itself.
    const int before = media->statuses;
    // Item "b" lasts 100 seconds, so 101 seconds bring the receiver one second into "c".
    advanceSeconds(101);
    // The receiver changes items by itself, so the sender learns of it from a status message that
    // still has to arrive. The check on the item id keeps an earlier status from ending the wait.
    ASSERT_TRUE(waitFor([&] { return media->statuses > before && media->last && media->last->currentItemId == queue[2].itemId; }));

    ASSERT_EQ(finished(client->queueJumpToItemWithID(queue[0].itemId, 30)), CastRequest::State::Completed);
    EXPECT_EQ(receiver.currentItemId(), queue[0].itemId);
    // The jump carries a start position of 30 seconds, and the clock is not advanced after it.
    EXPECT_NEAR(receiver.position(), 30, 0.01);
    ASSERT_EQ(finished(client->pause()), CastRequest::State::Completed);
    EXPECT_EQ(client->mediaStatus()->playerState, platform::cast::kCastPlayerStatePaused);
    ASSERT_EQ(finished(client->seekToTime(70.5)), CastRequest::State::Completed);
    // Paused and with the clock standing still, the position has to be exactly the one asked for.
    EXPECT_DOUBLE_EQ(client->mediaStatus()->streamPosition, 70.5);
    ASSERT_EQ(finished(client->queueSetRepeatMode(platform::cast::kCastRepeatModeOff)), CastRequest::State::Completed);
    EXPECT_EQ(receiver.repeatMode(), "REPEAT_OFF");
    // An unknown mode still gives back a request, which ends as failed, so callers handle it like
    // any other failure.
    EXPECT_EQ(finished(client->queueSetRepeatMode(42)), CastRequest::State::Failed);
    ASSERT_EQ(finished(client->play()), CastRequest::State::Completed);
    EXPECT_EQ(receiver.playerState(), "PLAYING");
}

TEST_F(CastSenderFixture, LargeQueuesGoOutInPiecesAndComeBackInPages) {
    auto session = startSession();
    ASSERT_TRUE(session);
    auto media = std::make_shared<CastMediaEvents>();
    auto client = session->remoteMediaClient();
    client->addListener(media);
    std::vector<CastQueueItem> items;
    for (int i = 0; i < 45; ++i) items.push_back(item("t" + std::to_string(i)));
    // Pieces hold 20 items: 0 to 19, 20 to 39 and 40 to 44. Start index 25 falls in the second, so
    // that piece is loaded first; the first is then inserted in front of it and the last behind
    // it.
    auto load = client->queueLoadItems(items, 25, platform::cast::kCastRepeatModeOff);
    ASSERT_EQ(finished(load), CastRequest::State::Completed) << load->error()->description();
    auto queue = receiver.queue();
    ASSERT_EQ(queue.size(), 45u);
    // The order must match the caller's list even though the pieces were not sent in that order.
    for (std::size_t i = 0; i < queue.size(); ++i) EXPECT_EQ(queue[i].contentId, items[i].media.contentId) << i;
    // The current item is found by its id, so inserting 20 items in front of it must not change
    // which one plays.
    EXPECT_EQ(receiver.currentItemId(), queue[25].itemId);
    EXPECT_EQ(receiver.countOfType("QUEUE_LOAD"), 1u);
    // Three pieces, one of which went out with the load.
    EXPECT_EQ(receiver.countOfType("QUEUE_INSERT"), 2u);
    for (const auto& sent : receiver.receivedOfType("QUEUE_INSERT")) EXPECT_LE(sent["items"].size(), 20u);

    ASSERT_EQ(finished(client->queueFetchItemIDs()), CastRequest::State::Completed);
    ASSERT_EQ(media->ids.size(), 45u);
    EXPECT_EQ(media->ids[0], queue[0].itemId);
    ASSERT_EQ(finished(client->queueFetchItemsForIDs(media->ids)), CastRequest::State::Completed);
    // The client collects the pages and calls the listener after the last one.
    EXPECT_EQ(media->itemLists, 1) << "the pages reach the listener as one list";
    ASSERT_EQ(media->items.size(), 45u);
    EXPECT_EQ(media->items[44].media.contentId, items[44].media.contentId);
    // 45 ids in pages of 20 make requests for 20, 20 and 5.
    EXPECT_EQ(receiver.countOfType("QUEUE_GET_ITEMS"), 3u);

    // Inserting before an item and removing by identifier.
    const int changes = media->queueChanges;
    // The new item goes in front of the second one, and removing the first then puts it at the
    // head. The size is 45 + 1 - 1 = 45.
    ASSERT_EQ(finished(client->queueInsertItems({item("new")}, queue[1].itemId)), CastRequest::State::Completed);
    ASSERT_EQ(finished(client->queueRemoveItemsWithIDs({queue[0].itemId})), CastRequest::State::Completed);
    auto after = receiver.queue();
    ASSERT_EQ(after.size(), 45u);
    EXPECT_EQ(after[0].contentId, contentUrl("new"));
    EXPECT_EQ(after[1].itemId, queue[1].itemId);
    // One change for the insertion and one for the removal; they may arrive after the requests
    // have completed.
    EXPECT_TRUE(waitFor([&] { return media->queueChanges >= changes + 2; }));
}

TEST_F(CastSenderFixture, EmptyQueueAnswersFailALoadPastItsFirstPieceAndLeaveOnlyTheirPageOut) {
    auto session = startSession();
    ASSERT_TRUE(session);
    auto media = std::make_shared<CastMediaEvents>();
    auto client = session->remoteMediaClient();
    client->addListener(media);
    std::vector<CastQueueItem> items;
    for (int i = 0; i < 45; ++i) items.push_back(item("t" + std::to_string(i)));

    // The device names no item of the piece just loaded: the items before it have no place
    // to go, and the load fails instead of putting them at the end.
    receiver.answerEmptyNext("QUEUE_GET_ITEM_IDS");
    // To put items 0 to 19 in front, the client needs the id of the first loaded item, and it asks
    // the receiver for the ids. The empty answer leaves it without a place to insert before.
    auto load = client->queueLoadItems(items, 25, platform::cast::kCastRepeatModeOff);
    ASSERT_EQ(finished(load), CastRequest::State::Failed);
    EXPECT_EQ(load->error()->code, platform::cast::kCastErrorRequestFailed);
    EXPECT_NE(platform::cast::castErrorMessage(*load->error()).find("did not name the items"), std::string::npos);
    // Nothing is inserted at all, not even the last five items, which belong at the end.
    EXPECT_EQ(receiver.countOfType("QUEUE_INSERT"), 0u);
    auto queue = receiver.queue();
    // The failed load is not undone: the 20 items already loaded stay on the receiver, so a caller
    // must not take a failure to mean an empty queue.
    ASSERT_EQ(queue.size(), 20u) << "only the piece with the start item";
    EXPECT_EQ(queue[0].contentId, items[20].media.contentId);

    // A page of an item read answered with nothing (its items gone meanwhile): the other
    // pages are still read, and what came reaches the listener as one list.
    ASSERT_EQ(finished(client->queueLoadItems(items, 25, platform::cast::kCastRepeatModeOff)), CastRequest::State::Completed);
    ASSERT_EQ(finished(client->queueFetchItemIDs()), CastRequest::State::Completed);
    ASSERT_EQ(media->ids.size(), 45u);
    // Applies to the first page, items 0 to 19; the pages after it are answered as usual.
    receiver.answerEmptyNext("QUEUE_GET_ITEMS");
    const int lists = media->itemLists;
    ASSERT_EQ(finished(client->queueFetchItemsForIDs(media->ids)), CastRequest::State::Completed);
    EXPECT_EQ(media->itemLists, lists + 1);
    // 45 items less the 20 of the empty page. What is left starts at item 20 and keeps its order.
    ASSERT_EQ(media->items.size(), 25u);
    EXPECT_EQ(media->items.front().media.contentId, items[20].media.contentId);
    EXPECT_EQ(media->items.back().media.contentId, items[44].media.contentId);
    // The failed load and the second one read ids, not items, so these three are the pages of this
    // one read.
    EXPECT_EQ(receiver.countOfType("QUEUE_GET_ITEMS"), 3u);
}

TEST_F(CastSenderFixture, RequestsEndAsFailedOrAbortedWithTheirCause) {
    auto session = startSession();
    ASSERT_TRUE(session);
    auto client = session->remoteMediaClient();

    // A content address that does not load fails the load, and the receiver keeps nothing.
    auto bad = item("x");
    // The path does not start with "/ok/", so the content server answers 404.
    bad.media.contentId = "http://127.0.0.1:" + std::to_string(content.port()) + "/missing.mp3";
    // The bad item is second and not the one to start with, and still the whole load fails.
    auto load = client->queueLoadItems({item("a"), bad}, 0, platform::cast::kCastRepeatModeOff);
    ASSERT_EQ(finished(load), CastRequest::State::Failed);
    EXPECT_EQ(load->error()->code, platform::cast::kCastErrorRequestFailed);
    EXPECT_NE(platform::cast::castErrorMessage(*load->error()).find("LOAD_FAILED"), std::string::npos);
    EXPECT_TRUE(receiver.queue().empty());

    // A failed load does not harm the session: the next one goes through on the same client.
    ASSERT_EQ(finished(client->queueLoadItems({item("a")}, 0, platform::cast::kCastRepeatModeOff)), CastRequest::State::Completed);
    // The failure is arranged before the request is sent, because the receiver applies it on
    // arrival.
    receiver.failNext("PLAY");
    auto play = client->play();
    ASSERT_EQ(finished(play), CastRequest::State::Failed);
    EXPECT_NE(platform::cast::castErrorMessage(*play->error()).find("INVALID_REQUEST"), std::string::npos);

    // A request still waiting when the session ends is aborted.
    receiver.setStalled(true);
    auto pause = client->pause();
    // Waits until the receiver has the request, so that it is really waiting for an answer when
    // the session ends.
    ASSERT_TRUE(waitFor([&] { return receiver.countOfType("PAUSE") == 1; }));
    context->sessionManager()->endSession(false);
    ASSERT_EQ(finished(pause), CastRequest::State::Aborted);
    EXPECT_EQ(pause->abortReason(), platform::cast::kCastAbortReasonSessionEnded);
    // The test still holds the client after its session ended. Calling it is allowed and gives a
    // request that fails, not a null pointer.
    EXPECT_EQ(finished(client->play()), CastRequest::State::Failed) << "no connection is left to send on";
}

TEST_F(CastSenderFixture, AReceiverThatStopsAnsweringIsALostConnection) {
    auto session = startSession();
    ASSERT_TRUE(session);
    auto client = session->remoteMediaClient();
    // Twelve seconds is longer than the ten that lose the connection below, so it is the missing
    // answers that matter and not the time passed.
    advanceSeconds(12);  // pings answered: nothing happens
    EXPECT_TRUE(events->suspendReasons.empty());
    receiver.setStalled(true);
    auto status = client->requestStatus();
    // A stalled receiver still takes in and counts messages. The wait makes sure the request has
    // been sent before the clock runs on.
    ASSERT_TRUE(waitFor([&] { return receiver.countOfType("GET_STATUS") >= 2; }));
    // Without waiting for answers, since none will come from a stalled receiver.
    advanceSeconds(10, false);
    ASSERT_TRUE(waitFor([&] { return !events->suspendReasons.empty(); }));
    EXPECT_EQ(events->suspendReasons[0], platform::cast::kCastSuspendReasonNetworkError);
    ASSERT_EQ(finished(status), CastRequest::State::Aborted);
    // The reason tells a lost connection apart from a session that was ended on purpose, which
    // gives kCastAbortReasonSessionEnded.
    EXPECT_EQ(status->abortReason(), platform::cast::kCastAbortReasonConnectionLost);
    // The session is suspended and not over, so the state goes back to connecting and not to "no
    // session".
    EXPECT_EQ(context->castState(), 2u);
}

TEST_F(CastSenderFixture, ADroppedConnectionSuspendsAndResumesTheSameSession) {
    auto session = startSession();
    ASSERT_TRUE(session);
    auto client = session->remoteMediaClient();
    ASSERT_EQ(finished(client->queueLoadItems({item("a"), item("b")}, 0, platform::cast::kCastRepeatModeOff)),
              CastRequest::State::Completed);
    // Kept from before the drop, to show below that the resumed session has not been given a new
    // id.
    const auto sessionId = session->sessionId();
    receiver.dropConnections();
    ASSERT_TRUE(waitFor([&] { return !events->suspendReasons.empty(); }));
    EXPECT_EQ(events->suspendReasons[0], platform::cast::kCastSuspendReasonNetworkError);
    EXPECT_EQ(context->castState(), 2u);
    // One second on the clock is enough for the session to come back.
    advanceSeconds(1);
    ASSERT_TRUE(waitFor([&] { return events->count("didResumeCast") == 1; }));
    EXPECT_EQ(context->castState(), 3u);
    // Compares pointers: code that kept the session or its media client from before the drop can
    // go on using both.
    EXPECT_EQ(context->sessionManager()->currentSession(), session);
    EXPECT_EQ(session->sessionId(), sessionId);
    EXPECT_EQ(session->remoteMediaClient(), client);
    EXPECT_EQ(receiver.countOfType("LAUNCH"), 1u) << "resuming joins the running application";
    // The old client must send over the new connection, not just still exist.
    ASSERT_EQ(finished(client->pause()), CastRequest::State::Completed);
    EXPECT_EQ(receiver.playerState(), "PAUSED");
}

TEST_F(CastSenderFixture, ResumingGivesUpWhenTheDeviceStaysAway) {
    auto session = startSession();
    ASSERT_TRUE(session);
    receiver.setStalled(true);
    advanceSeconds(10, false);
    ASSERT_TRUE(waitFor([&] { return !events->suspendReasons.empty(); }));
    // Every resume attempt finds a receiver that does not answer.
    for (int i = 0; i < 20 && !events->endError; ++i) advanceSeconds(8, false);
    // The loop above stops at the first end, or after 20 times 8 = 160 seconds, so a sender that
    // kept trying would fail here and not hang the test.
    ASSERT_TRUE(events->endError.has_value());
    // Unlike an end asked for by the user, giving up carries an error.
    ASSERT_TRUE(events->endError->has_value());
    EXPECT_EQ((*events->endError)->domain, platform::cast::kCastErrorDomain);
    EXPECT_EQ(context->sessionManager()->currentSession(), nullptr);
    // No device was handed to the discovery manager in this test, so without a session the state
    // is 0 and not 1.
    EXPECT_EQ(context->castState(), 0u);
}

TEST_F(CastSenderFixture, TheNetworkGoingAwaySuspendsUntilItIsBack) {
    auto session = startSession();
    ASSERT_TRUE(session);
    network->setStatus("127.0.0.1", platform::net::NetworkStatus::NotReachable);
    // Suspension follows from the change of status alone; the clock is not advanced for it.
    ASSERT_TRUE(waitFor([&] { return !events->suspendReasons.empty(); }));
    EXPECT_EQ(events->suspendReasons[0], platform::cast::kCastSuspendReasonNetworkNotReachable);
    // Far longer than the one second after which a dropped connection is resumed, so the absence
    // of a resume is due to the network.
    advanceSeconds(30);
    EXPECT_EQ(events->count("didResumeCast"), 0u) << "no resume while the network is away";
    network->setStatus("127.0.0.1", platform::net::NetworkStatus::ReachableViaWiFi);
    // The returning network starts the resume by itself, again without moving the clock.
    ASSERT_TRUE(waitFor([&] { return events->count("didResumeCast") == 1; }));
    EXPECT_EQ(context->castState(), 3u);
}

TEST_F(CastSenderFixture, FailedStartsSayWhy) {
    receiver.failNext("LAUNCH");
    // True means that the attempt has begun. Whether it succeeds is told to the listener later.
    EXPECT_TRUE(context->sessionManager()->startSessionWithDevice(device));
    ASSERT_TRUE(waitFor([&] { return events->startError.has_value(); }));
    EXPECT_EQ(events->startError->code, platform::cast::kCastErrorLaunchFailed);
    // A failed start leaves no session behind, so another one can be started right away, as below.
    EXPECT_EQ(context->sessionManager()->currentSession(), nullptr);
    EXPECT_EQ(events->count("didStartCast"), 0u);

    // The old error would end the next wait at once and be taken for the result of the second
    // attempt.
    events->startError.reset();
    std::uint16_t closedPort = 0;
    {
        // Opened just to be given a free port. It is closed at the end of the block, so nothing
        // listens there when the device is tried.
        testsupport::RawHttpServer gone{[](const std::string&, testsupport::RawHttpServer::Connection&) {}};
        closedPort = static_cast<std::uint16_t>(gone.port());
    }
    auto nowhere = std::make_shared<platform::cast::CastDevice>("device-2", "Gone", "127.0.0.1", closedPort);
    EXPECT_TRUE(context->sessionManager()->startSessionWithDevice(nowhere));
    ASSERT_TRUE(waitFor([&] { return events->startError.has_value(); }));
    // A device that cannot be reached has its own code, distinct from one that is reached but
    // fails to launch the application.
    EXPECT_EQ(events->startError->code, platform::cast::kCastErrorConnectFailed);
    EXPECT_EQ(context->castState(), 0u);
}

TEST_F(CastSenderFixture, DeviceVolumeAndMuteRoundTrip) {
    auto session = startSession();
    ASSERT_TRUE(session);
    ASSERT_EQ(finished(session->setDeviceVolume(0.4)), CastRequest::State::Completed);
    // The listener hears the level in a report of its own, so the end of the request is not enough
    // and the value is waited for.
    ASSERT_TRUE(waitFor([&] { return events->volume == 0.4; }));
    EXPECT_DOUBLE_EQ(receiver.volumeLevel(), 0.4);
    ASSERT_EQ(finished(session->setDeviceMuted(true)), CastRequest::State::Completed);
    ASSERT_TRUE(waitFor([&] { return events->muted; }));
    EXPECT_TRUE(receiver.muted());
    // Muting leaves the level alone, so unmuting can return to 0.4.
    EXPECT_DOUBLE_EQ(session->deviceVolume(), 0.4);
}

TEST_F(CastSenderFixture, ABadFrameEndsTheConnectionAndNothingElse) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // A well-formed message with a plausible media payload; the namespace is the one thing wrong
    // with it.
    platform::cast::CastMessage foreign;
    foreign.sourceId = "receiver-0";
    foreign.destinationId = "*";
    foreign.nameSpace = "urn:x-cast:com.example.unknown";
    foreign.payloadUtf8 = R"({"type":"MEDIA_STATUS","status":[]})";
    // The first length is 0x00020000 = 131072, twice the limit. In the second the frame is whole,
    // but field 2 claims five bytes and has one.
    const Case cases[] = {
        {"oversized", {0x00, 0x02, 0x00, 0x00}},
        {"truncated record", {0x00, 0x00, 0x00, 0x03, 0x12, 0x05, 'a'}},
        {"unknown namespace", *platform::cast::frameCastMessage(foreign)},
    };
    for (const Case& c : cases) {
        std::optional<platform::Error> lost;
        int messages = 0;
        bool opened = false;
        // The callbacks are, in order, for the link opening or failing to open, for a message, and
        // for the loss of an open link. They write to locals of this loop pass.
        auto link = platform::cast::CastDeviceLink::make(
            "127.0.0.1", receiver.port(),
            {[&](const std::optional<platform::Error>& e) { opened = !e; },
             [&](const std::string&, const std::string&, const platform::Value&) { ++messages; },
             [&](const platform::Error& e) { lost = e; }});
        link->open();
        // Exactly one connection: the link of the previous case must be gone, or the raw bytes
        // could reach the wrong one.
        ASSERT_TRUE(waitFor([&] { return opened && receiver.openConnections() == 1; })) << c.name;
        ASSERT_TRUE(waitFor([&] { return receiver.countOfType("CONNECT") > 0; }));
        std::optional<platform::cast::CastDeviceLink::Answer> answer;
        // A full round trip shows that the link works before it is broken, so the error that
        // follows comes from the bytes sent.
        link->request(platform::cast::kCastNamespaceReceiver, "receiver-0", platform::Value::dictionary({{"type", "GET_STATUS"}}),
                      [&](const platform::cast::CastDeviceLink::Answer& a) { answer = a; });
        ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
        // Messages from the opening do not count; from here on any message would come from the bad
        // bytes.
        messages = 0;
        receiver.sendRaw(c.bytes);
        ASSERT_TRUE(waitFor([&] { return lost.has_value(); })) << c.name;
        EXPECT_EQ(lost->code, platform::cast::kCastErrorProtocol) << c.name;
        // The content of a rejected frame must not reach the message handler, not even the
        // MEDIA_STATUS under the unknown namespace.
        EXPECT_EQ(messages, 0) << c.name;
        EXPECT_FALSE(link->isOpen());
        // The sender closes the connection itself. Waiting for that here also lets the next case
        // expect a single open connection.
        ASSERT_TRUE(waitFor([&] { return receiver.openConnections() == 0; }));
    }
}

TEST_F(CastSenderFixture, ARequestOfSeveralStepsWhoseSessionEndsBetweenThemFailsOnceAndSendsNothingMore) {
    struct Ends : platform::cast::CastRequestDelegate {
        // Counts and not flags, because a request told twice of its end is one of the failures
        // looked for.
        int completed = 0, failed = 0, aborted = 0;
        void requestDidComplete(CastRequest&) override { ++completed; }
        void requestDidFail(CastRequest&, const platform::Error&) override { ++failed; }
        void requestWasAborted(CastRequest&, std::int64_t) override { ++aborted; }
    };
    std::vector<CastQueueItem> items;
    for (int i = 0; i < 45; ++i) items.push_back(item("t" + std::to_string(i)));
    using Send = std::function<std::shared_ptr<CastRequest>(RemoteMediaClient&, const std::vector<std::int64_t>& ids)>;
    struct Case {
        const char* name;
        bool queueFirst;        // a queue of the 45 items is loaded (and its ids read) first
        const char* heldStep;   // the step whose answer comes after the session ended
        Send send;
        std::vector<const char*> nextSteps;  // the steps that would have followed
    };
    // The cases stop a request at different steps. A load from index 25 must read ids before it
    // can insert in front, while a load from index 0 adds its later pieces behind and has no such
    // step. Insertions and paged reads repeat one kind of message, so their held step is also the
    // next one.
    const std::vector<Case> cases = {
        {"a load past its first piece, at the load", false, "QUEUE_LOAD",
         [&](RemoteMediaClient& c, const auto&) { return c.queueLoadItems(items, 25, platform::cast::kCastRepeatModeOff); },
         {"QUEUE_GET_ITEM_IDS", "QUEUE_INSERT"}},
        {"a load past its first piece, at reading the loaded ids", false, "QUEUE_GET_ITEM_IDS",
         [&](RemoteMediaClient& c, const auto&) { return c.queueLoadItems(items, 25, platform::cast::kCastRepeatModeOff); },
         {"QUEUE_INSERT"}},
        {"a load from the start", false, "QUEUE_LOAD",
         [&](RemoteMediaClient& c, const auto&) { return c.queueLoadItems(items, 0, platform::cast::kCastRepeatModeOff); },
         {"QUEUE_INSERT"}},
        {"an insertion in pieces", true, "QUEUE_INSERT",
         [&](RemoteMediaClient& c, const auto&) { return c.queueInsertItems(items, 0); }, {"QUEUE_INSERT"}},
        {"an item read in pages", true, "QUEUE_GET_ITEMS",
         [&](RemoteMediaClient& c, const auto& ids) { return c.queueFetchItemsForIDs(ids); }, {"QUEUE_GET_ITEMS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The events span all cases, so a start is recognised by a count above this one. The
        // fixture's startSession() would be satisfied by the start in an earlier case.
        const auto starts = events->count("didStartCast");
        ASSERT_TRUE(context->sessionManager()->startSessionWithDevice(device));
        ASSERT_TRUE(waitFor([&] { return events->count("didStartCast") > starts; }));

        auto ends = std::make_shared<Ends>();
        std::shared_ptr<CastRequest> request;
        std::weak_ptr<RemoteMediaClient> weakClient;
        {
            // The strong pointer lives in this block alone. If the test kept it longer, the client
            // would survive its session and the case under test would not arise.
            auto client = context->sessionManager()->currentSession()->remoteMediaClient();
            ASSERT_TRUE(client);
            weakClient = client;
            auto media = std::make_shared<CastMediaEvents>();
            client->addListener(media);
            if (c.queueFirst) {
                ASSERT_EQ(finished(client->queueLoadItems(items, 0, platform::cast::kCastRepeatModeOff)),
                          CastRequest::State::Completed);
                ASSERT_EQ(finished(client->queueFetchItemIDs()), CastRequest::State::Completed);
                ASSERT_EQ(media->ids.size(), items.size());
            }
            // The preparation may have sent the same message types, so the record is emptied to
            // count just what this request sends.
            receiver.forgetReceived();
            // Set before sending, so that the answer is caught however soon the request arrives.
            receiver.holdAnswerTo(c.heldStep);
            request = c.send(*client, media->ids);
            // The run loop has not turned since the request was sent, and its answer is held back,
            // so the delegate is in place before the request can end.
            request->setDelegate(ends);
        }
        ASSERT_TRUE(waitFor([&] { return receiver.heldAnswerCount() == 1; }));

        // The session ends with a stop: the connection stays until the device answered it,
        // and that answer comes after the one held back.
        context->sessionManager()->endSession(true);
        EXPECT_TRUE(weakClient.expired()) << "the media client went with its session";
        ASSERT_TRUE(waitFor([&] { return receiver.countOfType("STOP") == 1; }));
        // The client is gone but the request is still waiting for the held answer; it must end
        // through that answer and not stay open for good.
        EXPECT_TRUE(request->isInFlight());
        // At least two: the held step's answer and the one to STOP.
        EXPECT_GT(receiver.releaseAnswers(), 1u);

        ASSERT_EQ(finished(request), CastRequest::State::Failed);
        ASSERT_TRUE(request->error());
        // The step itself was answered, so the request ends as failed with a cancelled code. It is
        // not aborted like the pause that was still unanswered when its session ended without a
        // stop.
        EXPECT_EQ(request->error()->code, platform::cast::kCastErrorCancelled);
        EXPECT_NE(platform::cast::castErrorMessage(*request->error()).find("media session ended"), std::string::npos)
            << platform::cast::castErrorMessage(*request->error());
        // The closed connection shows the device's last answer was read.
        ASSERT_TRUE(waitFor([&] { return receiver.openConnections() == 0; }));
        // Lets anything still queued run, so that a second ending or a further step would show in
        // the counts below.
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(ends->failed, 1);
        EXPECT_EQ(ends->completed, 0);
        EXPECT_EQ(ends->aborted, 0);
        // Where the held step is also a next step, as for an insertion in pieces, its first piece
        // was sent before the session ended and counts once. Other steps must not appear at all.
        for (const std::string step : c.nextSteps)
            EXPECT_EQ(receiver.countOfType(step), step == c.heldStep ? 1u : 0u) << step << " was sent after the session ended";
    }
}
