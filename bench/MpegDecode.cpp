// MPEG audio decoding speed, in process and against mpg123 on the same file.
//
//   bench_MpegDecode                       Google Benchmark cases (fixtures generated first)
//   bench_MpegDecode --decode FILE         decode FILE once to nowhere through the library's
//                                          file stream (for whole-process comparisons with
//                                          other command-line decoders)
//   bench_MpegDecode --start [OUT]         start and stop the library only, nothing decoded;
//                                          writes to OUT the CPU milliseconds spent before
//                                          main() (the process's exec, the dynamic loader and
//                                          the linked libraries' own start-up), in TONAL_Init
//                                          and in TONAL_Free, one line
//
// BM_VsMpg123 runs this program's --decode and `mpg123 -q --no-gapless -s` on the same
// file in turn and reports speed_ratio = mpg123 CPU time / our CPU time (above 1: faster).
// The file is read as a player reads it, in pieces through the file stream, not loaded whole
// into memory first. Our process also starts the library and maps the shared libraries of its
// codecs (FFmpeg, libcurl, OpenSSL and ALSA are loaded only when first used); that
// start-up is measured alone (--start, ours_start_cpu_s) and speed_ratio_decoding compares
// mpg123 with our CPU time less it. BM_LibraryStart says where the start-up goes, beside the
// CPU time of a process that does nothing (/bin/true) on the same machine.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/mpeg/MpegSource.h"
#include "AudioLibrary/tonal.h"
#include "support/BenchProcess.h"

