// One star while 10 000 plays made offline wait to be sent: the star records a pending server
// operation, and every create and cancel of one logs the server's whole pending list. Reports
// the longest the main run loop kept a task waiting while the star was made (posted to the
// main loop as a tap would be), with the log going to its file as in the app (--plays=N for
// another number). With --trace, the longest stalls are printed with what the main loop ran in
// them and how the main thread spent them (MainLoopStallProbe.h).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>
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
#include "platform/foundation/TurnTrace.h"
#include "platform/net/HttpClient.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/BenchArgs.h"

namespace {

using namespace tonaric;
using CT = platform::ManagedObjectContext::ConcurrencyType;

int g_pendingPlays = 10000;  // --plays=N
bool g_trace = false;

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
        for (int i = 0; i < g_pendingPlays; ++i) {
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
    platform::turntrace::setEnabled(g_trace);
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
        if (g_trace) probe.printStalls();
    }
    platform::turntrace::setEnabled(false);
    state.counters["pending_records"] = static_cast<double>(server->pendingServerOperations().size());
    state.counters["max_main_stall_ms"] = worst;
    zzShutdownLogging();
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_StarWithPendingPlays)->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return benchsupport::runWithOwnOptions(argc, argv, [](const char* arg) {
        if (std::strcmp(arg, "--trace") == 0)
            g_trace = true;
        else if (std::strncmp(arg, "--plays=", 8) == 0)
            g_pendingPlays = std::max(1, std::atoi(arg + 8));
        else
            return false;
        return true;
    });
}
