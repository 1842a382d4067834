// The public radio-station directory at about its real size: a generated list of 50 000
// stations (names in several scripts, some 200 countries) in its cache file.
//
// BM_RadioDirectoryLoad: the list read and parsed in the background, the stations stored on
// the main thread and the five counted sets read there for the first time, as the directory
// screen does. Reports the whole load, the time it spent off the main thread and the longest
// the main run loop kept a task waiting meanwhile (the probe of MainLoopStallProbe.h).
//
// BM_RadioDirectorySections: the directory list open on screen. Reports the longest main-loop
// stall from the repository's publishing of its stations until the list shows them, in each
// sub type, and the time one fetch of the list takes by country against by name (the ratio),
// measured in interleaved pairs on the same directory.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"
#include "MainLoopStallProbe.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/Radio/AddRadioStationsDataSource.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "support/BenchHome.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;

// Some 200 countries, a few beyond ASCII, and names that begin with letters of several
// scripts, digits and signs, as the public directory's do.
std::vector<std::string> generatedCountries() {
    std::vector<std::string> out = {"Germany", "United States", "France", "Brazil", "Japan", "Österreich", "Türkiye",
                                    "Côte d'Ivoire", "España", "Россия", "日本", "Ελλάδα", "Česko", "Éire", ""};
    for (int i = 0; out.size() < 200; ++i)
        out.push_back(std::string(1, static_cast<char>('A' + i % 26)) + "country " + std::to_string(i));
    return out;
}

std::string generatedStationName(int i) {
    static const char* starts[] = {"Radio ", "jazz ", "Ö1 ", "Étoile ", "Радио ", "Ελληνικό ", "東京 ", "1 FM ",
                                   "Best of ", "Zeta ", "\\\"Quoted\\\" ", "Łódź ", "#1 Hits ", "Ça va ", "Kiss ", "Mix "};
    return starts[i % 16] + std::to_string(i);
}

std::string generatedStationList(int count) {
    static const std::vector<std::string> countries = generatedCountries();
    static const char* languages[] = {"german", "english", "french", "portuguese", "japanese", "spanish", ""};
    static const char* tags[] = {"pop,rock", "jazz, blues", "news,talk", "classical", "electronic,dance,house", ""};
    static const char* codecs[] = {"MP3", "AAC", "AAC+", "OGG"};
    std::string out = "[";
    out.reserve(static_cast<std::size_t>(count) * 420);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        out += (i ? ",\n" : "");
        out += "{\"changeuuid\":\"" + n + "-c\",\"stationuuid\":\"" + n + "-s\",\"name\":\"" + generatedStationName(i) +
               "\",\"url\":\"http://stream" + n + ".example.org/live\",\"url_resolved\":\"http://stream" + n +
               ".example.org/live.mp3\",\"homepage\":\"http://station" + n + ".example.org/\",\"favicon\":\"http://station" +
               n + ".example.org/icon.png\",\"tags\":\"" + tags[i % 6] + "\",\"country\":\"" +
               countries[static_cast<std::size_t>(i * 7919) % countries.size()] +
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_RadioDirectorySections(benchmark::State& state) {
    const int stations = 50000;
    auto dir = std::filesystem::temp_directory_path() / ("tonaric-radio-sections-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "RadioBrowserCache.json";
    platform::files::writeFileAtomically(file, generatedStationList(stations));
    for (auto _ : state) {
        platform::ui::KitHarness kit;
        registerBuiltInDataSourceClasses();
        auto board = std::make_shared<platform::ui::Storyboard>("Bench");
        registerBrowseScenes(*board, {});
        std::shared_ptr<RadioBrowserRepository> repo;
        auto environment = DataSourceEnvironment::current();
        environment.radioDirectory = [&repo] { return repo; };
        DataSourceEnvironment::set(environment);

        // The list open in one sub type while the repository reads its cache and publishes.
        // Each screen and repository stays until the end: freeing a directory is no part of
        // the next one's publishing.
        std::vector<std::shared_ptr<void>> kept;
        auto publishInto = [&](std::uint64_t subType, double& stallMs) {
            kept.push_back(repo);
            if (auto root = kit.window().rootViewController()) kept.push_back(root);
            repo = RadioBrowserRepository::create(file, 1e9, std::make_shared<RadioBrowserAPI>(std::vector<std::string>{}));
            auto screen = std::dynamic_pointer_cast<BrowseViewController>(board->instantiate(BrowseViewController::kSceneIdentifier));
            screen->setDataSourceClass(DataSourceClass::named(AddRadioStationsDataSource::kClassName));
            kit.window().setRootViewController(std::make_shared<platform::ui::NavigationController>(screen));
            // Not settled: the cache is still being read when the probe starts.
            screen->loadViewIfNeeded();
            auto list = std::dynamic_pointer_cast<AddRadioStationsDataSource>(screen->dataSource());
            list->setActiveSubType(subType);
            benchsupport::MainLoopStallProbe probe;
            platform::RunLoop::main().runUntil([&] { return screen->tableView()->numberOfSections() > 0; },
                                               std::chrono::minutes(5));
            kit.driver().settle();
            probe.finish();
            stallMs = probe.maxMs();
            if (repo->stations().size() != static_cast<std::size_t>(stations))
                std::fprintf(stderr, "the directory published %zu stations\n", repo->stations().size());
            return std::make_pair(screen, list);
        };
        double alphaStall = 0, countryStall = 0, firstScreenStall = 0;
        // The first screen of the process pays for what every later one finds ready (fonts,
        // theme images): left out.
        publishInto(AddRadioStationsDataSource::kSubTypeAlphabetical, firstScreenStall);
        publishInto(AddRadioStationsDataSource::kSubTypeByCountry, countryStall);
        auto [screen, list] = publishInto(AddRadioStationsDataSource::kSubTypeAlphabetical, alphaStall);

        // One fetch by name, then one by country, in pairs.
        std::vector<double> alphaMs, countryMs;
        for (int round = 0; round < 15; ++round)
            for (auto subType : {AddRadioStationsDataSource::kSubTypeAlphabetical, AddRadioStationsDataSource::kSubTypeByCountry}) {
                list->setActiveSubType(subType);
                const auto t0 = Clock::now();
                list->performFetch();
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                (subType == AddRadioStationsDataSource::kSubTypeByCountry ? countryMs : alphaMs).push_back(ms);
            }
        state.counters["sections_by_country"] = static_cast<double>(list->sections().sectionIndex.size());
        list->setActiveSubType(AddRadioStationsDataSource::kSubTypeAlphabetical);
        state.counters["sections_by_name"] = static_cast<double>(list->sections().sectionIndex.size());
        state.counters["fetch_by_name_ms"] = median(alphaMs);
        state.counters["fetch_by_country_ms"] = median(countryMs);
        state.counters["country_vs_name"] = median(alphaMs) > 0 ? median(countryMs) / median(alphaMs) : 0;
        state.counters["publish_stall_by_name_ms"] = alphaStall;
        state.counters["publish_stall_by_country_ms"] = countryStall;
        kit.window().setRootViewController(std::make_shared<platform::ui::ViewController>());
        kept.clear();
        platform::RunLoop::main().runUntilIdle();
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RadioDirectorySections)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The list's cells read the tweaks from the standard defaults: a home of the benchmark's own.
    const auto home = benchsupport::makeBenchHome("radio-home");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
