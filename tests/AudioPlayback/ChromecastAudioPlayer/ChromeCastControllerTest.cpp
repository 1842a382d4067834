/*
 * Checks the controller from both ends: what it reports about routes, queue, volume and errors,
 * and what the fake receiver counted, holds or plays. Delays are pinned by stopping the virtual
 * clock just before a limit and then just past it, such as 0.29 s and 0.31 s around 0.3 s.
 * Failures and held answers are armed on the receiver before the step that triggers the request.
 * Where a result depends on an answer the test waits for it; where it is checked straight away,
 * the immediate effect is itself the point.
 */
#include "ChromeCastControllerFixture.h"

#include "platform/cast/CastError.h"
#include "platform/foundation/NotificationCenter.h"

using casttest::ChromeCastControllerFixture;
using tonaric::ChromeCastController;

// The one-second wait belongs to the latest change, not the first. The test also fixes the sort
// order, the reuse of route objects and the kinds of device that are left out.
TEST_F(ChromeCastControllerFixture, DeviceListChangesAreCoalescedForOneSecondAndSortedByName) {
    EXPECT_EQ(ChromeCastController::defaultReceiverApplicationID(), "CC1AD845");
    EXPECT_EQ(controller->receiverApplicationId(), "CC1AD845");
    ASSERT_EQ(routeNames(), (std::vector<std::string>{"Living Room"})) << "the first list is taken at once";
    auto living = route("Living Room");
    EXPECT_EQ(living->category(), tonaric::kAudioPlayerCategoryGoogleCast);
    EXPECT_EQ(living->uniqueID(), "living");
    // 1 is the state without a session. The tests below see 3 once connected and 2 while a lost
    // connection is being restored.
    EXPECT_EQ(controller->controllerState(), 1u);

    setDevices({{"living", "Living Room"}, {"attic", "attic"}});
    clock.advance(platform::seconds(0.9));
    EXPECT_EQ(routeNames().size(), 1u);
    setDevices({{"living", "Living Room"}, {"attic", "attic"}, {"kitchen", "Kitchen"},
                {"guest", "Guest"}});
    // The first change is now 1.8 s old but the second just 0.9 s, so a wait that was not
    // restarted would already show the new routes. The next 0.11 s brings the second change to
    // 1.01 s.
    clock.advance(platform::seconds(0.9));
    EXPECT_EQ(routeNames().size(), 1u) << "a new change starts the second again";
    clock.advance(platform::seconds(0.11));
    // Lower-case "attic" comes before "Guest", so the order ignores case; a plain byte comparison
    // would put it last.
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"attic", "Guest", "Kitchen", "Living Room"}));
    EXPECT_EQ(route("Living Room"), living) << "a known device keeps its route";

    // Nearby unpaired devices and the guest-mode pseudo device get no route.
    auto list = controller->castContext()->discoveryManager();
    std::vector<std::shared_ptr<platform::cast::CastDevice>> devices;
    // setDevices replaces the whole list, so the four known devices are copied first. Otherwise
    // they would count as missing and the final count would say nothing about the two additions.
    for (std::size_t i = 0; i < list->deviceCount(); ++i) devices.push_back(list->deviceAtIndex(i));
    devices.push_back(std::make_shared<platform::cast::CastDevice>("near", "Nearby", "127.0.0.1", 9, "",
                                                                   platform::cast::kCastDeviceTypeNearbyUnpaired));
    // Built without a device type, so it has to be recognised by something other than the type
    // that marks the nearby device.
    devices.push_back(std::make_shared<platform::cast::CastDevice>("x:guestModeDeviceID", "Guest mode", "127.0.0.1", 9));
    list->setDevices(devices);
    clock.advance(platform::seconds(1.01));
    // Six devices are in the list, and four routes remain.
    EXPECT_EQ(routeNames().size(), 4u);
}

