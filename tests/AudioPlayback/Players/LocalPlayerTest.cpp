#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AudioPlayback/NowPlaying/RemoteCommandsManager.h"
#include "AudioPlayback/Players/PlatformAudioSession.h"
#include "PlayerFixture.h"
#include "platform/audio/Session.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/RemoteCommandCenter.h"

namespace tonaric::test {
namespace {

using Strings = std::vector<std::string>;

class LocalPlayerTest : public PlayerFixture {};

TEST_F(LocalPlayerTest, OneTracksLifeFromStartToGaplessChange) {
    auto t = Items{track("a", 200), track("b", 25), track("c", 100)};
    auto l = list(t);

    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Stopped);
    player->playPlaylist(l);
    // The first start sets the session up; playback waits for the source.
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Paused);
    EXPECT_EQ(session->ioBuffer, 10.0);
    EXPECT_EQ(factory->calls, (Strings{"reset", "request a 0"}));
    EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "set a"), 0);

    engine->calls.clear();
    factory->deliver();
    EXPECT_EQ(engine->calls, (Strings{"set a"}));

    factory->calls.clear();
    engine->start();
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Playing);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(t[0]->isPlayingValue());
    EXPECT_EQ(player->currentItemDurationSeconds(), 200);
    // The next source is wanted 30 s before the end.
    EXPECT_EQ(factory->calls, (Strings{"request b 170", "priority a b"}));
    EXPECT_EQ(player->preloadTrack(), t[1]);
    EXPECT_EQ(journal.lines, (Strings{"scrobble begin a"}));
    EXPECT_EQ(journal.lastNowPlaying, t[0]);

    factory->deliver();
    EXPECT_EQ(engine->calls, (Strings{"set a", "queue b"}));

    factory->calls.clear();
    engine->calls.clear();
    journal.lines.clear();
    engine->changeToQueued(199.6);
    // The old item's finish comes in this order, then the new item's start.
    EXPECT_EQ(journal.lines, (Strings{"counter duration 199", "counter track", "scrobble stop a 199",
                                      "bookmark stop a 199 resume 0", "scrobble begin b"}));
    EXPECT_EQ(factory->calls, (Strings{"finished a", "request c 0", "priority b c"}));
    EXPECT_FALSE(t[0]->isPlayingValue());
    EXPECT_TRUE(t[1]->isPlayingValue());
    // The list followed the engine, and the engine's queue was not disturbed by that move.
    EXPECT_EQ(l->current(), t[1]);
    EXPECT_EQ(player->currentItemDurationSeconds(), 25);
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(LocalPlayerTest, ShortTrackAsksForTheNextSourceAtOnce) {
    auto t = Items{track("a", 25), track("b", 100)};
    startPlaying(list(t));
    EXPECT_EQ(factory->requests.back().first, t[1]);
    EXPECT_EQ(factory->requests.back().second, 0u);
}

TEST_F(LocalPlayerTest, SkippingWhilePlayingBookmarksTheWholeItemButKeepsTheRealResumePosition) {
    auto t = Items{track("a", 600), track("b", 600)};
    auto l = list(t);
    startPlaying(l);
    EXPECT_TRUE(player->moveNext());
    // The engine drops a (at 100 s) for b.
    journal.lines.clear();
    engine->delegate->engineDidFinishPlaying(engine->current, 2, 100, 600);
    EXPECT_EQ(journal.lines, (Strings{"counter duration 100", "scrobble stop a 100", "bookmark stop a 600 resume 100"}));
    // The next item finishes normally again, heard through a preset this time.
    factory->deliverLast();
    engine->start();
    journal.lines.clear();
    player->setEqualizer(Equalizer::newFlatEq());
    engine->finishLast(30);
    EXPECT_EQ(journal.lines, (Strings{"counter duration 30 eq", "scrobble stop b 30", "bookmark stop b 30 resume 30"}));
}

