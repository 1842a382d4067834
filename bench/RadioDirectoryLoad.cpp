// Loading the radio-station directory from its cache file: a generated list of 50 000
// stations (about the size of the public directory) read and parsed in the background, the
// stations stored on the main thread and the five counted sets read there for the first time,
// as the directory screen does. Reports the whole load, the time it spent off the main thread
// and the longest the main run loop kept a task waiting meanwhile (the probe of
// MainLoopStallProbe.h).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"
#include "MainLoopStallProbe.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;

std::string generatedStationList(int count) {
    static const char* countries[] = {"Germany", "United States", "France", "Brazil", "Japan", "Spain", "Italy"};
    static const char* languages[] = {"german", "english", "french", "portuguese", "japanese", "spanish", ""};
    static const char* tags[] = {"pop,rock", "jazz, blues", "news,talk", "classical", "electronic,dance,house", ""};
    static const char* codecs[] = {"MP3", "AAC", "AAC+", "OGG"};
    std::string out = "[";
    out.reserve(static_cast<std::size_t>(count) * 420);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        out += (i ? ",\n" : "");
        out += "{\"changeuuid\":\"" + n + "-c\",\"stationuuid\":\"" + n + "-s\",\"name\":\"Station " + n +
               "\",\"url\":\"http://stream" + n + ".example.org/live\",\"url_resolved\":\"http://stream" + n +
               ".example.org/live.mp3\",\"homepage\":\"http://station" + n + ".example.org/\",\"favicon\":\"http://station" +
               n + ".example.org/icon.png\",\"tags\":\"" + tags[i % 6] + "\",\"country\":\"" + countries[i % 7] +
               "\",\"countrycode\":\"XX\",\"state\":\"\",\"language\":\"" + languages[i % 7] +
               "\",\"votes\":" + std::to_string(i % 1000) + ",\"codec\":\"" + codecs[i % 4] +
               "\",\"bitrate\":" + std::to_string(64 + 32 * (i % 6)) + ",\"hls\":0,\"lastcheckok\":1}";
    }
    return out + "]";
}

void BM_RadioDirectoryLoad(benchmark::State& state) {
    const int stations = 50000;
    auto dir = std::filesystem::temp_directory_path() / ("tonaric-radio-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "RadioBrowserCache.json";
    platform::files::writeFileAtomically(file, generatedStationList(stations));
    const double fileMB = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    for (auto _ : state) {
        // No usable mirror host: nothing is fetched (the file is fresh anyway).
        auto repo = RadioBrowserRepository::create(file, 86400, std::make_shared<RadioBrowserAPI>(std::vector<std::string>{}));
        benchsupport::MainLoopStallProbe probe;
        auto t0 = Clock::now();
        auto loaded = repo->load();
        platform::RunLoop::main().runUntil([&] { return loaded->isFinished(); }, std::chrono::minutes(5));
        auto stored = Clock::now();
        std::size_t distinct = 0;
        for (const auto& set : {repo->countries(), repo->languages(), repo->tags(), repo->codecs(), repo->bitrates()})
            distinct += set ? set->count() : 0;
        auto t1 = Clock::now();
        probe.finish();
        state.counters["stations"] = static_cast<double>(repo->stations().size());
        state.counters["cache_file_MB"] = fileMB;
        state.counters["load_ms"] = std::chrono::duration<double, std::milli>(stored - t0).count();
        state.counters["first_set_reads_ms"] = std::chrono::duration<double, std::milli>(t1 - stored).count();
        state.counters["distinct_values"] = static_cast<double>(distinct);
        state.counters["max_main_stall_ms"] = probe.maxMs();
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_RadioDirectoryLoad)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