namespace {

using namespace tonal::mpeg;

std::string g_self;

std::string fixture(const char* name) {
    const char* root = std::getenv("TONARIC_FIXTURES");
#ifdef TONARIC_FIXTURES_DEFAULT
    if (root == nullptr) root = TONARIC_FIXTURES_DEFAULT;
#endif
    if (root == nullptr) return {};
    std::string path = std::string(root) + "/mpeg/" + name;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? path : std::string{};
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Decodes the whole file; returns output bytes.
uint64_t decodeOnce(const std::vector<uint8_t>& data, uint32_t flags) {
    MemorySource source(data.data(), data.size());
    MpegOpenOptions options;
    options.flags = flags;
    auto decoder = MpegDecoder::open(source, 0, options);
    if (!decoder) return 0;
    static std::vector<uint8_t> buffer(1 << 16);
    uint64_t total = 0;
    for (;;) {
        uint32_t got = decoder->read(buffer.data(), static_cast<uint32_t>(buffer.size())) & ~kMpegEndFlag;
        if (got == 0) break;
        total += got;
    }
    return total;
}

void decodeBenchmark(benchmark::State& state, const char* name, uint32_t flags) {
    std::string path = fixture(name);
    if (path.empty()) {
        state.SkipWithError("fixtures not generated (build the tonaric_fixtures target)");
        return;
    }
    std::vector<uint8_t> data = readFile(path);
    uint64_t bytes = 0;
    for (auto _ : state) bytes = decodeOnce(data, flags);
    MemorySource source(data.data(), data.size());
    MpegOpenOptions options;
    options.flags = flags;
    auto decoder = MpegDecoder::open(source, 0, options);
    const auto& info = decoder->info();
    double seconds = double(bytes) / (info.sampleRate * info.outputChannels * info.bytesPerSample);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DecodeLayer3Stereo16(benchmark::State& s) { decodeBenchmark(s, "long_cbr.mp3", 0); }
void BM_DecodeLayer3StereoFloat(benchmark::State& s) { decodeBenchmark(s, "long_cbr.mp3", kCreateFloat); }
void BM_DecodeLayer3Vbr(benchmark::State& s) { decodeBenchmark(s, "l3_44100_js_v2.mp3", 0); }
void BM_DecodeLayer2(benchmark::State& s) { decodeBenchmark(s, "l2_44100_s_192k.mp2", 0); }
BENCHMARK(BM_DecodeLayer3Stereo16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLayer3StereoFloat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLayer3Vbr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLayer2)->Unit(benchmark::kMillisecond);

// Decodes the file through the library's file stream, as the player does; false when it
// could not be opened or gave nothing.
bool decodeThroughFileStream(const char* path) {
    ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
    if (!TONAL_Init(0, 44100, 0)) return false;
    TONAL_Handle h = TONAL_StreamCreateFile(0, path, 0, 0, TONAL_STREAM_DECODE);
    uint64_t total = 0;
    if (h) {
        static std::vector<uint8_t> buffer(1 << 16);
        for (;;) {
            const uint32_t got = TONAL_ChannelGetData(h, buffer.data(), static_cast<uint32_t>(buffer.size()));
            if (got == 0xFFFFFFFFu || got == 0) break;
            total += got;
        }
    }
    TONAL_Free();
    return total > 0;
}

double cpuMsNow() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Starts and stops the library as --decode does, without a file; with `out`, writes there
// where the CPU time went: before main() (`atMain`), in TONAL_Init and in TONAL_Free.
bool startOnly(double atMain, const char* out) {
    ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
    const double beforeInit = cpuMsNow();
    if (!TONAL_Init(0, 44100, 0)) return false;
    const double afterInit = cpuMsNow();
    TONAL_Free();
    const double afterFree = cpuMsNow();
    if (out) {
        std::ofstream o(out);
        o << atMain << " " << afterInit - beforeInit << " " << afterFree - afterInit << "\n";
        return static_cast<bool>(o);
    }
    return true;
}

double runChild(std::vector<std::string> args) { return benchsupport::runProcess(std::move(args)).cpu; }

void BM_VsMpg123(benchmark::State& state) {
    std::string path = fixture("long_cbr.mp3");
    if (path.empty() || g_self.empty()) {
        state.SkipWithError("fixtures not generated");
        return;
    }
    double ours = 0, theirs = 0, start = 0;
    for (auto _ : state) {
        double a = runChild({g_self, "--decode", path});
        double b = runChild({"mpg123", "-q", "--no-gapless", "-s", path});
        double c = runChild({g_self, "--start"});
        if (a < 0 || b < 0 || c < 0) {
            state.SkipWithError("could not run a decoder (is mpg123 installed?)");
            return;
        }
        ours += a;
        theirs += b;
        start += c;
    }
    state.counters["ours_cpu_s"] = ours / double(state.iterations());
    state.counters["mpg123_cpu_s"] = theirs / double(state.iterations());
    state.counters["ours_start_cpu_s"] = start / double(state.iterations());
    state.counters["speed_ratio"] = theirs / ours;
    if (ours > start) state.counters["speed_ratio_decoding"] = theirs / (ours - start);
}
BENCHMARK(BM_VsMpg123)->Unit(benchmark::kMillisecond)->Iterations(10);

// The library's start-up as a whole process (start_cpu_ms) beside a process that does nothing
// (true_cpu_ms), and where ours goes: before main() (before_main_cpu_ms: exec, the dynamic
// loader, the linked libraries' own start-up and static constructors), TONAL_Init
// (init_cpu_ms) and TONAL_Free (free_cpu_ms). Means over the iterations; the machine may be
// busy, so compare within a run.
void BM_LibraryStart(benchmark::State& state) {
    static benchsupport::TempFolder dir("tonaric-start-bench");
    const std::string out = dir.file("split.txt");
    double whole = 0, nothing = 0, split[3] = {0, 0, 0};
    for (auto _ : state) {
        const auto ours = benchsupport::runProcess({g_self, "--start", out});
        const auto none = benchsupport::runProcess({"/bin/true"});
        std::ifstream in(out);
        double part[3];
        if (!ours.ok() || !none.ok() || !(in >> part[0] >> part[1] >> part[2])) {
            state.SkipWithError("the start-up process failed");
            return;
        }
        whole += ours.cpu * 1e3;
        nothing += none.cpu * 1e3;
        for (int i = 0; i < 3; ++i) split[i] += part[i];
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["start_cpu_ms"] = whole / n;
    state.counters["true_cpu_ms"] = nothing / n;
    state.counters["before_main_cpu_ms"] = split[0] / n;
    state.counters["init_cpu_ms"] = split[1] / n;
    state.counters["free_cpu_ms"] = split[2] / n;
}
BENCHMARK(BM_LibraryStart)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    const double atMain = cpuMsNow();
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) return decodeThroughFileStream(argv[2]) ? 0 : 1;
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--start") == 0)
        return startOnly(atMain, argc == 3 ? argv[2] : nullptr) ? 0 : 1;
    g_self = benchsupport::selfPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
