// The server's media folders and the internet radio stations in the library: what a harvest
// stores, what later lists keep and delete, the stations the user adds by description, the
// clean-up of the stations container and the deletion of a station.
#include "Model/repository/AudioEntityRepository.h"

#include "../server/ServerFixture.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Categories/RadioStationMetadata.h"
#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

using namespace tonaric;
using platform::Value;

namespace {

// The tests reach the repository in two ways: through a full harvest by a client that talks to the
// fake server, and by handing parsed records to one of its import methods on a child context.
// Either way the work ends later, so a test pumps the run loop until the result is there and only
// then reads the server's containers.
class RadioImportTest : public test::FakeServerFixture {
protected:
    AudioEntityRepository::Ptr repo;

    // The fixture's objects are saved before the repository is built over the same context, and
    // the run loop is drained so that work started by the construction does not mix with a test's
    // own.
    void SetUp() override {
        FakeServerFixture::SetUp();
        ctx->save();
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        platform::RunLoop::main().runUntilIdle();
    }

    // Imports the records as a refresh outside a harvest would and waits until they are stored.
    template <class Import>
    void importList(const std::string& json, Import import, const platform::ObjectID& container) {
        // The import runs on a private queue, away from the main context. The container is
        // therefore passed as an object id, which can cross between contexts, and not as an
        // entity.
        auto child = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, ctx);
        ((*repo).*import)(platform::parseJson(json).arrayItems(), container, child);
        // Written on the child's queue and read by the pump on the main thread, hence atomic.
        std::atomic<bool> stored{false};
        // This block is queued behind the work the import put on the same queue, so the flag turns
        // true only after that work has run.
        child->perform([&] { stored = true; });
        ASSERT_TRUE(pump([&] { return stored.load(); }));
        // Lets the main context take in what the import stored before the caller reads it.
        platform::RunLoop::main().runUntilIdle();
    }
    // Turns the asynchronous call into a plain one by pumping until the completion has come. The
    // answer may be null, so callers check it before use.
    AudioEntity::Ptr resolve(const RadioStationMetadata& m) {
        AudioEntity::Ptr out;
        bool done = false;
        repo->resolveRadioStationForMetadata(m, [&](const AudioEntity::Ptr& s) {
            out = s;
            done = true;
        });
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(pump([&] { return done; }));
        return out;
    }
    // A set, so children that share a name count once. Tests that care about the number check
    // childCountValue or the children's size as well.
    std::set<std::string> names(const AudioEntity::Ptr& container) {
        std::set<std::string> out;
        for (const auto& c : container->children()) out.insert(c->nameValue());
        return out;
    }
    // Builds records whose name and address follow from the id: {1, 2} gives "Server 1" with an
    // address ending in /1, then "Server 2" with one ending in /2. The text starts as a single
    // bracket, so a length above 1 means a record is already there and a comma is due.
    static std::string stationsJson(std::initializer_list<int> ids) {
        std::string out = "[";
        for (int id : ids)
            out += (out.size() > 1 ? "," : "") + std::string("{\"id\":\"") + std::to_string(id) + "\",\"name\":\"Server " +
                   std::to_string(id) + "\",\"streamUrl\":\"http://radio.example/" + std::to_string(id) + "\"}";
        return out + "]";
    }
};

