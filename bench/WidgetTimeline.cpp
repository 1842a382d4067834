// The widgets' timeline for a track that has just started: the configuration read from the
// app's file and an entry made for every 10 s of the track, each a copy of the configuration.
// A 60-minute track (359 progress entries) should cost at most 8 times a 10-minute one (59):
// the entries grow six-fold, the file read stays the same. The ratio is printed after the
// runs, with the entries alone (no file read) beside it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "WidgetsExtension/NowPlayingTimelineProvider.h"
#include "support/CpuTimeReporter.h"

namespace {

using namespace tonaric;
using namespace tonaric::widgets;

const platform::Date kNow(1767268800);

TNWidgetConfiguration startedTrack(double minutes) {
    TNWidgetConfiguration c;
    c.setUuid("1714A69E-A426-4814-8134-01DF10D6F0E9");
    c.setName(kNowPlayingWidgetKind);
    c.setDisplayName("Now Playing");
    c.setBackgroundColor(platform::graphics::Color::rgb255(74, 78, 226));
    c.setTitle("A Song With A Reasonably Long Title");
    c.setSubTitle("The Artist");
    c.setImageName("now_playing_image");
    c.setIsPlaying(true);
    c.setSupportsMoreLikeThis(true);
    c.setDuration(minutes * 60);
    c.setProgress(0);
    c.setExpectedEndOfPlayback(kNow.addingSeconds(minutes * 60));
    return c;
}

// The coordinator says on standard error where its folder is, every time one is made.
struct QuietStandardError {
    int saved = ::dup(2);
    QuietStandardError() {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStandardError() {
        ::dup2(saved, 2);
        ::close(saved);
    }
};

void BM_TimelineFromTheFile(benchmark::State& state) {
    const double minutes = static_cast<double>(state.range(0));
    const auto home = std::filesystem::temp_directory_path() / ("tonaric-bench-timeline-" + std::to_string(::getpid()));
    ::setenv("TONARIC_HOME", home.c_str(), 1);
    ::unsetenv("TONARIC_APP_GROUPS");
    QuietStandardError quiet;
    if (!TNWidgetCoordinator().saveWidgetConfiguration(startedTrack(minutes))) {
        state.SkipWithError("the configuration cannot be written");
        return;
    }
    const NowPlayingTimelineProvider provider([] { return kNow; });
    std::size_t entries = 0;
    for (auto _ : state)
        provider.getTimeline({}, [&](NowPlayingTimeline timeline) {
            entries = timeline.entries.size();
            benchmark::DoNotOptimize(timeline);
        });
    state.counters["progress entries"] = static_cast<double>(entries - 2);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
}

void BM_TimelineEntries(benchmark::State& state) {
    const auto read = std::make_shared<const TNWidgetConfiguration>(startedTrack(static_cast<double>(state.range(0))));
    std::size_t entries = 0;
    for (auto _ : state) {
        auto timeline = nowPlayingTimeline(read, kNow);
        entries = timeline.entries.size();
        benchmark::DoNotOptimize(timeline);
    }
    state.counters["progress entries"] = static_cast<double>(entries - 2);
}

}  // namespace

BENCHMARK(BM_TimelineFromTheFile)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimelineEntries)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchsupport::runBenchmarks(&argc, argv).printGrowth({"BM_TimelineFromTheFile", "BM_TimelineEntries"}, "10", "60",
                                                         "%s: a 60-minute track costs %.1fx a 10-minute one (target: at most 8x)\n");
    return 0;
}