// Removal has two triggers, both followed here: an update that misses a device whose mark is older
// than 10 s, and a re-check scheduled when a device is first missed. The route object is compared
// by pointer, because a new route with the same name would pass a comparison by name.
TEST_F(ChromeCastControllerFixture, AMissingDeviceKeepsItsRouteForTenSeconds) {
    setDevices({{"living", "Living Room"}, {"attic", "Attic"}});
    clock.advance(platform::seconds(1.01));
    auto attic = route("Attic");
    ASSERT_TRUE(attic);

    // Gone and back within 10 s: the route stays, the same record.
    setDevices({{"living", "Living Room"}});
    // This update misses Attic for the first time: it sets disappearedAt and leaves the route in
    // the list.
    clock.advance(platform::seconds(1.01));
    EXPECT_EQ(route("Attic"), attic);
    EXPECT_TRUE(attic->disappearedAt().has_value());
    setDevices({{"living", "Living Room"}, {"attic", "Attic"}});
    clock.advance(platform::seconds(20));
    EXPECT_EQ(route("Attic"), attic) << "back within 10 s";

    // Its mark stayed (the update that saw it back changed nothing), so going again drops it
    // at the first update that misses it.
    setDevices({{"living", "Living Room"}});
    // The mark is about 21 s old by now, 20 s of them spent while the device was back, so this
    // single update is enough to drop the route.
    clock.advance(platform::seconds(1.01));
    EXPECT_FALSE(route("Attic"));

    // A device missed for the first time goes at the 10.1 s re-check when still missing.
    setDevices({{"living", "Living Room"}, {"kitchen", "Kitchen"}});
    clock.advance(platform::seconds(1.01));
    ASSERT_TRUE(route("Kitchen"));
    setDevices({{"living", "Living Room"}});
    clock.advance(platform::seconds(1.01));
    ASSERT_TRUE(route("Kitchen"));
    // The update that missed Kitchen ran 0.01 s before this point. Another 10.0 s gives 10.01 s,
    // short of the 10.1 s re-check, and the following 0.11 s gives 10.12 s, just past it.
    clock.advance(platform::seconds(10.0));
    EXPECT_TRUE(route("Kitchen"));
    clock.advance(platform::seconds(0.11));
    EXPECT_FALSE(route("Kitchen")) << "still missing at the re-check";
}

// A list change that arrives between a device's disappearance and its re-check takes the re-check
// away, so the stale route lasts until some later update looks at its age.
TEST_F(ChromeCastControllerFixture, AChangeDuringTheWaitCancelsTheRecheck) {
    setDevices({{"living", "Living Room"}, {"attic", "Attic"}});
    clock.advance(platform::seconds(1.01));
    setDevices({{"living", "Living Room"}});
    clock.advance(platform::seconds(1.01));  // Attic missed at t=0
    clock.advance(platform::seconds(2));
    setDevices({{"living", "Living Room"}, {"kitchen", "Kitchen"}});
    // This update finds Attic missing for about 3 s, too short to drop it, and no new re-check
    // takes the place of the cancelled one.
    clock.advance(platform::seconds(1.01));
    ASSERT_TRUE(route("Kitchen"));
    clock.advance(platform::seconds(20));
    EXPECT_TRUE(route("Attic")) << "the re-check was cancelled; nothing removes it by itself";
    // The list has to change again for an update to run. Attic's mark is then over 20 s old, so
    // the route goes with this update although the change was about another device.
    setDevices({{"living", "Living Room"}, {"kitchen", "Kitchen"}, {"cellar", "Cellar"}});
    clock.advance(platform::seconds(1.01));
    EXPECT_FALSE(route("Attic")) << "the next update, more than 10 s after it went, drops it";
}