TEST_F(RadioImportTest, AHarvestStoresTheServersMediaFoldersAndStations) {
    testsupport::FakeSubsonicLibrary library(fake, {.musicFolders = 2, .artists = 2, .albums = 2});
    // The view is the inside of a reply, a key with its value, and not a complete JSON document.
    fake.setView("getInternetRadioStations",
                 "\"internetRadioStations\":{\"internetRadioStation\":" + stationsJson({1, 2}) + "}");
    auto client = onlineClient();
    client->setBrowseMediaConsumer(repo);
    client->getMedia(repo);
    // Both ends are waited for: the client may have its last answer while the repository is still
    // storing.
    ASSERT_TRUE(pump([&] { return !client->isHarvesting() && !repo->isHarvesting(); }));
    // The stations are asked for beside the albums, not before the harvest's end: they may be
    // stored after it.
    ASSERT_TRUE(pump([&] { return server->radioStations() && server->radioStations()->childCountValue() == 2; }))
        << "the harvest's radio stations were never stored";
    platform::RunLoop::main().runUntilIdle();

    ASSERT_TRUE(server->mediaFolders());
    EXPECT_EQ(server->mediaFolders()->children().size(), 2u);
    // The stored count is a field of its own beside the real children, so both are checked.
    EXPECT_EQ(server->mediaFolders()->childCountValue(), 2);
    ASSERT_TRUE(server->radioStations());
    EXPECT_EQ(names(server->radioStations()), (std::set<std::string>{"Server 1", "Server 2"}));
    EXPECT_EQ(server->radioStations()->childCountValue(), 2);
    for (const auto& s : server->radioStations()->children()) {
        EXPECT_EQ(s->type(), AudioEntityTypeRadioStation);
        EXPECT_FALSE(s->isLocalRadioStation());
    }
}

TEST_F(RadioImportTest, MediaFoldersListedAgainStayAndOnesNoLongerListedGo) {
    const auto folders = repo->ensureMediaFoldersContainer();
    // The first id is a number and the second a string; both are stored as text, which is why the
    // lookup below uses "1". The record without an id is skipped, leaving two folders.
    importList(R"([{"id":1,"name":"Music"},{"id":"2","name":"Audiobooks"},{"name":"no id"}])",
               &AudioEntityRepository::processMediaFolders, folders);
    auto container = server->mediaFolders();
    ASSERT_EQ(container->children().size(), 2u);
    const auto music = container->fetchMediaFolderkWithId(Value("1"));
    ASSERT_TRUE(music);
    // Kept to show later that the folder was updated in place: deleting it and making it anew
    // would give another object id.
    const auto musicId = music->objectID();

    importList(R"([{"id":"1","name":"Music"},{"id":"2","name":"Audiobooks"}])", &AudioEntityRepository::processMediaFolders,
               folders);
    EXPECT_EQ(container->children().size(), 2u);
    EXPECT_EQ(container->fetchMediaFolderkWithId(Value("1"))->objectID(), musicId);

    // Folder 2 is missing from this list and is deleted. Folder 1 is matched by its id, so the new
    // name changes the stored folder.
    importList(R"([{"id":"1","name":"Music 2"}])", &AudioEntityRepository::processMediaFolders, folders);
    EXPECT_EQ(names(container), std::set<std::string>{"Music 2"});
    EXPECT_EQ(container->childCountValue(), 1);
    EXPECT_EQ(container->fetchMediaFolderkWithId(Value("1"))->objectID(), musicId);
}

TEST_F(RadioImportTest, AnEmptyServerListDeletesTheServerStationsAndKeepsTheLocalOnes) {
    const auto stations = repo->ensureRadioStationsContainer();
    importList(stationsJson({1, 2}), &AudioEntityRepository::processRadioStations, stations);
    auto local = resolve(RadioStationMetadata("Mine", "http://mine.example/live"));
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->isLocalRadioStation());
    // Two stations from the server and the local one: 2 + 1 = 3.
    EXPECT_EQ(server->radioStations()->childCountValue(), 3);

    // An empty list is a full answer here: the server has no stations left. The local station was
    // never the server's, so its absence from the list says nothing about it.
    importList("[]", &AudioEntityRepository::processRadioStations, stations);
    EXPECT_EQ(names(server->radioStations()), std::set<std::string>{"Mine"});
    EXPECT_EQ(server->radioStations()->childCountValue(), 1);
}

