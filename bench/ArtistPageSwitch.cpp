// The artist page of an artist with 500 albums (--albums=N): moving between "Albums by year"
// and "Albums by name" re-sorts the one albums child and fetches it again; the benchmark sets
// that against making and fetching a new list of the same albums in the name order (what a
// page with a child per order would do), and reports the ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "ViewControllers/DataSources/ArtistDataSource.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/KitHarness.h"
#include "support/BenchArgs.h"
#include "support/BenchHome.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;

int g_albums = 500;

// Members are destroyed in reverse order, so the artist and server handles are released before the
// contexts, and the store goes last.
struct Library {
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> root, moc;
    MediaProvider::Ptr server;
    AudioEntity::Ptr artist;
};

Library makeLibrary(const std::filesystem::path& dir) {
    Library l;
    l.store = benchsupport::openLibraryStore(dir);
    l.root = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, l.store);
    l.moc = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::MainQueue, l.root);
    l.server = createMediaProviderNamed(*l.moc, "Bench", 1);
    l.artist = createArtist(*l.moc, platform::Value("ar"), l.server->rootEntity());
    l.artist->setNameAndSortingForms("Prolific");
    // Multiplying by 7919 scatters the names: with 500 albums, i = 1 becomes "Album 419" and i = 2
    // "Album 338". As 7919 is prime, the names stay distinct unless the album count is a multiple
    // of it.
    for (int i = 0; i < g_albums; ++i) {
        auto album = updateOrCreateAlbum(*l.moc, platform::Value("al" + std::to_string(i)), l.artist, l.server->albumsRoot());
        // Names in another order than the years.
        album->setNameAndSortingForms("Album " + std::to_string((i * 7919) % g_albums));
        // Years run from 1950 to 2019 and then repeat, so i = 70 is 1950 again. With 500 albums
        // each year is shared by seven or eight of them, which leaves ties in the year order.
        album->setYearValue(static_cast<std::int16_t>(1950 + i % 70));
    }
    l.moc->save();
    return l;
}

void BM_ArtistAlbumOrderSwitch(benchmark::State& state) {
    // The process id keeps runs that happen at the same time in separate directories; clearing the
    // directory first drops anything left under a reused id.
    const auto dir = std::filesystem::temp_directory_path() / ("tonaric-artist-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        // The inner scope ends before the directory is removed, so the page, the library and its
        // store handle are gone by then. The kit is declared first and is therefore destroyed
        // last.
        platform::ui::KitHarness kit;
        auto library = makeLibrary(dir);
        DataSourceEnvironment environment;
        environment.defaults = [] { return platform::UserDefaults::inMemory(); };
        environment.setBrowseFocus = [](const AudioEntity::Ptr&) {};
        environment.offlineMode = [] { return false; };
        // Captures the local library by reference, so this environment must be replaced before the
        // library leaves scope.
        environment.libraryRoots = [&] {
            DataSourceEnvironment::LibraryRoots roots;
            roots.albumsRoot = library.server->albumsRoot();
            roots.tracksRoot = library.server->tracksRoot();
            roots.mediaRoot = library.server->rootEntity();
            return roots;
        };
        environment.serverCapabilities = [] { return std::shared_ptr<ServerCapabilityProtocol>(); };
        DataSourceEnvironment::set(std::move(environment));

        auto page = ArtistDataSource::dataSourceForAudioEntity(library.artist, {}, {}, MediaFilterState());
        page->setUseDefaultArtistDataSourceSubType(true);
        // The first fetch happens outside the timed loop, so the switches start from a list that
        // is already loaded.
        page->performFetch();
        constexpr int kRounds = 20;
        double switchMs = 0, freshMs = 0;
        std::size_t rows = 0;
        for (auto _ : state) {
            const auto s0 = Clock::now();
            // Each round goes to the name order and back, so consecutive calls always ask for a
            // different order. That makes 40 switches, hence the division by 2 * kRounds: 80 ms in
            // total would be reported as 2 ms.
            for (int i = 0; i < kRounds; ++i) {
                page->setActiveSubType(DataSourceSubTypeByName);
                page->setActiveSubType(DataSourceSubTypeAll);
            }
            switchMs = std::chrono::duration<double, std::milli>(Clock::now() - s0).count() / (2 * kRounds);
            const auto f0 = Clock::now();
            for (int i = 0; i < 2 * kRounds; ++i) {
                auto fresh = BrowseAudioEntityContainerDataSource::dataSourceForAudioEntity(library.artist, {}, {},
                                                                                           MediaFilterState());
                // Even passes sort by name and odd ones keep the default order, giving 20 of each
                // to match the mix of switches above. Creating and destroying the list both count
                // towards its time.
                if (i % 2 == 0) fresh->setOverrideSortDescriptor(platform::SortDescriptor("name", true));
                fresh->performFetch();
                rows = fresh->numberOfItems();
            }
            freshMs = std::chrono::duration<double, std::milli>(Clock::now() - f0).count() / (2 * kRounds);
        }
        // Taken from the last fetched list rather than from g_albums, so the report shows how many
        // rows the fetch really produced.
        state.counters["albums"] = static_cast<double>(rows);
        state.counters["switch_ms"] = switchMs;
        state.counters["fresh_fetch_ms"] = freshMs;
        // Below 1 means switching is cheaper: 2 ms against 8 ms gives 0.25. A zero fresh time
        // yields 0 instead of a division by zero.
        state.counters["switch_vs_fresh"] = freshMs > 0 ? switchMs / freshMs : 0;
        // Drops the lambdas that refer to the library while it is still alive.
        DataSourceEnvironment::set({});
    }
    std::filesystem::remove_all(dir);
}
// One iteration is enough because the body averages over its own rounds; the results are assigned,
// not summed, so further iterations would keep only the last.
BENCHMARK(BM_ArtistAlbumOrderSwitch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The album count has to be settled before the benchmarks run, since makeLibrary reads it
    // then.
    std::vector<char*> rest = benchsupport::takeCountOption(argc, argv, "--albums=", 1, g_albums);
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