// A list change in the background is remembered as a flag instead of being applied.
TEST_F(ChromeCastControllerFixture, UpdatesInTheBackgroundWaitForTheAppToBecomeActive) {
    appActive = false;
    setDevices({{"living", "Living Room"}, {"attic", "Attic"}});
    clock.advance(platform::seconds(5));
    EXPECT_FALSE(route("Attic"));
    EXPECT_TRUE(controller->updateDeviceListWhenForegrounded());
    appActive = true;
    // The flag is cleared within the post itself, but the list is not read yet: the usual
    // one-second wait starts here, which is why Attic is still absent at 0.9 s and present at 1.01
    // s.
    platform::NotificationCenter::defaultCenter().post(ChromeCastController::kAppDidBecomeActiveNotification);
    EXPECT_FALSE(controller->updateDeviceListWhenForegrounded());
    clock.advance(platform::seconds(0.9));
    EXPECT_FALSE(route("Attic"));
    clock.advance(platform::seconds(0.11));
    EXPECT_TRUE(route("Attic"));
}

TEST_F(ChromeCastControllerFixture, WhileASessionRunsTheOtherRoutesAreUnavailableAndSortLast) {
    setDevices({{"living", "Living Room"}, {"attic", "Attic"}, {"kitchen", "Kitchen"}});
    clock.advance(platform::seconds(1.01));
    ASSERT_EQ(routeNames(), (std::vector<std::string>{"Attic", "Kitchen", "Living Room"}));
    connectLivingRoom();
    EXPECT_EQ(controller->controllerState(), 3u);
    // The connected route moves to the front and the rest keep their order by name, so Living Room
    // overtakes Attic and Kitchen.
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"Living Room", "Attic", "Kitchen"}));
    auto living = route("Living Room");
    EXPECT_TRUE(living->isConnected());
    EXPECT_FALSE(living->isUnavailable());
    EXPECT_TRUE(controller->isDeviceForAudioRouteConnected(living));
    for (const char* other : {"Attic", "Kitchen"}) {
        auto r = route(other);
        EXPECT_TRUE(r->isUnavailable()) << other;
        EXPECT_FALSE(r->isConnected()) << other;
        // The text carries the name of the connected route, so it has to be set when a session
        // starts and removed when it ends, as checked further down.
        EXPECT_EQ(r->unavailabilityReason().value_or(""), "Stop playing on Living Room first") << other;
    }
    auto device = controller->castSession()->device();
    EXPECT_EQ(device->statusText(), "Tonaric FTW!");

    controller->disconnectAndStopCasting(false);
    EXPECT_TRUE(controller->castSession()) << "not stopping leaves the session open";
    controller->disconnectAndStopCasting(true);
    // The controller lets go of its session inside the call, without waiting for the receiver; the
    // routes can be checked right away.
    EXPECT_FALSE(controller->castSession());
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"Attic", "Kitchen", "Living Room"}));
    for (const auto& r : controller->availableDevices()) {
        EXPECT_FALSE(r->isUnavailable());
        EXPECT_FALSE(r->unavailabilityReason());
        EXPECT_FALSE(r->isConnected());
    }
    // The receiver's application ends later, once the stop request reaches it, so this is awaited
    // where the controller's own state was not.
    ASSERT_TRUE(waitFor([&] { return !receiver.applicationRunning(); }));
}

TEST_F(ChromeCastControllerFixture, AnEmptyReceiverFinishesTheConnectionAndTheQueueLoad) {
    connectLivingRoom();
    // An unset value means that the queue is not known yet, an empty list that it is known to hold
    // nothing. Connecting has to end in the second state even when there are no items to read.
    ASSERT_TRUE(controller->queueItemIDs());
    EXPECT_TRUE(controller->queueItemIDs()->empty());
    EXPECT_EQ(controller->queueCount(), 0u);

    // A queue that becomes empty is known as empty, and its load finishes.
    loadQueue({"a", "b"});
    auto clear = controller->clearPlaylist();
    ASSERT_TRUE(finished(clear));
    // The finished clear says that the receiver accepted it; the controller's own list follows
    // with the next read, so it is awaited separately.
    ASSERT_TRUE(waitFor([&] { return controller->queueItemIDs() && controller->queueItemIDs()->empty(); }));
    ASSERT_TRUE(finished(controller->loadQueueOperation()));
    EXPECT_TRUE(receiver.queue().empty());
    EXPECT_EQ(controller->queueCount(), 0u);
}

