// Cost of the library's effects. The engine's: the ten-band peaking equaliser and the volume
// effect on a stereo float stream, and a tempo stream at +25 % over a decoding source. Every
// other effect over a 60 s stereo signal, each beside sox's nearest effect on the same signal in
// a WAV file (sox's cost: its run with the effect less its run without, so decoding and process
// start cancel out). The FFT: 4096-point real transforms beside FFTW's. "realtime" is seconds of
// audio processed per second.
#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/tonal_testing.h"
#include "platform/audio/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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

// The 60 s test signal: a chord with a slow tremolo, a sweep and quiet noise, 44100 Hz stereo.
const std::vector<float>& signal60() {
    static const std::vector<float> v = [] {
        const size_t frames = 60 * kRate;
        std::vector<float> s(2 * frames);
        uint32_t x = 1;
        double sweep = 0;
        for (size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            x = x * 1664525u + 1013904223u;
            const double noise = 0.05 * (static_cast<double>(x >> 8) / 8388608.0 - 1.0);
            sweep += 2 * M_PI * (100 + 4000 * t / 60) / kRate;
            const double chord = (std::sin(2 * M_PI * 220 * t) + std::sin(2 * M_PI * 277.18 * t)) *
                                 (0.6 + 0.4 * std::sin(2 * M_PI * 0.25 * t));
            s[2 * i] = static_cast<float>(0.2 * chord + 0.2 * std::sin(sweep) + noise);
            s[2 * i + 1] = static_cast<float>(0.2 * chord - 0.2 * std::sin(sweep) + noise);
        }
        return s;
    }();
    return v;
}

// The signal written once as a float WAV file for sox.
const std::string& signalWav() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string p = std::string(tmp ? tmp : "/tmp") + "/tonaric-bench-fx-" + std::to_string(::getpid()) + ".wav";
        const std::vector<float>& s = signal60();
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return std::string();
        const uint32_t data = static_cast<uint32_t>(s.size() * 4);
        auto le = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
        };
        std::fputs("RIFF", f), le(data + 36, 4), std::fputs("WAVEfmt ", f), le(16, 4), le(3, 2), le(2, 2);
        le(kRate, 4), le(kRate * 8, 4), le(8, 2), le(32, 2), std::fputs("data", f), le(data, 4);
        std::fwrite(s.data(), 4, s.size(), f);
        std::fclose(f);
        std::atexit([] { std::remove(signalWav().c_str()); });
        return p;
    }();
    return path;
}

struct SignalSource {
    size_t at = 0;
    static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
        auto* s = static_cast<SignalSource*>(user);
        const std::vector<float>& v = signal60();
        const size_t n = std::min<size_t>(length / 4, v.size() - s->at);
        std::memcpy(buffer, v.data() + s->at, n * 4);
        s->at += n;
        return static_cast<uint32_t>(n * 4) | (s->at >= v.size() ? TONAL_STREAMPROC_END : 0u);
    }
};

// One effect of the library and the sox effect set beside it.
struct EffectRow {
    const char* name;
    uint32_t type;
    const char* sox;  // null: reported without a comparison
};

const EffectRow kEffectRows[] = {
    {"builtin-chorus", TONAL_FX_BUILTIN_CHORUS, "chorus 0.5 0.9 50 0.4 1.1 2 -s"},
    {"builtin-distortion", TONAL_FX_BUILTIN_DISTORTION, "overdrive 20"},
    {"builtin-echo", TONAL_FX_BUILTIN_ECHO, "echo 0.8 0.5 500 0.5"},
    {"builtin-flanger", TONAL_FX_BUILTIN_FLANGER, "flanger"},
    {"builtin-parameq", TONAL_FX_BUILTIN_PARAMEQ, "equalizer 8000 1o 6"},
    {"builtin-reverb", TONAL_FX_BUILTIN_REVERB, "reverb"},
    {"biquad", TONAL_FX_BIQUAD, "lowpass -2 1000"},
    {"lowpass", TONAL_FX_LOWPASS, "lowpass -2 200 lowpass -2 200"},
    {"allpass", TONAL_FX_ALLPASS, "echos 0.8 0.7 1300 0.6"},
    {"cross-echo", TONAL_FX_CROSS_ECHO, "echo 0.8 0.9 159 0.5"},
    {"cross-reverb", TONAL_FX_CROSS_REVERB, "echos 0.8 0.9 159 0.5"},
    {"echo-feedback", TONAL_FX_ECHO_FEEDBACK, "echos 0.8 0.9 800 0.3"},
    {"echo-simple", TONAL_FX_ECHO_SIMPLE, "echo 0.8 0.9 900 0.7"},
    {"stereo-echo", TONAL_FX_ECHO_STEREO, "echo 0.8 0.9 800 0.9"},
    {"chorus", TONAL_FX_CHORUS, "chorus 0.7 0.9 55 0.4 0.25 2 -t"},
    {"flanger", TONAL_FX_FLANGER, "flanger"},
    {"phaser", TONAL_FX_PHASER, "phaser 0.8 0.74 3 0.4 0.5 -t"},
    {"autowah", TONAL_FX_AUTOWAH, "phaser 0.8 0.74 3 0.4 0.5 -t"},
    {"reverb", TONAL_FX_REVERB, "reverb"},
    {"pitchshift", TONAL_FX_PITCHSHIFT, "pitch 300"},
};

