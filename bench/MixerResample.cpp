// Mixer CPU: two stereo float sources at 44100 Hz mixed by a 48000 Hz decoding mixer, per
// resampling quality of the sources (0 = 4 taps .. 5 = 128 taps). "realtime" is seconds of
// mixer output per second of CPU: the real-time factor.
#include "AudioLibrary/mixer/tonal_mix.h"
#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_testing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

uint32_t tone(TONAL_Handle, void* buffer, uint32_t length, void* user) {
    auto* phase = static_cast<double*>(user);
    auto* f = static_cast<float*>(buffer);
    for (uint32_t i = 0; i < length / 8; ++i) {
        float v = static_cast<float>(0.1 * std::sin(*phase));
        *phase += 2 * M_PI * 440 / 44100;
        f[2 * i] = f[2 * i + 1] = v;
    }
    return length;
}

void BM_MixerTwoSources(benchmark::State& state) {
    const int quality = static_cast<int>(state.range(0));
    ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
    TONALX_SetManualClock(1);
    TONALX_SetManualRender(1);
    TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
    if (!TONAL_Init(0, 48000, 0)) {
        state.SkipWithError("no device");
        return;
    }
    TONAL_Handle mixer = TONAL_Mixer_StreamCreate(48000, 2, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE);
    double phases[2] = {0, 1};
    for (double& p : phases) {
        TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE, tone, &p);
        TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_SRC, static_cast<float>(quality));
        TONAL_Mixer_StreamAddChannel(mixer, h, 0);
    }
    constexpr uint32_t kFrames = 4800;  // one 100 ms update period
    std::vector<float> buf(kFrames * 2);
    uint64_t frames = 0;
    for (auto _ : state) {
        uint32_t r = TONAL_ChannelGetData(mixer, buf.data(), kFrames * 8);
        benchmark::DoNotOptimize(buf.data());
        frames += r / 8;
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsRate);
    TONAL_Free();
    TONALX_SetManualRender(0);
    TONALX_SetManualClock(0);
}

BENCHMARK(BM_MixerTwoSources)->DenseRange(0, 5)->ArgName("quality");

}  // namespace

BENCHMARK_MAIN();
