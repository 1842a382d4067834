#pragma once
// What the source tests share on top of the engine tests' helpers: a WAV track (16-bit
// stereo, 44.1 kHz, a quiet tone) with its samples, and a factory delegate that keeps the
// engine sources it is handed.
#include "../TonalEngine/EngineFixture.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "AudioPlayback/Sources/LocalPlayerItemFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sources_test {

struct Wav {
    std::string bytes;
    std::vector<int16_t> samples;  // interleaved
};

inline Wav makeWav(uint32_t frames) {
    auto sample = [](uint32_t frame, int channel) {
        return static_cast<int16_t>(std::lround(8000 * std::sin(static_cast<double>(2 * frame + channel) * 0.01)));
    };
    Wav w;
    w.bytes = engine_test::wavBytes(frames, 44100, sample);
    w.samples.resize(static_cast<size_t>(frames) * 2);
    for (uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c) w.samples[2 * static_cast<size_t>(f) + c] = sample(f, c);
    return w;
}

// The engine source of each hand-out (null for a failed one, which must come with ok = false).
struct Handed : tonaric::PlayerItemFactoryDelegate {
    std::vector<std::shared_ptr<tonal_engine::TonalDataSource>> sources;
    void factoryDidCreateDataSource(const std::shared_ptr<tonaric::PlayerSource>& s, const tonaric::PlayerItem&,
                                    bool ok) override {
        auto t = std::dynamic_pointer_cast<tonaric::TonalPlayerSource>(s);
        EXPECT_EQ(ok, t != nullptr);
        sources.push_back(t ? t->source : nullptr);
    }
};

}  // namespace sources_test
