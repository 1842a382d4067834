// The local player over the real engine: a three-track list of WAV files played into the WAV
// sink on the library's manual clock.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "PlayerFixture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric::test {
namespace {

void put16(std::ofstream& f, std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& f, std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }

// A stereo 16-bit tone that never rests at zero for more than a sample.
void writeWav(const std::string& path, std::uint32_t frames, double step) {
    std::vector<std::int16_t> s(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = static_cast<std::int16_t>(std::lround(4000 + 3000 * std::sin(i * step)));
    std::ofstream f(path, std::ios::binary);
    std::uint32_t data = frames * 4;
    f.write("RIFF", 4);
    put32(f, 36 + data);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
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

std::vector<float> readFloatWav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    if (bytes.size() < 58) return out;
    auto u32 = [&](size_t o) {
        std::uint32_t v;
        std::memcpy(&v, &bytes[o], 4);
        return v;
    };
    size_t data = 12;
    while (data + 8 <= bytes.size() && std::memcmp(&bytes[data], "data", 4) != 0) data += 8 + u32(data + 4);
    if (data + 8 > bytes.size()) return out;
    std::uint32_t len = std::min<std::uint32_t>(u32(data + 4), static_cast<std::uint32_t>(bytes.size() - data - 8));
    out.resize(len / 4);
    std::memcpy(out.data(), &bytes[data + 8], out.size() * 4);
    return out;
}

// Sources from files on disk, delivered on the main queue as a factory does.
class FileFactory : public PlayerItemFactory {
public:
    explicit FileFactory(TonalPlayerEngine* engine) : engine_(engine) {}
    std::map<PlayerItem, std::string> files;
    std::vector<std::string> released;
    void setDelegate(PlayerItemFactoryDelegate* d) override { delegate_ = d; }
    void reset() override {}
    void requestDataSourceForAudioEntity(const PlayerItem& item, std::uint64_t) override {
        auto source = engine_->sourceForFile(files.at(item));
        platform::DispatchQueue::main().async([this, source, item] {
            if (delegate_) delegate_->factoryDidCreateDataSource(source, item, source != nullptr);
        });
    }
    void releaseDataSourceForAudioEntity(const PlayerItem& item) override { released.push_back(item->nameValue()); }
    void setPlaybackPriority(const PlayerItem&, const PlayerItem&) override {}

private:
    TonalPlayerEngine* engine_;
    PlayerItemFactoryDelegate* delegate_ = nullptr;
};

class RealEnginePlayerTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        const char* home = std::getenv("TONARIC_HOME");
        dir = home ? home : "/tmp";
        sink = dir + "/sink.wav";
        ::setenv("TONARIC_AUDIO_OUTPUT", ("wav:" + sink).c_str(), 1);
        TONALX_SetManualClock(1);
        TONALX_SetManualRender(1);
        TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
    }
    void TearDown() override {
        realPlayer.reset();
        real.reset();
        platform::RunLoop::main().runUntilIdle();
        while (TONAL_Free()) {
        }
        TONALX_SetManualRender(0);
        TONALX_SetManualClock(0);
        ::unsetenv("TONARIC_AUDIO_OUTPUT");
        PlayerFixture::TearDown();
    }
    std::string dir, sink;
    std::shared_ptr<TonalPlayerEngine> real;
    std::shared_ptr<IosAudioPlayer> realPlayer;
};

TEST_F(RealEnginePlayerTest, PlaysAThreeTrackListGaplesslyIntoTheWavSink) {
    real = std::make_shared<TonalPlayerEngine>(tonal_engine::TonalAudioEnginePlugin::create(false, 5, "Tonaric test"));
    auto files = std::make_shared<FileFactory>(real.get());
    realPlayer = IosAudioPlayer::create(real, files, session);
    journal.attach(*realPlayer);

    Items t;
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir + "/t" + std::to_string(i) + ".wav";
        writeWav(path, 44100, 0.01 * (i + 1));
        t.push_back(track("t" + std::to_string(i), 1));
        files->files[t.back()] = path;
    }
    auto l = list(t);
    realPlayer->playPlaylist(l);

    auto finishedAll = [&] { return std::count(files->released.begin(), files->released.end(), "t2") == 1; };
    for (int step = 0; step < 400 && !finishedAll(); ++step) {
        platform::RunLoop::main().runUntilIdle();
        if (auto m = real->engine().mixer()) TONAL_ChannelUpdate(m, 50);
        TONALX_Render(2400, nullptr);
        TONALX_AdvanceClock(0.05);
        platform::RunLoop::main().runUntilIdle();
    }
    ASSERT_TRUE(finishedAll());

    // Each change was reported: the list followed the engine from track to track.
    std::vector<std::string> begun;
    for (const auto& line : journal.lines)
        if (line.rfind("scrobble begin ", 0) == 0) begun.push_back(line.substr(15));
    EXPECT_EQ(begun, (std::vector<std::string>{"t0", "t1", "t2"}));
    EXPECT_EQ(files->released, (std::vector<std::string>{"t0", "t1", "t2"}));
    EXPECT_EQ(l->current(), t[2]);

    realPlayer.reset();
    real.reset();
    platform::RunLoop::main().runUntilIdle();
    while (TONAL_Free()) {
    }
    // Gapless: from the first sound to the last, the output never falls silent.
    auto got = readFloatWav(sink);
    ASSERT_FALSE(got.empty());
    size_t first = 0, last = 0;
    for (size_t i = 0; i < got.size(); i += 2)
        if (std::fabs(got[i]) > 0.01f) {
            if (!first) first = i;
            last = i;
        }
    size_t silentRun = 0, longest = 0;
    for (size_t i = first; i <= last; i += 2) {
        silentRun = std::fabs(got[i]) > 0.01f ? 0 : silentRun + 1;
        longest = std::max(longest, silentRun);
    }
    EXPECT_LT(longest, 4u);
    // About three seconds of sound at the output's 48 kHz.
    EXPECT_NEAR(static_cast<double>(last - first) / 2 / 48000, 3.0, 0.05);
}

}  // namespace
}  // namespace tonaric::test
