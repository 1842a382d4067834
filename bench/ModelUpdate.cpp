// Updating library items from a server reply: 100 000 song records (a generated search reply,
// parsed once) written into new items of a private child context, as a harvest does.
// Reports records per second.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryModel.h"
#include "platform/foundation/Json.h"
#include "platform/store/ManagedObjectContext.h"

namespace {

using namespace tonaric;

// Used both to generate the reply and to check how many songs came out of the parser.
constexpr int kTracks = 100000;

// Derives each field from the index, twelve songs to an album and ten albums to an artist. Song
// 125 gets id 100125, album 10, artist 1, track 6 and year 1965.
std::string generatedReply(int n) {
    std::ostringstream json;
    json << R"({"subsonic-response":{"status":"ok","version":"1.16.1","searchResult3":{"song":[)";
    for (int i = 0; i < n; ++i) {
        int album = i / 12, artist = i / 120;
        // The comma goes before each record but the first, since JSON allows none after the last.
        if (i) json << ',';
        json << R"({"id":")" << 100000 + i << R"(","parent":")" << album << R"(","isDir":false,"title":"The Song Number )"
             << i << R"( &amp; Friends","album":"Album )" << album << R"(","artist":"The Artist )" << artist
             << R"(","track":)" << i % 12 + 1 << R"(,"year":)" << 1960 + i % 60 << R"(,"genre":"Rock","coverArt":"al-)"
             << album << R"(","size":)" << 4000000 + i << R"(,"contentType":"audio/mpeg","suffix":"mp3","duration":)"
             << 120 + i % 300 << R"(,"bitRate":320,"path":"Artist )" << artist << "/Album " << album << "/" << i
             << R"(.mp3","playCount":3,"discNumber":1,"created":"2020-03-01T10:00:00.000Z","albumId":")" << album
             << R"(","artistId":")" << artist << R"(","type":"music"})";
    }
    // Closes the song array, then searchResult3, subsonic-response and the outer object.
    json << "]}}}";
    return json.str();
}

// The model is described and finalized before the store opens on it. The folder name carries the
// process id, so runs at the same time don't share a database.
std::shared_ptr<platform::PersistentStoreCoordinator> openStore() {
    auto model = std::make_shared<platform::ManagedObjectModel>();
    describeLibraryModel(*model);
    model->finalize();
    auto dir = std::filesystem::temp_directory_path() / ("tonaric-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    platform::Error error;
    return platform::PersistentStoreCoordinator::open(model, (dir / "MediaDB.sqlite3").string(), &error);
}

void BM_UpdateTracksFromReply(benchmark::State& state) {
    // Generating and parsing happen once per process, outside the timed loop.
    static const platform::Value reply = platform::parseJson(generatedReply(kTracks));
    const platform::Array& songs = reply["subsonic-response"]["searchResult3"]["song"].arrayItems();
    auto store = openStore();
    // A reply with a different number of songs would make the rate describe another workload, so
    // the benchmark stops with an error instead.
    if (!store || songs.size() != kTracks) {
        state.SkipWithError("no store or bad reply");
        return;
    }
    using CT = platform::ManagedObjectContext::ConcurrencyType;
    auto root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
    for (auto _ : state) {
        // A fresh child per iteration starts without the previous pass's items. It is never saved.
        auto child = platform::ManagedObjectContext::makeChild(CT::PrivateQueue, root);
        std::size_t changed = 0;
        child->performAndWait([&] {
            for (const platform::Value& song : songs) {
                auto item = std::static_pointer_cast<AudioEntity>(child->insertNewObject(AudioEntity::entityName()));
                // These setters and the insert run for every song, so the reported time covers
                // them along with updateFromDict.
                item->setEntityTypeValue(AudioEntityTypeTrack);
                item->setCreatedTime(platform::Date::distantFuture());
                item->setProviderId(AudioEntity::makeString(song["id"]));
                changed += item->updateFromDict(song) ? 1 : 0;
            }
        });
        // Keeps the count of true results in use, so the compiler can't discard it.
        benchmark::DoNotOptimize(changed);
        // Left to its destructor, child would be released at the end of the loop body, after
        // timing had resumed.
        state.PauseTiming();
        child.reset();  // dropping unsaved work is not part of the update
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(songs.size()));
    // kIsRate divides the total by the elapsed time, which UseRealTime makes wall time: three
    // iterations put 300 000 records over it.
    state.counters["records_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * songs.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateTracksFromReply)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
