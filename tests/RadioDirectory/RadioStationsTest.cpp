// The library's radio stations: icons from the directory and from the stations' home pages
// (served by a loopback server), and the server's station list as the controller changes it
// (through a recording server client).
#include "RadioDirectory/Stations/RadioStationIconResolver.h"
#include "RadioDirectory/Stations/RadioStationsController.h"

#include "Model/objects/LibraryFactories.h"
#include "Model/server/ServerFixture.h"
#include "support/lib/FakeHttpServer.h"
#include "support/lib/Gate.h"

#include <gtest/gtest.h>

#include <map>

using namespace tonaric;
using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

namespace {

class StationsFixture : public test::ServerFixture {
protected:
    AudioEntityRepository::Ptr repo;
    AudioEntity::Ptr container;

    // The order matters: the radio root has to exist before container is read from the server, and
    // it is saved before the repository is made over the context. Running the loop until idle at
    // the end clears work posted during the set-up, so a test starts with nothing queued.
    void SetUp() override {
        ServerFixture::SetUp();
        createRadioStationsRootIfMissing(*ctx, *server);
        container = server->radioStations();
        ctx->save();
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        platform::RunLoop::main().runUntilIdle();
    }

    AudioEntity::Ptr station(const std::string& id, const std::string& streamUrl, const std::string& homePage = {},
                             bool local = false) {
        auto s = updateOrCreateRadioStation(*ctx, platform::Value(id), container);
        // The id doubles as the name, which lets a failed expectation print which station it was
        // about.
        s->setName(id);
        s->setStreamUrl(streamUrl);
        if (!homePage.empty()) s->setHomePageUrl(homePage);
        s->setIsLocalRadioStation(local);
        // Saved at once, so the context holds no changes of the station's own when the code under
        // test begins.
        ctx->save();
        return s;
    }
};

// ---- icons from home pages

class IconResolverTest : public StationsFixture {
protected:
    FakeHttpServer web;
    std::shared_ptr<RadioStationIconResolver> resolver =
        std::make_shared<RadioStationIconResolver>(std::make_shared<platform::net::HttpClient>());

    std::size_t requestsFor(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : web.requests()) n += r.path == path;
        return n;
    }
};

TEST_F(IconResolverTest, HomePagesGiveIconsAndEveryLookUpEnds) {
    // The touch icon sits at the start of the page and the og:image tag behind 1.5 MiB of spaces.
    // An og:image would win over a touch icon if both were seen, so ending up with early.png shows
    // that the tail was left out.
    std::string bigPage = "<link rel=\"apple-touch-icon\" sizes=\"120x120\" href=\"/early.png\"/>";
    bigPage += std::string(1536 * 1024, ' ') + "<meta property=\"og:image\" content=\"/late.png\">";
    web.setHandler([&bigPage](const FakeRequest& r) {
        if (r.path == "/radio/")
            return FakeReply::text(200, "<meta property=\"og:image\" content=\"img/logo.png\">", "text/html");
        if (r.path == "/empty") return FakeReply::text(200, "", "text/html");
        if (r.path == "/big") return FakeReply::text(200, bigPage, "text/html");
        // The byte e9 followed by a dot is not valid UTF-8. The page holds a well-formed tag all
        // the same, and the test expects no icon from it.
        if (r.path == "/latin1") return FakeReply::text(200, "<meta property=\"og:image\" content=\"/\xe9.png\">", "text/html");
        return FakeReply::text(404, "gone");
    });
    const std::string base = web.baseUrl();
    auto withPage = station("1", "http://s/1", base + "radio/");
    auto empty = station("2", "http://s/2", base + "empty");
    auto big = station("3", "http://s/3", base + "big");
    auto gone = station("4", "http://s/4", base + "missing");
    auto notUtf8 = station("5", "http://s/5", base + "latin1");
    auto hasIcon = station("6", "http://s/6", base + "radio/");
    hasIcon->setCoverArtUrl("https://directory.example/6.png");
    auto notWeb = station("7", "http://s/7", "file:///etc/passwd");
    // setCoverArtUrl came after station() had saved, so this second save is needed. Without it the
    // hasChanges check at the end could not be put down to the resolver alone.
    ctx->save();

    resolver->resolve({withPage, empty, big, gone, notUtf8, hasIcon, notWeb});
    // Seven stations go in and five look-ups start: hasIcon already has its icon and notWeb has a
    // file address. The count is read before the loop runs again, so resolve has to register its
    // look-ups before it returns. The empty page and the 404 count too, and must also leave the
    // list when they end.
    EXPECT_EQ(resolver->pendingCount(), 5u);
    ASSERT_TRUE(pump([&] { return resolver->pendingCount() == 0; }));

    EXPECT_EQ(withPage->coverArtUrlValue(), base + "radio/img/logo.png");
    EXPECT_EQ(big->coverArtUrlValue(), base + "early.png");  // only the first MiB is read
    EXPECT_EQ(hasIcon->coverArtUrlValue(), "https://directory.example/6.png");
    for (const auto& none : {empty, gone, notUtf8, notWeb}) EXPECT_EQ(none->coverArtUrlValue(), "") << none->nameValue();
    EXPECT_EQ(web.requestCount(), 5u);  // not the station with an icon, not the file
    // The last look-up saved the icons.
    EXPECT_FALSE(ctx->hasChanges());
}

