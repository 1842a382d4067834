/*
 * Before a test body runs, SetUp carries out one whole harvest: it registers the fake's address,
 * builds the client and waits for its ping, then has makeRepository supply the store that getMedia
 * fills. Each wait pumps the main loop, and a failed one ends SetUp there. Subclasses choose the
 * library's size through the constructor and may supply their own repository.
 */
#pragma once

// A repository holding a small library harvested from a loopback fake server, with the
// client online and set as the repository's browse source.

#include <memory>

#include "../server/ServerFixture.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "support/lib/FakeSubsonicLibrary.h"

namespace tonaric::test {

class HarvestedLibraryFixture : public ServerFixture {
protected:
    explicit HarvestedLibraryFixture(testsupport::FakeSubsonicLibrary::Options options) : options_(options) {}

    testsupport::FakeSubsonicServer fake;
    std::unique_ptr<testsupport::FakeSubsonicLibrary> fakeLibrary;
    std::shared_ptr<MediaHarvesterSubsonic> client;
    AudioEntityRepository::Ptr repo;

    void SetUp() override {
        ServerFixture::SetUp();
        addProviderAddress(*ctx, fake.address(), "home", *server);
        ctx->save();
        fakeLibrary = std::make_unique<testsupport::FakeSubsonicLibrary>(fake, options_);
        client = MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
        bool pinged = false;
        client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        ASSERT_TRUE(pump([&] { return pinged; }));
        // Called from SetUp and not from a constructor, so a subclass's override is the one that
        // runs.
        repo = makeRepository();
        client->setBrowseMediaConsumer(repo);
        platform::RunLoop::main().runUntilIdle();
        client->getMedia(repo);
        // Waits for both sides, so that no test starts while either still reports a harvest.
        ASSERT_TRUE(pump([&] { return !client->isHarvesting() && !repo->isHarvesting(); }));
        platform::RunLoop::main().runUntilIdle();
    }

    // The repository the harvest fills.
    virtual AudioEntityRepository::Ptr makeRepository() {
        return AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
    }

    AudioEntity::Ptr album(int i) {
        return server->albumsRoot()->fetchAlbumWithId(platform::Value(testsupport::FakeSubsonicLibrary::albumId(i)));
    }
    AudioEntity::Ptr track(const std::string& id) { return server->tracksRoot()->fetchTrackWithId(platform::Value(id)); }

private:
    // Held from construction until SetUp, where the fake library is built from it.
    testsupport::FakeSubsonicLibrary::Options options_;
};

}  // namespace tonaric::test
