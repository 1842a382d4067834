// Decoding speed of the audio library's formats against the reference command-line decoders,
// on the same 600 s file in the same run.
//
//   bench_FormatDecode                 Google Benchmark cases: one per format, each running this
//                                      program's --decode and the reference tool in turn;
//                                      speed_ratio = reference CPU time / ours (above 1: faster);
//                                      against ffmpeg, whose start-up is as long as a short
//                                      decode, both programs' start-ups are netted out
//   bench_FormatDecode --decode FILE [--float]
//                                      decode FILE once through the library to nowhere
//
// The 600 s files are made on first use (sox, then each format's encoder) into
// <fixtures>/bench600/, so that the tests' fixtures stay small.
#include <benchmark/benchmark.h>
#include "ChildProcess.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AudioLibrary/ape/tonal_ape.h"
#include "AudioLibrary/dsd/tonal_dsd.h"
#include "AudioLibrary/flac/tonal_flac.h"
#include "AudioLibrary/hls/tonal_hls.h"
#include "AudioLibrary/mpc/tonal_mpc.h"
#include "AudioLibrary/opus/tonal_opus.h"
#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_addon.h"
#include "AudioLibrary/webm/tonal_webm.h"
#include "AudioLibrary/wavpack/tonal_wv.h"

extern char** environ;

