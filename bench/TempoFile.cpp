// A tempo change of a whole file as a command-line tool makes it, against soundstretch: a 16-bit
// stereo WAV (60 s, and 600 s where the start of either process no longer counts) made 25 %
// faster into a 16-bit WAV by this program (`--tempo PERCENT IN OUT`: the library's file stream,
// a tempo stream, the WAV written) and by `soundstretch IN OUT -tempo=+25`, in turn.
// vs_soundstretch is soundstretch's wall time over ours (above 1: faster). Both run the same
// SoundTouch code; the sample conversions on the way in and out take about 3 % of our process.
// Most of the rest of the difference on the short file is our start-up: mapping and relocating
// the shared libraries of the codecs the library links (FFmpeg, libcurl, OpenSSL and ALSA are
// loaded only when first used; text handling, property lists and XML are not linked here).
//
//   bench_TempoFile --tempo PERCENT IN.wav OUT.wav
#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/tonal.h"
#include "support/BenchProcess.h"
#include "support/BenchSignal.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRate = 44100;

std::string g_self;

// --tempo: the file (16-bit, as the file has it) through a 16-bit tempo stream into a WAV.
int tempoFile(float percent, const char* in, const char* outPath) {
    ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
    if (!TONAL_Init(0, kRate, 0)) return 2;
    TONAL_Handle src = TONAL_StreamCreateFile(0, in, 0, 0, TONAL_STREAM_DECODE);
    TONAL_ChannelInfo info{};
    if (!src || !TONAL_ChannelGetInfo(src, &info)) return 3;
    TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE | TONAL_FX_FREESOURCE);
    if (!t) return 4;
    TONAL_ChannelSetAttribute(t, TONAL_ATTRIB_TEMPO, percent);
    benchsupport::Pcm16WavWriter out(outPath, info.chans, info.freq);
    std::vector<char> buf(1 << 16);
    for (;;) {
        const uint32_t r = TONAL_ChannelGetData(t, buf.data(), static_cast<uint32_t>(buf.size()));
        if (r == 0xFFFFFFFFu || r == 0) break;
        out.write(buf.data(), r);
    }
    TONAL_Free();
    if (!out.close()) return 6;
    return out.bytes() > 0 ? 0 : 5;
}

void BM_TempoFileVsSoundstretch(benchmark::State& state) {
    benchsupport::TempFolder dir("tonaric-tempo-file-bench");
    const std::string in = dir.file("in.wav"), ours = dir.file("ours.wav"), theirs = dir.file("theirs.wav");
    benchsupport::writeTestSignalWav(in, static_cast<uint32_t>(state.range(0)), kRate);
    benchsupport::compareProcesses(state, {g_self, "--tempo", "25", in, ours}, {"soundstretch", in, theirs, "-tempo=+25"},
                                   "soundstretch");
}
BENCHMARK(BM_TempoFileVsSoundstretch)->ArgName("seconds")->Arg(60)->Arg(600)->Iterations(5)->UseManualTime()->Unit(
    benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--tempo") == 0)
        return tempoFile(static_cast<float>(std::atof(argv[2])), argv[3], argv[4]);
    g_self = benchsupport::selfPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