// A track heard to its end tells the factory so (its cache request is left to finish); one left
// early releases its source and its cache request.
TEST_F(LocalPlayerTest, AFinishedItemIsReleasedAsHeardWholeOnlyWhenItReachedItsEnd) {
    struct Case {
        const char* what;
        std::int32_t itemSeconds;   // the library's length
        double engineDuration;      // the engine's (0: not known)
        double played;
        bool crossfade;
        const char* expected;
    } cases[] = {
        {"at its end", 200, 200.4, 200.4, false, "finished a"},
        {"handed over just before the end", 200, 0, 199.2, false, "finished a"},
        {"the library's whole seconds short of the engine's", 200, 0, 200.9, false, "finished a"},
        {"skipped half way", 200, 200, 100, false, "release a"},
        {"a few seconds short", 200, 200, 195, false, "release a"},
        {"crossfaded out within the fade", 200, 200, 191, true, "finished a"},
        {"left before the fade", 200, 200, 185, true, "release a"},
        {"no length known anywhere", 0, 0, 50, false, "release a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = Items{track("a", c.itemSeconds), track("b", 300)};
        player->setCrossFade(c.crossfade);
        player->setCrossFadeDuration(10);
        engine->crossFadeValue = c.crossfade;
        startPlaying(list(t));
        factory->calls.clear();
        engine->delegate->engineDidFinishPlaying(engine->current, 1, c.played, c.engineDuration);
        EXPECT_EQ(factory->calls, Strings{c.expected});
        player->stop();
    }
}

TEST_F(LocalPlayerTest, FirstStartSetsTheSessionUpAndFailuresRetry) {
    auto l = list({track("a", 100), track("b", 100)});
    session->refuseActivation = true;
    RemoteCommandsManager::sharedInstance().updateWithStatusFromAudioPlayer(nullptr);
    player->playPlaylist(l);
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Stopped);
    EXPECT_EQ(session->registrations, 0);
    // The remote commands follow the player even when its session could not be set up.
    EXPECT_EQ(RemoteCommandsManager::sharedInstance().audioPlayer(), player);
    session->refuseActivation = false;
    player->play();
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Paused);
    EXPECT_FALSE(player->initAudioEngine());  // only once
    EXPECT_EQ(session->registrations, 1);
    factory->deliverLast();
    engine->start();
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Playing);
    engine->delegate->engineStateChanged(kEngineBuffering, kEnginePlaying);
    EXPECT_TRUE(player->isBuffering());
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Playing);
    engine->delegate->engineStateChanged(kEnginePaused, kEngineBuffering);
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Paused);
    EXPECT_TRUE(player->isPaused());
    // The session's notifications reach the player for as long as it exists.
    ASSERT_TRUE(session->routeChange);
    player.reset();
    EXPECT_FALSE(session->routeChange);
}

// Play and toggle from media keys on a player holding a restored list: the start waits for
// the source and the engine, and the command already answers that it did what was asked.
TEST_F(LocalPlayerTest, RemotePlayAndToggleAnswerForAStartUnderWay) {
    namespace media = platform::media;
    auto dispatch = [](media::RemoteCommandKind kind) {
        media::RemoteCommandEvent e;
        e.kind = kind;
        return media::RemoteCommandCenter::sharedCommandCenter().dispatch(e);
    };
    for (auto command : {media::RemoteCommandKind::Play, media::RemoteCommandKind::TogglePlayPause}) {
        SCOPED_TRACE(static_cast<int>(command));
        player.reset();
        player = IosAudioPlayer::create(engine, factory, session);
        auto t = Items{track("a", 100), track("b", 100)};
        player->setPlaylist(list(t));  // as the saved play queue restores it
        RemoteCommandsManager::sharedInstance().updateWithStatusFromAudioPlayer(player);
        factory->calls.clear();
        engine->calls.clear();

        EXPECT_EQ(dispatch(command), media::RemoteCommandStatus::Success);
        EXPECT_EQ(factory->calls, (Strings{"reset", "request a 0"}));
        EXPECT_TRUE(player->isStartingPlayback());
        factory->deliverLast();
        EXPECT_EQ(engine->calls, (Strings{"set a"}));
        EXPECT_TRUE(player->isStartingPlayback()) << "the source opens";
        // A second press while the sound is on its way holds it instead of starting it again.
        EXPECT_EQ(dispatch(media::RemoteCommandKind::TogglePlayPause), media::RemoteCommandStatus::Success);
        EXPECT_FALSE(player->isStartingPlayback());
        EXPECT_EQ(engine->calls, (Strings{"set a", "pause"}));
        EXPECT_EQ(factory->calls, (Strings{"reset", "request a 0"}));

        EXPECT_EQ(dispatch(command), media::RemoteCommandStatus::Success);
        EXPECT_EQ(engine->calls.back(), "resume") << "the held start goes on";
        EXPECT_TRUE(player->isStartingPlayback());
        engine->start();
        EXPECT_FALSE(player->isStartingPlayback());
        EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Playing);
        EXPECT_EQ(dispatch(media::RemoteCommandKind::TogglePlayPause), media::RemoteCommandStatus::Success);
        EXPECT_EQ(engine->calls.back(), "pause");
        engine->delegate->engineStateChanged(kEnginePaused, kEnginePlaying);
        EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Paused);
        player->stop();
    }
    // Without a current item there is nothing to start.
    player.reset();
    player = IosAudioPlayer::create(engine, factory, session);
    player->setPlaylist(list({}));
    RemoteCommandsManager::sharedInstance().updateWithStatusFromAudioPlayer(player);
    EXPECT_EQ(dispatch(media::RemoteCommandKind::Play), media::RemoteCommandStatus::NoActionableNowPlayingItem);
    EXPECT_FALSE(player->isStartingPlayback());
    // An item whose source cannot be made ends the start.
    player->setPlaylist(list({track("c", 100)}));
    EXPECT_EQ(dispatch(media::RemoteCommandKind::Play), media::RemoteCommandStatus::Success);
    factory->deliverLast(false);
    EXPECT_FALSE(player->isStartingPlayback());
    RemoteCommandsManager::sharedInstance().updateWithStatusFromAudioPlayer(nullptr);
}

