// The albums list open on screen while a harvest from a loopback fake server stores 5,000
// albums (--albums=N) into the library database, on the app's stack of contexts (a private
// root that writes, the main context below it). The list screen takes every stored batch as
// row updates; the benchmark reports what applying them cost on the main thread against one
// full reload of the same table with all the albums in it (the ratio), how many batches came,
// and the longest stall of the main run loop during the harvest (MainLoopStallProbe.h), beside
// the same harvest with no list open.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/DataSources/BrowseAudioEntityContainerDataSource.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "MainLoopStallProbe.h"
#include "support/BenchArgs.h"
#include "support/BenchHome.h"
#include "support/BenchHarvester.h"
#include "support/BenchServer.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;
namespace ui = platform::ui;

// Set from --albums= in main before any benchmark runs; harvestInto also derives the number of
// artists from it.
int g_albums = 5000;

// Totals over one harvest. The list is built by a factory looked up by name, so it reports through
// this global, and harvestInto clears it at its start and reads it after the harvest.
struct BatchTimes {
    Clock::duration applying{}, longest{};
    std::size_t batches = 0;
};
BatchTimes g_times;

// The container list, timing each batch from the controller's first word to the table's
// updated layout.
class TimedAlbumsList final : public BrowseAudioEntityContainerDataSource {
public:
    using BrowseAudioEntityContainerDataSource::BrowseAudioEntityContainerDataSource;
    // The clock starts before the base class handles the call, so the base's own preparation
    // counts towards the batch.
    void controllerWillChangeContent(FRC& controller) override {
        start_ = Clock::now();
        BrowseAudioEntityContainerDataSource::controllerWillChangeContent(controller);
    }
    // The order matters: the base finishes the batch, the table lays itself out, and only then is
    // the time read. Without the forced layout, work the table puts off until its next layout
    // would be missing from the figure.
    void controllerDidChangeContent(FRC& controller) override {
        BrowseAudioEntityContainerDataSource::controllerDidChangeContent(controller);
        if (auto table = tableView()) table->layoutIfNeeded();
        const auto took = Clock::now() - start_;
        g_times.applying += took;
        g_times.longest = std::max(g_times.longest, took);
        ++g_times.batches;
    }

private:
    // Holds one start time only, so each did-change call must follow its own will-change call,
    // with no nesting.
    Clock::time_point start_;
};

// With no list open, the apply, batch, reload and row figures stay zero, because no
// TimedAlbumsList exists to fill them; only the harvest, stall and album figures mean something
// then.
struct Figures {
    double applyMs = 0, longestBatchMs = 0, reloadMs = 0, maxStallMs = 0, harvestS = 0;
    std::size_t batches = 0, albums = 0, rows = 0;
};

