/*
 * Builds a library store on disk, a main-queue context and one provider record with its login, and
 * offers helpers that add addresses and items and turn the main run loop. The second fixture gives
 * that record the address of a loopback server and can hand out a client that has already pinged
 * it. Its SetUp runs the base one first, because the address is created in the context and
 * attached to the record made there. A test starts a request and then waits in pump until the
 * effect shows.
 */
#pragma once
// A library database with its main-thread context and one Subsonic server record in it:
// the setting the server client works in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../objects/LibraryFixture.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/net/HttpClient.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/lib/FakeSubsonicServer.h"

namespace tonaric::test {

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("TONARIC_HOME");
        std::string path = (std::filesystem::path(home ? home : "/tmp") / "ServerTest.sqlite3").string();
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(libraryModel(), path, &error);
        // A failed assertion leaves SetUp here, so no context is built on a null store.
        ASSERT_TRUE(store) << error.description();
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        server = createMediaProviderNamed(*ctx, "Test server", 1);
        server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
        server->setUsername("admin");
        server->setPassword("sesame");
    }

    std::shared_ptr<MediaProviderAddress> address(const std::string& url, std::int16_t priority = 0) {
        auto a = createProviderAdress(*ctx, url, "addr");
        a->setPriorityValue(priority);
        return a;
    }

    AudioEntity::Ptr item(AudioEntityType type, const std::string& providerId, const AudioEntity::Ptr& parent = nullptr) {
        auto e = createAudioEntity(*ctx, type, platform::Value(providerId), parent);
        return e;
    }

    bool pump(const std::function<bool()>& done) { return platform::RunLoop::main().runUntil(done); }

    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    std::shared_ptr<MediaProvider> server;
};

// The same with a loopback fake Subsonic server as the record's one address.
class FakeServerFixture : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        addProviderAddress(*ctx, fake.address(), "home", *server);
    }

    // A client of the record that has pinged the fake server and is online.
    std::shared_ptr<MediaHarvesterSubsonic> onlineClient() {
        auto c = MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
        bool finished = false;
        // The callback copies its done flag instead of noting that it was called, so a call with
        // done false keeps the loop turning.
        c->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { finished = done; });
        EXPECT_TRUE(pump([&] { return finished; }));
        EXPECT_TRUE(c->isOnline());
        return c;
    }

    // Constructed with the fixture, so its address exists when SetUp needs it, and destroyed
    // before the context and record of the base class.
    testsupport::FakeSubsonicServer fake;
};

}  // namespace tonaric::test
