// The now-playing screen and the mini player describe the track that plays, whatever moved the
// list there: next and previous while paused, a tap on a queue row, the engine's gapless
// hand-over at a track's end, and a crossfade. The tracks differ in length, so that a length
// kept from another track shows in the time text and the bars.
#include <cstdio>

#include "PlayerScreenFixture.h"
#include "ViewControllers/Player/MiniPlayerViewController.h"

namespace tonaric::test {
namespace {

class PlayingTrackLabels : public PlayerScreenFixture {
protected:
    void TearDown() override {
        mini.reset();
        PlayerScreenFixture::TearDown();
    }

    // One album whose tracks last as long as their records say: Quarry 3 s, Strata 2 s,
    // Bedrock 4 s.
    std::vector<AudioEntity::Ptr> tracksOfDifferentLengths() {
        auto tracks = albumTracks({"Quarry", "Strata", "Bedrock"}, 0);
        const std::int32_t lengths[] = {3, 2, 4};
        main->performAndWait([&] {
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                tracks[i]->setDurationValue(lengths[i]);
                fake.setMedia("tr-" + std::to_string(i), toneWav(lengths[i], 0.02 * static_cast<double>(i + 1)), "audio/wav");
            }
        });
        EXPECT_TRUE(save());
        return tracks;
    }

    // The app launched with the album, both screens up, and the local player playing `list`
    // (the album when empty).
    std::shared_ptr<IosAudioPlayer> launchAndPlay(const std::vector<std::size_t>& list = {}) {
        launch();
        if (HasFatalFailure()) return nullptr;
        tracks = tracksOfDifferentLengths();
        showScreen();
        mini = std::make_shared<MiniPlayerViewController>(state);
        mini->view();
        harness.driver().settle();
        AudioEntity::List playing;
        for (auto i : list) playing.push_back(tracks[i]);
        auto player = localPlayer();
        player->playPlaylist(MusicPlaylist::playlistFor(nullptr, playing.empty() ? tracks : playing));
        EXPECT_TRUE(until([&] { return player->isPlaying(); }));
        return player;
    }

    static std::string clock(std::int64_t s) {
        char text[48];  // room for any two 64-bit numbers
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
        return text;
    }

    // What both screens show of `track`, the list's current one, `played` whole seconds in.
    void expectShows(const AudioEntity& track, std::int64_t played, const std::string& how) {
        SCOPED_TRACE(how);
        harness.driver().settle();
        const std::int64_t length = track.durationValue();
        auto& s = view();
        EXPECT_EQ(s.whatsPlayingLabel->text().substr(0, track.nameValue().size()), track.nameValue());
        EXPECT_EQ(s.currentTimeLabel->text(), clock(played) + " / " + clock(length));
        EXPECT_EQ(screen->currentItemDuration(), length);
        EXPECT_NEAR(s.progressSlider->value(), static_cast<double>(played) / static_cast<double>(length), 1e-9);
        // The format line: the engine's description of the stream it holds, or the record's
        // while the engine holds another track.
        EXPECT_EQ(s.infoLabel->text().substr(0, 3), "WAV") << '"' << s.infoLabel->text() << '"';
        auto& bar = mini->outlets();
        EXPECT_EQ(bar.trackInfoLabel->text(), track.nameValue() + " Basalt Quartet");
        EXPECT_NEAR(bar.playerProgressView->progress(), static_cast<double>(played) / static_cast<double>(length), 1e-6);
    }

    std::int64_t playedNow() { return static_cast<std::int64_t>(localPlayer()->currentItemPlayedSeconds()); }
    // The tracks come from a download thread, in real time, while play() renders sound in no
    // time: a track still downloading would stall in silence through the rendered seconds. A
    // hand-over is played once the playing track and the next one are downloaded whole and the
    // engine holds the next one.
    bool readyToHandOver(const AudioEntity::Ptr& playing, const AudioEntity::Ptr& next) {
        auto engine = std::static_pointer_cast<TonalPlayerEngine>(state->audioEnginePlugin());
        return until([&] { return playing->isCached() && next->isCached() && !engine->pendingQueue().empty(); });
    }