namespace {

std::string g_self;

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

using benchsupport::runChildCpuSeconds;

std::string benchDir() {
    const char* root = std::getenv("TONARIC_FIXTURES");
#ifdef TONARIC_FIXTURES_DEFAULT
    if (root == nullptr) root = TONARIC_FIXTURES_DEFAULT;
#endif
    if (root == nullptr) return {};
    std::string dir = std::string(root) + "/bench600";
    ::mkdir(root, 0755);
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

// The 600 s source: a chord with tremolo, two sweeps and pink noise, 44.1 kHz stereo 16-bit.
std::string sourceWav() {
    const std::string dir = benchDir();
    if (dir.empty()) return {};
    const std::string wav = dir + "/sig.wav";
    if (!exists(wav) &&
        runChildCpuSeconds({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "600", "sine", "220", "sine",
                  "277.18", "sine", "80/4000", "sine", "120/6000", "pinknoise", "tremolo", "0.25", "60", "norm", "-1"}) < 0)
        return {};
    return wav;
}

struct Format {
    const char* file;                      // in bench600/
    std::vector<std::string> encode;       // "@in" and "@out" stand for the paths
    std::vector<std::string> reference;    // "@file" for the encoded file
    bool floatOutput = false;              // ours decodes to float, as the reference does
    // start-ups are netted out: each program's time on a one-second file of the format
    // ("startup-" before the file name) is taken off its time on the long file, ours as the
    // reference's, so that the ratio compares decoding alone
    bool netReferenceStartup = false;
};

std::string encodeFile(const Format& f, const std::string& wav, const std::string& out) {
    if (exists(out)) return out;
    std::vector<std::string> args;
    for (const std::string& a : f.encode) {
        if (a == "@in") args.push_back(wav);
        else if (a == "@out") args.push_back(out);
        else if (a == "@self") args.push_back(g_self);
        else if (a.rfind("@outbase", 0) == 0) args.push_back(out.substr(0, out.rfind('.')) + a.substr(8));
        else args.push_back(a);
    }
    return runChildCpuSeconds(args) < 0 ? std::string() : out;
}

std::string fileFor(const Format& f) {
    const std::string wav = sourceWav();
    if (wav.empty()) return {};
    return encodeFile(f, wav, benchDir() + "/" + f.file);
}

// The same format, one second long.
std::string startupFileFor(const Format& f) {
    const std::string wav = benchDir() + "/startup.wav";
    if (!exists(wav) && runChildCpuSeconds({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1",
                                            "sine", "440"}) < 0)
        return {};
    return encodeFile(f, wav, benchDir() + "/startup-" + f.file);
}

std::vector<std::string> referenceArgs(const Format& f, const std::string& path) {
    std::vector<std::string> ref;
    for (const std::string& a : f.reference) ref.push_back(a == "@file" ? path : a);
    return ref;
}

void versusReference(benchmark::State& state, const Format& f) {
    const std::string path = fileFor(f);
    if (path.empty() || g_self.empty()) {
        state.SkipWithError("could not make the 600 s file (are sox and the encoder installed?)");
        return;
    }
    const std::vector<std::string> ref = referenceArgs(f, path);
    std::vector<std::string> startupRef, startupOurs;
    const auto oursArgs = [&f](const std::string& file) {
        std::vector<std::string> args = {g_self, "--decode", file};
        if (f.floatOutput) args.push_back("--float");
        return args;
    };
    if (f.netReferenceStartup) {
        const std::string small = startupFileFor(f);
        if (small.empty()) {
            state.SkipWithError("could not make the one-second file");
            return;
        }
        startupRef = referenceArgs(f, small);
        startupOurs = oursArgs(small);
    }
    double ours = 0, theirs = 0, startup = 0, oursStartup = 0;
    for (auto _ : state) {
        const double a = runChildCpuSeconds(oursArgs(path));
        const double b = runChildCpuSeconds(ref);
        const double c = startupRef.empty() ? 0 : runChildCpuSeconds(startupRef);
        const double d = startupOurs.empty() ? 0 : runChildCpuSeconds(startupOurs);
        if (a < 0 || b < 0 || c < 0 || d < 0) {
            state.SkipWithError(a < 0 || d < 0 ? "our decode failed" : "the reference decoder failed");
            return;
        }
        ours += a - d;
        theirs += b - c;
        startup += c;
        oursStartup += d;
    }
    if (f.netReferenceStartup) {
        state.counters["reference_startup_cpu_s"] = startup / double(state.iterations());
        state.counters["ours_startup_cpu_s"] = oursStartup / double(state.iterations());
    }
    const double n = double(state.iterations());
    state.counters["ours_cpu_s"] = ours / n;
    state.counters["reference_cpu_s"] = theirs / n;
    state.counters["ours_x_realtime"] = 600.0 / (ours / n);
    state.counters["speed_ratio"] = theirs / ours;
}

const Format kVorbis = {"sig.ogg", {"oggenc", "-Q", "-q", "5", "-o", "@out", "@in"}, {"oggdec", "--quiet", "-o", "-", "@file"}};
const Format kFlac = {"sig.flac", {"flac", "--silent", "-f", "-5", "-o", "@out", "@in"}, {"flac", "-d", "-c", "--silent", "@file"}};

const Format kOpus = {"sig.opus",
                     {"opusenc", "--quiet", "--bitrate", "128", "@in", "@out"},
                     {"opusdec", "--quiet", "--rate", "48000", "--float", "@file", "-"},
                     true};

const Format kAac = {"sig.m4a",
                    {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "@in", "-c:a", "aac", "-b:a", "128k", "@out"},
                    {"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", "@file", "-f", "null", "-"},
                    false,
                    true};

// mpcdec writes a 16-bit WAV, as ours decodes to 16-bit (its raw output, -r, takes twice the CPU)
const Format kMpc = {"sig.mpc", {"mpcenc", "--silent", "@in", "@out"}, {"mpcdec", "@file", "-"}};

// MPEG audio Layer III at 128 kbit/s CBR, against mpg123 writing the same 16-bit samples
const Format kMp3 = {"sig128.mp3", {"lame", "--quiet", "--cbr", "-b", "128", "@in", "@out"},
                    {"mpg123", "-q", "--no-gapless", "-s", "@file"}};

const Format kWv = {"sig.wv", {"wavpack", "-q", "-y", "@in", "-o", "@out"}, {"wvunpack", "-q", "-y", "@file", "-o", "-"}};

// Monkey's Audio at normal compression, written by the Java encoder
const Format kApe = {"sig.ape",
                    {"jmac", "c2", "@in", "@out"},
                    {"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", "@file", "-f", "null", "-"},
                    false,
                    true};

// No Debian tool writes DSD: this program makes the DSF itself (--make-dsf, below).
const Format kDsd = {"sig.dsf",
                    {"@self", "--make-dsf", "@in", "@out"},
                    {"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", "@file", "-ar", "44100", "-f", "null", "-"},
                    true,
                    true};

// Opus in WebM, against ffmpeg's own Opus decoder (faster than libopus, which opusdec uses)
const Format kWebm = {"sig.webm",
                     {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "@in", "-c:a", "libopus", "-b:a", "128k", "@out"},
                     {"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", "@file", "-f", "null", "-"},
                     true,
                     true};

// HTTP Live Streaming from local files: a playlist of 10 s MPEG transport-stream segments of
// 192 kbit/s MP3, beside the playlist
const Format kHls = {"sig-hls.m3u8",
                    {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "@in", "-c:a", "libmp3lame", "-b:a", "192k",
                     "-f", "hls", "-hls_time", "10", "-hls_playlist_type", "vod", "-hls_segment_filename", "@outbase-%03d.ts",
                     "@out"},
                    {"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", "@file", "-f", "null", "-"},
                    false,
                    true};

void BM_VorbisVsOggdec(benchmark::State& s) { versusReference(s, kVorbis); }
void BM_AacVsFfmpeg(benchmark::State& s) { versusReference(s, kAac); }
void BM_OpusVsOpusdec(benchmark::State& s) { versusReference(s, kOpus); }
void BM_FlacVsFlacTool(benchmark::State& s) { versusReference(s, kFlac); }
void BM_MpcVsMpcdec(benchmark::State& s) { versusReference(s, kMpc); }
void BM_DsdVsFfmpeg(benchmark::State& s) { versusReference(s, kDsd); }
void BM_WavPackVsWvunpack(benchmark::State& s) { versusReference(s, kWv); }
void BM_Mp3Cbr128VsMpg123(benchmark::State& s) { versusReference(s, kMp3); }
void BM_ApeVsFfmpeg(benchmark::State& s) { versusReference(s, kApe); }
void BM_WebmOpusVsFfmpeg(benchmark::State& s) { versusReference(s, kWebm); }
void BM_HlsMp3VsFfmpeg(benchmark::State& s) { versusReference(s, kHls); }
BENCHMARK(BM_VorbisVsOggdec)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FlacVsFlacTool)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpusVsOpusdec)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AacVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MpcVsMpcdec)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DsdVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WavPackVsWvunpack)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Mp3Cbr128VsMpg123)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ApeVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WebmOpusVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HlsMp3VsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

