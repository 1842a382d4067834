// Opening the full-screen player as a person does in the browser: the program's screens over a
// loopback server (three albums of three songs, a 320 x 320 cover each), served by the browser
// renderer to a page of this benchmark's own, which holds the stream of frames open and posts
// its taps to /input as the page does. The Music tab's "Albums", an album, then a tap on a song
// plays it and opens the player; the player is closed and opened again from the mini player.
// The server is added through the welcome screens first, and their "Done" is measured too.
//
// For each opening: the main thread's CPU time and the wall time from posting the tap to the
// page receiving the first frame that shows the player (goal: at most 50 ms of CPU, and at a
// quiet machine at most 150 ms of wall time), and what the main loop ran meanwhile (its items,
// longest first, with their CPU time). The first opening of each kind is reported apart from
// the later ones (their medians).
//
//   bench_PlayerOpening [--rounds=N]   (default 5 rounds of both openings)

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/Allocator.h"
#include "support/BenchArgs.h"
#include "support/ProgramStage.h"

namespace {

int g_rounds = 5;
constexpr const char* kPlayerMark = "Dismiss Player Screen";  // the player's close button

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void printOpening(const char* what, const benchsupport::Opening& o) {
    std::printf("%s: %.1f ms of main-thread CPU, %.1f ms wall (the main thread %.1f ms of it waiting for a CPU), a frame of %zu bytes; "
                "the main loop's items meanwhile:\n",
                what, o.cpuMs, o.wallMs, o.runnableMs, o.frameBytes);
    auto items = o.items;
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.cpuMs > b.cpuMs; });
    for (std::size_t i = 0; i < items.size() && i < 6; ++i) {
        std::string what = items[i].what.size() > 160 ? items[i].what.substr(0, 160) + "..." : items[i].what;
        std::printf("   %7.2f ms CPU, %7.2f ms wall, %6.2f ms waiting for locks (most on %s)  %s\n", items[i].cpuMs,
                    std::chrono::duration<double, std::milli>(items[i].end - items[i].start).count(), items[i].lockWaitMs,
                    items[i].longestLock.empty() ? "-" : items[i].longestLock.c_str(), what.c_str());
    }
}

void BM_OpenPlayer(benchmark::State& state) {
    benchsupport::ProgramStage stage("player-opening");
    const std::string song = "Song " + testsupport::FakeSubsonicLibrary::songId(0, 1);
    const std::string album = testsupport::FakeSubsonicLibrary::albumName(0);
    std::optional<benchsupport::Opening> done;
    std::vector<benchsupport::Opening> fromSong, fromMini;
    for (auto _ : state) {
        if (!stage.problem().empty() || !stage.fillInServer()) break;
        // Leaving the welcome screens: the main screens' tab bar.
        if (!(done = stage.measure({"Done"}, "Favourites"))) break;
        if (!stage.tap({"Albums"}) || !stage.tap({album})) break;
        for (int round = 0; round < g_rounds; ++round) {
            auto o = stage.measure({song}, kPlayerMark);
            if (!o) break;
            fromSong.push_back(std::move(*o));
            if (!stage.tap({kPlayerMark})) break;
            // The mini player shows the playing song's title.
            o = stage.measure({song, "MiniPlayerViewController"}, kPlayerMark);
            if (!o) break;
            fromMini.push_back(std::move(*o));
            if (!stage.tap({kPlayerMark})) break;
        }
    }
    if (!stage.problem().empty() || fromSong.empty() || fromMini.empty()) {
        state.SkipWithError(stage.problem().empty() ? "no opening measured" : stage.problem().c_str());
        return;
    }
    auto later = [](const std::vector<benchsupport::Opening>& v, double benchsupport::Opening::*f) {
        std::vector<double> out;
        for (std::size_t i = 1; i < v.size(); ++i) out.push_back(v[i].*f);
        return median(out);
    };
    state.counters["done_cpu_ms"] = done->cpuMs;
    state.counters["done_wall_ms"] = done->wallMs;
    state.counters["song_first_cpu_ms"] = fromSong.front().cpuMs;
    state.counters["song_first_wall_ms"] = fromSong.front().wallMs;
    state.counters["song_cpu_ms"] = later(fromSong, &benchsupport::Opening::cpuMs);
    state.counters["song_wall_ms"] = later(fromSong, &benchsupport::Opening::wallMs);
    state.counters["mini_first_cpu_ms"] = fromMini.front().cpuMs;
    state.counters["mini_cpu_ms"] = later(fromMini, &benchsupport::Opening::cpuMs);
    state.counters["mini_wall_ms"] = later(fromMini, &benchsupport::Opening::wallMs);
    printOpening("\"Done\" on the welcome screens", *done);
    printOpening("first tap on a song", fromSong.front());
    if (fromSong.size() > 1) printOpening("a later tap on a song", fromSong.back());
    printOpening("first tap on the mini player", fromMini.front());
    if (fromMini.size() > 1) printOpening("a later tap on the mini player", fromMini.back());
}

}  // namespace

BENCHMARK(BM_OpenPlayer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    platform::configureProcessAllocator();
    ::umask(077);
    auto args = benchsupport::takeCountOption(argc, argv, "--rounds=", 1, g_rounds);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