    std::vector<AudioEntity::Ptr> tracks;
    std::shared_ptr<MiniPlayerViewController> mini;
};

TEST_F(PlayingTrackLabels, NextThenPreviousWhilePausedShowTheTrackTheListIsOn) {
    auto player = launchAndPlay();
    if (HasFatalFailure()) return;
    play(1.2);
    player->pause();
    expectShows(*tracks[0], 1, "paused in Quarry");
    const std::string engineInfo = view().infoLabel->text();
    EXPECT_NE(engineInfo, "WAV") << "the engine's own description, with its rate";

    ASSERT_TRUE(harness.driver().tap(view().nextButton));
    expectShows(*tracks[1], 0, "next: Strata, not loaded yet");
    EXPECT_EQ(view().infoLabel->text(), "WAV") << "what the record says of Strata";

    ASSERT_TRUE(harness.driver().tap(view().prevButton));
    expectShows(*tracks[0], 1, "previous: Quarry, which the engine still holds");
    EXPECT_EQ(view().infoLabel->text(), engineInfo);

    // Playing on from there: Quarry's own length all along.
    ASSERT_TRUE(harness.driver().tap(view().togglePlayingButton));
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    play(0.9);
    expectShows(*tracks[0], playedNow(), "Quarry plays on");
}

TEST_F(PlayingTrackLabels, AQueueTapAGaplessHandOverAndACrossfadeShowTheNewTrack) {
    auto player = launchAndPlay();
    if (HasFatalFailure()) return;
    play(0.6);

    // A tap on the queue's third row.
    ASSERT_TRUE(player->moveToPlaylistIndex(2));
    ASSERT_TRUE(until([&] { return player->playlist()->current() == tracks[2] && player->isPlaying(); }));
    play(1.2);
    expectShows(*tracks[2], playedNow(), "a queue tap on Bedrock");

    // Back to Quarry, played to its end: the engine hands over to Strata without a gap.
    ASSERT_TRUE(player->moveToPlaylistIndex(0));
    ASSERT_TRUE(until([&] { return player->playlist()->current() == tracks[0] && player->isPlaying(); }));
    ASSERT_TRUE(readyToHandOver(tracks[0], tracks[1]));
    for (int i = 0; i < 100 && player->playlist()->current() != tracks[1]; ++i) play(0.1);
    ASSERT_EQ(player->playlist()->current(), tracks[1]);
    play(0.6);
    expectShows(*tracks[1], playedNow(), "the gapless hand-over to Strata");

    // Strata crossfades into Bedrock.
    player->setCrossFadeDuration(1);
    player->setCrossFade(true);
    ASSERT_TRUE(readyToHandOver(tracks[1], tracks[2]));
    for (int i = 0; i < 100 && player->playlist()->current() != tracks[2]; ++i) play(0.1);
    ASSERT_EQ(player->playlist()->current(), tracks[2]);
    play(0.6);
    expectShows(*tracks[2], playedNow(), "the crossfade into Bedrock");
}

// Offline mode keeps what can play from the device. When the app goes offline the track that
// plays is not in the cache as far as its record goes (as while its download still runs): its
// sound goes on, and both screens keep its title.
TEST_F(PlayingTrackLabels, GoingOfflineKeepsTheTitleOfTheTrackThatPlays) {
    auto player = launchAndPlay({0, 1});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until([&] { return tracks[0]->isCached() && tracks[1]->isCached(); }));
    play(0.6);
    main->performAndWait([&] { tracks[0]->setCacheId(std::nullopt); });
    ASSERT_TRUE(save());

    // What the connectivity manager reports when the Home screen's switch goes on.
    state->connectivityManagerDidSetOfflineMode(true);
    harness.driver().settle();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(view().whatsPlayingLabel->text().substr(0, 6), "Quarry");
    EXPECT_EQ(mini->outlets().trackInfoLabel->text(), "Quarry Basalt Quartet");
    ASSERT_TRUE(player->playlist()->next());
    EXPECT_EQ(player->playlist()->next()->nameValue(), "Strata") << "what comes next is what the device holds";
    // Played to its end, it hands over to Strata.
    for (int i = 0; i < 100 && player->playlist()->current() != tracks[1]; ++i) play(0.1);
    EXPECT_EQ(player->playlist()->current(), tracks[1]);
    player->stop();
}

}  // namespace
}  // namespace tonaric::test
