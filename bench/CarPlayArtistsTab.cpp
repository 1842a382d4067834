// What opening the car's Artists tab costs over 1,000 and over 10,000 artists: the tab's list
// is made, counted, and each row the car is handed is read. A long sectioned list reaches the
// car as one row per letter, so the ten times larger library should cost only what fetching
// the larger list costs, not ten times the rows. The ratio of the two is the figure; the
// second benchmark times the car's reading of the open tab alone.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "Application/ApplicationState.h"
#include "CarPlaySupport/CarPlayContentSourceFactory.h"
#include "CarPlaySupport/CarPlayController.h"
#include "Database/MediaDB.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Themes/AppArtwork.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace tonaric;

// The application state over a library in a folder of its own, made once and kept to the end
// of the process (its pictures must not outlive the named images' table).
std::shared_ptr<ApplicationState> application() {
    static const auto* made = new std::shared_ptr<ApplicationState>([] {
        const auto home = std::filesystem::temp_directory_path() / ("tonaric-carplay-artists-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("TONARIC_HOME", home.c_str(), 1);
        libraryModelRegistered();
        installAppArtwork();
        auto state = ApplicationState::sharedInstance();
        state->services().carPlayController = CarPlayController::create();
        return state;
    }());
    return *made;
}

// A server whose library holds `artists` artists, their names spread over the letters A to Z.
MediaProvider::Ptr serverWithArtists(int artists) {
    static std::map<int, MediaProvider::Ptr> made;
    auto& server = made[artists];
    if (!server) {
        auto main = MediaDB::sharedDB().mainThreadContext();
        server = createMediaProviderNamed(*main, "Library of " + std::to_string(artists), 1);
        for (int i = 0; i < artists; ++i) {
            auto artist = createArtist(*main, platform::Value("ar" + std::to_string(i)), server->rootEntity());
            artist->setNameAndSortingForms(std::string(1, static_cast<char>('A' + i % 26)) + "rtist " + std::to_string(i));
        }
        platform::Error error;
        if (!main->save(&error)) std::abort();
    }
    return server;
}

void BM_OpenArtistsTab(benchmark::State& state) {
    auto app = application();
    app->setSelectedMediaProvider(serverWithArtists(static_cast<int>(state.range(0))));
    platform::RunLoop::main().runUntilIdle();
    std::int64_t rows = 0;
    for (auto _ : state) {
        auto tab = CarPlayContentSourceFactory::artistsContentSource();
        const auto count = tab->numberOfChildItemsAtIndexPath({});
        for (std::int64_t i = 0; i < count; ++i) benchmark::DoNotOptimize(tab->contentItemAtIndexPath({i}, {1, i}));
        rows += count;
        tab->reset();
    }
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenArtistsTab)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The car's own part, with the tab's list fetched: what the car is handed (the count and the
// section rows) must not grow with the library.
void BM_ReadOpenArtistsTab(benchmark::State& state) {
    auto app = application();
    app->setSelectedMediaProvider(serverWithArtists(static_cast<int>(state.range(0))));
    platform::RunLoop::main().runUntilIdle();
    auto tab = CarPlayContentSourceFactory::artistsContentSource();
    std::int64_t rows = 0;
    for (auto _ : state) {
        const auto count = tab->numberOfChildItemsAtIndexPath({});
        for (std::int64_t i = 0; i < count; ++i) benchmark::DoNotOptimize(tab->contentItemAtIndexPath({i}, {1, i}));
        rows += count;
    }
    tab->reset();
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadOpenArtistsTab)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
