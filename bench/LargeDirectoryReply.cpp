// One folder of 300 000 songs (--children=N) in one getMusicDirectory reply of about 59 MiB,
// under the 64 MiB cap of a reply, loaded through the program's path: the Subsonic client asks
// a loopback fake server for it, decodes the XML and hands the songs to the repository, which
// stores them in the library database on a file.
//
// Reports the reply's size, the time of the load, the process's peak resident memory over its
// level before the load (sampled every 2 ms) and that peak as a multiple of the reply's size,
// what stays resident once the load is done (the program gives back what it can by itself:
// nothing is trimmed here), the CPU time of all threads, the songs stored, and the machine's
// load average.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/BenchArgs.h"
#include "support/BenchHarvester.h"
#include "support/BenchHome.h"
#include "support/BenchServer.h"
#include "support/PeakResident.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;

int g_children = 300000;

// A folder's reply as a server sends it: about 200 bytes a song.
std::string directoryXml(const testsupport::FakeSubsonicServer& fake, int children) {
    std::string out;
    out.reserve(static_cast<std::size_t>(children) * 210 + 256);
    out += "<directory id=\"big\" parent=\"1\" name=\"Everything\">";
    for (int i = 0; i < children; ++i) {
        const std::string n = std::to_string(i);
        out += "<child id=\"s" + n + "\" parent=\"big\" isDir=\"false\" title=\"Song number " + n +
               "\" album=\"Everything\" artist=\"Somebody\" track=\"" + std::to_string(i % 20 + 1) +
               "\" size=\"4000000\" suffix=\"mp3\" duration=\"200\" path=\"Somebody/Everything/" + n + ".mp3\"/>";
    }
    out += "</directory>";
    return fake.okXml(out);
}

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_LargeDirectoryReply(benchmark::State& state) {
    for (auto _ : state) {
        const auto dir = std::filesystem::temp_directory_path() / ("tonaric-large-directory-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        double seconds = 0, cpu = 0, peakMB = 0, keptMB = 0, replyMB = 0;
        std::size_t stored = 0;
        {
            auto store = benchsupport::openLibraryStore(dir);
            using CT = platform::ManagedObjectContext::ConcurrencyType;
            auto root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
            auto moc = platform::ManagedObjectContext::makeChild(CT::MainQueue, root);
            testsupport::FakeSubsonicServer fake;
            auto reply = std::make_shared<const std::string>(directoryXml(fake, g_children));
            replyMB = static_cast<double>(reply->size()) / (1 << 20);
            fake.setView("ping", "");
            fake.setViewHandler("getMusicDirectory", [reply](const testsupport::FakeRequest&) {
                return testsupport::FakeReply::text(200, *reply, "text/xml");
            });
            auto server = benchsupport::addBenchServer(*moc, fake.address());
            auto folder = createFolder(*moc, platform::Value("big"), server->rootFolder());
            moc->save();
            auto harvester = benchsupport::connectBenchHarvester(server, moc);
            auto& client = harvester.client;
            auto& repo = harvester.repo;

            ::malloc_trim(0);
            const long before = benchsupport::residentBytes();
            benchsupport::PeakResident peak;
            const double cpu0 = processCpuSeconds();
            const auto t0 = Clock::now();
            bool loaded = false;
            client->loadFolder(folder, [&](const auto&) { loaded = true; });
            platform::RunLoop::main().runUntil([&] { return loaded && repo->batchOperationCount() == 0; },
                                               std::chrono::milliseconds(1800000));
            platform::RunLoop::main().runUntilIdle(std::chrono::milliseconds(1800000));
            seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            cpu = processCpuSeconds() - cpu0;
            peakMB = static_cast<double>(peak.finish() - before) / (1 << 20);
            keptMB = static_cast<double>(benchsupport::residentBytes() - before) / (1 << 20);
            stored = folder->countOf("children");
            repo.reset();
            client.reset();
        }
        std::filesystem::remove_all(dir);
        state.SetIterationTime(seconds);
        state.counters["reply_MB"] = replyMB;
        state.counters["load_s"] = seconds;
        state.counters["cpu_s"] = cpu;
        state.counters["peak_growth_MB"] = peakMB;
        state.counters["peak_per_reply"] = replyMB > 0 ? peakMB / replyMB : 0;
        state.counters["kept_MB"] = keptMB;
        state.counters["songs_stored"] = static_cast<double>(stored);
        state.counters["load_avg"] = benchsupport::loadAverage();
    }
}
BENCHMARK(BM_LargeDirectoryReply)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = benchsupport::takeCountOption(argc, argv, "--children=", 1, g_children);
    const auto home = benchsupport::makeBenchHome("large-directory-home");
    benchsupport::runBenchmarks(std::move(rest));
    std::filesystem::remove_all(home);
    return 0;
}
