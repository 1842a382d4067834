// MPEG audio decoding speed, in process and against mpg123 on the same file.
//
//   bench_MpegDecode                       Google Benchmark cases (fixtures generated first)
//
// BM_VsMpg123 runs `tonal-decode FILE` (the library's command-line decoder, tools/tonal-decode)
// and `mpg123 -q --no-gapless -s` on the same file in turn and reports speed_ratio = mpg123
// CPU time / our CPU time (above 1: faster). The file is read as a player reads it, in pieces
// through the file stream, not loaded whole into memory first. Our process also starts the
// library; that start-up is measured alone (`tonal-decode --start`, ours_start_cpu_s) and
// speed_ratio_decoding compares mpg123 with our CPU time less it. BM_LibraryStart says where
// the start-up goes, beside the CPU time of a process that does nothing (/bin/true) and of a
// C++ program that does nothing on the same machine.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

double runChild(std::vector<std::string> args) { return benchsupport::runProcess(std::move(args)).cpu; }

void BM_VsMpg123(benchmark::State& state) {
    std::string path = fixture("long_cbr.mp3");
    if (path.empty()) {
        state.SkipWithError("fixtures not generated");
        return;
    }
    double ours = 0, theirs = 0, start = 0;
    for (auto _ : state) {
        double a = runChild({TONAL_DECODE_PROGRAM, path});
        double b = runChild({"mpg123", "-q", "--no-gapless", "-s", path});
        double c = runChild({TONAL_DECODE_PROGRAM, "--start"});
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

// The library's start-up as a whole process (start_cpu_ms), beside a process that does nothing
// (true_cpu_ms), a C program that does nothing (empty_c_cpu_ms: the C library loaded) and a C++
// one (empty_cxx_cpu_ms: libstdc++ loaded and started as well), the floors of any program here,
// and where ours goes: loaded_cpu_ms (exec, the dynamic loader, the linked shared libraries'
// relocation and constructors), static_init_cpu_ms (the program's static initialisers),
// init_cpu_ms (TONAL_Init), addons_cpu_ms (loading the format add-ons as the player does),
// free_cpu_ms (TONAL_Free) and exit_cpu_ms (the rest: the exit handlers and the unmapping);
// shared_objects is the number of shared libraries mapped at main. Medians over the iterations,
// the four programs run in turn, so that a busy moment of a shared machine moves all of them
// or one iteration only; compare within a run.
double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_LibraryStart(benchmark::State& state) {
    static benchsupport::TempFolder dir("tonaric-start-bench");
    const std::string out = dir.file("split.txt");
    std::vector<double> whole, nothing, c, cxx, split[6], exitPart;
    for (auto _ : state) {
        const auto ours = benchsupport::runProcess({TONAL_DECODE_PROGRAM, "--start", out});
        const auto none = benchsupport::runProcess({"/bin/true"});
        const auto emptyC = benchsupport::runProcess({EMPTY_C_PROGRAM});
        const auto emptyCxx = benchsupport::runProcess({EMPTY_CXX_PROGRAM});
        std::ifstream in(out);
        double part[6];
        if (!ours.ok() || !none.ok() || !emptyC.ok() || !emptyCxx.ok() ||
            !(in >> part[0] >> part[1] >> part[2] >> part[3] >> part[4] >> part[5])) {
            state.SkipWithError("the start-up process failed");
            return;
        }
        whole.push_back(ours.cpu * 1e3);
        nothing.push_back(none.cpu * 1e3);
        c.push_back(emptyC.cpu * 1e3);
        cxx.push_back(emptyCxx.cpu * 1e3);
        for (int i = 0; i < 6; ++i) split[i].push_back(part[i]);
        exitPart.push_back(ours.cpu * 1e3 - part[0] - part[1] - part[2] - part[3] - part[4]);
    }
    state.counters["start_cpu_ms"] = medianOf(whole);
    state.counters["true_cpu_ms"] = medianOf(nothing);
    state.counters["empty_c_cpu_ms"] = medianOf(c);
    state.counters["empty_cxx_cpu_ms"] = medianOf(cxx);
    state.counters["loaded_cpu_ms"] = medianOf(split[0]);
    state.counters["static_init_cpu_ms"] = medianOf(split[1]);
    state.counters["init_cpu_ms"] = medianOf(split[2]);
    state.counters["addons_cpu_ms"] = medianOf(split[3]);
    state.counters["free_cpu_ms"] = medianOf(split[4]);
    state.counters["exit_cpu_ms"] = medianOf(exitPart);
    state.counters["shared_objects"] = medianOf(split[5]);
}
BENCHMARK(BM_LibraryStart)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
