/*
 * Checks which remote commands are offered and what their handlers do to the player, the list and
 * the environment. A manager made by the fixture registers handlers at the command centre, and
 * binding a player sets the enabled flags from settings, CarPlay state and playback state. After a
 * test changes the player directly it asks for a refresh, whereas commands that go through a
 * handler update the offered state themselves. Events are sent in two ways: dispatch respects the
 * enabled flag, and the local send helper calls the handler directly.
 */
#include <gtest/gtest.h>

#include "AudioPlayback/NowPlaying/NowPlayingFixture.h"

namespace tonaric {
namespace {

namespace mk = platform::media;
using Kind = mk::RemoteCommandKind;
using Status = mk::RemoteCommandStatus;
using test::NowPlayingFixture;

class RemoteCommands : public NowPlayingFixture {
protected:
    bool enabled(Kind k) const { return commands.command(k).enabled; }
    // Works on its own copy of the event and sets the kind there, so callers can leave it out. A
    // manager must have been made before, as it installs the handler. Use commands.dispatch where
    // the enabled flag is part of the test.
    Status send(Kind k, mk::RemoteCommandEvent e = {}) {
        e.kind = k;
        auto& c = commands.command(k);
        return c.handler(e);  // the handler answers also for commands that are not offered
    }
};

// Each row gives the four settings, the CarPlay state and whether the player can change its rate,
// followed by the flags expected. With the defaults 2, 2, 0, 0 like and rate appear when CarPlay
// is connected and the skips do not. The third row has the same settings but a player without
// rates, which turns off the rate command and leaves like alone.
TEST_F(RemoteCommands, OptionalCommandsFollowTweaksAndCarPlay) {
    struct Case {
        const char* what;
        RemoteCommandActivation like, rate, skipBack, skipForward;
        bool carPlay;
        bool canChangeRate;
        bool likeOn, rateOn, backOn, forwardOn;
    } cases[] = {
        {"defaults without CarPlay", 2, 2, 0, 0, false, true, false, false, false, false},
        {"defaults with CarPlay", 2, 2, 0, 0, true, true, true, true, false, false},
        {"player without rates", 2, 2, 0, 0, true, false, true, false, false, false},
        {"only without CarPlay", 1, 1, 1, 1, false, true, true, true, true, true},
        {"only without CarPlay, connected", 1, 1, 1, 1, true, true, false, false, false, false},
        {"always", 3, 3, 3, 3, true, true, true, true, true, true},
        {"unknown values are never", 4, 7, 9, 99, true, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        on([&] {
            env->like = c.like;
            env->rate = c.rate;
            env->skipBack = c.skipBack;
            env->skipForward = c.skipForward;
            player->canChangeRate = c.canChangeRate;
            // The like and rate commands concern a current item, so the player gets a list of
            // tracks before the flags are computed.
            player->setPlaylist(list(tracks(3)));
            auto m = makeManager();
            m->setCarPlayIsActive(c.carPlay);
            m->updateWithStatusFromAudioPlayer(player);
            EXPECT_EQ(enabled(Kind::Like), c.likeOn);
            EXPECT_EQ(enabled(Kind::ChangePlaybackRate), c.rateOn);
            EXPECT_EQ(enabled(Kind::SkipBackward), c.backOn);
            EXPECT_EQ(enabled(Kind::SkipForward), c.forwardOn);
        });
    }
}

TEST_F(RemoteCommands, RefreshFollowsThePlayer) {
    on([&] {
        auto t = tracks(3);
        auto l = list(t);
        player->setPlaylist(l);
        auto m = makeManager();
        m->updateWithStatusFromAudioPlayer(player);
        // Nothing has been played yet, so there is something to start but nothing to pause or
        // stop. At index 0 of 3 there is a next track and no previous one.
        EXPECT_TRUE(enabled(Kind::Play));
        EXPECT_FALSE(enabled(Kind::Pause));
        EXPECT_FALSE(enabled(Kind::Stop));
        EXPECT_TRUE(enabled(Kind::TogglePlayPause));
        EXPECT_TRUE(enabled(Kind::NextTrack));
        EXPECT_FALSE(enabled(Kind::PreviousTrack));
        EXPECT_TRUE(enabled(Kind::ChangePlaybackPosition));
        EXPECT_EQ(commands.command(Kind::ChangeRepeatMode).currentRepeatType, mk::RepeatType::Off);

        player->play();
        l->setCurrentIndex(2);
        l->setRepeat(true);
        l->setRandom(true);
        // Takes no player: it reads the one bound earlier, so the changes just made to the player
        // and its list become visible now.
        m->updateCommandHandlerState();
        EXPECT_FALSE(enabled(Kind::Play));
        EXPECT_TRUE(enabled(Kind::Pause));
        EXPECT_TRUE(enabled(Kind::Stop));
        EXPECT_TRUE(enabled(Kind::PreviousTrack));
        EXPECT_EQ(commands.command(Kind::ChangeRepeatMode).currentRepeatType, mk::RepeatType::All);
        EXPECT_EQ(commands.command(Kind::ChangeShuffleMode).currentShuffleType, mk::ShuffleType::Items);
        EXPECT_EQ(commands.command(Kind::ChangePlaybackRate).supportedPlaybackRates.size(), 7u);

        // A paused player can be stopped; a stopped one has nothing to stop.
        player->pause();
        m->updateCommandHandlerState();
        EXPECT_TRUE(enabled(Kind::Stop));
        mk::RemoteCommandEvent stop;
        stop.kind = Kind::Stop;
        // dispatch works here because Stop was found enabled just before. The enabled flags are
        // checked again after an explicit refresh.
        EXPECT_EQ(commands.dispatch(stop), Status::Success);
        EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Stopped);
        m->updateCommandHandlerState();
        EXPECT_FALSE(enabled(Kind::Stop));
        player->play();
        m->updateCommandHandlerState();

        // a radio station: no position and no rate
        env->rate = 3;
        player->setPlaylist(list({insert(AudioEntityTypeRadioStation, "r", "Radio")}));
        m->updateCommandHandlerState();
        EXPECT_FALSE(enabled(Kind::ChangePlaybackPosition));
        EXPECT_FALSE(enabled(Kind::ChangePlaybackRate));

        // the player went away: nothing current, position still offered
        player.reset();
        // The fixture and the environment both hold the player, and both have to let go of it
        // before the manager can find it gone.
        env->player.reset();
        m->updateCommandHandlerState();
        EXPECT_FALSE(enabled(Kind::TogglePlayPause));
        EXPECT_TRUE(enabled(Kind::ChangePlaybackPosition));
        EXPECT_TRUE(enabled(Kind::Play));
    });
}

TEST_F(RemoteCommands, SkipIntervals) {
    on([&] {
        env->skipForward = 3;
        // Only the forward interval is set; the backward one stays at 0 to check the fallback.
        env->forwardSeconds = 15;
        auto m = makeManager();
        m->updateWithStatusFromAudioPlayer(player);
        EXPECT_TRUE(enabled(Kind::SkipForward));
        EXPECT_EQ(commands.command(Kind::SkipForward).preferredIntervals, std::vector<double>{15});
        EXPECT_EQ(commands.command(Kind::SkipBackward).preferredIntervals, std::vector<double>{30}) << "unset reads as 30";
        mk::RemoteCommandEvent e;
        e.kind = Kind::SkipForward;
        e.interval = 15;
        EXPECT_EQ(commands.dispatch(e), Status::Success);
        e.kind = Kind::SkipBackward;
        // The backward skip has activation 0 and is therefore disabled, so dispatch refuses it.
        EXPECT_EQ(commands.dispatch(e), Status::CommandFailed) << "disabled commands do not reach the handler";
        // The log is compared as a whole: one entry means that the refused event left no trace on
        // the player.
        EXPECT_EQ(player->calls, std::vector<std::string>{"seekRelative 15 skip"});
        // Calling the handler directly shows that it does work. It takes the event's interval of
        // 15, not the preferred 30, and makes it negative to seek backwards.
        EXPECT_EQ(send(Kind::SkipBackward, e), Status::Success);
        EXPECT_EQ(player->calls.back(), "seekRelative -15 skip");
    });
}

TEST_F(RemoteCommands, TransportStatuses) {
    on([&] {
        auto m = makeManager();
        // no player bound
        EXPECT_EQ(send(Kind::Play), Status::NoActionableNowPlayingItem);
        // Unlike the other commands here, pausing without a player succeeds: nothing is playing,
        // which is what was asked for.
        EXPECT_EQ(send(Kind::Pause), Status::Success);
        EXPECT_EQ(send(Kind::TogglePlayPause), Status::NoActionableNowPlayingItem);
        EXPECT_EQ(send(Kind::NextTrack), Status::NoActionableNowPlayingItem);

        auto t = tracks(2);
        player->setPlaylist(list(t));
        m->updateWithStatusFromAudioPlayer(player);
        EXPECT_EQ(send(Kind::Play), Status::Success);
        // The player was started on the line before, so the first toggle pauses and the second one
        // starts it again. Both must count as success, whichever state results.
        EXPECT_EQ(send(Kind::TogglePlayPause), Status::Success) << "a toggle that paused did what was asked";
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(send(Kind::TogglePlayPause), Status::Success);
        EXPECT_TRUE(player->isPlaying());
        EXPECT_EQ(send(Kind::Stop), Status::Success);
        EXPECT_EQ(send(Kind::NextTrack), Status::Success);

        mk::RemoteCommandEvent position;
        // A default event carries no position, and the player must not be sent to 0 because of it.
        EXPECT_EQ(send(Kind::ChangePlaybackPosition, position), Status::NoSuchContent);
        player->playlist()->setCurrentIndex(0);
        position.isPositionEvent = true;
        position.positionTime = 42;
        EXPECT_EQ(send(Kind::ChangePlaybackPosition, position), Status::Success);
        EXPECT_EQ(player->calls.back(), "seekTo 42");
        mk::RemoteCommandEvent rate;
        rate.playbackRate = 1.5f;
        EXPECT_EQ(send(Kind::ChangePlaybackRate, rate), Status::Success);
        // The rate goes to the environment and not straight to the player, so it is looked up in
        // the environment's log.
        EXPECT_EQ(env->calls.back(), "rate 1.500000");
        player->setPlaylist(list({}));
        // A player with an empty list is answered like no player at all: there is no item to act
        // on.
        EXPECT_EQ(send(Kind::NextTrack), Status::NoActionableNowPlayingItem);
        EXPECT_EQ(send(Kind::PreviousTrack), Status::NoActionableNowPlayingItem);
    });
}

// The mode asked for is applied, whatever the list's state; "repeat one" is repeat on.
TEST_F(RemoteCommands, RepeatAndShuffleApplyTheRequestedMode) {
    on([&] {
        auto l = list(tracks(4));
        player->setPlaylist(l);
        auto m = makeManager();
        m->updateWithStatusFromAudioPlayer(player);
        // Each step gives the mode to request and the state of both flags afterwards. The field
        // that a kind does not use is left value-initialised as {}.
        struct Step {
            Kind kind;
            mk::RepeatType repeat;
            mk::ShuffleType shuffle;
            bool repeatAfter, shuffleAfter;
        } steps[] = {
            {Kind::ChangeRepeatMode, mk::RepeatType::All, {}, true, false},
            {Kind::ChangeRepeatMode, mk::RepeatType::All, {}, true, false},
            {Kind::ChangeRepeatMode, mk::RepeatType::One, {}, true, false},
            {Kind::ChangeRepeatMode, mk::RepeatType::Off, {}, false, false},
            {Kind::ChangeRepeatMode, mk::RepeatType::Off, {}, false, false},
            {Kind::ChangeShuffleMode, {}, mk::ShuffleType::Items, false, true},
            {Kind::ChangeShuffleMode, {}, mk::ShuffleType::Collections, false, true},
            {Kind::ChangeShuffleMode, {}, mk::ShuffleType::Off, false, false},
        };
        // The steps share one list and build on each other. Requesting All twice, and later Off
        // twice, is deliberate: a handler that merely toggled would flip the state back at the
        // second request.
        for (const auto& s : steps) {
            mk::RemoteCommandEvent e;
            e.repeatType = s.repeat;
            e.shuffleType = s.shuffle;
            EXPECT_EQ(send(s.kind, e), Status::Success);
            EXPECT_EQ(l->repeat(), s.repeatAfter);
            EXPECT_EQ(l->random(), s.shuffleAfter);
            // The command must report the new mode without an explicit refresh. After a request
            // for One it shows All, since the list only knows repeat on or off.
            EXPECT_EQ(commands.command(Kind::ChangeRepeatMode).currentRepeatType,
                      s.repeatAfter ? mk::RepeatType::All : mk::RepeatType::Off);
        }
    });
}

TEST_F(RemoteCommands, LikeStarsTheCurrentItem) {
    on([&] {
        auto t = tracks(1);
        player->setPlaylist(list(t));
        auto m = makeManager();
        // Like has activation 2 by default and is offered only with CarPlay connected.
        m->setCarPlayIsActive(true);
        m->updateWithStatusFromAudioPlayer(player);
        // A reference into the command centre, so the checks below see each later change without
        // fetching the command again.
        auto& like = commands.command(Kind::Like);
        EXPECT_TRUE(like.enabled);
        EXPECT_FALSE(like.active);
        EXPECT_EQ(like.localizedShortTitle, "Star");
        // The fake environment returns keys unchanged, so this is the title's pattern with the
        // item's name filled in.
        EXPECT_EQ(like.localizedTitle, "Star 't0'");
        mk::RemoteCommandEvent e;
        e.kind = Kind::Like;
        EXPECT_EQ(commands.dispatch(e), Status::Success);
        EXPECT_TRUE(t[0]->isStarred());
        // The titles name what the next press would do, so they turn to "Unstar" as soon as the
        // star is set. The handler refreshes them itself; the test does not ask for it.
        EXPECT_TRUE(like.active);
        EXPECT_EQ(like.localizedShortTitle, "Unstar");
        EXPECT_EQ(like.localizedTitle, "Unstar 't0'");
        // The same command removes the star when the event is marked negative.
        e.isNegative = true;
        EXPECT_EQ(commands.dispatch(e), Status::Success);
        EXPECT_FALSE(t[0]->isStarred());
        // not offered any more: disabled, titles kept
        m->setCarPlayIsActive(false);
        // The change of the CarPlay state takes effect at once, with no separate refresh. The
        // title is the one left by the removal of the star.
        EXPECT_FALSE(like.enabled);
        EXPECT_EQ(like.localizedShortTitle, "Star");
    });
}

}  // namespace
}  // namespace tonaric
