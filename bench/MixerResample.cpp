// The mixer's resampling of 44100 Hz sources into a 48000 Hz mixer, per quality (0 = 4 taps ..
// 5 = 128 taps), against sox's `rate -v` in the same run.
//
//   BM_ResampleSnr/quality     signal-to-noise ratio of a 0.5-amplitude sine at 997 Hz, 14 kHz
//                              and 19 kHz (snr_997, snr_14k, snr_19k, dB), each beside sox -v's
//                              figure for the same tone (sox_997, ...): everything that is not
//                              the tone counts as noise (images, aliases, jitter, rounding).
//   BM_ResampleVsSox/quality   a 60 s stereo 16-bit WAV resampled to a 16-bit WAV at 48000 Hz by
//                              this program (`--resample Q IN OUT`: the file stream, a decoding
//                              mixer, the WAV written) and by `sox -R IN -r 48000 OUT rate -v`, in
//                              turn; vs_sox = sox's wall time / ours (above 1: faster).
//   BM_MixerTwoSources/quality two stereo float sources mixed in process; "realtime" is seconds
//                              of mixer output per second of CPU.
//   bench_MixerResample --resample QUALITY IN.wav OUT.wav
#include "AudioLibrary/mixer/tonal_mix.h"
#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_testing.h"
#include "support/BenchProcess.h"
#include "support/BenchSignal.h"
#include "support/lib/WavFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string g_self;

constexpr uint32_t kInRate = 44100, kOutRate = 48000;

bool initNullDevice() {
    ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
    TONALX_SetManualClock(1);
    TONALX_SetManualRender(1);
    TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
    return TONAL_Init(0, kOutRate, 0) != 0;
}

void freeNullDevice() {
    TONAL_Free();
    TONALX_SetManualRender(0);
    TONALX_SetManualClock(0);
}

struct Tone {
    double hz = 0;
    uint64_t n = 0;
    static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
        auto* t = static_cast<Tone*>(user);
        auto* f = static_cast<float*>(buffer);
        for (uint32_t i = 0; i < length / 8; ++i, ++t->n) {
            const auto v = static_cast<float>(0.5 * std::sin(2 * M_PI * t->hz * static_cast<double>(t->n) / kInRate));
            f[2 * i] = f[2 * i + 1] = v;
        }
        return length;
    }
};

// 10 log10 of the tone's power over the power of everything else: a least-squares fit of
// a sin + b cos + c at the tone's frequency, the rest is noise.
double snrDb(const std::vector<double>& y, double hz, double rate) {
    double m[3][4] = {};
    for (size_t i = 0; i < y.size(); ++i) {
        const double w = 2 * M_PI * hz * static_cast<double>(i) / rate;
        const double b[3] = {std::sin(w), std::cos(w), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
            m[r][3] += b[r] * y[i];
        }
    }
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double f = m[r][p] / m[p][p];
            for (int c = 0; c < 4; ++c) m[r][c] -= f * m[p][c];
        }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double signal = 0, noise = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        const double w = 2 * M_PI * hz * static_cast<double>(i) / rate;
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit;
        const double e = y[i] - fit - c;
        noise += e * e;
    }
    return 10 * std::log10(signal / std::max(noise, 1e-300));
}

// One second of the mixer's left channel, a quarter second in.
std::optional<std::vector<double>> mixTone(int quality, double hz) {
    if (!initNullDevice()) return std::nullopt;
    Tone tone{hz};
    TONAL_Handle mixer = TONAL_Mixer_StreamCreate(kOutRate, 2, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE);
    TONAL_Handle h = TONAL_StreamCreate(kInRate, 2, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE, &Tone::proc, &tone);
    TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_SRC, static_cast<float>(quality));
    TONAL_Mixer_StreamAddChannel(mixer, h, TONAL_MIXER_CHAN_NORAMPIN);
    std::vector<float> buf(static_cast<size_t>(kOutRate) * 2);
    std::vector<double> y;
    bool ok = TONAL_ChannelGetData(mixer, buf.data(), kOutRate / 4 * 8) == kOutRate / 4 * 8 &&
              TONAL_ChannelGetData(mixer, buf.data(), kOutRate * 8) == kOutRate * 8;
    if (ok)
        for (uint32_t i = 0; i < kOutRate; ++i) y.push_back(buf[2 * i]);
    freeNullDevice();
    if (!ok) return std::nullopt;
    return y;
}

