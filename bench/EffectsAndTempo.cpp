// Cost of the engine's per-track and mixer effects: the ten-band peaking equaliser and the
// volume effect on a stereo float stream, and a tempo stream at +25 % over a decoding source.
// "realtime" is seconds of audio processed per second of CPU.
#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/tonal_testing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;

uint32_t tone(TONAL_Handle, void* buffer, uint32_t length, void* user) {
    auto* phase = static_cast<double*>(user);
    auto* f = static_cast<float*>(buffer);
    for (uint32_t i = 0; i < length / 8; ++i) {
        const auto v = static_cast<float>(0.3 * std::sin(*phase));
        *phase += 2 * M_PI * 440 / kRate;
        f[2 * i] = f[2 * i + 1] = v;
    }
    return length;
}

bool initDevice(benchmark::State& state) {
    ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
    TONALX_SetManualClock(1);
    TONALX_SetManualRender(1);
    TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
    if (!TONAL_Init(0, kRate, 0)) {
        state.SkipWithError("no device");
        return false;
    }
    return true;
}

// range(0): 0 = no effect, 1 = volume, 2 = ten-band equaliser plus preamp volume
void BM_EffectChain(benchmark::State& state) {
    if (!initDevice(state)) return;
    double phase = 0;
    TONAL_Handle h = TONAL_StreamCreate(kRate, 2, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, tone, &phase);
    if (state.range(0) >= 1) {
        TONAL_Handle vol = TONAL_ChannelSetFX(h, TONAL_FX_VOLUMEX, 1);
        TONAL_FXVolumeParams p{0, 0.7f};
        TONAL_FXSetParameters(vol, &p);
    }
    if (state.range(0) >= 2) {
        TONAL_Handle eq = TONAL_ChannelSetFX(h, TONAL_FX_PEAKEQ, 0);
        const float centers[10] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
        for (int b = 0; b < 10; ++b) {
            TONAL_FXPeakEQParams p{b, 1.0f, 0, centers[b], static_cast<float>(b % 3) * 3 - 3, -1};
            TONAL_FXSetParameters(eq, &p);
        }
    }
    std::vector<float> block(2 * 1024);
    uint64_t frames = 0;
    for (auto _ : state) {
        TONAL_ChannelGetData(h, block.data(), static_cast<uint32_t>(block.size() * 4));
        frames += 1024;
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
    TONAL_Free();
    TONALX_SetManualRender(0);
    TONALX_SetManualClock(0);
}
BENCHMARK(BM_EffectChain)->Arg(0)->Arg(1)->Arg(2);

void BM_TempoStream(benchmark::State& state) {
    if (!initDevice(state)) return;
    double phase = 0;
    TONAL_Handle src = TONAL_StreamCreate(kRate, 2, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, tone, &phase);
    TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE | TONAL_FX_FREESOURCE);
    TONAL_ChannelSetAttribute(t, TONAL_ATTRIB_TEMPO, static_cast<float>(state.range(0)));
    std::vector<float> block(2 * 1024);
    uint64_t frames = 0;
    for (auto _ : state) {
        TONAL_ChannelGetData(t, block.data(), static_cast<uint32_t>(block.size() * 4));
        frames += 1024;
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
    TONAL_Free();
    TONALX_SetManualRender(0);
    TONALX_SetManualClock(0);
}
BENCHMARK(BM_TempoStream)->Arg(0)->Arg(25)->Arg(-20);

}  // namespace

BENCHMARK_MAIN();
