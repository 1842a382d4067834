/*
 * Checks which sound settings the local player passes to its engine, and when, using a test engine
 * whose fields show the values it received and whose counters show how often it was called.
 * Crossfade and album gain are derived: the player works them out from the user's setting, the
 * playlist's order and the albums of neighbouring tracks, and again when the list moves or is
 * shuffled. The other settings go through more directly, and the tests check that repeated values
 * are not sent again and that edits to the equalizer in use are. Several tests write the engine's
 * fields first, so that a later value can be traced to the call under test.
 */
#include <gtest/gtest.h>

#include "PlayerFixture.h"

namespace tonaric::test {
namespace {

// Adds albums to the common fixture; tracks given the same album item count as neighbours from one
// album.
class SoundSettingsTest : public PlayerFixture {
protected:
    Item album(const std::string& name) { return insert(AudioEntityTypeAlbum, name); }
};

// Each row gives the user's switch, the criteria, a list shape and the engine's earlier value,
// then the value the engine must end with. The user's switch wins over the criteria: when it is
// off, even "always" turns the engine's crossfade off.
TEST_F(SoundSettingsTest, CrossfadeByCriteria) {
    enum Shape { OneAlbum, TwoAlbums, LastTrack, NoAlbum, Shuffled, Unshuffled };
    struct Case {
        const char* name;
        bool userOn;
        std::uint64_t criteria;
        Shape shape;
        bool engineBefore;
        bool expected;
    };
    // Under the album criteria only a next track from the same album prevents the crossfade;
    // having no next track or no album at all leaves it on. An unknown criteria value leaves the
    // engine as it was, which takes two rows to show, one starting on and one starting off.
    const Case cases[] = {
        {"always", true, 0, Unshuffled, false, true},
        {"shuffle, plain order", true, 1, Unshuffled, false, false},
        {"shuffle, shuffled", true, 1, Shuffled, false, true},
        {"albums, same album next", true, 2, OneAlbum, false, false},
        {"albums, other album next", true, 2, TwoAlbums, false, true},
        {"albums, nothing next", true, 2, LastTrack, false, true},
        {"albums, no album", true, 2, NoAlbum, false, true},
        {"never", true, 3, TwoAlbums, true, false},
        {"unknown criteria keeps the engine's", true, 9, TwoAlbums, true, true},
        {"unknown criteria keeps the engine's off", true, 9, TwoAlbums, false, false},
        {"user off, always", false, 0, TwoAlbums, true, false},
        {"user off, albums", false, 2, TwoAlbums, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto x = album("x"), y = album("y");
        Items items;
        switch (c.shape) {
            case OneAlbum: items = {track("1", 100, x), track("2", 100, x)}; break;
            case TwoAlbums: items = {track("1", 100, x), track("2", 100, y)}; break;
            case LastTrack: items = {track("1", 100, x)}; break;
            case NoAlbum: items = {track("1", 100), track("2", 100)}; break;
            case Shuffled:
            case Unshuffled: items = {track("1", 100, x), track("2", 100, x), track("3", 100, x)}; break;
        }
        auto l = list(items);
        if (c.shape == Shuffled) l->setRandom(true);
        auto p = IosAudioPlayer::create(engine, factory, session);
        p->setCrossFade(c.userOn);
        p->setPlaylist(l);
        // Written after the switch and the list are set, so that anything those calls sent is
        // overwritten and the result comes from the criteria call below.
        engine->crossFadeValue = c.engineBefore;
        p->setCrossfadeCriteria(static_cast<CrossfadeCriteria>(c.criteria));
        if (c.criteria == 0) p->updatePlayerCrossfade();  // the default criteria: no change to trigger it
        EXPECT_EQ(engine->crossFadeValue, c.expected);
        // The player's own answer has to agree with the engine, also in the rows where an unknown
        // criteria leaves the engine's value in place.
        EXPECT_EQ(p->willCrossFadeNextTrack(), c.expected);
    }
}

// After the setup only the list is touched: the player has to notice each move and each shuffle
// change by itself.
TEST_F(SoundSettingsTest, CrossfadeFollowsTheNextItem) {
    auto x = album("x"), y = album("y");
    auto t = Items{track("1", 100, x), track("2", 100, x), track("3", 100, y), track("4", 100, y)};
    auto l = list(t);
    player->setCrossFade(true);
    player->setCrossfadeCriteria(CrossfadeCriteria::OnTracksFromDifferentAlbums);
    player->setPlaylist(l);
    // The first value comes from setPlaylist with track 1 current; every moveNext then adds the
    // value for the new current track.
    std::vector<bool> seen{engine->crossFadeValue};
    while (l->moveNext()) seen.push_back(engine->crossFadeValue);
    // 1->2 same album, 2->3 differs, 3->4 same album, 4 last.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));

    // Turning shuffle on with the shuffle criteria turns crossfading on.
    player->setCrossfadeCriteria(CrossfadeCriteria::Shuffle);
    // The engine was left on by the last track, so this shows that changing the criteria alone
    // recalculates the value for the unshuffled list.
    EXPECT_FALSE(engine->crossFadeValue);
    l->setRandom(true);
    EXPECT_TRUE(engine->crossFadeValue);
}

// Each row sets up a list, its source and its current track, then checks whether the chosen mode
// selects album gain.
TEST_F(SoundSettingsTest, AlbumGainByMode) {
    enum Shape { FromAlbum, MixedAlbums, OneAlbumFromPlaylist, CurrentWithoutAlbum, LoneBetweenOthers, RunOfOneAlbum };
    struct Case {
        const char* name;
        std::uint64_t mode;
        Shape shape;
        bool expected;
    };
    // In album mode a list whose source is an album qualifies even though its tracks here come
    // from two albums; otherwise the tracks themselves must share one. Auto looks at the
    // neighbours of the current track, and one from the same album is enough: in y, x, x with the
    // first x current, the next track decides it. Unlike an unknown crossfade criteria, an unknown
    // mode turns the setting off.
    const Case cases[] = {
        {"album mode, list made from an album", 1, FromAlbum, true},
        {"album mode, two albums", 1, MixedAlbums, false},
        {"album mode, one album's tracks from a playlist", 1, OneAlbumFromPlaylist, true},
        {"album mode, current without album", 1, CurrentWithoutAlbum, false},
        {"auto, lone track between two albums", 2, LoneBetweenOthers, false},
        {"auto, within one album", 2, RunOfOneAlbum, true},
        {"never", 0, RunOfOneAlbum, false},
        {"unknown mode", 7, RunOfOneAlbum, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto x = album("x"), y = album("y"), z = album("z");
        Items items;
        Item source;
        std::uint64_t start = 0;
        switch (c.shape) {
            case FromAlbum:
                items = {track("1", 100, x), track("2", 100, y)};
                source = x;
                break;
            case MixedAlbums: items = {track("1", 100, x), track("2", 100, y)}; break;
            case OneAlbumFromPlaylist:
                items = {track("1", 100, x), track("2", 100, x)};
                source = insert(AudioEntityTypePlaylist, "pl");
                break;
            case CurrentWithoutAlbum: items = {track("1", 100), track("2", 100)}; break;
            case LoneBetweenOthers:
                items = {track("1", 100, x), track("2", 100, y), track("3", 100, z)};
                start = 1;
                break;
            case RunOfOneAlbum:
                items = {track("1", 100, y), track("2", 100, x), track("3", 100, x)};
                start = 1;
                break;
        }
        auto l = list(items);
        if (source) l->setPlaylistSource(source);
        // The current track has to be in place before the player gets the list, because the auto
        // rows depend on what lies on both sides of index 1.
        l->setCurrentIndex(start);
        // Starting from the opposite value means a row passes only if the player really changed
        // the engine.
        engine->albumGain = !c.expected;
        auto p = IosAudioPlayer::create(engine, factory, session);
        p->setPlaylist(l);
        p->setAlbumGainMode(static_cast<AlbumGainMode>(c.mode));
        // Mode 0 asks for the update directly, so the row does not rely on setAlbumGainMode
        // reacting to that value.
        if (c.mode == 0) p->updatePlayerAlbumGain();
        EXPECT_EQ(engine->albumGain, c.expected);
    }
}

TEST_F(SoundSettingsTest, AutoAlbumGainFollowsEachTransition) {
    auto x = album("x"), y = album("y"), z = album("z");
    auto t = Items{track("1", 100, x), track("2", 100, x), track("3", 100, y), track("4", 100, z), track("5", 100, z)};
    auto l = list(t);
    player->setAlbumGainMode(AlbumGainMode::Auto);
    player->setPlaylist(l);
    std::vector<bool> seen{engine->albumGain};
    while (l->moveNext()) seen.push_back(engine->albumGain);
    // Tracks 1 and 2 share x, and 4 and 5 share z, so each has a matching neighbour before or
    // after it. Track 3 is alone on y between x and z, and is the only one without album gain.
    EXPECT_EQ(seen, (std::vector<bool>{true, true, false, true, true}));
}

TEST_F(SoundSettingsTest, SameValueAgainSendsNothing) {
    player->setCrossFade(true);
    player->setCrossFadeDuration(6);
    player->setCrossfadeCriteria(CrossfadeCriteria::Shuffle);
    player->setCrossfadeMode(CrossfadeMode::FadeIn);
    player->setAlbumGainMode(AlbumGainMode::Album);
    player->setReplayGainEnabled(true);
    auto rock = Equalizer::make("Rock", "A69C27D0-9EC3-4BB5-8AC2-BA19987FE663", std::vector<double>(10, 1.0), 4.5f, false);
    player->setEqualizer(rock);
    EXPECT_FALSE(engine->fadeOut);
    EXPECT_EQ(engine->crossfadeSeconds, 6);
    EXPECT_TRUE(engine->replayGain);
    EXPECT_EQ(engine->eq, rock);
    // Counted after the first round of setters, so the second round, with identical values, must
    // add nothing.
    const int before = engine->settingCalls;
    player->setCrossFade(true);
    player->setCrossFadeDuration(6);
    player->setCrossfadeCriteria(CrossfadeCriteria::Shuffle);
    player->setCrossfadeMode(CrossfadeMode::FadeIn);
    player->setAlbumGainMode(AlbumGainMode::Album);
    player->setReplayGainEnabled(true);
    player->setEqualizer(rock);
    EXPECT_EQ(engine->settingCalls, before);

    player->setCrossfadeMode(CrossfadeMode::FadeOutFadeIn);
    // A value that does differ still gets through after the repeated ones: FadeIn left fadeOut
    // false and FadeOutFadeIn sets it.
    EXPECT_TRUE(engine->fadeOut);
}

// The send counter is followed through the whole life of two presets: 1 for setting a, 3 after two
// edits to it, 4 for replacing it with b, 5 for clearing.
TEST_F(SoundSettingsTest, ThePresetIsSentAgainAfterEachEditUntilItIsReplaced) {
    auto a = Equalizer::make("a", "C7FB46D3-6DFF-4D5F-8FDC-754655DDF8E7", std::vector<double>(10, 0.0), 0, true);
    auto b = Equalizer::make("b", "7A13C36C-7E8B-4421-B27B-ABFEC8A24287", std::vector<double>(10, 0.0), 0, true);
    player->setEqualizer(a);
    EXPECT_EQ(engine->eq, a);
    EXPECT_EQ(engine->eqSends, 1);
    a->setGainForBandAtIndex(-3, 5);
    a->setGain(2);
    EXPECT_EQ(engine->eqSends, 3) << "one send per accepted edit";
    a->setGainForBandAtIndex(-7, 5);  // refused: no new version, nothing sent
    // Only 0.005 away from the gain of 2 set above, this edit sends nothing either.
    a->setGain(2.005f);
    EXPECT_EQ(engine->eqSends, 3);

    player->setEqualizer(b);
    EXPECT_EQ(engine->eq, b);
    a->setName("edited after it was replaced");
    EXPECT_EQ(engine->eq, b) << "the replaced preset is no longer followed";
    EXPECT_EQ(engine->eqSends, 4);

    // Clearing the preset is itself a send, the fifth, and it also ends the following of b: the
    // edit to b below leaves the count at 5.
    player->setEqualizer(nullptr);
    EXPECT_EQ(engine->eq, nullptr);
    b->setGain(3);
    EXPECT_EQ(engine->eqSends, 5);
    EXPECT_EQ(player->equalizer(), nullptr);
}

TEST_F(SoundSettingsTest, ReplayGainOnlyWhenTheEngineDiffers) {
    // Set behind the player's back, so the call below sends nothing only if the player compares
    // with the engine's state and not with what it last sent itself.
    engine->replayGain = true;
    const int before = engine->settingCalls;
    player->setReplayGainEnabled(true);  // the engine already has it
    EXPECT_EQ(engine->settingCalls, before);
    player->setReplayGainEnabled(false);
    EXPECT_FALSE(engine->replayGain);
}

TEST_F(SoundSettingsTest, PassThroughsReachTheEngine) {
    auto l = list({track("a", 100), track("b", 100)});
    startPlaying(l);
    const int updates = journal.nowPlayingUpdates;
    player->setPlaybackRate(1.5f);
    EXPECT_FLOAT_EQ(engine->rate, 1.5f);
    EXPECT_FLOAT_EQ(player->playbackRate(), 1.5f);
    // A new rate also refreshes the now-playing information, besides reaching the engine.
    EXPECT_GT(journal.nowPlayingUpdates, updates);
    player->setDefaultTrackGain(-6);
    player->setPreferredSampleRate(44100);
    player->setNetRadioBuffer(12);
    player->setMuted(true);
    EXPECT_EQ(engine->trackGain, -6);
    EXPECT_EQ(player->preferredSampleRate(), 44100u);
    EXPECT_EQ(player->netRadioBuffer(), 12u);
    EXPECT_TRUE(engine->muted);
    EXPECT_TRUE(player->isMuted());
    // Playing unmutes.
    player->play();
    EXPECT_FALSE(engine->muted);
}

}  // namespace
}  // namespace tonaric::test
