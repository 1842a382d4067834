// A harvest of a large library through the program's own path: the Subsonic client asks a
// loopback fake server for 100 000 albums (--albums=N) of 10 000 artists (--artists=N; a tenth
// of the albums unless given, 1 for the library of one artist that a padded album list makes),
// the repository imports them on its private contexts into the library database on a file,
// and the albums list is open on screen on the main loop, following every stored batch, as
// the program shows it.
//
// Reports the harvest's time (from the request to the end of the last import), the process's
// peak resident memory over it (sampled every 2 ms) and over its level before, the longest item
// the main loop ran meanwhile (its turn trace; the kinds of item that ran longest go to standard
// error), the albums stored and the rows the list shows, and the machine's load average at the
// start and at the end.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TurnTrace.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/BenchArgs.h"
#include "support/BenchHarvester.h"
#include "support/BenchHome.h"
#include "support/BenchServer.h"
#include "support/PeakResident.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;
namespace ui = platform::ui;

int g_albums = 100000;
int g_artists = 0;  // a tenth of the albums

struct Figures {
    double harvestS = 0, peakMB = 0, peakGrowthMB = 0, longestItemMs = 0, loadAtStart = 0, loadAtEnd = 0;
    std::size_t albums = 0, rows = 0;
    std::string longestItem;
};

Figures harvestWithTheListOpen() {
    Figures f;
    const auto dir = std::filesystem::temp_directory_path() / ("tonaric-large-harvest-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        ui::KitHarness kit;
        auto store = benchsupport::openLibraryStore(dir);
        using CT = platform::ManagedObjectContext::ConcurrencyType;
        auto root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
        auto moc = platform::ManagedObjectContext::makeChild(CT::MainQueue, root);
        testsupport::FakeSubsonicServer fake;
        testsupport::FakeSubsonicLibrary library(
            fake, {.musicFolders = 1, .artists = g_artists > 0 ? g_artists : std::max(1, g_albums / 10), .albums = g_albums,
                   .songsPerAlbum = 0});
        auto server = benchsupport::addBenchServer(*moc, fake.address());
        moc->save();

        // The albums container's list, as the Albums tab shows all albums.
        registerBuiltInDataSourceClasses();
        auto board = std::make_shared<ui::Storyboard>("Bench");
        registerBrowseScenes(*board, {});
        auto screen = std::dynamic_pointer_cast<BrowseViewController>(board->instantiate(BrowseViewController::kSceneIdentifier));
        screen->setPresentedEntity(server->albumsRoot());
        screen->setDataSourceClass(DataSourceClass::named(BrowseAudioEntityContainerDataSource::kClassName));
        kit.window().setRootViewController(std::make_shared<ui::NavigationController>(screen));
        kit.driver().settle();

        auto harvester = benchsupport::connectBenchHarvester(server, moc);
        auto& client = harvester.client;
        auto& repo = harvester.repo;

        ::malloc_trim(0);
        const long before = benchsupport::residentBytes();
        f.loadAtStart = benchsupport::loadAverage();
        platform::turntrace::setEnabled(true);
        benchsupport::PeakResident peak;
        const auto t0 = Clock::now();
        client->getMedia(repo);
        platform::RunLoop::main().runUntil([&] { return !client->isHarvesting() && !repo->isHarvesting(); },
                                           std::chrono::milliseconds(3600000));
        platform::RunLoop::main().runUntilIdle(std::chrono::milliseconds(3600000));
        f.harvestS = std::chrono::duration<double>(Clock::now() - t0).count();
        const long highest = peak.finish();
        f.loadAtEnd = benchsupport::loadAverage();
        f.peakMB = static_cast<double>(highest) / (1 << 20);
        f.peakGrowthMB = static_cast<double>(highest - before) / (1 << 20);
        // The kinds of main-loop item that ran longest.
        auto totals = platform::turntrace::totalsByType();
        std::sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.longestMs > b.longestMs; });
        if (!totals.empty()) {
            f.longestItemMs = totals.front().longestMs;
            f.longestItem = totals.front().what;
        }
        for (std::size_t i = 0; i < totals.size() && i < 4; ++i)
            std::fprintf(stderr, "main-loop items: %zu ran %.0f ms in all, the longest %.1f ms: %.160s\n", totals[i].count,
                         totals[i].ms, totals[i].longestMs, totals[i].what.c_str());
        platform::turntrace::setEnabled(false);
        f.albums = server->albumsRoot()->countOf("children");
        auto table = screen->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s) f.rows += static_cast<std::size_t>(table->numberOfRows(s));

        kit.window().setRootViewController(std::make_shared<ui::ViewController>());
        screen.reset();
        client.reset();
        repo.reset();
        platform::RunLoop::main().runUntilIdle();
    }
    std::filesystem::remove_all(dir);
    return f;
}

void BM_HarvestWithTheAlbumsListOpen(benchmark::State& state) {
    for (auto _ : state) {
        const Figures f = harvestWithTheListOpen();
        state.SetIterationTime(f.harvestS);
        state.counters["albums"] = static_cast<double>(f.albums);
        state.counters["rows"] = static_cast<double>(f.rows);
        state.counters["harvest_s"] = f.harvestS;
        state.counters["peak_rss_MB"] = f.peakMB;
        state.counters["peak_growth_MB"] = f.peakGrowthMB;
        state.counters["longest_main_item_ms"] = f.longestItemMs;
        state.counters["load_start"] = f.loadAtStart;
        state.counters["load_end"] = f.loadAtEnd;
    }
}
BENCHMARK(BM_HarvestWithTheAlbumsListOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = benchsupport::takeCountOption(argc, argv, "--albums=", 1, g_albums);
    rest = benchsupport::takeCountOption(static_cast<int>(rest.size()), rest.data(), "--artists=", 1, g_artists);
    // As the program's main() does first: the figures are the program's only with its heap.
    platform::configureProcessAllocator();
    // The list's cells read the tweaks from the standard defaults: a home of the benchmark's own.
    const auto home = benchsupport::makeBenchHome("large-harvest-home");
    benchsupport::runBenchmarks(std::move(rest));
    std::filesystem::remove_all(home);
    return 0;
}
