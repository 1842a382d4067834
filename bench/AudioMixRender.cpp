// Render cost of the mix pass: 1, 2 and 8 stereo float channels at 44100 Hz mixed into a
// 48000 Hz output, per resampling quality. "realtime" is seconds of output rendered per second
// of CPU: the real-time factor.
#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_testing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A stereo float frame takes 8 bytes, so a length of 3528 yields 441 frames. The phase lives with
// the caller, which lets the sine continue unbroken from one call to the next.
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

void BM_MixPass(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int quality = static_cast<int>(state.range(1));
    ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
    TONALX_SetManualClock(1);
    TONALX_SetManualRender(1);
    TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
    TONAL_SetConfig(TONAL_CONFIG_BufferMs, 2000);
    TONAL_SetConfig(TONAL_CONFIG_ResampleQuality, static_cast<uint32_t>(quality));
    if (!TONAL_Init(-1, 48000, 0)) {
        state.SkipWithError("no output device");
        return;
    }
    // Sized up front because each stream keeps a pointer to its element; growing the vector later
    // would move them.
    std::vector<double> phases(static_cast<size_t>(channels), 0.0);
    std::vector<TONAL_Handle> handles;
    for (int i = 0; i < channels; ++i) {
        TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_SAMPLE_FLOAT, tone, &phases[static_cast<size_t>(i)]);
        TONAL_ChannelPlay(h, 0);
        handles.push_back(h);
    }
    // 480 frames are 10 ms of output at 48000 Hz.
    constexpr uint32_t kFrames = 480;
    uint64_t passes = 0;
    for (auto _ : state) {
        // Every 100 passes consume one second, and 1500 ms is requested each time, starting before
        // the first render. Timing is paused so that generating the tone doesn't count as mixing.
        if (passes % 100 == 0) {
            state.PauseTiming();
            for (auto h : handles) TONAL_ChannelUpdate(h, 1500);
            state.ResumeTiming();
        }
        TONALX_Render(kFrames, nullptr);
        TONALX_AdvanceClock(kFrames / 48000.0);
        ++passes;
    }
    // 1000 passes are 10 seconds of output; kIsRate divides that by the measured time, so 0.05
    // seconds would give 200.
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(passes) * kFrames / 48000.0, benchmark::Counter::kIsRate);
    TONAL_Free();
    // Restores the manual switches, as all 15 argument combinations run in the same process.
    TONALX_SetManualRender(0);
    TONALX_SetManualClock(0);
}

BENCHMARK(BM_MixPass)->ArgsProduct({{1, 2, 8}, {0, 1, 2, 3, 4}})->ArgNames({"channels", "quality"});

}  // namespace

BENCHMARK_MAIN();