TEST_F(IconResolverTest, AStationBeingLookedUpIsNotRequestedAgain) {
    auto gate = std::make_shared<testsupport::Gate>();
    web.setHandler([gate](const FakeRequest&) {
        FakeReply r = FakeReply::text(200, "<meta property=\"og:image\" content=\"/slow.png\">", "text/html");
        // The reply stops after five bytes of its body until the gate opens, which keeps the
        // look-up unfinished for as long as the test needs.
        r.holdAfterBodyBytes = 5;
        r.hold = [gate] { gate->wait(); };
        return r;
    });
    auto s = station("1", "http://s/1", web.baseUrl() + "slow");
    resolver->resolve({s});
    // Waits until the first request has reached the server, so that the second resolve surely
    // meets a look-up under way and not one still queued.
    ASSERT_TRUE(pump([&] { return web.requestCount() == 1; }));
    resolver->resolve({s});
    EXPECT_TRUE(resolver->isPending(s));
    // The gate has to open before the next wait, since the look-up cannot end while the body is
    // held back. The request count is checked only after that, when a second request would have
    // had time to show.
    gate->release();
    ASSERT_TRUE(pump([&] { return resolver->pendingCount() == 0; }));
    EXPECT_EQ(web.requestCount(), 1u);
    EXPECT_EQ(s->coverArtUrlValue(), web.baseUrl() + "slow.png");
}

// ---- the controller

// A server client that notes what the controller asks of it; answers when the test says.
class RecordingStationClient final : public MediaHarvesterBase {
public:
    using MediaHarvesterBase::MediaHarvesterBase;
    std::vector<std::string> calls;
    // Completions in the order of the create and delete calls, which share this one list. A
    // refresh adds to calls but not here, so after a refresh the positions in the two lists no
    // longer match.
    std::vector<ResultCompletion> pending;

protected:
    OperationPtr impl_createServerRadioStation(const EntityPtr& station, ResultCompletion c) override {
        calls.push_back("create " + station->streamUrlValue());
        pending.push_back(std::move(c));
        // The returned operation is never started here. The controller learns the outcome only
        // through the stored completion, which the test calls by way of answer().
        return std::make_shared<platform::Operation>("create");
    }
    OperationPtr impl_deleteRadioStationWithId(const std::string& id, ResultCompletion c) override {
        calls.push_back("delete " + id);
        pending.push_back(std::move(c));
        return std::make_shared<platform::Operation>("delete");
    }
    void impl_browseRadioStations(const EntityPtr& c) override { calls.push_back("refresh " + c->nameValue()); }
};

class ControllerTest : public StationsFixture {
protected:
    std::shared_ptr<RecordingStationClient> client;
    std::shared_ptr<RadioStationsController> controller;

    void SetUp() override {
        StationsFixture::SetUp();
        client = std::make_shared<RecordingStationClient>(server);
        controller = RadioStationsController::radioStationsControllerForServer(server, client, repo);
    }
    void answer(std::size_t i, bool fail) {
        // The completion is copied out before it is called, because a call that leads to another
        // request would grow the vector and leave a reference into it dangling. An index with no
        // request behind it throws from at().
        auto c = client->pending.at(i);
        c(platform::Value(), fail ? OptionalError(platform::Error("SubsonicError", 50)) : std::nullopt);
    }
    // Looks under the server's radio root by provider id, the same id that was given to station().
    bool gone(const std::string& id) { return server->radioStations()->childrenWithProviderIds({id}).empty(); }
};

