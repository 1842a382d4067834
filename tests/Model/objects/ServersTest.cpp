/*
 * Checks server records and what hangs from them: containers, the functions that find or create
 * items, playlists, addresses, queued operations, information records and passwords. A case makes
 * its server with newServer() and does its work inside on(), on the context's queue. The secret
 * store is shared by the whole process, so the fixture resets it before and after each case.
 * Password cases either give the server a store in memory, which counts writes and can be told to
 * fail, or use the shared store and reopen the database to see what outlasts a restart.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Database/MediaDB.h"
#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryFixture.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/objects/PendingServerOperation.h"
#include "platform/foundation/Files.h"
#include "platform/security/FileSecretStore.h"
#include "platform/security/MemorySecretStore.h"

namespace tonaric {
namespace {

using platform::Value;

class Servers : public test::LibraryFixture {
protected:
    // The process's secret store keeps the folder of the home it was made in: each case makes
    // its own in its own home, and leaves none behind for the next.
    void SetUp() override {
        platform::SecretStore::setShared(nullptr);
        LibraryFixture::SetUp();
    }
    void TearDown() override { platform::SecretStore::setShared(nullptr); }

    // Makes a server with one address but does not save it: a case that reopens the file or needs
    // a stored record has to save first. Setting the result inside on() works because on() waits
    // for the work to finish.
    ProviderPtr newServer(const std::string& name = "Home") {
        ProviderPtr s;
        on([&] {
            s = createMediaProviderNamed(*ctx, name, 1);
            addProviderAddress(*ctx, "https://music.example:4040", "", *s);
        });
        return s;
    }

    // Lists the name and type of each container that exists and skips the missing ones. The twelve
    // relations of a new server stand first, so containers made later show up at the end of the
    // result.
    std::vector<std::pair<std::string, int>> containers(MediaProvider& s) {
        const char* relations[] = {"rootEntity", "albumsRoot", "tracksRoot", "rootFolder", "downloadQueue",
                                   "playlistContainer", "playHistory", "playQueue", "genresRoot",
                                   "podcastsContainer", "bookmarksContainer", "mediaFolders",
                                   "podcastEpisodesContainer", "radioStations", "recentlyAddedRoot",
                                   "randomAlbums", "randomTracks"};
        std::vector<std::pair<std::string, int>> out;
        for (const char* r : relations)
            if (auto c = s.container(r)) out.emplace_back(c->nameValue(), c->entityTypeValue());
        return out;
    }
};

TEST_F(Servers, ANewServerHasItsTwelveContainersAndTheRestOnDemand) {
    auto server = newServer();
    on([&] {
        using C = std::vector<std::pair<std::string, int>>;
        // The numbers are the entity type values of the containers. The download queue, playlists,
        // history and play queue have types of their own (6, 8, 10, 9), while the other eight
        // share 4.
        C twelve = {{"Artists", 4}, {"Albums", 4}, {"Tracks", 4}, {"Folders", 4}, {"Download queue", 6},
                    {"Playlists", 8}, {"Recently played", 10}, {"Play queue", 9}, {"Genres", 4},
                    {"Podcasts", 4}, {"Bookmarks", 4}, {"Media Folders", 4}};
        EXPECT_EQ(containers(*server), twelve);
        // The link also works backwards, from the root item to its server.
        EXPECT_EQ(server->rootEntity()->object("rootForProvider"), server);
        EXPECT_EQ(server->rootEntity()->providerIdValue(), "");
        EXPECT_TRUE(server->rootEntity()->parents().empty());
        // The text form of a UUID: 32 hexadecimal digits and 4 hyphens.
        EXPECT_EQ(server->uuid().size(), 36u);
        ASSERT_TRUE(ctx->save());

        int saves = 0;
        ctx->addDidSaveObserver([&](platform::ManagedObjectContext&, const platform::ChangeSet&) { ++saves; });
        // The Podcasts container exists from the start, but the one for episodes does not. The
        // call adds just the missing one and saves once.
        createPodcastsContainerIfMissing(*ctx, *server);
        EXPECT_EQ(saves, 1);
        // Only this call finds something missing. The podcast containers are complete by now and
        // the genres root came with the server, so three calls add a single save: the helpers do
        // not save when there is nothing to create.
        createRadioStationsRootIfMissing(*ctx, *server);
        createPodcastsContainerIfMissing(*ctx, *server);
        createGenresRootIfMissing(*ctx, *server);
        EXPECT_EQ(saves, 2);
        C all = twelve;
        all.emplace_back("Podcasts Episodes", 4);
        all.emplace_back("Radio Stations", 4);
        EXPECT_EQ(containers(*server), all);
    });
}

TEST_F(Servers, UpdateOrCreateFindsWhatTheContextHolds) {
    auto server = newServer();
    on([&] {
        auto artists = server->rootEntity();
        // Nothing has been saved at this point, so the second call has to find an artist that
        // exists only in the context. The number 7 and the text 7 are the same id, which is held
        // as text.
        auto a1 = updateOrCreateArtist(*ctx, Value(7), artists);
        auto a2 = updateOrCreateArtist(*ctx, Value("7"), artists);
        EXPECT_EQ(a1, a2);
        EXPECT_EQ(artists->children().size(), 1u);
        EXPECT_EQ(a1->providerIdValue(), "7");
        EXPECT_EQ(a1->createdTime(), platform::Date::distantFuture());

        auto albums = server->albumsRoot();
        // Without a usable id, empty or null, nothing is created and the result is null, so
        // callers have to check it before use.
        EXPECT_FALSE(updateOrCreateAlbum(*ctx, Value(""), a1, albums));
        EXPECT_FALSE(updateOrCreateAlbum(*ctx, Value(), a1, albums));
        EXPECT_TRUE(albums->children().empty());
        auto album = updateOrCreateAlbum(*ctx, Value("al"), a1, albums);
        auto other = updateOrCreateArtist(*ctx, Value("8"), artists);
        // A different artist does not move the album. The existing album is returned, its first
        // artist stays because an item keeps one parent per type, and the other artist gets no
        // child.
        EXPECT_EQ(updateOrCreateAlbum(*ctx, Value("al"), other, albums), album);
        EXPECT_EQ(album->parentArtist(), a1);  // one artist per album
        EXPECT_TRUE(other->children().empty());

        auto track = updateOrCreateTrack(*ctx, Value(1), album, server->tracksRoot());
        // Repeating the call adds no second link: the album and the tracks root remain the only
        // two parents.
        EXPECT_EQ(updateOrCreateTrack(*ctx, Value(1), album, server->tracksRoot()), track);
        EXPECT_EQ(track->parents().size(), 2u);

        createPodcastsContainerIfMissing(*ctx, *server);
        auto channel = updateOrCreatePodcast(*ctx, Value("p"), server->podcastsContainer());
        auto episode = updateOrCreatePodcastEpisode(*ctx, Value("e"), channel, server->podcastEpisodesContainer());
        EXPECT_EQ(episode->genreValue(), "podcast");
        // The default genre is given to a new episode only. A genre set afterwards has to survive
        // the next update, or each refresh would undo it.
        episode->setGenre(std::string("Talk"));
        EXPECT_EQ(updateOrCreatePodcastEpisode(*ctx, Value("e"), channel, server->podcastEpisodesContainer())->genreValue(),
                  "Talk");
        EXPECT_EQ(episode->parentPodcast(), channel);

        auto folder = createFolderNamed(*ctx, "The Folder", server->rootFolder());
        // The sort key is the lowercase name without its article, a newline, and then the full
        // lowercase name. Folder and The Folder thus sort together and still have different keys.
        EXPECT_EQ(folder->nameForSortingValue(), "folder\nthe folder");
        auto list = createPlaylistNamed(*ctx, "Mine", "note", true, server->playlistContainer());
        EXPECT_TRUE(list->isOwnedPlaylist() && list->isPublicPlaylist() && list->isAddedLocally());
        // A playlist made here is not known to the server yet, so it starts out marked for sync.
        EXPECT_TRUE(list->needServerSync());
    });
}

// A playlist reaches its tracks through symlink items, so deleting it must remove the links and
// leave the tracks in the library.
TEST_F(Servers, DeletingAPlaylistKeepsItsTracks) {
    auto server = newServer();
    on([&] {
        auto playlist = createPlaylist(*ctx, Value("pl"), server->playlistContainer());
        auto track = createTrack(*ctx, Value("t"), server->tracksRoot());
        auto link = createAudioEntity(*ctx, AudioEntityTypeSymlink, Value("t"), playlist);
        // The track now has two parents, the tracks root and the link; only the first may remain
        // after the deletion.
        track->addParent(link);
        ASSERT_TRUE(ctx->save());
        deletePlaylist(*ctx, playlist);
        EXPECT_TRUE(server->playlistContainer()->children().empty());
        EXPECT_TRUE(track->parents().size() == 1 && track->parents()[0] == server->tracksRoot());
    });
    on([&] {});  // the link's deletion runs after the work that detached it
    on([&] {
        EXPECT_TRUE(ctx->save());
        // Counts links in the whole library and not below the playlist, since a link that lost its
        // playlist could no longer be found from there.
        platform::FetchRequest links(AudioEntity::entityName());
        links.predicate = platform::key("entityType") == platform::AttributeValue(static_cast<int>(AudioEntityTypeSymlink));
        EXPECT_EQ(ctx->count(links), 0u);
    });
}

TEST_F(Servers, Addresses) {
    on([&] {
        // Creating an address adds the final slash if it is missing, and the next line shows that
        // an existing one is not doubled.
        EXPECT_EQ(createProviderAdress(*ctx, "http://a:4040", "")->address(), "http://a:4040/");
        EXPECT_EQ(createProviderAdress(*ctx, "http://a/", "")->address(), "http://a/");
        auto server = createMediaProviderNamed(*ctx, "S", 1);
        EXPECT_TRUE(server->addresses().empty());
        // Without an address record there is nothing to change: the text is dropped and no record
        // is made, as the address read below shows.
        server->setAddress("ignored");
        addProviderAddress(*ctx, "http://b", "", *server);
        EXPECT_EQ(server->address(), "http://b/");
        // Unlike the creation of an address, this stores the text as given, without adding a
        // slash.
        server->setAddress("http://c");
        EXPECT_EQ(server->address(), "http://c");
        // A new address does not count as reachable until its flag is set.
        EXPECT_TRUE(server->reachableAddresses().empty());
        server->addressObject()->setReachableValue(true);
        EXPECT_EQ(server->reachableAddresses().size(), 1u);
        EXPECT_EQ(server->debugDescription(), "<MP S: 'http://c'>");
    });
}

TEST_F(Servers, PendingOperationQueueAndItsDump) {
    auto server = newServer("Home");
    auto other = newServer("Other");
    on([&] {
        // A number without a name is printed as the number itself, so the dump stays readable for
        // unknown types.
        EXPECT_EQ(stringForPendingServerOperationType(7), "PendingServerOperationType=7");
        EXPECT_EQ(stringForPendingServerOperationType(3), "SyncModifiedPlaylists");
        auto star = server->createPendingServerOperation(PendingServerOperationTypeStar, "42", AudioEntityTypeTrack);
        server->createPendingServerOperation(PendingServerOperationTypeScrobble, "43", AudioEntityTypeTrack);
        // The same operation on the other server. It must neither be counted by the first server
        // nor vanish when the first one cancels its own.
        other->createPendingServerOperation(PendingServerOperationTypeStar, "42", AudioEntityTypeTrack);
        EXPECT_EQ(server->fetchPendingServerOperationsWithType(PendingServerOperationTypeStar)->size(), 1u);

        char address[32];
        // How a pointer is printed depends on the C library, so the expected text is made with the
        // same format instead of being written out. A 64-bit address such as 0x followed by 16
        // digits fits in the 32 bytes.
        std::snprintf(address, sizeof address, "%p", static_cast<const void*>(star.get()));
        std::string dump = server->pendingServerOperationsDump();
        EXPECT_EQ(dump.substr(0, dump.find('\n')), "<MP Home: 'https://music.example:4040/'>: PendingServerOperations[2] = {");
        EXPECT_NE(dump.find(std::string("\n    <PendingServerOperation ") + address + ": Star, Track, 42>,"),
                  std::string::npos);
        // The closing brace in the searched text means this entry has to be the last one, so the
        // dump follows the order of creation.
        EXPECT_NE(dump.find(": Scrobble, Track, 43>,\n}"), std::string::npos) << dump;

        server->cancelPendingServerOperation(PendingServerOperationTypeStar, "42", AudioEntityTypeTrack);
        server->cancelPendingServerOperation(PendingServerOperationTypeScrobble, "43", AudioEntityTypeTrack);
        // The header and the braces remain when the queue is empty; only the count drops to 0.
        EXPECT_EQ(server->pendingServerOperationsDump(),
                  "<MP Home: 'https://music.example:4040/'>: PendingServerOperations[0] = {\n}");
        EXPECT_EQ(other->pendingServerOperations().size(), 1u);
    });
}

TEST_F(Servers, InformationRecordsAreMadeOnce) {
    auto server = newServer();
    on([&] {
        auto album = createAlbum(*ctx, Value("a"), server->albumsRoot());
        // The first call makes the record and sets its refresh date. A second call for the same
        // album returns that record, so an album does not collect several.
        auto info = createAlbumInfoForAlbum(*ctx, album);
        EXPECT_TRUE(info->refreshDate());
        EXPECT_EQ(createAlbumInfoForAlbum(*ctx, album), info);
        EXPECT_EQ(info->album(), album);
        auto artist = createArtist(*ctx, Value("r"), server->rootEntity());
        auto artistInfo = createArtistInfoForArtist(*ctx, artist);
        EXPECT_EQ(createArtistInfoForArtist(*ctx, artist), artistInfo);
        // Three states to keep apart: a text that was never set gives no list at all, an empty
        // text gives a list with one empty id, and 1,2 gives two ids. A non-empty list therefore
        // does not prove that there is a usable id.
        EXPECT_FALSE(artistInfo->similarArtistIds());
        artistInfo->setSimilarArtistIdCSV("");
        EXPECT_EQ(*artistInfo->similarArtistIds(), std::vector<std::string>{""});
        artistInfo->setSimilarArtistIdCSV("1,2");
        EXPECT_EQ(*artistInfo->similarArtistIds(), (std::vector<std::string>{"1", "2"}));
    });
}

TEST_F(Servers, FindingServersAndResettingHarvestState) {
    auto server = newServer("A");
    newServer("B");
    on([&] {
        // Only server A is selected, so the fetch below has to tell the two apart instead of
        // returning every server.
        server->setSelectedValue(true);
        server->setDate("timeOfFullMediaHarvest", platform::Date::now());
        server->albumsRoot()->setFullyLoadedValue(true);
        ASSERT_TRUE(ctx->save());
        EXPECT_EQ(MediaProvider::fetchAllMediaProviders(*ctx)->size(), 2u);
        auto selected = MediaProvider::fetchSelectedMediaProviders(*ctx);
        ASSERT_EQ(selected->size(), 1u);
        EXPECT_EQ(selected->front(), server);
        EXPECT_TRUE(MediaProvider::fetchDeletedMediaProviders(*ctx)->empty());
        server->resetFetchHelperProperties();  // no podcast-episode or radio containers: the rest still resets
        EXPECT_FALSE(server->date("timeOfFullMediaHarvest"));
        EXPECT_FALSE(server->albumsRoot()->fullyLoadedValue());
        // The record is already stored, so the new level is saved at once. That save covers the
        // whole context, and nothing of the reset is left pending either.
        server->updateApiLevel("1.16.1");
        EXPECT_FALSE(ctx->hasChanges());

        // A record not stored yet keeps the level for whoever stores it: the save of its
        // context would store it along with everything else drafted there.
        auto draft = createMediaProviderNamed(*ctx, "Draft", 1);
        draft->updateApiLevel("1.15.0");
        EXPECT_EQ(draft->serverApiLevel(), "1.15.0");
        EXPECT_TRUE(ctx->hasChanges());
        // Still waiting for its first save, which shows that updateApiLevel() did not write the
        // draft.
        EXPECT_TRUE(draft->isInserted());
        ASSERT_TRUE(ctx->save());
        draft->updateApiLevel("1.16.1");
        EXPECT_FALSE(ctx->hasChanges()) << "once stored, a new level is saved at once";
    });
}

// Works without the fixture, which builds a model of its own: this case asks the database class
// for the model the app uses, and that one has the entities only if the library registered them.
TEST(LibraryModelRegistration, TheLibraryDatabaseKnowsTheEntities) {
    ASSERT_TRUE(libraryModelRegistered());
    auto model = MediaDB::model();
    for (const char* e : {"AudioEntity", "MediaProvider", "MediaProviderAddress", "PendingServerOperation", "AlbumInfo",
                          "ArtistInfo"})
        EXPECT_TRUE(model->entity(e)) << e;
    // Fetch templates are found by name at run time, so a missing one would not be noticed when
    // compiling.
    EXPECT_TRUE(model->fetchRequestTemplate("TrackWithCacheId"));
}

// ---- passwords

class Passwords : public Servers {};

TEST_F(Passwords, UseTheRightServiceAndAccountAndCache) {
    auto secrets = std::make_shared<platform::MemorySecretStore>();
    auto server = newServer();
    on([&] {
        // Replaces the shared store for this server only, so that writes can be counted and made
        // to fail.
        server->setSecretStore(secrets);
        server->setUsername("ann");
        server->setHttpBasicAuthUsername("proxy");
        server->setPassword("pw1");
        server->setPassword("pw1");
        EXPECT_EQ(secrets->writeCount(), 1);  // an equal value is not written again
        server->setHttpBasicAuthPassword("bpw");
        EXPECT_EQ(secrets->password(server->uuid(), "ann"), "pw1");
        // The basic auth password has a service name of its own, the uuid with a suffix, and the
        // account is the user name. Two accounts of one server therefore cannot overwrite each
        // other, even with equal user names.
        EXPECT_EQ(secrets->password(server->uuid() + ":ba", "proxy"), "bpw");
        EXPECT_FALSE(secrets->password(server->uuid(), "proxy"));
        // no cast user name: the store is not asked even when an item exists
        secrets->setPassword(server->uuid(), "", "stray");
        EXPECT_FALSE(server->googleCastPassword());

        secrets->setWriteFailure(platform::makeSecretStoreError(platform::SecretStoreErrorCode::ioFailure));
        server->setPassword("pw2");
        // The cached value changes only after a successful write. Otherwise the server would use a
        // password that is gone after the next start.
        EXPECT_EQ(server->password(), "pw1");  // a failed write keeps the old value
        secrets->setWriteFailure(std::nullopt);
    });
}

TEST_F(Passwords, SurviveARestartAndAreNeverStoredInClear) {
    // The three passwords begin with this text and differ in their endings, so one search finds
    // each of them.
    const std::string secretText = "Pl41n-T3xt-s3cret!";
    std::string uuid;
    {
        // The block drops the server pointer before reopen() lets go of the context it came from;
        // only the uuid is carried over.
        auto server = newServer();
        on([&] {
            server->setUsername("ann");
            server->setGoogleCastUsername("caster");
            server->setHttpBasicAuthUsername("proxy");
            server->setPassword(secretText + "server");
            server->setGoogleCastPassword(secretText + "cast");
            server->setHttpBasicAuthPassword(secretText + "basic");
            uuid = server->uuid();
            ASSERT_TRUE(ctx->save());
        });
    }
    platform::SecretStore::setShared(nullptr);  // a fresh store object, as after a restart
    reopen();
    on([&] {
        auto servers = MediaProvider::fetchAllMediaProviders(*ctx);
        ASSERT_EQ(servers->size(), 1u);
        auto server = servers->front();
        EXPECT_EQ(server->uuid(), uuid);
        EXPECT_EQ(server->password(), secretText + "server");
        EXPECT_EQ(server->googleCastPassword(), secretText + "cast");
        EXPECT_EQ(server->httpBasicAuthPassword(), secretText + "basic");
    });
    // Covers whatever the app wrote below these folders, whichever component wrote it, and not
    // only the database.
    for (const auto& folder : {platform::files::dataFolder(), platform::files::configFolder(), platform::files::cacheFolder()}) {
        std::error_code ec;
        // With the error code given, a folder that does not exist yields the end iterator, so it
        // is skipped instead of throwing.
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (!it->is_regular_file()) continue;
            // Binary mode hands over the bytes unchanged, which matters because the files need not
            // be text.
            std::ifstream in(it->path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes.find(secretText), std::string::npos) << it->path();
        }
    }
}

TEST_F(Passwords, ARenamedAccountKeepsItsPassword) {
    // The server, cast and basic auth accounts follow the same rule, so the case runs once for
    // each, with the setters and the getter held as member pointers.
    struct Case {
        const char* what;
        void (MediaProvider::*rename)(const std::string&);
        void (MediaProvider::*setPw)(const std::string&);
        std::optional<std::string> (MediaProvider::*getPw)();
    };
    const Case cases[] = {
        {"server", &MediaProvider::setUsername, &MediaProvider::setPassword, &MediaProvider::password},
        {"cast", &MediaProvider::setGoogleCastUsername, &MediaProvider::setGoogleCastPassword,
         &MediaProvider::googleCastPassword},
        {"basic auth", &MediaProvider::setHttpBasicAuthUsername, &MediaProvider::setHttpBasicAuthPassword,
         &MediaProvider::httpBasicAuthPassword},
    };
    for (const Case& c : cases) {
        auto server = newServer(c.what);
        // Taken before the first save and used after reopen(), so the id has to keep naming the
        // same record across both.
        platform::ObjectID id = server->objectID();
        on([&] {
            ((*server).*c.rename)("old-name");
            ((*server).*c.setPw)("secret");
            ((*server).*c.rename)("new-name");
            EXPECT_EQ(((*server).*c.getPw)(), "secret") << c.what;  // the cache is kept
            ASSERT_TRUE(ctx->save());
        });
        // Dropping the store and the contexts removes the cached password, so the check below can
        // pass only if the item was moved to the new name in the store.
        platform::SecretStore::setShared(nullptr);
        reopen();
        on([&] {
            auto again = std::static_pointer_cast<MediaProvider>(ctx->objectWithID(id));
            EXPECT_EQ(((*again).*c.getPw)(), "secret") << c.what << " after a restart";
            auto store = platform::SecretStore::shared();
            // Only the basic auth password is looked up with the suffix; the other two use the
            // plain uuid.
            std::string service = again->uuid() + (std::string(c.what) == "basic auth" ? ":ba" : "");
            EXPECT_FALSE(store->password(service, "old-name")) << c.what << ": the old item is gone";
        });
    }
}

// Setting an equal password normally writes nothing. That shortcut must not apply when the rename
// could not move the item, because the cache still holds the password while the store has none for
// the new name.
TEST_F(Passwords, AnUnchangedPasswordIsWrittenAgainAfterAFailedMove) {
    auto secrets = std::make_shared<platform::MemorySecretStore>();
    auto server = newServer();
    on([&] {
        server->setSecretStore(secrets);
        server->setUsername("ann");
        server->setPassword("pw");
        secrets->setWriteFailure(platform::makeSecretStoreError(platform::SecretStoreErrorCode::ioFailure));
        // The new user name is taken although the write fails, which leaves bob without a stored
        // password.
        server->setUsername("bob");
        secrets->setWriteFailure(std::nullopt);
        EXPECT_FALSE(secrets->password(server->uuid(), "bob"));
        server->setPassword("pw");  // same value, new account: written
        EXPECT_EQ(secrets->password(server->uuid(), "bob"), "pw");
    });
}

}  // namespace
}  // namespace tonaric
