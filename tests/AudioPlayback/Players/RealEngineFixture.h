#pragma once
// The local player over the real engine, playing WAV files into the WAV sink on the library's
// manual clock, and what a test needs to read the sink back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "PlayerFixture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/HandRenderedAudio.h"

namespace tonaric::test {

inline void putLE(std::ofstream& f, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A stereo 16-bit 44.1 kHz tone around `level` that never rests at zero for more than a sample.
inline void writeToneWav(const std::string& path, std::uint32_t frames, double step, double level = 4000) {
    std::vector<std::int16_t> s(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] =
            static_cast<std::int16_t>(std::lround(level + level * 0.75 * std::sin(static_cast<double>(i) * step)));
    std::ofstream f(path, std::ios::binary);
    const std::uint32_t data = frames * 4;
    f.write("RIFF", 4);
    putLE(f, 36 + data, 4);
    f.write("WAVEfmt ", 8);
    putLE(f, 16, 4);
    putLE(f, 1, 2);
    putLE(f, 2, 2);
    putLE(f, 44100, 4);
    putLE(f, 44100 * 4, 4);
    putLE(f, 4, 2);
    putLE(f, 16, 2);
    f.write("data", 4);
    putLE(f, data, 4);
    f.write(reinterpret_cast<const char*>(s.data()), data);
}

// The interleaved stereo float samples of the sink's WAV file.
inline std::vector<float> readFloatWav(const std::string& path) {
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
    const std::uint32_t len =
        std::min<std::uint32_t>(u32(data + 4), static_cast<std::uint32_t>(bytes.size() - data - 8));
    out.resize(len / 4);
    std::memcpy(out.data(), &bytes[data + 8], out.size() * 4);
    return out;
}

// Where sound is in the left channel of interleaved stereo samples: the first and last sample
// index above the threshold (both 0 when there is none).
struct SoundSpan {
    size_t first = 0, last = 0;
    bool found = false;
    bool empty() const { return !found; }
    double seconds(double rate = 48000) const { return static_cast<double>(last - first) / 2 / rate; }
};

inline SoundSpan soundSpan(const std::vector<float>& samples, size_t from = 0, float threshold = 0.01f) {
    SoundSpan span;
    for (size_t i = from - from % 2; i < samples.size(); i += 2)
        if (std::fabs(samples[i]) > threshold) {
            if (!span.found) span.first = i;
            span.found = true;
            span.last = i;
        }
    return span;
}

// Root mean square of the left channel between two sample indexes.
inline double rms(const std::vector<float>& samples, size_t from, size_t to) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from - from % 2; i < to && i < samples.size(); i += 2, ++n) sum += samples[i] * samples[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0;
}

// Sources from files on disk, delivered on the main queue as a factory does.
class FileFactory : public PlayerItemFactory {
public:
    explicit FileFactory(TonalPlayerEngine* engine) : engine_(engine) {}
    std::map<PlayerItem, std::string> files;
    std::vector<std::string> released;
    std::vector<std::string> finished;  // the released ones heard to their end
    void setDelegate(PlayerItemFactoryDelegate* d) override { delegate_ = d; }
    void reset() override {}
    void requestDataSourceForAudioEntity(const PlayerItem& item, std::uint64_t) override {
        auto source = engine_->sourceForFile(files.at(item));
        platform::DispatchQueue::main().async([this, source, item] {
            if (delegate_) delegate_->factoryDidCreateDataSource(source, item, source != nullptr);
        });
    }
    void releaseDataSourceForAudioEntity(const PlayerItem& item) override { released.push_back(item->nameValue()); }
    // Heard to its end: its source goes as well.
    void playerFinishedPlaying(const PlayerItem& item) override {
        finished.push_back(item->nameValue());
        released.push_back(item->nameValue());
    }
    void setPlaybackPriority(const PlayerItem&, const PlayerItem&) override {}

private:
    TonalPlayerEngine* engine_;
    PlayerItemFactoryDelegate* delegate_ = nullptr;
};

class RealEngineFixture : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        const char* home = std::getenv("TONARIC_HOME");
        dir = home ? home : "/tmp";
        sink = dir + "/sink.wav";
        testsupport::beginHandRenderedAudio(testsupport::wavSinkOutput(sink));
    }
    void TearDown() override {
        realPlayer.reset();
        real.reset();
        testsupport::endHandRenderedAudio();
        PlayerFixture::TearDown();
    }

    // The local player over a new real engine, with sources from files.
    void makeRealPlayer() {
        real = std::make_shared<TonalPlayerEngine>(
            tonal_engine::TonalAudioEnginePlugin::create(false, 5, "Tonaric test"));
        files = std::make_shared<FileFactory>(real.get());
        realPlayer = IosAudioPlayer::create(real, files, session);
        journal.attach(*realPlayer);
    }

    // A library track backed by a tone file of `seconds`.
    Item toneTrack(const std::string& name, double seconds, double step = 0.01, double level = 4000) {
        const std::string path = dir + "/" + name + ".wav";
        writeToneWav(path, static_cast<std::uint32_t>(seconds * 44100), step, level);
        auto t = track(name, static_cast<std::int32_t>(std::ceil(seconds)));
        files->files[t] = path;
        return t;
    }

    // One pass of 50 ms: the main queue, the mixer's buffer, a render and the clock.
    void step() {
        platform::RunLoop::main().runUntilIdle();
        if (auto m = real->engine().mixer()) TONAL_ChannelUpdate(m, 50);
        renderedFrames += TONALX_Render(2400, nullptr);
        TONALX_AdvanceClock(0.05);
        platform::RunLoop::main().runUntilIdle();
    }
    // Steps until `done` holds; false when it did not within `maxSteps`.
    bool runUntil(const std::function<bool()>& done, int maxSteps = 400) {
        for (int i = 0; i < maxSteps && !done(); ++i) step();
        return done();
    }
    bool released(const std::string& name) const {
        return std::count(files->released.begin(), files->released.end(), name) > 0;
    }

    // Lets the output play what the mixer still holds, frees the library so the sink's file is
    // complete, and reads it.
    std::vector<float> finishAndReadSink() {
        for (int i = 0; i < 10; ++i) step();
        freeEngine();
        return readFloatWav(sink);
    }

    std::string dir, sink;
    std::uint64_t renderedFrames = 0;  // what the output has written to the sink so far
    std::shared_ptr<TonalPlayerEngine> real;
    std::shared_ptr<FileFactory> files;
    std::shared_ptr<IosAudioPlayer> realPlayer;

private:
    void freeEngine() {
        realPlayer.reset();
        real.reset();
        platform::RunLoop::main().runUntilIdle();
        while (TONAL_Free()) {
        }
    }
};

}  // namespace tonaric::test
