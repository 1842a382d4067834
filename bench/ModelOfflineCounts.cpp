// Offline-count propagation: caching and un-caching 10 000 tracks, each under its album, its
// folder, its genre and the "Tracks" root, with albums under artists and the containers above.
// Every cache change climbs to the parents whose count switches between zero and non-zero.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryModel.h"
#include "platform/store/ManagedObjectContext.h"

namespace {

using namespace tonaric;
using CT = platform::ManagedObjectContext::ConcurrencyType;

// The parent lookups in makeLibrary depend on this number: t / 10 must stay below the 1000 albums
// and folders, so 9999 gives index 999, the last one. A larger value needs more albums and folders
// as well.
constexpr int kTracks = 10000;

// The contexts are kept next to the tracks so that they live as long as the items the benchmark
// changes.
struct Library {
    std::shared_ptr<platform::ManagedObjectContext> root, ctx;
    std::vector<AudioEntity::Ptr> tracks;
};

// Builds the whole tree inside one performAndWait block on the child context and saves it there,
// before the caller starts timing.
Library makeLibrary() {
    auto model = std::make_shared<platform::ManagedObjectModel>();
    describeLibraryModel(*model);
    model->finalize();
    auto dir = std::filesystem::temp_directory_path() / ("tonaric-bench-counts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    platform::Error error;
    Library lib;
    lib.root = platform::ManagedObjectContext::makeRoot(
        CT::PrivateQueue, platform::PersistentStoreCoordinator::open(model, (dir / "MediaDB.sqlite3").string(), &error));
    lib.ctx = platform::ManagedObjectContext::makeChild(CT::PrivateQueue, lib.root);
    lib.ctx->performAndWait([&] {
        auto make = [&](AudioEntityType t, const std::string& id) {
            auto e = std::static_pointer_cast<AudioEntity>(lib.ctx->insertNewObject(AudioEntity::entityName()));
            e->setEntityTypeValue(static_cast<std::int16_t>(t));
            e->setProviderId(id);
            return e;
        };
        auto artistsRoot = make(AudioEntityTypeRoot, "");
        auto tracksRoot = make(AudioEntityTypeRoot, "");
        auto genresRoot = make(AudioEntityTypeRoot, "");
        std::vector<AudioEntity::Ptr> genres, artists, albums, folders;
        for (int g = 0; g < 20; ++g) genres.push_back(make(AudioEntityTypeGenre, "g" + std::to_string(g)));
        for (auto& g : genres) g->addParent(genresRoot);
        for (int a = 0; a < 100; ++a) {
            artists.push_back(make(AudioEntityTypeArtist, "ar" + std::to_string(a)));
            artists.back()->addParent(artistsRoot);
        }
        for (int a = 0; a < 1000; ++a) {
            albums.push_back(make(AudioEntityTypeAlbum, "al" + std::to_string(a)));
            // Ten albums go to each artist: album 999 lands under artist 99, the last of the 100.
            albums.back()->addParent(artists[static_cast<std::size_t>(a / 10)]);
            folders.push_back(make(AudioEntityTypeFolder, "f" + std::to_string(a)));
        }
        for (int t = 0; t < kTracks; ++t) {
            auto track = make(AudioEntityTypeTrack, std::to_string(t));
            track->addParent(albums[static_cast<std::size_t>(t / 10)]);
            track->addParent(folders[static_cast<std::size_t>(t / 10)]);
            // Genres take tracks in turn while albums take them in runs, so track 25 sits in album
            // 2 but genre 5, and each genre ends with 500 tracks spread over many albums.
            track->addParent(genres[static_cast<std::size_t>(t % 20)]);
            track->addParent(tracksRoot);
            lib.tracks.push_back(track);
        }
        lib.ctx->save();
    });
    return lib;
}

void BM_CacheAndUncache10000Tracks(benchmark::State& state) {
    // Static, so repeated calls reuse one library, and it is built ahead of the timed loop.
    static Library lib = makeLibrary();
    for (auto _ : state) {
        lib.ctx->performAndWait([&] {
            for (auto& t : lib.tracks) t->updateCacheId("c" + t->providerIdValue());
            // Clearing in the same order empties album 0 at track 9 and artist 0 at track 99, but
            // genre 0 only at track 9980 and the "Tracks" root at 9999. Each iteration thus hands
            // the next one a library with nothing cached.
            for (auto& t : lib.tracks) t->setCacheId(std::nullopt);
        });
    }
    // One item is one cache change, set or cleared: 20 000 per iteration.
    state.SetItemsProcessed(state.iterations() * 2 * kTracks);
}
BENCHMARK(BM_CacheAndUncache10000Tracks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