TEST_F(ControllerTest, TheServerIsAskedOnlyWithItsRadioApiAndTheAdminRole) {
    // The three pairs in which at least one of the two conditions is false. The local station is
    // the one added and the remote one the one deleted, as these are the cases that need the
    // server; deleting a local station would work without it. A refusal shows as a null operation
    // and no recorded call.
    for (auto [api, admin] : {std::pair{false, false}, {true, false}, {false, true}}) {
        controller->setServerRadioApiAvailable(api);
        controller->setUserHasRadioAdminRole(admin);
        auto local = station("local", "http://s/local", {}, true);
        auto remote = station("remote", "http://s/remote");
        EXPECT_EQ(controller->addRadioStation(local, container), nullptr);
        EXPECT_EQ(controller->deleteRadioStation(remote, container), nullptr);
    }
    EXPECT_TRUE(client->calls.empty());
}

TEST_F(ControllerTest, SharingAStationMovesItToTheServersListWhenTheServerTookIt) {
    controller->setServerRadioApiAvailable(true);
    controller->setUserHasRadioAdminRole(true);
    auto refused = station("l1", "http://s/refused", {}, true);
    auto taken = station("l2", "http://s/taken", {}, true);
    std::vector<std::string> outcomes;
    auto noteAs = [&](std::string name) {
        // The name is captured by value because the parameter ends when noteAs returns, while the
        // completion runs later. With error code 50 the entry reads "l1 refused 50", and without
        // an error "l1 done".
        return [&outcomes, name](const OptionalError& error) {
            outcomes.push_back(name + (error ? " refused " + std::to_string(error->code) : " done"));
        };
    };
    ASSERT_TRUE(controller->addRadioStation(refused, container, noteAs("l1")));
    ASSERT_TRUE(controller->addRadioStation(taken, container, noteAs("l2")));
    EXPECT_TRUE(outcomes.empty()) << "nothing before the server answers";
    // Index 0 is the request for l1 and index 1 the one for l2, in the order they were added
    // above.
    answer(0, true);
    answer(1, false);
    ASSERT_TRUE(pump([&] { return gone("l2"); }));
    // The local copy of l2 goes away on the loop, so the remaining work is run as well before
    // looking at l1. Otherwise a removal of l1 that was merely late would pass unseen.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(gone("l1"));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"l1 refused 50", "l2 done"})) << "the caller hears the server's error";
    // Two answers, one of them a refusal, are followed by two refreshes of the list, so a failed
    // share reloads it too.
    EXPECT_EQ(client->calls, (std::vector<std::string>{"create http://s/refused", "create http://s/taken",
                                                        "refresh Radio Stations", "refresh Radio Stations"}));
}

TEST_F(ControllerTest, DeletingALocalStationStaysHereAServerStationReloadsTheListWhateverTheOutcome) {
    controller->setServerRadioApiAvailable(true);
    controller->setUserHasRadioAdminRole(true);
    std::vector<std::string> outcomes;
    auto noteAs = [&](std::string name) {
        return [&outcomes, name](const OptionalError& error) {
            outcomes.push_back(name + (error ? " refused " + std::to_string(error->code) : " done"));
        };
    };
    auto local = station("uuid-1", "http://s/local", {}, true);
    auto op = controller->deleteRadioStation(local, container, noteAs("local"));
    ASSERT_TRUE(op);
    // The outcome of a local deletion is waited for on the loop, as no server answer will bring
    // it.
    ASSERT_TRUE(pump([&] { return !outcomes.empty(); })) << "a local station ends without error, on the main loop";
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(gone("uuid-1"));
    EXPECT_TRUE(client->calls.empty());

    auto a = station("7", "http://s/a");
    auto b = station("8", "http://s/b");
    ASSERT_TRUE(controller->deleteRadioStation(a, container, noteAs("7")));
    ASSERT_TRUE(controller->deleteRadioStation(b, container, noteAs("8")));
    // The local deletion left no entry in pending, so index 0 is station 7 and index 1 station 8.
    answer(0, false);
    answer(1, true);
    // The loop is not run between the answers and these checks, so the refresh and the caller's
    // completion both have to happen inside the answer itself.
    EXPECT_EQ(client->calls,
              (std::vector<std::string>{"delete 7", "delete 8", "refresh Radio Stations", "refresh Radio Stations"}));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"local done", "7 done", "8 refused 50"}));
}