// The same tone through `sox rate -v` (float in, float out, no dither), read back through the
// library's file stream.
std::optional<std::vector<double>> soxTone(double hz) {
    benchsupport::TempFolder dir("tonaric-resample-bench");
    const uint32_t frames = kInRate * 2;
    std::string wav = testsupport::wavHeader(frames, 1, kInRate, 32, true);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / kInRate));
        wav.append(reinterpret_cast<const char*>(&v), 4);
    }
    const std::string in = dir.file("tone.wav"), out = dir.file("tone48.wav");
    testsupport::writeFile(in, wav);
    if (!benchsupport::runProcess({"sox", "-D", in, "-e", "floating-point", "-b", "32", out, "rate", "-v", "48000"})
             .ok())
        return std::nullopt;
    if (!initNullDevice()) return std::nullopt;
    std::optional<std::vector<double>> y;
    TONAL_Handle h = TONAL_StreamCreateFile(0, out.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
    std::vector<float> buf(kOutRate / 4 + kOutRate);
    if (h && TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size() * 4)) == buf.size() * 4)
        y.emplace(buf.begin() + kOutRate / 4, buf.end());
    freeNullDevice();
    return y;
}

void BM_ResampleSnr(benchmark::State& state) {
    const int quality = static_cast<int>(state.range(0));
    const std::pair<const char*, double> tones[] = {{"997", 997}, {"14k", 14000}, {"19k", 19000}};
    for (auto _ : state) {
        for (const auto& [name, hz] : tones) {
            auto ours = mixTone(quality, hz);
            if (!ours) {
                state.SkipWithError("the mixer did not produce the tone");
                return;
            }
            state.counters[std::string("snr_") + name] = snrDb(*ours, hz, kOutRate);
            if (auto sox = soxTone(hz)) state.counters[std::string("sox_") + name] = snrDb(*sox, hz, kOutRate);
        }
    }
}
BENCHMARK(BM_ResampleSnr)->DenseRange(0, 5)->ArgName("quality")->Iterations(1)->Unit(benchmark::kMillisecond);

// --resample: the file through a decoding 16-bit mixer at 48000 Hz into a 16-bit WAV.
int resampleFile(int quality, const char* in, const char* outPath) {
    if (!initNullDevice()) return 2;
    TONAL_Handle src = TONAL_StreamCreateFile(0, in, 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
    TONAL_Handle mixer = TONAL_Mixer_StreamCreate(kOutRate, 2, static_cast<uint32_t>(TONAL_STREAM_DECODE) | TONAL_MIXER_END);
    if (!src || !mixer) return 3;
    TONAL_ChannelSetAttribute(src, TONAL_ATTRIB_SRC, static_cast<float>(quality));
    if (!TONAL_Mixer_StreamAddChannel(mixer, src, TONAL_MIXER_CHAN_NORAMPIN)) return 4;
    benchsupport::Pcm16WavWriter out(outPath, 2, kOutRate);
    std::vector<char> buf(1 << 16);
    for (;;) {
        const uint32_t r = TONAL_ChannelGetData(mixer, buf.data(), static_cast<uint32_t>(buf.size()));
        if (r == 0xFFFFFFFFu || r == 0) break;
        out.write(buf.data(), r);
    }
    freeNullDevice();
    if (!out.close()) return 6;
    return out.bytes() > kOutRate * 4 * 59 ? 0 : 5;
}

void BM_ResampleVsSox(benchmark::State& state) {
    const std::string quality = std::to_string(state.range(0));
    benchsupport::TempFolder dir("tonaric-resample-file-bench");
    const std::string in = dir.file("in.wav"), ours = dir.file("ours.wav"), theirs = dir.file("sox.wav");
    benchsupport::writeTestSignalWav(in, 60, kInRate);
    benchsupport::compareProcesses(state, {g_self, "--resample", quality, in, ours},
                                   {"sox", "-R", in, "-r", "48000", theirs, "rate", "-v"}, "sox");
}
BENCHMARK(BM_ResampleVsSox)->DenseRange(2, 5)->ArgName("quality")->Iterations(5)->UseManualTime()->Unit(
    benchmark::kMillisecond);

uint32_t quietTone(TONAL_Handle, void* buffer, uint32_t length, void* user) {
    auto* phase = static_cast<double*>(user);
    auto* f = static_cast<float*>(buffer);
    for (uint32_t i = 0; i < length / 8; ++i) {
        float v = static_cast<float>(0.1 * std::sin(*phase));
        *phase += 2 * M_PI * 440 / kInRate;
        f[2 * i] = f[2 * i + 1] = v;
    }
    return length;
}

void BM_MixerTwoSources(benchmark::State& state) {
    const int quality = static_cast<int>(state.range(0));
    if (!initNullDevice()) {
        state.SkipWithError("no device");
        return;
    }
    TONAL_Handle mixer = TONAL_Mixer_StreamCreate(kOutRate, 2, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE);
    double phases[2] = {0, 1};
    for (double& p : phases) {
        TONAL_Handle h = TONAL_StreamCreate(kInRate, 2, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE, quietTone, &p);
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
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / kOutRate, benchmark::Counter::kIsRate);
    freeNullDevice();
}
BENCHMARK(BM_MixerTwoSources)->DenseRange(0, 5)->ArgName("quality");

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--resample") == 0) return resampleFile(std::atoi(argv[2]), argv[3], argv[4]);
    g_self = benchsupport::selfPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
