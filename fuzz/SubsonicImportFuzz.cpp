// Fuzz target over the import of a Subsonic server's replies into the library: the reply (JSON
// when the first byte is even, XML when odd) is read by the client's reply reader, and every
// list the client hands the library repository is taken from it at the key path the client
// reads, whole, and imported as a harvest imports it (music folders, artists, index folders,
// albums, playlists with their entries, genres, radio stations), then as the batch operations
// of searches, starred lists and podcasts do, over a store in memory made afresh for each input.
// The run loop turns until the imports have saved.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace {

using namespace tonaric;
using platform::Array;
using platform::Value;
using CT = platform::ManagedObjectContext::ConcurrencyType;

std::shared_ptr<const platform::ManagedObjectModel> importModel() {
    static const std::shared_ptr<const platform::ManagedObjectModel> model = [] {
        auto m = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*m);
        if (const std::string problem = m->finalize(); !problem.empty()) {
            std::fprintf(stderr, "the library model does not finalize: %s\n", problem.c_str());
            std::abort();
        }
        return std::const_pointer_cast<const platform::ManagedObjectModel>(m);
    }();
    return model;
}

// The ids of the records of a list, as the client hands over starred ids.
Array idsOf(const Array& records) {
    Array ids;
    for (const Value& r : records) ids.push_back(r["id"]);
    return ids;
}

void settle(const AudioEntityRepository& repo) {
    auto& loop = platform::RunLoop::main();
    loop.runUntil([&] { return !repo.isHarvesting(); }, std::chrono::seconds(20));
    loop.runUntilIdle(std::chrono::seconds(20));
}

void importReply(const Value& reply) {
    platform::Error error;
    auto store = platform::PersistentStoreCoordinator::open(importModel(), ":memory:", &error);
    if (!store) {
        std::fprintf(stderr, "no in-memory store: %s\n", error.description().c_str());
        std::abort();
    }
    auto root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
    auto moc = platform::ManagedObjectContext::makeChild(CT::MainQueue, root);
    auto server = createMediaProviderNamed(*moc, "Fuzz", 1);
    server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
    server->setUsername("fuzz");
    server->setPassword("fuzz");
    // nothing is asked of this address: the replies are handed over as they came
    addProviderAddress(*moc, "http://127.0.0.1:9/", "home", *server);
    moc->save();
    auto client = MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
    auto repo = AudioEntityRepository::newRepositoryForManagedObjectContext(moc, server);

    auto list = [&](const char* keyPath) { return arrayFromKeyPath(keyPath, reply); };
    // a harvest, in the client's order
    repo->harvesterWillBegin(*client);
    repo->harvesterFoundMediaFolders(*client, list("subsonic-response.musicFolders.musicFolder"));
    repo->harvesterFoundArtists(*client, list("subsonic-response.artists.index.artist"));
    Array indexEntries = list("subsonic-response.indexes.index.artist");
    for (Value& shortcut : list("subsonic-response.indexes.shortcut")) indexEntries.push_back(std::move(shortcut));
    repo->harvesterFoundFolders(*client, indexEntries, std::nullopt);
    repo->harvesterDidBeginAlbumHarvest(*client);
    repo->harvesterFoundAlbums(*client, list("subsonic-response.albumList2.album"), std::nullopt);
    repo->harvesterDidFinishAlbumHarvest(*client);
    repo->harvesterFoundPlaylists(*client, list("subsonic-response.playlists.playlist"));
    const Value playlist = reply.valueForKeyPath("subsonic-response.playlist");
    if (playlist.isDictionary()) repo->harvesterFoundPlaylist(*client, playlist, arrayFromKeyPath("entry", playlist));
    repo->harvesterFoundGenres(*client, list("subsonic-response.genres.genre"));
    repo->harvesterFoundRadioStations(*client, list("subsonic-response.internetRadioStations.internetRadioStation"));
    repo->harvesterDidFinish(*client, std::nullopt);
    settle(*repo);

    // what searches, the starred lists, album lists and podcasts hand over
    repo->harvesterWillBeginBatchOperation(*client);
    repo->harvesterBatchFoundArtists(*client, list("subsonic-response.searchResult3.artist"));
    repo->harvesterBatchFoundAlbums(*client, list("subsonic-response.searchResult3.album"), std::nullopt);
    repo->harvesterBatchFoundSongs(*client, list("subsonic-response.searchResult3.song"), std::nullopt);
    repo->harvesterBatchFoundSongs(*client, list("subsonic-response.randomSongs.song"), std::nullopt);
    repo->harvesterBatchFoundAlbums(*client, list("subsonic-response.albumList.album"), std::nullopt);
    repo->harvesterBatchFoundStarredSongIds(*client, idsOf(list("subsonic-response.starred2.song")),
                                            idsOf(list("subsonic-response.starred2.album")),
                                            idsOf(list("subsonic-response.starred2.artist")));
    repo->harvesterFoundPodcasts(*client, list("subsonic-response.podcasts.channel"));
    repo->harvesterFoundPodcastEpisodes(*client, list("subsonic-response.newestPodcasts.episode"));
    bool finished = false;
    repo->harvesterDidFinishBatchOperation(*client, nullptr, [&finished] { finished = true; });
    platform::RunLoop::main().runUntil([&] { return finished; }, std::chrono::seconds(20));
    settle(*repo);
    repo.reset();
    client.reset();
    platform::RunLoop::main().runUntilIdle(std::chrono::seconds(20));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const Value reply = data[0] % 2 == 0 ? platform::parseJson(body) : readSubsonicXmlReply(body);
    importReply(reply);
    return 0;
}
