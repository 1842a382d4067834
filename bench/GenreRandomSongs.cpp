// Random songs of one genre from a 100 000-track library (1 000 albums of 100 tracks), the
// genre holding 20 000 of them, each song also in a second genre: the play request picks 50.
// Reports the request's time and the longest the main run loop kept a task waiting meanwhile
// (MainLoopStallProbe.h).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "MainLoopStallProbe.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "PlayRequests/PlayRequestLibrary.h"
#include "PlayRequests/PlaylistBuilder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;
using CT = platform::ManagedObjectContext::ConcurrencyType;

constexpr int kTracks = 100000;
constexpr int kRockEvery = 5;  // every fifth track: 20 000

// Members are destroyed in reverse order, so the provider goes first, then the main context, then
// its parent. The directory is not removed with the struct: whoever calls makeLibrary() must
// delete it.
struct Library {
    std::filesystem::path dir;
    std::shared_ptr<platform::ManagedObjectContext> root, main;
    MediaProvider::Ptr server;
};

Library makeLibrary() {
    Library lib;
    // The process ID keeps concurrent runs apart; what an earlier process with the same ID left
    // behind is cleared before the store is opened.
    lib.dir = std::filesystem::temp_directory_path() / ("tonaric-genre-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(lib.dir);
    std::filesystem::create_directories(lib.dir);
    auto model = std::make_shared<platform::ManagedObjectModel>();
    describeLibraryModel(*model);
    model->finalize();
    auto store = platform::PersistentStoreCoordinator::open(model, (lib.dir / "MediaDB.sqlite3").string(), nullptr);
    lib.root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
    lib.main = platform::ManagedObjectContext::makeChild(CT::MainQueue, lib.root);
    lib.server = createMediaProviderNamed(*lib.main, "Bench", 1);
    createGenresRootIfMissing(*lib.main, *lib.server);
    lib.main->save();
    auto import = platform::ManagedObjectContext::makeChild(CT::PrivateQueue, lib.main);
    // Only the ID crosses into the import block: a managed object belongs to its own context, so
    // the block looks up its own instance of the provider.
    const auto serverId = lib.server->objectID();
    import->performAndWait([&] {
        auto server = std::static_pointer_cast<MediaProvider>(import->existingObjectWithID(serverId));
        auto rock = createAudioEntity(*import, AudioEntityTypeGenre, platform::Value("g-rock"), server->genresRoot());
        rock->setNameAndSortingForms("Rock");
        auto other = createAudioEntity(*import, AudioEntityTypeGenre, platform::Value("g-other"), server->genresRoot());
        other->setNameAndSortingForms("Other");
        // Lives outside the loop because one album serves 100 passes; i = 0 creates the first
        // before any track needs it, and i = 250 still uses "al2", made at i = 200.
        AudioEntity::Ptr album;
        for (int i = 0; i < kTracks; ++i) {
            if (i % 100 == 0) {
                album = createAlbum(*import, platform::Value("al" + std::to_string(i / 100)), server->albumsRoot());
                album->setFullyLoadedValue(true);
            }
            auto track = createTrack(*import, platform::Value("t" + std::to_string(i)), album);
            track->addParent(server->tracksRoot());
            track->setDurationValue(200);
            // Each track gets one of the two genres: i = 10 goes to rock, i = 11 to other, which
            // makes 20 000 and 80 000 in all.
            track->addParent(i % kRockEvery == 0 ? rock : other);
        }
        // Has to come before the save, while the new objects still count as inserted.
        obtainPermanentIDsForInsertedObjects(*import);
        import->save();
    });
    return lib;
}

void BM_RandomSongsOfAGenre(benchmark::State& state) {
    auto lib = makeLibrary();
    auto repo = AudioEntityRepository::newRepositoryForManagedObjectContext(lib.main, lib.server);
    auto library = std::make_shared<PlayRequestLibrary>(repo);
    // Drains what the setup left on the main loop, so that it isn't charged to the first request.
    platform::RunLoop::main().runUntilIdle();
    // The stall is the worst of all iterations, while picked holds the last one's count.
    double worstStall = 0;
    std::size_t picked = 0;
    for (auto _ : state) {
        auto builder = PlaylistBuilder::newWithRepo(library, nullptr);
        builder->setOfflineMode(true);
        benchsupport::MainLoopStallProbe probe;
        bool done = false;
        // The genre was stored as "Rock" and is asked for in lower case; the picked counter shows
        // whether songs were found.
        builder->addRandomSongsWithGenre("rock", 50);
        builder->buildWithCompletion([&](BasePlaylist::Ptr list, const std::vector<std::string>&) {
            picked = list ? list->count() : 0;
            done = true;
        });
        // Running the loop here lets main-queue work proceed while waiting; the limit keeps a lost
        // completion from hanging the benchmark.
        platform::RunLoop::main().runUntil([&] { return done; }, std::chrono::minutes(5));
        probe.finish();
        worstStall = std::max(worstStall, probe.maxMs());
    }
    state.counters["picked"] = static_cast<double>(picked);
    state.counters["max_main_stall_ms"] = worstStall;
    std::filesystem::remove_all(lib.dir);
}

}  // namespace

// A fixed count spares the library's repeated rebuilding while the framework searches for an
// iteration count.
BENCHMARK(BM_RandomSongsOfAGenre)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
