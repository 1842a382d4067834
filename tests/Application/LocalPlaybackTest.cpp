// The application state's local playback over real parts: the library database, the TONAL
// engine into the WAV sink, the player, the saved play queue, the now-playing controller with
// the in-process now-playing and remote-command centres. Sources come from WAV files on disk.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

#include "Application/LocalPlayer.h"
#include "Application/PlaybackSurfaces.h"
#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/PlayQueue/PlayQueueState.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "ServerFixture.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/RemoteCommandCenter.h"

namespace tonaric {
namespace {

using test::WavSinkServerFixture;
namespace media = platform::media;

// Writes the bytes in the machine's own order. WAV headers are little-endian, so these helpers
// need a little-endian host.
void put16(std::ofstream& f, std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& f, std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }

// One second of a stereo 16-bit tone.
void writeWav(const std::string& path, double step) {
    // The step is the phase advance per frame in radians. With 0.01 the tone lies near 70 Hz,
    // since 0.01 * 44100 / 2π is about 70.2, and steps of 0.02 and 0.03 give two and three times
    // that.
    const std::uint32_t frames = 44100;
    std::vector<std::int16_t> s(frames * 2);
    // Both channels get the same sample. The values stay between 1000 and 7000, well within 16
    // bits.
    for (std::size_t i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = static_cast<std::int16_t>(std::lround(4000 + 3000 * std::sin(i * step)));
    std::ofstream f(path, std::ios::binary);
    // Two channels of two bytes make 4 bytes a frame, so 44100 frames take 176400 bytes.
    const std::uint32_t data = frames * 4;
    f.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes for WAVE, 24 for the format chunk and 8 for
    // the data header make 36, plus the samples, 176436 in total.
    put32(f, 36 + data);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    // The 16 bytes of the format chunk in their fixed order: PCM, two channels, frames per second,
    // bytes per second, bytes per frame and bits per sample.
    put16(f, 1);
    put16(f, 2);
    put32(f, 44100);
    put32(f, 44100 * 4);
    put16(f, 4);
    put16(f, 16);
    f.write("data", 4);
    put32(f, data);
    f.write(reinterpret_cast<const char*>(s.data()), data);
}

// Sources from files named after the tracks, delivered on the main queue as a factory does.
class FileFactory final : public PlayerItemFactory {
public:
    explicit FileFactory(std::string dir, std::weak_ptr<ApplicationState> state) : dir_(std::move(dir)), state_(std::move(state)) {}
    std::vector<std::string> requested;
    void setDelegate(PlayerItemFactoryDelegate* d) override { delegate_ = d; }
    void reset() override {}
    void requestDataSourceForAudioEntity(const PlayerItem& item, std::uint64_t) override {
        requested.push_back(item->nameValue());
        auto state = state_.lock();
        auto engine = std::static_pointer_cast<TonalPlayerEngine>(state->audioEnginePlugin());
        auto source = engine->sourceForFile(dir_ + "/" + item->nameValue() + ".wav");
        // The source is opened at once but handed over in a later turn of the main loop, so the
        // requester never gets its answer inside its own call. The delegate is looked up at that
        // later moment, and a null source is reported as a failure through the last argument.
        platform::DispatchQueue::main().async([this, source, item] {
            if (delegate_) delegate_->factoryDidCreateDataSource(source, item, source != nullptr);
        });
    }
    void releaseDataSourceForAudioEntity(const PlayerItem&) override {}
    void playerFinishedPlaying(const PlayerItem&) override {}
    void setPlaybackPriority(const PlayerItem&, const PlayerItem&) override {}

private:
    std::string dir_;
    // Held weakly because the fixture keeps the factory across a restart. A strong reference would
    // keep the old state alive after the test lets go of it.
    std::weak_ptr<ApplicationState> state_;
    PlayerItemFactoryDelegate* delegate_ = nullptr;
};

// Keeps each value in order, so the test can look at the latest one with back().
struct RecordingSystemDownloads final : SystemBackgroundDownloadsTarget {
    std::vector<bool> values;
    void setEnableSystemBackgroundDownloads(bool on) override { values.push_back(on); }
};

class LocalPlayback : public WavSinkServerFixture {
protected:
    // Fills the library and the disk before the application starts: three tracks whose names match
    // their WAV files, since FileFactory builds the path from the name. Everything is saved before
    // the first launch.
    void SetUp() override {
        WavSinkServerFixture::SetUp();
        dir = home().string();
        server = addServer("Home", "http://home.example/", "me", true);
        main->performAndWait([&] {
            for (int i = 0; i < 3; ++i) {
                auto t = std::static_pointer_cast<AudioEntity>(main->insertNewObject(AudioEntity::entityName()));
                t->setEntityTypeValue(static_cast<std::int16_t>(AudioEntityTypeTrack));
                t->setProviderId("t" + std::to_string(i));
                t->setNameAndSortingForms("t" + std::to_string(i));
                // Matches the one second of sound in each file.
                t->setDurationValue(1);
                tracks.push_back(t);
                writeWav(dir + "/t" + std::to_string(i) + ".wav", 0.01 * (i + 1));
            }
        });
        ASSERT_TRUE(save());
    }
    // A start of the app over the real parts, with the selected server loaded.
    void launch() {
        state = start();
        factory = std::make_shared<FileFactory>(dir, state);
        // The factory has to be in place before the provider is loaded, because the load leads to
        // the local player being made from it. Each launch has a new factory, tied to the new
        // state.
        state->services().makePlayerItemFactory = [this] { return factory; };
        state->loadSelectedMediaProvider();
        // the caching coordinator of the server just selected
        state->services().systemBackgroundDownloads = systemDownloads;
    }

    // Gives null when the state has no player or one of another kind, so the tests check the
    // result first.
    std::shared_ptr<IosAudioPlayer> localPlayer() {
        auto local = std::dynamic_pointer_cast<LocalAudioPlayer>(state->iosAudioPlayer());
        return local ? local->player() : nullptr;
    }

    // Lets the engine play for `seconds` of sound, turning the main loop as it goes.
    void play(double seconds) {
        // Works in steps of 50 ms: play(0.5) makes 10 of them and play(1.0) makes 20. The main
        // loop runs first in each step, so that sources waiting there reach the player before
        // sound is rendered.
        for (int step = 0; step < static_cast<int>(seconds / 0.05); ++step) {
            platform::RunLoop::main().runUntilIdle();
            auto engine = std::static_pointer_cast<TonalPlayerEngine>(state->audioEnginePlugin());
            // There may be no mixer yet while nothing has started; the update is then skipped and
            // the step still passes.
            if (auto m = engine->engine().mixer()) TONAL_ChannelUpdate(m, 50);
            TONALX_Render(2400, nullptr);
            // The engine's clock and the virtual clock move by the same amount, so that timers and
            // sound stay together.
            TONALX_AdvanceClock(0.05);
            clock.advance(platform::seconds(0.05));
        }
        // Delivers what the last step left on the main queue, so the checks after play() see its
        // results.
        platform::RunLoop::main().runUntilIdle();
    }

    // Missing information and a title of another type both give an empty string, so a comparison
    // fails cleanly instead of reading a value that is not there.
    std::string nowPlayingTitle() const {
        const auto& info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
        if (!info || !info->isDictionary()) return "";
        const auto& title = (*info)[media::kTitle];
        return title.isString() ? *title.getString() : "";
    }

    platform::ScopedVirtualClock clock;
    std::string dir;
    MediaProvider::Ptr server;
    std::vector<AudioEntity::Ptr> tracks;
    std::shared_ptr<FileFactory> factory;
    std::shared_ptr<RecordingSystemDownloads> systemDownloads = std::make_shared<RecordingSystemDownloads>();
};

// Follows one queue from its start through a track change, remote commands and a pause to the
// saved file and a restart that restores it.
TEST_F(LocalPlayback, TheLocalPlayerPlaysAndReportsToTheSurfacesAndTheQueueFile) {
    launch();
    auto player = localPlayer();
    ASSERT_NE(player, nullptr) << "the server's source factory makes the local player";
    EXPECT_EQ(state->audioPlayer(), state->iosAudioPlayer());
    EXPECT_EQ(player->currentItemPlayedSecondsUpdateInterval(), 0.5f);
    ASSERT_NE(player->playlist(), nullptr) << "the saved queue (empty at first) was restored into it";
    EXPECT_EQ(player->playlist()->count(), 0u);

    auto list = MusicPlaylist::playlistFor(nullptr, tracks);
    player->playPlaylist(list);
    // Half a second is well inside the first track, which lasts one second.
    play(0.5);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(nowPlayingTitle(), "t0");
    EXPECT_TRUE(media::RemoteCommandCenter::sharedCommandCenter().command(media::RemoteCommandKind::Pause).enabled);
    ASSERT_FALSE(systemDownloads->values.empty());
    EXPECT_FALSE(systemDownloads->values.back()) << "no system downloads while the local player plays";
    EXPECT_TRUE(tracks[0]->isPlayingValue()) << "the playing mark";

    // Now 1.5 seconds have been played in total, which is past the end of t0 and about halfway
    // through t1. The title and the playing mark must both have moved on.
    play(1.0);
    EXPECT_EQ(list->current(), tracks[1]);
    EXPECT_EQ(nowPlayingTitle(), "t1");
    EXPECT_FALSE(tracks[0]->isPlayingValue());
    EXPECT_TRUE(tracks[1]->isPlayingValue());

    // repeat and shuffle commands set the mode asked for through the playback verbs
    auto& commands = media::RemoteCommandCenter::sharedCommandCenter();
    // The rows build on one another: each one sets a single mode and expects the other as the row
    // before left it. Shuffle is still on, for example, in the row that turns repeat off.
    // Reordering them changes the expected values.
    struct Mode {
        media::RemoteCommandKind kind;
        media::RepeatType repeat;
        media::ShuffleType shuffle;
        bool repeatAfter, shuffleAfter;
    } modes[] = {
        {media::RemoteCommandKind::ChangeRepeatMode, media::RepeatType::One, {}, true, false},
        {media::RemoteCommandKind::ChangeRepeatMode, media::RepeatType::All, {}, true, false},
        {media::RemoteCommandKind::ChangeShuffleMode, {}, media::ShuffleType::Items, true, true},
        {media::RemoteCommandKind::ChangeShuffleMode, {}, media::ShuffleType::Collections, true, true},
        {media::RemoteCommandKind::ChangeRepeatMode, media::RepeatType::Off, {}, false, true},
        {media::RemoteCommandKind::ChangeShuffleMode, {}, media::ShuffleType::Off, false, false},
    };
    for (const auto& m : modes) {
        media::RemoteCommandEvent e;
        e.kind = m.kind;
        e.repeatType = m.repeat;
        e.shuffleType = m.shuffle;
        EXPECT_EQ(commands.dispatch(e), media::RemoteCommandStatus::Success);
        // The list knows repeat only as on or off, so asking for One and for All both give true;
        // Items and Collections do the same for shuffle.
        EXPECT_EQ(list->repeat(), m.repeatAfter) << static_cast<int>(m.repeat);
        EXPECT_EQ(list->random(), m.shuffleAfter) << static_cast<int>(m.shuffle);
        // what the desktop's widgets show afterwards
        EXPECT_EQ(commands.command(media::RemoteCommandKind::ChangeRepeatMode).currentRepeatType,
                  m.repeatAfter ? media::RepeatType::All : media::RepeatType::Off);
        // The widgets get the mode that is in effect, not the one asked for: Collections comes
        // back as Items, just as One comes back as All.
        EXPECT_EQ(commands.command(media::RemoteCommandKind::ChangeShuffleMode).currentShuffleType,
                  m.shuffleAfter ? media::ShuffleType::Items : media::ShuffleType::Off);
    }
    EXPECT_EQ(list->current(), tracks[1]) << "the mode changes kept the track";

    // a media key pauses it; the pause after play saves the queue
    media::RemoteCommandEvent pause;
    pause.kind = media::RemoteCommandKind::Pause;
    EXPECT_EQ(media::RemoteCommandCenter::sharedCommandCenter().dispatch(pause), media::RemoteCommandStatus::Success);
    // Two short steps give the pause time to reach the player and the surfaces.
    play(0.1);
    EXPECT_FALSE(player->isPlaying());
    // With the player paused, system downloads are allowed again.
    EXPECT_TRUE(systemDownloads->values.back());
    auto saved = std::dynamic_pointer_cast<SavedPlayQueue>(state->playQueueState());
    ASSERT_NE(saved, nullptr);
    // Saving explicitly makes sure the file is written before it is read, whenever the save that
    // follows the pause takes place.
    state->savePlayQueueForTermination(false);
    auto file = platform::readPropertyListFile(saved->state().playQueueFilePath());
    ASSERT_TRUE(file.isDictionary());
    EXPECT_EQ(file[playqueue_keys::kItems].size(), 3u);
    // The index counts from zero, so 1 stands for t1. A missing entry turns into -1 and fails the
    // check.
    EXPECT_EQ(file[playqueue_keys::kCurrentIndex].getInteger().value_or(-1), 1);

    // the next start restores it into the new local player, at the same track
    state.reset();
    platform::RunLoop::main().runUntilIdle();
    while (TONAL_Free()) {
    }
    launch();
    auto restored = localPlayer();
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored->playlist(), nullptr);
    EXPECT_EQ(restored->playlist()->count(), 3u);
    // Compares the objects themselves: the restored queue must lead back to the same library
    // entity, not to a copy with equal values.
    EXPECT_EQ(restored->playlist()->current(), tracks[1]);
    // Restoring brings back the queue and its position but must not start the sound by itself.
    EXPECT_FALSE(restored->isPlaying());
}

}  // namespace
}  // namespace tonaric
