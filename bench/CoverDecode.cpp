// What a cover costs to read, hostile or real, side by side: each picture is read once in a
// child process of its own, as the cover loader reads it (at most 1536 pixels a side) and as
// the cache converts a downloaded cover to PNG, and the child's CPU time and the growth of its
// peak resident memory over its level before are reported.
//
// Pictures: a JPEG whose header declares 8192 x 8192 in 67 KB (a comment pads it), the 1-bit
// PNGs of 8192 x 8192 and 4096 x 4096 zero rows (8 KB and 2 KB), and a real-looking cover of
// 3000 x 3000 as JPEG and as PNG. Counters: cpu_ms, peak_MB, and ok (1 when the picture was
// read, 0 when it was refused).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Cache/requests/PngConversion.h"
#include "Cache/requests/TestJpeg.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TestPictures.h"
#include "support/BenchProcess.h"

namespace {

using namespace tonaric::test;

const std::string& picture(int which) {
    static const std::string pictures[] = {
        makeJpegDeclaring(8192, 8192, 67813),
        zeroRowsPng(8192, 8192),
        zeroRowsPng(4096, 4096),
        makeJpeg(3000, 3000, coverLikeColour, 92),
        makePng({3000, 3000, 8, PNG_COLOR_TYPE_RGB, false, false}, coverLikeColour),
    };
    return pictures[which];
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
    double cpuMs = 0, peakMb = 0;
    bool ok = false;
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
        c.ok = work();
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

void report(benchmark::State& state, const Cost& c) {
    state.SetIterationTime(c.cpuMs / 1e3);
    state.counters["cpu_ms"] = c.cpuMs;
    state.counters["peak_MB"] = c.peakMb;
    state.counters["ok"] = c.ok;
}

const char* kNames[] = {"hostile JPEG 8192x8192 in 67 KB", "hostile PNG 8192x8192 in 8 KB", "hostile PNG 4096x4096 in 2 KB",
                        "real JPEG 3000x3000", "real PNG 3000x3000"};

void BM_CoverShown(benchmark::State& state) {
    const std::string& bytes = picture(static_cast<int>(state.range(0)));
    state.SetLabel(std::string(kNames[state.range(0)]) + " (" + std::to_string(bytes.size() / 1024) + " KB)");
    for (auto _ : state)
        report(state, inChild([&] { return platform::graphics::Image::decode(bytes, 3, nullptr, platform::graphics::kMaxCoverSide) != nullptr; }));
}

void BM_CoverCached(benchmark::State& state) {
    const std::string& bytes = picture(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    benchsupport::TempFolder folder("tonaric-cover-bench");
    std::ofstream(folder.file("cover.tmp"), std::ios::binary) << bytes;
    for (auto _ : state)
        report(state, inChild([&] { return tonaric::convertImageFileToPng(folder.file("cover.tmp"), folder.file("cover.png")); }));
}

BENCHMARK(BM_CoverShown)->DenseRange(0, 4)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoverCached)->DenseRange(0, 4)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