// Each pass runs the whole 60 s signal through the effect with its defaults (the biquad, which
// has none, as a 1 kHz low-pass; the parametric equaliser, whose default gain of 0 leaves the
// sound alone, at +6 dB; the pitch shifter three semitones up).
void BM_Effect(benchmark::State& state) {
    const EffectRow& row = kEffectRows[state.range(0)];
    state.SetLabel(row.name);
    if (!initDevice(state)) return;
    signal60();
    std::vector<float> block(2 * 4096);
    size_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SignalSource src;
        TONAL_Handle h = TONAL_StreamCreate(kRate, 2, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, SignalSource::proc, &src);
        TONAL_Handle fx = TONAL_ChannelSetFX(h, row.type, 0);
        if (row.type == TONAL_FX_BIQUAD) {
            TONAL_FXBiquadParams p{TONAL_BIQUAD_LOWPASS, 1000, 0, 0, 0.707f, 0, -1};
            TONAL_FXSetParameters(fx, &p);
        } else if (row.type == TONAL_FX_BUILTIN_PARAMEQ) {
            TONAL_FXBuiltinParamEqParams p{8000, 12, 6};
            TONAL_FXSetParameters(fx, &p);
        } else if (row.type == TONAL_FX_PITCHSHIFT) {
            TONAL_FXPitchShiftParams p{0, 3, 2048, 8, -1};
            TONAL_FXSetParameters(fx, &p);
        }
        if (!fx) {
            state.SkipWithError("the effect could not be created");
            break;
        }
        state.ResumeTiming();
        for (;;) {
            const uint32_t got = TONAL_ChannelGetData(h, block.data(), static_cast<uint32_t>(block.size() * 4));
            if (got == 0xFFFFFFFFu || got == 0) break;
            frames += got / 8;
        }
        state.PauseTiming();
        TONAL_StreamFree(h);
        state.ResumeTiming();
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
    TONAL_Free();
    TONALX_SetManualRender(0);
    TONALX_SetManualClock(0);
}
BENCHMARK(BM_Effect)->DenseRange(0, std::size(kEffectRows) - 1)->Unit(benchmark::kMillisecond)->Iterations(3);

double childCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

// The CPU time of one sox run, as the library's rows count CPU time too.
double runSox(const std::string& effect) {
    const std::string cmd = "sox -D -V0 '" + signalWav() + "' -n " + effect;
    const double before = childCpuSeconds();
    const int rc = std::system(cmd.c_str());
    return rc == 0 ? childCpuSeconds() - before : -1;
}

// sox's CPU time for the effect alone: the run with it less the plain run, per pass.
void BM_SoxEffect(benchmark::State& state) {
    const EffectRow& row = kEffectRows[state.range(0)];
    state.SetLabel(std::string(row.name) + " / sox " + row.sox);
    if (signalWav().empty() || std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox or the temporary WAV file is not available");
        return;
    }
    for (auto _ : state) {
        const double with = runSox(row.sox), without = runSox("");
        if (with < 0 || without < 0) {
            state.SkipWithError("sox failed");
            return;
        }
        state.SetIterationTime(std::max(with - without, 1e-6));
    }
    state.counters["realtime"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoxEffect)
    ->DenseRange(0, std::size(kEffectRows) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 4096-point real transforms per second: the library's FFT and FFTW's (a measured plan).
void BM_Fft4096(benchmark::State& state) {
    const platform::audio::Fft* fft = platform::audio::Fft::forSize(4096);
    std::vector<float> in(signal60().begin(), signal60().begin() + 4096), out(4096 + 2);
    for (auto _ : state) {
        fft->real(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["transforms"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Fft4096);

void BM_Fftw4096(benchmark::State& state) {
    float* in = fftwf_alloc_real(4096);
    fftwf_complex* out = fftwf_alloc_complex(4096 / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(4096, in, out, FFTW_MEASURE);
    std::copy(signal60().begin(), signal60().begin() + 4096, in);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    state.counters["transforms"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Fftw4096);

}  // namespace

BENCHMARK_MAIN();
