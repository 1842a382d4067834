// One star while 10 000 plays made offline wait to be sent: the star records a pending server
// operation, and every create and cancel of one logs the server's whole pending list. Reports
// the longest the main run loop kept a task waiting while the star was made (posted to the
// main loop as a tap would be), with the log going to its file as in the app.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Application/StarringController.h"
#include "Logging/Log.h"
#include "MainLoopStallProbe.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/PendingServerOperation.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace {

using namespace tonaric;
using CT = platform::ManagedObjectContext::ConcurrencyType;

constexpr int kPendingPlays = 10000;

void BM_StarWithPendingPlays(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("tonaric-star-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    LogSettings log;
    log.folder = dir / "Logs";
    zzInitLogging(log);
    auto model = std::make_shared<platform::ManagedObjectModel>();
    describeLibraryModel(*model);
    model->finalize();
    auto store = platform::PersistentStoreCoordinator::open(model, (dir / "MediaDB.sqlite3").string(), nullptr);
    auto root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
    auto main = platform::ManagedObjectContext::makeChild(CT::MainQueue, root);
    auto server = createMediaProviderNamed(*main, "Bench", 1);
    server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
    main->save();
    auto import = platform::ManagedObjectContext::makeChild(CT::PrivateQueue, main);
    const auto serverId = server->objectID();
    import->performAndWait([&] {
        auto s = std::static_pointer_cast<MediaProvider>(import->existingObjectWithID(serverId));
        for (int i = 0; i < kPendingPlays; ++i) {
            auto op = createPendingServerOperationForServer(*import, PendingServerOperationTypeScrobble,
                                                            "t" + std::to_string(i % 500), AudioEntityTypeTrack, s);
            op->setValueValue(1700000000000LL + i * 200000LL);
        }
        obtainPermanentIDsForInsertedObjects(*import);
        import->save();
    });
    auto track = createTrack(*main, platform::Value("starred"), server->tracksRoot());
    main->save();
    auto client = MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
    client->setOfflineMode(true);
    auto repo = AudioEntityRepository::newRepositoryForManagedObjectContext(main, server);
    auto starring = StarringController::starringControllerForServer(server, client, repo);
    platform::RunLoop::main().runUntilIdle();

    double worst = 0;
    for (auto _ : state) {
        benchsupport::MainLoopStallProbe probe;
        bool done = false;
        platform::RunLoop::main().post([&] {
            starring->toggleStarring(track);
            done = true;
        });
        platform::RunLoop::main().runUntil([&] { return done; }, std::chrono::minutes(1));
        platform::RunLoop::main().runUntilIdle();
        probe.finish();
        worst = std::max(worst, probe.maxMs());
    }
    state.counters["pending_records"] = static_cast<double>(server->pendingServerOperations().size());
    state.counters["max_main_stall_ms"] = worst;
    zzShutdownLogging();
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_StarWithPendingPlays)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