// Decodes a file through the library's probe into 16-bit (or float) samples, as the reference
// tools do.
int decodeFile(const char* path, bool floatOutput) {
    if (!TONAL_Init(0, 44100, 0)) return 2;
    TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALFLACplugin), 0);
    TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALOPUSplugin), 0);
    TONAL_PluginLoad(reinterpret_cast<const char*>(&TONAL_MPCplugin), 0);
    TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALDSDplugin), 0);
    TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALWVplugin), 0);
    TONAL_PluginLoad(reinterpret_cast<const char*>(&TONAL_APEplugin), 0);
    TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALWEBMplugin), 0);
    TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALHLSplugin), 0);
    const TONAL_Handle h =
        TONAL_StreamCreateFile(0, path, 0, 0, TONAL_STREAM_DECODE | (floatOutput ? TONAL_SAMPLE_FLOAT : 0));
    if (!h) {
        std::fprintf(stderr, "cannot open %s: error %d\n", path, TONAL_ErrorGetCode());
        return 1;
    }
    static std::vector<uint8_t> buffer(1 << 16);
    uint64_t total = 0;
    for (uint32_t n; (n = TONAL_ChannelGetData(h, buffer.data(), static_cast<uint32_t>(buffer.size()))) != 0xFFFFFFFFu;) {
        if (n == 0) {
            // a stream fed by a thread of its own (HLS segments) can be ahead of its download
            if (TONAL_ChannelIsActive(h) == TONAL_ACTIVE_STOPPED) break;
            ::usleep(200);
            continue;
        }
        total += n;
    }
    TONAL_Free();
    return total > 0 ? 0 : 1;
}

// A DSD64 DSF of a 16-bit stereo WAV: each sample held for 64 DSD periods at half scale through
// a second-order sigma-delta loop, bits least significant first in 4096-byte blocks.
int makeDsf(const char* wavPath, const char* outPath) {
    std::ifstream in(wavPath, std::ios::binary);
    const std::vector<char> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t data = 12;
    while (data + 8 <= wav.size() && std::memcmp(wav.data() + data, "data", 4) != 0) {
        uint32_t size;
        std::memcpy(&size, wav.data() + data + 4, 4);
        data += 8 + size + (size & 1);
    }
    if (data + 8 > wav.size()) return 1;
    data += 8;
    const size_t frames = (wav.size() - data) / 4;
    constexpr uint32_t kBlock = 4096, kRate = 2822400;
    const uint64_t perChannel = (uint64_t{frames} * 64 + 7) / 8;
    const uint64_t groups = (perChannel + kBlock - 1) / kBlock;
    std::ofstream out(outPath, std::ios::binary);
    auto le = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i, v >>= 8) out.put(static_cast<char>(v & 0xFF));
    };
    out.write("DSD ", 4), le(28, 8), le(92 + groups * kBlock * 2, 8), le(0, 8);
    out.write("fmt ", 4), le(52, 8), le(1, 4), le(0, 4), le(2, 4), le(2, 4), le(kRate, 4), le(1, 4);
    le(uint64_t{frames} * 64, 8), le(kBlock, 4), le(0, 4);
    out.write("data", 4), le(12 + groups * kBlock * 2, 8);
    std::vector<uint8_t> block[2] = {std::vector<uint8_t>(kBlock), std::vector<uint8_t>(kBlock)};
    double i1[2] = {0, 0}, i2[2] = {0, 0}, y[2] = {1, 1};
    size_t at = 0;  // byte within the block
    int bit = 0;
    for (size_t f = 0; f <= frames; ++f) {
        const bool last = f == frames;
        for (int k = 0; k < 64 && !last; ++k) {
            for (int ch = 0; ch < 2; ++ch) {
                int16_t s;
                std::memcpy(&s, wav.data() + data + f * 4 + static_cast<size_t>(ch) * 2, 2);
                const double x = s / 65536.0;
                i1[ch] += x - y[ch];
                i2[ch] += i1[ch] - y[ch];
                y[ch] = i2[ch] >= 0 ? 1 : -1;
                if (y[ch] > 0) block[ch][at] = static_cast<uint8_t>(block[ch][at] | 1 << bit);
            }
            if (++bit == 8) bit = 0, ++at;
            if (at == kBlock) {
                for (auto& b : block) out.write(reinterpret_cast<const char*>(b.data()), kBlock), std::fill(b.begin(), b.end(), 0);
                at = 0;
            }
        }
        if (last && (at || bit))
            for (auto& b : block) out.write(reinterpret_cast<const char*>(b.data()), kBlock);
    }
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--make-dsf") == 0) return makeDsf(argv[2], argv[3]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--decode") == 0)
        return decodeFile(argv[2], argc == 4 && std::strcmp(argv[3], "--float") == 0);
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) g_self.assign(self, static_cast<size_t>(n));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