TEST_F(RadioImportTest, ADescriptionBecomesTheStationWithItsAddressOrANewLocalOne) {
    const auto stations = repo->ensureRadioStationsContainer();
    importList(stationsJson({1}), &AudioEntityRepository::processRadioStations, stations);
    auto serverStation = server->radioStations()->fetchRadioStationWithId(Value("1"));
    ASSERT_TRUE(serverStation);

    // The server's station, unchanged.
    auto found = resolve(RadioStationMetadata("Another name", "http://radio.example/1"));
    // The address alone decides the match. The different name in the description neither prevents
    // it nor replaces the stored name.
    EXPECT_EQ(found, serverStation);
    EXPECT_EQ(found->nameValue(), "Server 1");
    EXPECT_FALSE(found->isLocalRadioStation());

    // A directory station without a name, with an icon that is a web address.
    auto dict = platform::parseJson(
        R"({"url":"http://dir.example/live","homepage":"dir.example","favicon":"https://dir.example/i.png"})");
    auto made = resolve(RadioStationMetadata::newRadioStationMetadataWithDict(dict));
    ASSERT_TRUE(made);
    // A missing name is stored as an empty text, not left unset.
    EXPECT_EQ(made->name(), "");
    EXPECT_EQ(made->streamUrlValue(), "http://dir.example/live");
    EXPECT_EQ(made->homePageUrlValue(), "http://dir.example");
    EXPECT_EQ(made->coverArtUrlValue(), "https://dir.example/i.png");
    EXPECT_TRUE(made->isLocalRadioStation());
    EXPECT_EQ(made->providerIdValue().size(), 36u);  // a UUID

    // An icon that is no web address is not kept.
    auto unsafe = resolve(RadioStationMetadata("Odd", "http://odd.example/live", "", "javascript:alert(1)"));
    // The unusable icon costs the station only its icon; the station itself is still made.
    ASSERT_TRUE(unsafe);
    EXPECT_EQ(unsafe->coverArtUrl(), std::nullopt);
}

TEST_F(RadioImportTest, TwoResolvesOfOneAddressAtOnceGiveOneStation) {
    repo->ensureRadioStationsContainer();
    std::vector<AudioEntity::Ptr> got;
    // Both requests are made before the run loop is pumped, so the second does not wait for the
    // first one's answer. It must still end at the same station and not create a second with the
    // same address.
    for (int i = 0; i < 2; ++i)
        repo->resolveRadioStationForMetadata(RadioStationMetadata("Twice", "http://twice.example/live"),
                                             [&](const AudioEntity::Ptr& s) { got.push_back(s); });
    ASSERT_TRUE(pump([&] { return got.size() == 2; }));
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(server->radioStations()->children().size(), 1u);
}

TEST_F(RadioImportTest, TheCleanUpLeavesOnlyStationsInTheStationsContainer) {
    createRadioStationsRootIfMissing(*ctx, *server);
    auto container = server->radioStations();
    updateOrCreateRadioStation(*ctx, Value("1"), container);
    // A folder with a track inside it, and below it a track directly in the container: the
    // clean-up has to deal with both kinds of stray.
    auto stray = createFolder(*ctx, Value("f1"), container);
    createTrack(*ctx, Value("t1"), stray);
    createTrack(*ctx, Value("t2"), container);
    // Saved before the second repository is made, so that the strays are in the store when it
    // loads.
    ctx->save();
    auto fresh = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);  // cleans up as it loads
    // Three direct children, a station, a folder and a track, come down to one.
    ASSERT_TRUE(pump([&] { return container->children().size() == 1; }));
    EXPECT_EQ(container->children().at(0)->type(), AudioEntityTypeRadioStation);
}

TEST_F(RadioImportTest, DeletingAStationRemovesItOnceSavedAndOtherItemsAreRefused) {
    auto station = resolve(RadioStationMetadata("Gone soon", "http://gone.example/live"));
    ASSERT_TRUE(station);
    // The root entity is no station and null is no item: both are refused at once with no
    // operation, so there is nothing to wait for.
    EXPECT_EQ(repo->deleteRadioStation(server->rootEntity()), nullptr);
    EXPECT_EQ(repo->deleteRadioStation(nullptr), nullptr);
    auto op = repo->deleteRadioStation(station);
    ASSERT_TRUE(op);
    // The call returns before the deletion is done. The operation finishes once the change is
    // saved, which is why the container is read only after the pump.
    EXPECT_FALSE(op->isFinished());
    ASSERT_TRUE(pump([&] { return op->isFinished(); }));
    EXPECT_TRUE(server->radioStations()->children().empty());
    EXPECT_EQ(server->radioStations()->childCountValue(), 0);
}

}  // namespace
