// The play queue's list over a local player (on a recording engine) holding 10,000 tracks
// (--tracks=N). A new current track must rebuild no rows: the list compares the queue's items
// with its rows and keeps them (the playing marks are the screen's, which redraws at most the
// two rows whose mark changed). A moved row and the refresh that follows it through the
// queue's ordering version are measured against making the list's rows from scratch; the
// rebuilds counted during the track changes and the ratio are printed after the runs. The move
// includes the save of the edited queue, which the list asks for and which costs the most.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "ViewControllers/DataSources/BrowseInorderPlayQueueDataSource.h"
#include "support/BenchArgs.h"
#include "support/CpuTimeReporter.h"
#include "support/LocalPlayerBench.h"

namespace {

using namespace tonaric;

int g_tracks = 10000;

// A local player with the queue, and the list over it.
struct Stage : benchsupport::LocalPlayerStage {
    std::shared_ptr<LocalAudioPlayer> local;
    std::shared_ptr<BrowseInorderPlayQueueDataSource> list;

    Stage() : LocalPlayerStage("queue") {
        BasePlaylist::Items tracks;
        for (int i = 0; i < g_tracks; ++i) tracks.push_back(benchsupport::insertTrack(*context, "Track " + std::to_string(i), 200));
        start(tracks);
        local = std::make_shared<LocalAudioPlayer>(player);
        state->setAudioPlayer(local);
        list = BrowseInorderPlayQueueDataSource::dataSourceForPlayQueue(state, {}, {});
    }
    ~Stage() {
        list.reset();
        kit.reset();
        state->setAudioPlayer(nullptr);
        local.reset();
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

}  // namespace

BENCHMARK(BM_TrackChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveAndRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildFromScratch)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    std::vector<char*> args = benchsupport::takeCountOption(argc, argv, "--tracks=", 2, g_tracks);
    int n = static_cast<int>(args.size());
    const auto times = benchsupport::runBenchmarks(&n, args.data());
    std::printf("Queue of %d tracks: %llu rebuilds of the rows in %llu track changes (target: none)\n", g_tracks,
                static_cast<unsigned long long>(g_rebuildsOnTrackChange), static_cast<unsigned long long>(g_trackChanges));
    if (auto ratio = times.ratio("BM_MoveAndRefresh", "BM_BuildFromScratch"))
        std::printf("A move and its refresh cost %.2f of building the rows from scratch\n", *ratio);
    return 0;
}