TEST_F(LocalPlayerTest, InterruptionsAndRouteChanges) {
    struct Case {
        const char* name;
        bool userPausedFirst;
        bool headphonesUnplugged;
        bool reactivationFails;
        bool resumes;
    };
    const Case cases[] = {
        {"plain interruption", false, false, false, true},
        {"user had paused", true, false, false, false},
        {"headphones unplugged during it", false, true, false, false},
        {"session refuses to come back", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = list({track("a", 300), track("b", 300)});
        startPlaying(l);
        if (c.userPausedFirst) {
            player->pause();
            engine->delegate->engineStateChanged(kEnginePaused, kEnginePlaying);
        }
        // Notifications come from another thread; they act on the main queue.
        std::thread([&] { player->onAudioSessionInterruption(1); }).join();
        clock.advance(std::chrono::milliseconds(0));
        EXPECT_FALSE(player->isPlaying());
        engine->delegate->engineStateChanged(kEnginePaused, kEnginePlaying);
        if (c.headphonesUnplugged) {
            player->onAudioSessionRouteChange(2);
            clock.advance(std::chrono::milliseconds(0));
        }
        session->refuseActivation = c.reactivationFails;
        engine->calls.clear();
        player->onAudioSessionInterruption(0);
        clock.advance(std::chrono::milliseconds(0));
        EXPECT_EQ(engine->calls == Strings{"resume"}, c.resumes);
        session->refuseActivation = false;
    }
}

// A start whose source waits on a server that sends nothing says so in the status text and
// buffers; the wait ends with the data, the sound, a failure or a pause, each of which shows
// what it is instead.
TEST_F(LocalPlayerTest, AStartThatWaitsOnTheServerSaysSoUntilTheWaitEnds) {
    const std::string waitText = IosAudioPlayer::kWaitingForServerText;
    const auto tick = std::chrono::milliseconds(static_cast<int>(IosAudioPlayer::kServerWaitCheckSeconds * 1000));
    struct Case {
        const char* name;
        std::function<void()> end;
        bool stillStarting;  // the start is still under way once the wait has ended
    };
    const Case cases[] = {
        {"bytes arrive", [&] { factory->waitingForServer = false; clock.advance(tick); }, true},
        {"the sound starts", [&] { engine->start(); }, false},
        {"the download fails", [&] { engine->delegate->engineUnexpectedError(7, engine->current); }, false},
        {"the user pauses", [&] { player->togglePlayPause(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        factory->waitingForServer = false;
        auto l = list({track("a", 300), track("b", 300)});
        player->playPlaylist(l);
        factory->deliverLast();
        clock.advance(tick);
        EXPECT_FALSE(player->isWaitingForServer());  // a source still opening is no wait yet
        EXPECT_NE(player->streamInfo(), waitText);

        factory->waitingForServer = true;
        clock.advance(tick);
        EXPECT_TRUE(player->isWaitingForServer());
        EXPECT_EQ(player->streamInfo(), waitText);
        EXPECT_TRUE(player->isBuffering());
        // The periodic update keeps the text while the wait lasts.
        player->progressTick();
        EXPECT_EQ(player->streamInfo(), waitText);

        c.end();
        EXPECT_FALSE(player->isWaitingForServer());
        EXPECT_NE(player->streamInfo(), waitText);
        EXPECT_FALSE(player->isBuffering());
        EXPECT_EQ(player->isStartingPlayback(), c.stillStarting);
        // A server that goes quiet again is waited on again only while the start is under way.
        factory->waitingForServer = true;
        clock.advance(tick);
        EXPECT_EQ(player->isWaitingForServer(), c.stillStarting);
        player->stop();
        EXPECT_FALSE(player->isWaitingForServer());
    }
}

// A pause while the track still loads (its source on its way, or handed to the engine and
// opening) holds the start: the source that comes after it is not played, and play starts the
// track then. The track's resume point is left as it was.
TEST_F(LocalPlayerTest, APauseWhileTheTrackLoadsHoldsItsStartUntilPlay) {
    struct Case {
        const char* name;
        bool sourceFirst;  // the source reached the engine before the pause
        bool toggle;       // paused with the toggle rather than pause
        bool afterAnother; // another track played when this one was asked for
    };
    const Case cases[] = {
        {"pause, the source on its way", false, false, false},
        {"pause, the source opening", true, false, false},
        {"toggle, the source on its way", false, true, false},
        {"pause, the source on its way, another track playing", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = track("a", 300);
        a->setPlaybackPositionValue(42);
        if (c.afterAnother) startPlaying(list({track("before", 300)}));
        player->playPlaylist(list({a, track("b", 300)}));
        if (c.sourceFirst) factory->deliverLast();
        engine->calls.clear();
        if (c.toggle)
            EXPECT_FALSE(player->togglePlayPause());
        else
            player->pause();
        // The engine, paused, says so.
        if (c.afterAnother) engine->delegate->engineStateChanged(kEnginePaused, kEnginePlaying);
        EXPECT_FALSE(player->isStartingPlayback());
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Paused);
        if (!c.sourceFirst) factory->deliverLast();
        EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "set a"), 0) << "the held track was played";
        EXPECT_EQ(a->playbackPositionValue(), 42);

        factory->calls.clear();
        engine->calls.clear();
        player->play();
        if (c.sourceFirst) {
            EXPECT_EQ(engine->calls, (Strings{"resume"}));
        } else {
            EXPECT_EQ(factory->calls, (Strings{"reset", "request a 0"}));
            factory->deliverLast();
            EXPECT_EQ(engine->calls, (Strings{"set a"}));
        }
        engine->start();
        EXPECT_TRUE(player->isPlaying());
        EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Playing);
        player->stop();
        factory->requests.clear();
    }
}

TEST_F(LocalPlayerTest, ResumeThatDoesNotTakeRestartsAfterTwoSeconds) {
    auto l = list({track("a", 300), track("b", 300)});
    startPlaying(l);
    player->onAudioSessionInterruption(1);
    clock.advance(std::chrono::milliseconds(0));
    engine->delegate->engineStateChanged(kEnginePaused, kEnginePlaying);
    player->onAudioSessionInterruption(0);
    clock.advance(std::chrono::milliseconds(1999));
    factory->calls.clear();
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(factory->calls, (Strings{"reset", "request a 0"}));
}

TEST_F(LocalPlayerTest, RepeatOneRestartsAfterTheTrackEnds) {
    auto a = track("a", 120);
    auto l = list({a});
    l->setRepeat(true);
    startPlaying(l);
    factory->calls.clear();
    engine->finishLast(120);
    EXPECT_TRUE(factory->calls == Strings{"finished a"});
    clock.advance(std::chrono::milliseconds(5));
    EXPECT_EQ(factory->calls, (Strings{"finished a", "request a 0"}));
}

// Next on a lone item on repeat starts it again once: the engine then reports the replaced
// entry's end before it holds the new source, and that end asks for no further start.
TEST_F(LocalPlayerTest, NextOnALoneItemOnRepeatStartsItAgainOnce) {
    auto a = track("a", 120);
    auto l = list({a});
    l->setRepeat(true);
    startPlaying(l);
    const std::string first = engine->current;
    engine->progressValue = 70;
    player->progressTick();
    factory->calls.clear();
    player->moveNext();
    ASSERT_EQ(factory->calls, (Strings{"reset", "request a 0"}));
    factory->deliverLast();
    engine->current.clear();  // the new source still opens
    engine->delegate->engineDidFinishPlaying(first, 3, 70, 120);
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(factory->calls, (Strings{"reset", "request a 0"}));
}

TEST_F(LocalPlayerTest, StartingTheSameLoneItemAgainRestartsIt) {
    auto a = track("a", 120);
    auto l = list({a});
    startPlaying(l);
    engine->calls.clear();
    factory->calls.clear();
    player->playPlaylist(list({a}));
    EXPECT_EQ(engine->calls, (Strings{"seek 0"}));
    EXPECT_TRUE(factory->calls.empty());
    EXPECT_EQ(player->playlist(), l);
}

TEST_F(LocalPlayerTest, ReorderingTheNextItemReplansTheEngineQueue) {
    auto t = Items{track("a", 300), track("b", 300), track("c", 300)};
    auto l = list(t);
    startPlaying(l);
    factory->deliver();  // b queued
    ASSERT_EQ(engine->queue.size(), 1u);
    engine->progressValue = 100;
    player->progressTick();
    engine->calls.clear();
    factory->calls.clear();
    l->moveItemAtIndex(2, 1);  // c is next now
    EXPECT_EQ(engine->calls, (Strings{"clearQueue"}));
    EXPECT_EQ(factory->calls, (Strings{"release b", "request c 170"}));
    factory->deliverLast();
    EXPECT_EQ(engine->calls, (Strings{"clearQueue", "queue c"}));

    // A change that leaves the next item alone keeps the queue.
    engine->calls.clear();
    l->append({track("d", 10)});
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(LocalPlayerTest, MissingSourceSkipsTheItem) {
    auto t = Items{track("a", 300), track("b", 300)};
    auto l = list(t);
    player->playPlaylist(l);
    factory->deliverLast(false);
    EXPECT_EQ(l->current(), t[1]);
}

TEST_F(LocalPlayerTest, LateDeliveriesAreIgnored) {
    auto t = Items{track("a", 300), track("b", 300), track("c", 300)};
    auto l = list(t);
    player->playPlaylist(l);
    engine->calls.clear();
    factory->delegate->factoryDidCreateDataSource(std::make_shared<FakeSource>("c"), t[2], true);
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(LocalPlayerTest, QueueItemIdentities) {
    auto a = track("a", 10);
    auto b = track("b", 10);
    AudioPlayerQueueItemId first(a);
    AudioPlayerQueueItemId second(a);
    AudioPlayerQueueItemId other(b);
    EXPECT_TRUE(first.isEqual(second));
    EXPECT_TRUE(first.isEqual(a));
    EXPECT_FALSE(first.isEqual(other));
    EXPECT_FALSE(first.isEqual(b));
    EXPECT_FALSE(first.isEqual(PlayerItem()));
    const std::string before = first.description();
    a->setNameAndSortingForms("renamed");
    EXPECT_EQ(first.description(), before);
    EXPECT_NE(AudioPlayerQueueItemId(a).description(), before);
}

TEST_F(LocalPlayerTest, StateNames) {
    EXPECT_EQ(IosAudioPlayer::audioPlayerStateString(5), "AudioEngineStateBuffering");
    EXPECT_EQ(IosAudioPlayer::audioPlayerStateString(7), "(AudioEngineState)7");
    EXPECT_EQ(IosAudioPlayer::audioPlayerStopReasonString(0xffff), "AudioEngineStopReasonError");
    EXPECT_EQ(IosAudioPlayer::audioPlayerStopReasonString(9), "(AudioEngineStopReason)9");
    EXPECT_EQ(IosAudioPlayer::audioPlaybackStatusString(3), "AudioPlaybackStatusInterrupted");
    EXPECT_EQ(IosAudioPlayer::audioPlaybackStatusString(4), "(AudioPlaybackStatus)4");
}

TEST_F(LocalPlayerTest, PlatformSessionRouteChangesReachThePlayerOnTheMainQueue) {
    using platform::audio::Session;
    Session::shared().resetForTesting();
    const auto observersBefore = platform::NotificationCenter::defaultCenter().observerCount();
    auto p = IosAudioPlayer::create(engine, factory, std::make_shared<PlatformAudioSession>());
    struct Case {
        const char* name;
        Session::RouteChangeReason reason;
        std::vector<Session::Port> outputs;
        bool pauses;
    };
    const Case cases[] = {
        {"headphones plugged in", Session::RouteChangeReason::NewDeviceAvailable, {{"Headphones", "Headphones"}}, false},
        {"category changed", Session::RouteChangeReason::CategoryChange, {{"Headphones", "Headphones"}}, false},
        {"headphones unplugged", Session::RouteChangeReason::OldDeviceUnavailable, {{"Speaker", "Speaker"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!p->isPlaying()) {
            p->playPlaylist(list({track("a", 300), track("b", 300)}));
            factory->deliverLast();
            engine->start();
        }
        ASSERT_TRUE(p->isPlaying());
        std::thread([&] { Session::shared().changeRoute(c.reason, c.outputs); }).join();
        EXPECT_TRUE(p->isPlaying());  // not yet: it waits for the main queue
        clock.advance(std::chrono::milliseconds(0));
        EXPECT_EQ(!p->isPlaying(), c.pauses);
        EXPECT_EQ(Session::shared().currentOutputs()[0].type, c.outputs[0].type);
    }
    // The device went away during an interruption: its end does not resume playback.
    p->playPlaylist(list({track("c", 300), track("d", 300)}));
    factory->deliverLast();
    engine->start();
    std::thread([] { Session::shared().injectInterruption(true); }).join();
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(p->shouldResumeAfterInterruption());
    engine->delegate->engineStateChanged(kEnginePaused, kEnginePlaying);
    Session::shared().changeRoute(Session::RouteChangeReason::OldDeviceUnavailable, {{"Speaker", "Speaker"}});
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_FALSE(p->shouldResumeAfterInterruption());
    engine->calls.clear();
    Session::shared().injectInterruption(false);
    clock.advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(engine->calls, Strings{});

    // The player's registration ends with it.
    p.reset();
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(), observersBefore);
    Session::shared().resetForTesting();
}

TEST_F(LocalPlayerTest, PlatformSessionInterruptionsReachThePlayerBesideTheLibrarysListener) {
    using platform::audio::Session;
    Session::shared().resetForTesting();
    std::atomic<int> libraryHeard{0};
    Session::shared().setInterruptionListener([&](bool) { ++libraryHeard; });
    auto p = IosAudioPlayer::create(engine, factory, std::make_shared<PlatformAudioSession>());
    auto l = list({track("a", 300), track("b", 300)});
    p->playPlaylist(l);
    EXPECT_TRUE(Session::shared().state().active);
    EXPECT_EQ(Session::shared().state().preferredIoBuffer, 10.0);
    factory->deliverLast();
    engine->start();
    ASSERT_TRUE(p->isPlaying());

    std::thread([] { Session::shared().injectInterruption(true); }).join();
    EXPECT_TRUE(p->isPlaying());  // not yet: it waits for the main queue
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_FALSE(p->isPlaying());
    EXPECT_TRUE(p->shouldResumeAfterInterruption());

    engine->delegate->engineStateChanged(kEnginePaused, kEnginePlaying);
    engine->calls.clear();
    std::thread([] { Session::shared().injectInterruption(false); }).join();
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_EQ(engine->calls, (Strings{"resume"}));
    EXPECT_EQ(libraryHeard.load(), 2);
    Session::shared().setInterruptionListener(nullptr);
    Session::shared().resetForTesting();
}

TEST_F(LocalPlayerTest, DebugDescriptionListsPlayingAndQueued) {
    auto t = Items{track("a", 300), track("b", 300)};
    startPlaying(list(t));
    factory->deliver();  // b queued
    const std::string d = player->debugDescription();
    EXPECT_NE(d.find("isPlaying=1, AudioPlaybackStatusPlaying, AudioEngineStatePlaying\n"), std::string::npos) << d;
    EXPECT_NE(d.find("    Playing: " + t[0]->debugDescription() + "\n"), std::string::npos) << d;
    EXPECT_NE(d.find("    Queued: 1\n        " + t[1]->debugDescription() + "\n>"), std::string::npos) << d;
}

}  // namespace
}  // namespace tonaric::test
