// The saved play queue with 40 000 tracks, shuffled and part-played: one full save (the file
// written and on disk) and one restore (read, identifiers resolved, the list rebuilt with its
// shuffle state).

#include <benchmark/benchmark.h>

#include <filesystem>

#include "AudioPlayback/PlayQueue/PlayQueueState.h"
#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/BenchHome.h"

namespace {

using namespace tonaric;
using CT = platform::ManagedObjectContext::ConcurrencyType;

constexpr int kTracks = 40000;

// Gives PlayQueueState a player to hold the playlist: every transport call does nothing, so no
// playback work enters the timings.
class Player final : public ControlledPlayer {
public:
    void play() override {}
    void pause() override {}
    void stop() override {}
    bool togglePlayPause() override { return false; }
    void playNext() override {}
    void playPrevious() override {}
    void seekTo(double) override {}
    void seekRelative(double, bool) override {}
};

// Library store, queue record and part-played list shared by both benchmarks. Everything is made
// inside the child context's queue, and the benchmarks go back to that queue to use it.
struct Fixture {
    std::filesystem::path dir;
    std::shared_ptr<platform::ManagedObjectContext> root, ctx;
    AudioEntity::Ptr record;
    BasePlaylist::Ptr list;

    Fixture() {
        dir = benchsupport::makeBenchHome("playqueue");
        root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, benchsupport::openLibraryStore(dir));
        ctx = platform::ManagedObjectContext::makeChild(CT::PrivateQueue, root);
        ctx->performAndWait([&] {
            // The queue's record and the tracks are the same entity, told apart here only by the
            // type value.
            auto make = [&](AudioEntityType t) {
                auto e = std::static_pointer_cast<AudioEntity>(ctx->insertNewObject(AudioEntity::entityName()));
                e->setEntityTypeValue(static_cast<std::int16_t>(t));
                return e;
            };
            record = make(AudioEntityTypePlayQueue);
            BasePlaylist::Items items;
            for (int i = 0; i < kTracks; ++i) items.push_back(make(AudioEntityTypeTrack));
            ctx->save();
            auto l = MusicPlaylist::playlistFor(nullptr, items);
            // The position is set while the list is still in order; shuffling and 500 steps
            // forward then give the save a shuffle state that is already part-played, not a fresh
            // one.
            l->setCurrentIndex(35000);
            l->setRandom(true);
            for (int i = 0; i < 500; ++i) l->moveNext();
            list = l;
        });
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Built on the first call, which both benchmarks make before their timed loop, so creating 40 000
// tracks is never measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_PlayQueueSave40k(benchmark::State& state) {
    auto& f = fixture();
    // The timed loop runs inside the block, so entering the context's queue is paid once and not
    // per iteration.
    f.ctx->performAndWait([&] {
        auto player = std::make_shared<Player>();
        player->setPlaylist(f.list);
        PlayQueueState s;
        s.setAudioPlayer(player);
        s.setPlayQueue(f.record);
        for (auto _ : state) {
            s.saveChangedPlayQueue();
            // Inside the loop, so each iteration also pays for the writes its save left pending.
            s.flushPendingWrites();
        }
    });
}
BENCHMARK(BM_PlayQueueSave40k)->Unit(benchmark::kMillisecond);

void BM_PlayQueueRestore40k(benchmark::State& state) {
    auto& f = fixture();
    f.ctx->performAndWait([&] {
        {
            // Saves the queue itself, so this benchmark does not depend on the save benchmark
            // having run first. The scope drops this player and state before timing starts.
            auto player = std::make_shared<Player>();
            player->setPlaylist(f.list);
            PlayQueueState s;
            s.setAudioPlayer(player);
            s.setPlayQueue(f.record);
            s.saveChangedPlayQueue();
        }
        for (auto _ : state) {
            // A new player and state each time, so the list can't be left over from the previous
            // iteration; making them is part of the measured time.
            auto player = std::make_shared<Player>();
            PlayQueueState s;
            s.setAudioPlayer(player);
            s.setPlayQueue(f.record);
            s.restorePlayerPlaylist();
            // Any count other than 40 000 marks the run as failed, so a partial restore can't pass
            // for a fast one.
            if (player->playlist()->count() != kTracks) state.SkipWithError("restored list is short");
            benchmark::DoNotOptimize(player->playlist());
        }
    });
}
BENCHMARK(BM_PlayQueueRestore40k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
