// One folder of 300 000 songs (--children=N) in one getMusicDirectory reply of about 59 MiB,
// under the 64 MiB cap of a reply, loaded through the program's path: the Subsonic client asks
// a loopback fake server for it, decodes the XML and hands the songs to the repository, which
// stores them in the library database on a file. With --folders=K (K > 1) the folder holds K
// sub-folders instead, which share the songs among them, one reply each: the load follows them
// all, as a folder of albums is loaded.
//
// Reports the size of the replies (all of them, and the largest), the time of the load, the
// process's peak resident memory over its level before the load (sampled every 2 ms) and that
// peak as a multiple of the replies' size and of the largest reply's,
// what stays resident once the load is done (the program gives back what it can by itself:
// nothing is trimmed here) with its anonymous and file-backed parts, the heap's blocks still
// in use and what a trim of the heap would still give back after that, the CPU time of all
// threads, the songs stored, and the machine's load average. The heap is set up as the
// program's main() sets it up.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/Allocator.h"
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
int g_folders = 1;

// A folder's reply as a server sends it: about 200 bytes a song, songs `first` to `first` +
// `children` - 1.
std::string directoryXml(const testsupport::FakeSubsonicServer& fake, const std::string& id, const std::string& parent,
                         int first, int children) {
    std::string out;
    out.reserve(static_cast<std::size_t>(children) * 210 + 256);
    out += "<directory id=\"" + id + "\" parent=\"" + parent + "\" name=\"Everything " + id + "\">";
    for (int i = first; i < first + children; ++i) {
        const std::string n = std::to_string(i);
        out += "<child id=\"s" + n + "\" parent=\"" + id + "\" isDir=\"false\" title=\"Song number " + n +
               "\" album=\"Everything " + id + "\" artist=\"Somebody\" track=\"" + std::to_string(i % 20 + 1) +
               "\" size=\"4000000\" suffix=\"mp3\" duration=\"200\" path=\"Somebody/" + id + "/" + n + ".mp3\"/>";
    }
    out += "</directory>";
    return fake.okXml(out);
}

// The replies by folder id: one folder of `children` songs, or one of `folders` sub-folders
// that share them.
std::map<std::string, std::string> directoryReplies(const testsupport::FakeSubsonicServer& fake, int children, int folders) {
    std::map<std::string, std::string> replies;
    if (folders <= 1) {
        replies["big"] = directoryXml(fake, "big", "1", 0, children);
        return replies;
    }
    std::string top = "<directory id=\"big\" parent=\"1\" name=\"Everything\">";
    int first = 0;
    for (int f = 0; f < folders; ++f) {
        const std::string id = "f" + std::to_string(f);
        const int count = children / folders + (f < children % folders ? 1 : 0);
        top += "<child id=\"" + id + "\" parent=\"big\" isDir=\"true\" title=\"Album " + id + "\" artist=\"Somebody\"/>";
        replies[id] = directoryXml(fake, id, "big", first, count);
        first += count;
    }
    top += "</directory>";
    replies["big"] = fake.okXml(top);
    return replies;
}

// The process's resident memory by kind, from /proc/self/status: {anonymous, file-backed}.
std::pair<long, long> residentByKind() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long anon = 0, file = 0;
    while (status >> key) {
        long kb = 0;
        if (key == "RssAnon:" && status >> kb) anon = kb * 1024;
        else if (key == "RssFile:" && status >> kb) file = kb * 1024;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return {anon, file};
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
        double seconds = 0, cpu = 0, peakMB = 0, keptMB = 0, replyMB = 0, largestMB = 0;
        double keptAnonMB = 0, keptFileMB = 0, keptHeapMB = 0, trimmableMB = 0;
        std::size_t stored = 0;
        {
            auto store = benchsupport::openLibraryStore(dir);
            using CT = platform::ManagedObjectContext::ConcurrencyType;
            auto root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
            auto moc = platform::ManagedObjectContext::makeChild(CT::MainQueue, root);
            testsupport::FakeSubsonicServer fake;
            auto replies = std::make_shared<const std::map<std::string, std::string>>(
                directoryReplies(fake, g_children, g_folders));
            std::size_t largest = 0;
            for (const auto& [id, text] : *replies) {
                replyMB += static_cast<double>(text.size()) / (1 << 20);
                largest = std::max(largest, text.size());
            }
            largestMB = static_cast<double>(largest) / (1 << 20);
            fake.setView("ping", "");
            fake.setViewHandler("getMusicDirectory", [replies](const testsupport::FakeRequest& request) {
                auto it = replies->find(request.param("id").value_or(""));
                if (it == replies->end()) return testsupport::FakeReply::text(404, "no such folder", "text/plain");
                return testsupport::FakeReply::text(200, it->second, "text/xml");
            });
            auto server = benchsupport::addBenchServer(*moc, fake.address());
            auto folder = createFolder(*moc, platform::Value("big"), server->rootFolder());
            moc->save();
            auto harvester = benchsupport::connectBenchHarvester(server, moc);
            auto& client = harvester.client;
            auto& repo = harvester.repo;

            ::malloc_trim(0);
            const long before = benchsupport::residentBytes();
            const auto beforeByKind = residentByKind();
            const auto heapBefore = ::mallinfo2().uordblks;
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
            const auto afterByKind = residentByKind();
            keptAnonMB = static_cast<double>(afterByKind.first - beforeByKind.first) / (1 << 20);
            keptFileMB = static_cast<double>(afterByKind.second - beforeByKind.second) / (1 << 20);
            keptHeapMB = (static_cast<double>(::mallinfo2().uordblks) - static_cast<double>(heapBefore)) / (1 << 20);
            // What the heap held free that a trim gives back: measured after the figures above.
            ::malloc_trim(0);
            trimmableMB = keptMB - static_cast<double>(benchsupport::residentBytes() - before) / (1 << 20);
            if (g_folders <= 1)
                stored = folder->countOf("children");
            else
                for (const auto& sub : folder->objects("children")) stored += sub->countOf("children");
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
        state.counters["largest_reply_MB"] = largestMB;
        state.counters["peak_per_largest"] = largestMB > 0 ? peakMB / largestMB : 0;
        state.counters["kept_MB"] = keptMB;
        state.counters["kept_anon_MB"] = keptAnonMB;
        state.counters["kept_file_MB"] = keptFileMB;
        state.counters["kept_heap_MB"] = keptHeapMB;
        state.counters["kept_trimmable_MB"] = trimmableMB;
        state.counters["songs_stored"] = static_cast<double>(stored);
        state.counters["load_avg"] = benchsupport::loadAverage();
    }
}
BENCHMARK(BM_LargeDirectoryReply)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest = benchsupport::takeCountOption(argc, argv, "--children=", 1, g_children);
    rest = benchsupport::takeCountOption(static_cast<int>(rest.size()), rest.data(), "--folders=", 1, g_folders);
    // As the program's main() does first: the figures are the program's only with its heap.
    platform::configureProcessAllocator();
    const auto home = benchsupport::makeBenchHome("large-directory-home");
    benchsupport::runBenchmarks(std::move(rest));
    std::filesystem::remove_all(home);
    return 0;
}
