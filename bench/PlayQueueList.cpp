// The play queue's list over a local player (on a recording engine) holding 10,000 tracks
// (--tracks=N). A new current track must rebuild no rows: the list compares the queue's items
// with its rows and keeps them (the playing marks are the screen's, which redraws at most the
// two rows whose mark changed). A moved row and the refresh that follows it through the
// queue's ordering version are measured against making the list's rows from scratch; the
// rebuilds counted during the track changes and the ratio are printed after the runs. The move
// includes the save of the edited queue, which the list asks for and which costs the most.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include <unistd.h>

#include "AudioPlayback/Players/PlayerFakes.h"
#include "Application/ApplicationState.h"
#include "Application/LocalPlayer.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "Model/objects/LibraryModel.h"
#include "ViewControllers/DataSources/BrowseInorderPlayQueueDataSource.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/ui/KitHarness.h"

namespace {

using namespace tonaric;
namespace ui = platform::ui;

int g_tracks = 10000;

// A local player with the queue, and the list over it.
struct Stage {
    std::filesystem::path dir;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> context;
    std::shared_ptr<test::FakeEngine> engine = std::make_shared<test::FakeEngine>();
    std::shared_ptr<IosAudioPlayer> player;
    std::shared_ptr<LocalAudioPlayer> local;
    std::shared_ptr<ApplicationState> state;
    std::unique_ptr<ui::KitHarness> kit;
    std::shared_ptr<BrowseInorderPlayQueueDataSource> list;

    Stage() {
        dir = std::filesystem::temp_directory_path() / ("tonaric-bench-queue-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("TONARIC_HOME", dir.c_str(), 1);
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        model->finalize();
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(model, (dir / "MediaDB.sqlite3").string(), &error);
        context = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        BasePlaylist::Items tracks;
        for (int i = 0; i < g_tracks; ++i) {
            auto track = std::static_pointer_cast<AudioEntity>(context->insertNewObject(AudioEntity::entityName()));
            track->setEntityTypeValue(static_cast<std::int16_t>(AudioEntityTypeTrack));
            track->setNameAndSortingForms("Track " + std::to_string(i));
            track->setDurationValue(200);
            tracks.push_back(track);
        }
        ApplicationEnvironment env;
        env.defaults = platform::UserDefaults::atPath(dir / "app.plist");
        env.dataFolder = dir / "data";
        env.freeDiskSpace = [] { return std::optional<std::uint64_t>(1ull << 34); };
        env.serverCount = [] { return std::optional<std::size_t>(0); };
        env.applicationIsActive = [] { return true; };
        env.tweaks = UITweaks::makeWithDefaults(env.defaults);
        state = ApplicationState::create(std::move(env));
        kit = std::make_unique<ui::KitHarness>();
        player = IosAudioPlayer::create(engine, std::make_shared<test::FakeFactory>(), std::make_shared<test::FakeSession>());
        player->setPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
        // The state holds its active player weakly.
        local = std::make_shared<LocalAudioPlayer>(player);
        state->setAudioPlayer(local);
        list = BrowseInorderPlayQueueDataSource::dataSourceForPlayQueue(state, {}, {});
    }
    ~Stage() {
        list.reset();
        kit.reset();
        state->setAudioPlayer(nullptr);
        local.reset();
        state.reset();
        player.reset();
        std::filesystem::remove_all(dir);
    }
};

Stage& stage() {
    static Stage s;
    return s;
}

std::uint64_t g_rebuildsOnTrackChange = 0, g_trackChanges = 0;

// The player moves to another track of the queue: the version moves, the rows stay.
void BM_TrackChange(benchmark::State& st) {
    auto& s = stage();
    auto playlist = s.player->playlist();
    const auto before = s.list->contentGeneration();
    if (s.list->numberOfItems() != static_cast<std::size_t>(g_tracks)) st.SkipWithError("the list does not show the queue");
    std::uint64_t index = 0;
    for (auto _ : st) {
        index = (index + 1) % static_cast<std::uint64_t>(g_tracks);
        playlist->setCurrentIndex(index);
        playlist->setVersion(playlist->version() + 1);
    }
    g_rebuildsOnTrackChange += s.list->contentGeneration() - before;
    g_trackChanges += st.iterations();
    st.counters["rebuilds"] = static_cast<double>(s.list->contentGeneration() - before);
}

// A row moved by the user: the queue moves the item and the list refreshes its rows in the new
// order (the ordering version), as the screen's drag does.
void BM_MoveAndRefresh(benchmark::State& st) {
    auto& s = stage();
    const int last = g_tracks - 1;
    bool down = true;
    for (auto _ : st) {
        s.list->moveRowAtIndexPath({0, down ? 0 : last}, {0, down ? last : 0});
        down = !down;
    }
}

// The rows made from nothing: a new list over the same queue.
void BM_BuildFromScratch(benchmark::State& st) {
    auto& s = stage();
    for (auto _ : st) {
        auto fresh = BrowseInorderPlayQueueDataSource::dataSourceForPlayQueue(s.state, {}, {});
        benchmark::DoNotOptimize(fresh->numberOfItems());
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

BENCHMARK(BM_TrackChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveAndRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildFromScratch)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--tracks=", 9) == 0) g_tracks = std::max(2, std::atoi(argv[i] + 9));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("Queue of %d tracks: %llu rebuilds of the rows in %llu track changes (target: none)\n", g_tracks,
                static_cast<unsigned long long>(g_rebuildsOnTrackChange), static_cast<unsigned long long>(g_trackChanges));
    auto move = reporter.times.find("BM_MoveAndRefresh");
    auto scratch = reporter.times.find("BM_BuildFromScratch");
    if (move != reporter.times.end() && scratch != reporter.times.end() && scratch->second > 0)
        std::printf("A move and its refresh cost %.2f of building the rows from scratch\n", move->second / scratch->second);
    return 0;
}