// Runs one complete harvest into a new database with its own fake server, so the runs with and
// without the list start from the same empty state. The folder name depends on the process id
// alone, so calls must follow one another, not overlap.
Figures harvestInto(bool listOpen) {
    Figures f;
    g_times = {};
    auto dir = std::filesystem::temp_directory_path() / ("tonaric-browse-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        // Declared first in the block, so it is destroyed last, after the contexts and the store.
        // The block ends before the folder is deleted, so these locals have let go of the database
        // by then.
        ui::KitHarness kit;
        auto store = benchsupport::openLibraryStore(dir);
        auto root = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
        auto moc = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::MainQueue, root);
        testsupport::FakeSubsonicServer fake;
        // The default 5000 albums give 500 artists; --albums=5 would give 0 by integer division,
        // which the max raises to 1. No songs are made, so the harvest is about albums.
        testsupport::FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = std::max(1, g_albums / 10),
                                                        .albums = g_albums, .songsPerAlbum = 0});
        auto server = benchsupport::addBenchServer(*moc, fake.address());
        moc->save();

        // The screen finds its data source by this name, so the registration has to come before
        // the lookup below.
        DataSourceClass::registerClass(std::make_shared<DataSourceClass>(
            "TimedAlbumsList", std::map<DataSourceForm, DataSourceClass::Factory>{
                                   {DataSourceForm::ForAudioEntity, [](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                                        return BrowseViewControllerDataSource::create<TimedAlbumsList>(a.entity, a.tableView,
                                                                                                     a.delegate, a.mediaFilter);
                                    }}}));
        auto board = std::make_shared<ui::Storyboard>("Bench");
        registerBrowseScenes(*board, {});
        std::shared_ptr<BrowseViewController> screen;
        if (listOpen) {
            screen = std::dynamic_pointer_cast<BrowseViewController>(board->instantiate(BrowseViewController::kSceneIdentifier));
            // The entity and the data source class are set before the screen goes into the window;
            // settling then gets the opening of the list over with before the stall probe exists.
            screen->setPresentedEntity(server->albumsRoot());
            screen->setDataSourceClass(DataSourceClass::named("TimedAlbumsList"));
            kit.window().setRootViewController(std::make_shared<ui::NavigationController>(screen));
            kit.driver().settle();
        }

        auto harvester = benchsupport::connectBenchHarvester(server, moc);
        auto& client = harvester.client;
        auto& repo = harvester.repo;

        benchsupport::MainLoopStallProbe probe;
        const auto t0 = Clock::now();
        client->getMedia(repo);
        // Both conditions are needed: the client can be done fetching while the repository is
        // still storing. After ten minutes the wait gives up, and the figures cover what was
        // stored so far.
        platform::RunLoop::main().runUntil([&] { return !client->isHarvesting() && !repo->isHarvesting(); },
                                           std::chrono::milliseconds(600000));
        // Updates still queued on the main loop run before the clock is read and the probe
        // finishes, so they count too.
        platform::RunLoop::main().runUntilIdle();
        f.harvestS = std::chrono::duration<double>(Clock::now() - t0).count();
        probe.finish();
        f.maxStallMs = probe.maxMs();
        f.albums = server->albumsRoot()->countOf("children");
        f.batches = g_times.batches;
        f.applyMs = std::chrono::duration<double, std::milli>(g_times.applying).count();
        f.longestBatchMs = std::chrono::duration<double, std::milli>(g_times.longest).count();

        if (screen) {
            auto table = screen->tableView();
            // Summed over all sections, to be compared with the album count taken from the model.
            for (int s = 0; s < table->numberOfSections(); ++s) f.rows += static_cast<std::size_t>(table->numberOfRows(s));
            // One full reload of the same table, the mean of a few.
            constexpr int kReloads = 5;
            // Each reload includes a layout, as each timed batch does, so both sides of the ratio
            // cover like work. Five reloads taking 40 ms together give 8 ms. The probe has
            // finished, so they don't show up as stalls.
            const auto r0 = Clock::now();
            for (int i = 0; i < kReloads; ++i) {
                table->reloadData();
                table->layoutIfNeeded();
            }
            f.reloadMs = std::chrono::duration<double, std::milli>(Clock::now() - r0).count() / kReloads;
            // After such a fallback the batch times include a reload, so the ratio no longer
            // describes row updates alone.
            if (table->lastUpdateError()) std::fprintf(stderr, "a batch failed its check: the table reloaded\n");
        }
        // An empty controller takes the screen's place in the window before the local reference is
        // dropped. Work still queued then runs while the contexts exist, and the class name is
        // freed for the next run.
        kit.window().setRootViewController(std::make_shared<ui::ViewController>());
        screen.reset();
        client.reset();
        repo.reset();
        platform::RunLoop::main().runUntilIdle();
        DataSourceClass::unregisterClass("TimedAlbumsList");
    }
    std::filesystem::remove_all(dir);
    return f;
}

void BM_AlbumsStoredWhileTheListIsOpen(benchmark::State& state) {
    for (auto _ : state) {
        const Figures closed = harvestInto(false);
        const Figures open = harvestInto(true);
        state.counters["albums"] = static_cast<double>(open.albums);
        state.counters["rows"] = static_cast<double>(open.rows);
        state.counters["batches"] = static_cast<double>(open.batches);
        state.counters["apply_all_batches_ms"] = open.applyMs;
        state.counters["longest_batch_ms"] = open.longestBatchMs;
        state.counters["full_reload_ms"] = open.reloadMs;
        // With 120 ms for all batches and 8 ms for a reload the ratio is 15; zero stands for no
        // measured reload.
        state.counters["batches_vs_reload"] = open.reloadMs > 0 ? open.applyMs / open.reloadMs : 0;
        state.counters["max_main_stall_ms"] = open.maxStallMs;
        state.counters["max_main_stall_no_list_ms"] = closed.maxStallMs;
        state.counters["harvest_s"] = open.harvestS;
        state.counters["harvest_no_list_s"] = closed.harvestS;
    }
}
BENCHMARK(BM_AlbumsStoredWhileTheListIsOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the benchmarks run, since harvestInto reads g_albums; the remaining
    // arguments go on to the benchmark library.
    std::vector<char*> rest = benchsupport::takeCountOption(argc, argv, "--albums=", 1, g_albums);
    // The cells read the tweaks from the standard defaults: a home of the benchmark's own.
    const auto home = benchsupport::makeBenchHome("browse-home");
    benchsupport::runBenchmarks(std::move(rest));
    std::filesystem::remove_all(home);
    return 0;
}