// A second connect to the device in use must not disturb playback, so it is checked both by the
// operation's state and by the receiver's counts.
TEST_F(ChromeCastControllerFixture, ConnectingToTheOpenSessionsDeviceFinishesAtOnce) {
    connectLivingRoom();
    loadQueue({"a", "b", "c"}, 1);
    EXPECT_EQ(controller->contentIds(), (std::vector<std::string>{url("a"), url("b"), url("c")}));
    // Loading started at index 1, so "b" is the current item.
    ASSERT_TRUE(waitFor([&] { return controller->currentIndex() == 1; }));
    EXPECT_EQ(controller->contentIdForCurrentQueueItem(), url("b"));
    EXPECT_TRUE(controller->isPlaying());

    auto op = controller->connectDeviceForAudioRoute(route("Living Room"));
    ASSERT_TRUE(op);
    // Checked without spinning the run loop: the operation is already finished when it is
    // returned. The counts of 1 below show that neither a second connection nor a second launch
    // was made for it.
    EXPECT_TRUE(op->isFinished()) << "the queue is known: nothing to wait for";
    EXPECT_EQ(receiver.acceptedConnections(), 1u);
    EXPECT_EQ(receiver.countOfType("LAUNCH"), 1u);
}

TEST_F(ChromeCastControllerFixture, PlaybackCommandsReachTheReceiver) {
    connectLivingRoom();
    loadQueue({"a", "b", "c"});
    // Valid indexes for three items are 0 to 2, so 3 is the first one refused. Callers get a null
    // operation back and must check for it.
    EXPECT_EQ(controller->playAtIndex(3, 0), nullptr) << "past the queue nothing is sent";
    EXPECT_EQ(controller->playAtIndex(99, 0), nullptr);
    EXPECT_EQ(receiver.countOfType("QUEUE_UPDATE"), 0u);

    auto jump = controller->playAtIndex(2, 40);
    ASSERT_TRUE(jump);
    // Moved before the receiver has answered, so a screen doesn't jump back to the old position in
    // the meantime.
    EXPECT_EQ(controller->position(), 40) << "the position moves at once";
    ASSERT_TRUE(finished(jump));
    // Compares item ids, which the receiver assigns, so the jump is checked against the actual
    // item and not against the controller's own idea of the index.
    EXPECT_EQ(receiver.currentItemId(), receiver.queue()[2].itemId);
    ASSERT_TRUE(waitFor([&] { return controller->currentIndex() == 2; }));

    ASSERT_TRUE(finished(controller->stop()));
    // stop leaves the item loaded and paused, which is what lets start resume it below.
    EXPECT_EQ(receiver.playerState(), "PAUSED");
    ASSERT_TRUE(waitFor([&] { return !controller->isPlaying(); }));

    controller->seekToPosition(75);
    // A seek is sent 0.3 s after the call: nothing at 0.29 s, one request at 0.31 s.
    clock.advance(platform::seconds(0.29));
    EXPECT_EQ(receiver.countOfType("SEEK"), 0u);
    clock.advance(platform::seconds(0.02));
    ASSERT_TRUE(waitFor([&] { return receiver.countOfType("SEEK") == 1; }));
    ASSERT_TRUE(waitFor([&] { return controller->position() == 75; }));

    ASSERT_TRUE(finished(controller->start()));
    EXPECT_EQ(receiver.playerState(), "PLAYING");
}

