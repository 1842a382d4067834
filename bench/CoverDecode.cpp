// What a cover costs to read, hostile or real, alone and side by side: each picture is read in
// a child process of its own, as the cover loader reads it (at most 1536 pixels a side) and as
// the cache converts a downloaded cover to PNG, and the child's CPU time and the growth of its
// peak resident memory over its level before are reported. Side by side, a screenful of 43
// covers is read by eight threads at once (as the program's workers read a list's covers),
// with the wall time it took.
//
// Pictures: JPEGs whose header declares 8192 x 8192 in 67 KB (comments pad them), one
// baseline and one progressive; a real progressive JPEG of 8192 x 8192 of one colour; the 1-bit
// PNGs of 8192 x 8192 and 4096 x 4096 zero rows (8 KB and 2 KB), and the 8192 x 8192 one padded
// with a text chunk to 16 400 bytes; a real-looking cover of 3000 x 3000 as JPEG and as PNG.
// Counters: cpu_ms, peak_MB, and ok (1 when the picture was read, 0 when it was refused; side
// by side, the pictures read).
//
//   bench_CoverDecode --pictures-to=DIR   writes the pictures to DIR (to serve them as covers
//                                         to the program) instead of measuring

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "Cache/requests/PngConversion.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TestPictures.h"
#include "support/BenchArgs.h"
#include "support/BenchProcess.h"

namespace {

using namespace tonaric::test;

struct Picture {
    const char* name;
    const char* file;
    std::string (*make)();
};

const Picture kPictures[] = {
    {"hostile JPEG 8192x8192 in 67 KB", "baseline-8192-padded.jpg", [] { return makeJpegDeclaring(8192, 8192, 67813); }},
    {"hostile progressive JPEG 8192x8192 in 67 KB", "progressive-8192-padded.jpg",
     [] { return makeJpegDeclaring(8192, 8192, 67813, true); }},
    {"real progressive JPEG 8192x8192 of one colour", "progressive-8192-flat.jpg",
     [] { return flatJpeg(8192, 8192, 0x3060A0, true); }},
    {"hostile PNG 8192x8192 in 8 KB", "zero-rows-8192.png", [] { return zeroRowsPng(8192, 8192); }},
    {"hostile PNG 8192x8192 padded to 16 KB", "zero-rows-8192-padded.png",
     [] { return paddedPng(zeroRowsPng(8192, 8192), 16400); }},
    {"hostile PNG 4096x4096 in 2 KB", "zero-rows-4096.png", [] { return zeroRowsPng(4096, 4096); }},
    {"real JPEG 3000x3000", "real-3000.jpg", [] { return makeJpeg(3000, 3000, coverLikeColour, 92); }},
    {"real PNG 3000x3000", "real-3000.png",
     [] { return makePng({3000, 3000, 8, PNG_COLOR_TYPE_RGB, false, false}, coverLikeColour); }},
};
constexpr int kPictureCount = static_cast<int>(sizeof kPictures / sizeof kPictures[0]);

const std::string& picture(int which) {
    static std::string made[kPictureCount];
    if (made[which].empty()) made[which] = kPictures[which].make();
    return made[which];
}

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return 0;
}

struct Cost {
    double cpuMs = 0, peakMb = 0, wallMs = 0;
    int ok = 0;  // pictures read
};

double cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs `read` in a child process and measures it there.
template <class Read>
Cost inChild(Read work) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
        const long before = statusKb("VmRSS:");
        const double cpu0 = cpuMs();
        Cost c;
        const auto done = work();
        if constexpr (std::is_same_v<decltype(done), const bool>) {
            c.ok = done;
        } else {
            c.ok = done.first;
            c.wallMs = done.second;
        }
        c.cpuMs = cpuMs() - cpu0;
        c.peakMb = (statusKb("VmHWM:") - before) / 1024.0;
        if (write(pipeEnds[1], &c, sizeof c) != sizeof c) _exit(2);
        _exit(0);
    }
    close(pipeEnds[1]);
    Cost c;
    if (read(pipeEnds[0], &c, sizeof c) != sizeof c) c = {};
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    return c;
}

// The iteration's time is its CPU time (alone) or its wall time (side by side).
void report(benchmark::State& state, const Cost& c, double iterationMs) {
    state.SetIterationTime(iterationMs / 1e3);
    state.counters["cpu_ms"] = c.cpuMs;
    state.counters["peak_MB"] = c.peakMb;
    state.counters["ok"] = c.ok;
}

void BM_CoverShown(benchmark::State& state) {
    const std::string& bytes = picture(static_cast<int>(state.range(0)));
    state.SetLabel(std::string(kPictures[state.range(0)].name) + " (" + std::to_string(bytes.size() / 1024) + " KB)");
    for (auto _ : state) {
        const Cost c = inChild([&] { return platform::graphics::Image::decode(bytes, 3, nullptr, platform::graphics::kMaxCoverSide) != nullptr; });
        report(state, c, c.cpuMs);
    }
}

void BM_CoverCached(benchmark::State& state) {
    const std::string& bytes = picture(static_cast<int>(state.range(0)));
    state.SetLabel(kPictures[state.range(0)].name);
    benchsupport::TempFolder folder("tonaric-cover-bench");
    std::ofstream(folder.file("cover.tmp"), std::ios::binary) << bytes;
    for (auto _ : state) {
        const Cost c = inChild([&] { return tonaric::convertImageFileToPng(folder.file("cover.tmp"), folder.file("cover.png")); });
        report(state, c, c.cpuMs);
    }
}

// 43 covers read at once by eight threads, as the cover loader reads them; the wall time is
// the last one's.
void BM_CoversSideBySide(benchmark::State& state) {
    const std::string& bytes = picture(static_cast<int>(state.range(0)));
    state.SetLabel(std::string("43 x ") + kPictures[state.range(0)].name);
    double wallMs = 0;
    for (auto _ : state) {
        const Cost c = inChild([&] {
            const auto start = std::chrono::steady_clock::now();
            std::atomic<int> next{0}, read{0};
            std::vector<std::thread> workers;
            for (int t = 0; t < 8; ++t)
                workers.emplace_back([&] {
                    while (next++ < 43)
                        if (platform::graphics::Image::decode(bytes, 3, nullptr, platform::graphics::kMaxCoverSide)) ++read;
                });
            for (auto& w : workers) w.join();
            const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            return std::pair{read.load(), wall};
        });
        report(state, c, c.wallMs);
        wallMs = c.wallMs;
    }
    state.counters["wall_ms"] = wallMs;
}

BENCHMARK(BM_CoverShown)->DenseRange(0, kPictureCount - 1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoverCached)->DenseRange(0, kPictureCount - 1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoversSideBySide)->DenseRange(0, kPictureCount - 1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Writes every picture to `folder`.
int writePictures(const std::string& folder) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kPictureCount; ++i) {
        const auto path = std::filesystem::path(folder) / kPictures[i].file;
        std::ofstream out(path, std::ios::binary);
        out << picture(i);
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\t%zu bytes\t%s\n", path.c_str(), picture(i).size(), kPictures[i].name);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string option = "--pictures-to=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(option, 0) == 0) return writePictures(argv[i] + option.size());
    return benchsupport::runWithOwnOptions(argc, argv, [](const char*) { return false; });
}