// A directory whose load finishes when the test says.
class ScriptedDirectory final : public RadioStationRepositoryProtocol {
public:
    // Every load returns this one operation, so all callers wait for the same start. A load asked
    // for after the start gets a signal that has already finished.
    std::shared_ptr<platform::Operation> signal = std::make_shared<platform::Operation>("load");
    std::map<std::string, std::string> icons;
    int loads = 0;
    std::shared_ptr<platform::Operation> load() override {
        ++loads;
        return signal;
    }
    std::optional<std::string> iconUrlForStreamUrl(const std::string& url) const override {
        auto it = icons.find(url);
        if (it == icons.end()) return std::nullopt;
        return it->second;
    }
};

TEST_F(ControllerTest, IconsComeFromTheDirectoryOnceItLoadedAndTheRestFromHomePages) {
    FakeHttpServer web;
    web.setHandler([](const FakeRequest&) {
        return FakeReply::text(200, "<meta property=\"og:image\" content=\"/page.png\">", "text/html");
    });
    auto resolver = std::make_shared<RadioStationIconResolver>(std::make_shared<platform::net::HttpClient>());
    auto directory = std::make_shared<ScriptedDirectory>();
    // The second entry is a file address, which must not become an icon even though the directory
    // lists it. Its station has no home page, so no other source could fill the icon and hide a
    // mistake.
    directory->icons = {{"http://s/listed", "https://directory.example/listed.png"}, {"http://s/unsafe", "file:///x"}};
    auto listed = station("1", "http://s/listed", web.baseUrl() + "listed");
    auto unlisted = station("2", "http://s/unlisted", web.baseUrl() + "unlisted");
    auto unsafe = station("3", "http://s/unsafe");
    auto done = station("4", "http://s/done", web.baseUrl() + "done");
    done->setCoverArtUrl("https://already.example/4.png");
    ctx->save();

    controller->resolveRadioStationIcons({listed, unlisted, unsafe, done}, directory, resolver);
    EXPECT_EQ(listed->coverArtUrlValue(), "");  // waits for the directory
    directory->signal->start();
    // pendingCount is also 0 before the directory has finished and passed anything on to the
    // resolver. The icon of unlisted is therefore part of the condition; without it the wait would
    // end at once.
    ASSERT_TRUE(pump([&] { return resolver->pendingCount() == 0 && !unlisted->coverArtUrlValue().empty(); }));
    EXPECT_EQ(directory->loads, 2);
    EXPECT_EQ(listed->coverArtUrlValue(), "https://directory.example/listed.png");
    EXPECT_EQ(unlisted->coverArtUrlValue(), web.baseUrl() + "page.png");
    EXPECT_EQ(unsafe->coverArtUrlValue(), "");
    EXPECT_EQ(done->coverArtUrlValue(), "https://already.example/4.png");
    // Only unlisted needs its home page: listed has its icon from the directory and done had one
    // before. The assertion also guards the index on the next line.
    ASSERT_EQ(web.requestCount(), 1u);
    EXPECT_EQ(web.requests()[0].path, "/unlisted");
}

// A directory that answers every load with a signal finishing on the main loop's next turn,
// as the real one does while its list is fresh or while it waits out failed fetches. It
// stops answering so after `limit` loads, so that a reader that keeps asking ends.
class NextTurnDirectory final : public RadioStationRepositoryProtocol {
public:
    int loads = 0, limit = 50;
    std::shared_ptr<platform::Operation> load() override {
        auto signal = std::make_shared<platform::Operation>("load");
        // Loads 1 to 49 finish on a later turn of the loop. The 50th is started before it is
        // returned, so a reader that repeats until it gets a finished signal stops there, and the
        // test fails on the count and does not hang.
        if (++loads >= limit)
            signal->start();
        else
            platform::RunLoop::main().post([signal] { signal->start(); });
        return signal;
    }
    std::optional<std::string> iconUrlForStreamUrl(const std::string&) const override { return "https://directory.example/i.png"; }
};

TEST_F(ControllerTest, IconsWaitForTwoLoadsAtMostNotForEveryLoadThatAnswersLater) {
    auto directory = std::make_shared<NextTurnDirectory>();
    auto listed = station("1", "http://s/listed");
    // No resolver is given, because this directory has an icon for every stream address and no
    // home page is needed.
    controller->resolveRadioStationIcons({listed}, directory, nullptr);
    ASSERT_TRUE(pump([&] { return !listed->coverArtUrlValue().empty(); }));
    // Run until idle after the icon has arrived, so that further loads still queued would be
    // counted too.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(directory->loads, 2) << "the directory was asked again and again";
    EXPECT_EQ(listed->coverArtUrlValue(), "https://directory.example/i.png");
}

}  // namespace