TEST_F(ChromeCastControllerFixture, RepeatChangesSendOneModeAndAStatusIsAppliedTwice) {
    connectLivingRoom();
    loadQueue({"a", "b"});
    // Counts just the updates that carry a repeat mode, as a jump to another item travels as
    // QUEUE_UPDATE too.
    auto repeatUpdates = [&] {
        std::size_t n = 0;
        for (const auto& p : receiver.receivedOfType("QUEUE_UPDATE"))
            if (p.contains("repeatMode")) ++n;
        return n;
    };
    controller->setRepeat(true);
    ASSERT_TRUE(waitFor([&] { return receiver.repeatMode() == "REPEAT_ALL"; }));
    ASSERT_TRUE(waitFor([&] { return controller->castContext()->sessionManager()->awaitingAnswers() == 0; }));
    // Gives the delayed second application of the status time to pass, so an echo of the
    // receiver's mode back to it would show up in the count.
    advanceSeconds(1);
    controller->setRepeat(true);
    EXPECT_EQ(repeatUpdates(), 1u) << "the receiver's own answer and the same value again send nothing";
    EXPECT_TRUE(controller->repeat());
    controller->setRepeat(false);
    ASSERT_TRUE(waitFor([&] { return receiver.repeatMode() == "REPEAT_OFF"; }));
    EXPECT_EQ(repeatUpdates(), 2u);

    // One status from the receiver is applied at once and again 0.3 s later.
    ASSERT_TRUE(waitFor([&] { return controller->castContext()->sessionManager()->awaitingAnswers() == 0; }));
    // Lets the delayed application left over from the repeat change run out first; otherwise it
    // would add to the stamps counted below.
    advanceSeconds(1);
    int stamps = 0;
    auto token = controller->observe("statusTimestamp", [&](const platform::ObservedChange&) { ++stamps; });
    // Asked of the media client directly, so the two stamps come from the controller's handling of
    // a status and not from an operation it started itself.
    auto bare = controller->remoteMediaClient()->requestStatus();  // no completion of ours
    ASSERT_TRUE(waitFor([&] { return !bare->isInFlight(); }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(stamps, 1) << "applied at once";
    clock.advance(platform::seconds(0.29));
    EXPECT_EQ(stamps, 1);
    clock.advance(platform::seconds(0.02));
    EXPECT_EQ(stamps, 2) << "and again 0.3 s later";
}

TEST_F(ChromeCastControllerFixture, QueueEditsRunOneAtATime) {
    connectLivingRoom();
    loadQueue({"a", "b", "c"});
    receiver.holdNext("QUEUE_REMOVE");
    // The queue has indexes 0 to 2, so 7 matches nothing and is passed over while index 2, "c", is
    // still removed.
    auto edits = controller->removeQueueItemsAtIndexes({2, 7});
    ASSERT_TRUE(edits);
    controller->addTracks({track("x")}, 1);
    // The count includes the edit already under way, whose answer is being held.
    EXPECT_EQ(controller->pendingPlayQueueEditCount(), 2u);
    ASSERT_TRUE(waitFor([&] { return receiver.heldCount() == 1; }));
    EXPECT_EQ(receiver.countOfType("QUEUE_INSERT"), 0u) << "the insertion waits for the removal";

    // Meanwhile another sender puts an item in front: the removal still takes what was at
    // index 2 when it was queued, the insertion looks its index up when it runs.
    receiver.insertItems({{0, url("n"), 200, {}}}, 0);
    ASSERT_TRUE(waitFor([&] { return controller->contentIds().size() == 4; }));
    receiver.releaseHeld();
    ASSERT_TRUE(finished(edits));
    // Zero as soon as the first call's operation finishes, although the insertion was queued after
    // it: the operation stands for the whole run of edits.
    EXPECT_EQ(controller->pendingPlayQueueEditCount(), 0u);
    EXPECT_EQ(receiverQueue(), (std::vector<std::string>{"n", "x", "a", "b"}));
}

TEST_F(ChromeCastControllerFixture, AFailingEditRunsAtMostFourTimesThenTheNextOneRuns) {
    connectLivingRoom();
    loadQueue({"a", "b"});
    // Ten failures are armed, more than will be used, so the stop after four attempts comes from
    // the controller and not from the receiver giving in.
    receiver.failNext("QUEUE_REMOVE", 10);
    auto edits = controller->removeQueueItemsAtIndexes({0});
    controller->addTracks({track("x")}, 5);
    // The operation finishes rather than being cancelled, even though one of its edits was given
    // up.
    ASSERT_TRUE(finished(edits));
    EXPECT_EQ(receiver.countOfType("QUEUE_REMOVE"), 4u);
    EXPECT_EQ(receiver.countOfType("QUEUE_INSERT"), 1u);
    EXPECT_EQ(controller->currentPlayQueueEditRequestRetryCount(), 0u);
    // "a" is still there because its removal was dropped. Index 5 lies past the two items, so "x"
    // goes to the end.
    EXPECT_EQ(receiverQueue(), (std::vector<std::string>{"a", "b", "x"}));
}

TEST_F(ChromeCastControllerFixture, DeviceVolumeAndMuteComeBackFromTheDevice) {
    connectLivingRoom();
    std::vector<float> gains;
    // Records each announcement with the value at that moment, which is what shows repeats as well
    // as changes.
    auto token = controller->observe("gain", [&](const platform::ObservedChange&) { gains.push_back(controller->gain()); });
    controller->setGain(0.25f);
    EXPECT_EQ(controller->gain(), 1.0f) << "the value comes from the device's answer";
    // 0.25 is exact in both float and double, so equality holds after the trip through the
    // receiver without a tolerance.
    ASSERT_TRUE(waitFor([&] { return controller->gain() == 0.25f; }));
    EXPECT_DOUBLE_EQ(receiver.volumeLevel(), 0.25);
    controller->setMuted(true);
    ASSERT_TRUE(waitFor([&] { return controller->muted(); }));
    EXPECT_TRUE(receiver.muted());
    // Muting came after the volume change and brought news of the device again, yet the list still
    // has one entry.
    EXPECT_EQ(gains, (std::vector<float>{0.25f})) << "an unchanged volume is not announced again";
}

TEST_F(ChromeCastControllerFixture, AFailedStartSetsTheErrorAndCancelsTheConnection) {
    // Armed before connecting, since the launch request follows from the connect call. One failure
    // is used up here, so the second attempt below can succeed.
    receiver.failNext("LAUNCH");
    int endErrors = 0;
    auto token = controller->observe("sessionEndError", [&](const platform::ObservedChange&) { ++endErrors; });
    auto op = controller->connectDeviceForAudioRoute(route("Living Room"));
    ASSERT_TRUE(op);
    // Waits for the cancel, not for an end of either kind: a failed start must not look like a
    // finished connection.
    ASSERT_TRUE(waitFor([&] { return op->isCancelled(); }));
    EXPECT_FALSE(op->isFinished());
    ASSERT_TRUE(controller->sessionEndError());
    EXPECT_EQ(controller->sessionEndError()->code, platform::cast::kCastErrorLaunchFailed);
    EXPECT_EQ(controller->lastSessionError()->code, platform::cast::kCastErrorLaunchFailed);
    // At least one, as the error may be announced at more than one stage of the failed start.
    EXPECT_GE(endErrors, 1);
    EXPECT_FALSE(controller->connected());

    // The next start clears it.
    connectLivingRoom();
    EXPECT_FALSE(controller->sessionEndError());
}

// Ends a session while an edit is still waiting for the receiver and checks that nothing is left
// pending.
TEST_F(ChromeCastControllerFixture, ASessionEndCancelsWhatWaitsForIt) {
    connectLivingRoom();
    loadQueue({"a", "b"});
    // The answer is never released, so the session's end is the only thing that can complete the
    // edit.
    receiver.holdNext("QUEUE_INSERT");
    auto edits = controller->addTracks({track("x")}, 0);
    ASSERT_TRUE(waitFor([&] { return receiver.heldCount() == 1; }));
    int endErrors = 0;
    auto token = controller->observe("sessionEndError", [&](const platform::ObservedChange&) { ++endErrors; });
    controller->disconnectAndStopCasting(true);
    // True as soon as the disconnect call returns; nothing has to arrive from the receiver first.
    EXPECT_TRUE(edits->isCancelled());
    EXPECT_EQ(endErrors, 1) << "a session end is announced, also without an error";
    EXPECT_FALSE(controller->sessionEndError());
    // Unset and not empty: without a session the queue is unknown, and a later connection has to
    // read it again.
    EXPECT_FALSE(controller->queueItemIDs());
    EXPECT_EQ(controller->pendingPlayQueueEditCount(), 0u);
    EXPECT_EQ(controller->controllerState(), 1u);
}

TEST_F(ChromeCastControllerFixture, LostConnectionsAndNetworksSuspendTheSession) {
    connectLivingRoom();
    loadQueue({"a"});
    std::vector<std::int64_t> reasons;
    // Collects the values in order, so a suspension that came and went between two waits would
    // still be seen.
    auto token = controller->observe("suspendReason", [&](const platform::ObservedChange&) {
        reasons.push_back(controller->suspendReason());
    });
    receiver.dropConnections();
    ASSERT_TRUE(waitFor([&] { return controller->suspendReason() == 2; }));
    EXPECT_EQ(controller->controllerState(), 2u);
    EXPECT_TRUE(controller->isBuffering()) << "connecting again counts as buffering";
    // The attempt to connect again waits on the virtual clock, so time has to pass before the
    // reason can return to 0.
    advanceSeconds(1.1);
    ASSERT_TRUE(waitFor([&] { return controller->suspendReason() == 0 && controller->connected(); }));
    EXPECT_EQ(controller->contentIds(), (std::vector<std::string>{url("a")}));
    // A command after the reconnection shows that the restored session also carries requests, not
    // just state.
    ASSERT_TRUE(finished(controller->stop()));

    network->setStatus("127.0.0.1", platform::net::NetworkStatus::NotReachable);
    // An unreachable network gives 3, where the dropped connection gave 2, so the two causes stay
    // apart. Its return leads back to 0 without the clock being advanced.
    ASSERT_TRUE(waitFor([&] { return controller->suspendReason() == 3; }));
    network->setStatus("127.0.0.1", platform::net::NetworkStatus::ReachableViaWiFi);
    ASSERT_TRUE(waitFor([&] { return controller->suspendReason() == 0 && controller->connected(); }));
    EXPECT_EQ(reasons, (std::vector<std::int64_t>{2, 0, 3, 0}));
    // Still one launch after two suspensions: the session was taken up again, not started anew.
    EXPECT_EQ(receiver.countOfType("LAUNCH"), 1u);
}

// Holds back the items of one read while the queue changes again, so the first read is out of date
// before it ends.
TEST_F(ChromeCastControllerFixture, AQueueChangeWhileTheQueueIsBeingReadIsReadAgain) {
    connectLivingRoom();
    loadQueue({"a", "b"});
    receiver.holdNext("QUEUE_GET_ITEMS");
    receiver.insertItems({{0, url("x"), 200, {}}}, 2);
    ASSERT_TRUE(waitFor([&] { return receiver.heldCount() == 1; }));
    // Another change while the items of the first one are still being read.
    receiver.insertItems({{0, url("y"), 200, {}}}, 0);
    // One outstanding answer means that just the held one is left, so the second change has
    // reached the controller before the release.
    ASSERT_TRUE(waitFor([&] { return controller->castContext()->sessionManager()->awaitingAnswers() == 1; }));
    receiver.releaseHeld();
    // The held read covers [a, b, x]. A size of 4 is reached only if the queue is read again after
    // the release, giving [y, a, b, x].
    ASSERT_TRUE(waitFor([&] { return controller->contentIds().size() == 4; }))
        << "the queue read before the second change is all the controller knows";
    EXPECT_EQ(controller->contentIds(), (std::vector<std::string>{url("y"), url("a"), url("b"), url("x")}));
    EXPECT_EQ(controller->queueItemIDs()->size(), 4u);
    ASSERT_TRUE(finished(controller->loadQueueOperation()));
}

TEST_F(ChromeCastControllerFixture, AnEmptyListOfItemIdsIsAnEmptyQueueAndFinishesTheRead) {
    connectLivingRoom();
    loadQueue({"a", "b"});
    ASSERT_EQ(controller->queueCount(), 2u);
    // Connecting and loading have already caused reads, so the check below compares with this
    // count and not with zero.
    const auto reads = receiver.countOfType("QUEUE_GET_ITEMS");

    // The device answers a read with no items at all, as one whose queue emptied meanwhile:
    // the queue is known as empty, nothing more is asked, and the read finishes.
    receiver.answerEmptyNext("QUEUE_GET_ITEM_IDS");
    ASSERT_TRUE(finished(controller->loadRemoteQueue()));
    ASSERT_TRUE(controller->queueItemIDs());
    EXPECT_TRUE(controller->queueItemIDs()->empty());
    // A read takes two steps, ids and then items. With no ids the second step is skipped, so the
    // item list has to be set to empty here or it would keep the old two entries.
    ASSERT_TRUE(controller->queueItems());
    EXPECT_TRUE(controller->queueItems()->empty());
    EXPECT_TRUE(controller->contentIds().empty());
    EXPECT_EQ(receiver.countOfType("QUEUE_GET_ITEMS"), reads) << "no items are asked for an empty list";
    EXPECT_EQ(controller->queueCount(), 0u);

    // The next read finds the items again.
    auto again = controller->loadRemoteQueue();
    ASSERT_TRUE(finished(again));
    ASSERT_TRUE(waitFor([&] { return controller->contentIds().size() == 2; }));
    EXPECT_EQ(controller->contentIds(), (std::vector<std::string>{url("a"), url("b")}));
}

TEST_F(ChromeCastControllerFixture, AQueueReadTheReceiverRefusesIsGivenUpAndTheNextChangeIsReadAgain) {
    connectLivingRoom();
    loadQueue({"a", "b"});
    // Either step of a read refused: the read ends as given up, not pending for good, and the
    // next change of the receiver's queue is read.
    for (const std::string step : {"QUEUE_GET_ITEM_IDS", "QUEUE_GET_ITEMS"}) {
        SCOPED_TRACE(step);
        // Armed before the insertion, because the insertion is what makes the controller start a
        // read.
        receiver.failNext(step);
        const auto before = controller->contentIds();
        receiver.insertItems({{0, url("x-" + step), 200, {}}}, 0);
        ASSERT_TRUE(waitFor([&] {
            // Until the new read begins this may still be the earlier, finished one, so the loop
            // waits for a cancelled operation and not just for any operation.
            auto read = controller->loadQueueOperation();
            return read && read->isCancelled();
        })) << "the refused read still stands";
        EXPECT_EQ(controller->contentIds(), before) << "nothing was taken from the refused read";
        receiver.insertItems({{0, url("y-" + step), 200, {}}}, 0);
        // The first pass goes from [a, b] to four items, as the item from the refused read arrives
        // together with the new one; the second pass ends at six.
        ASSERT_TRUE(waitFor([&] { return controller->contentIds().size() == receiver.queue().size(); }));
        ASSERT_TRUE(finished(controller->loadQueueOperation()));
        EXPECT_EQ(controller->contentIds().front(), url("y-" + step));
        std::vector<std::string> content;
        for (const auto& item : receiver.queue()) content.push_back(item.contentId);
        // Compared with the receiver's whole queue, because checking the front alone would miss a
        // lost item from the refused read.
        EXPECT_EQ(controller->contentIds(), content);
    }
}
