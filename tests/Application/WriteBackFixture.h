#pragma once
// A library with one server record pointed at a loopback fake Subsonic server, an online
// client of it and its repository: what the starring, scrobble and bookmark controllers
// write back through.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryFixture.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/PendingServerOperation.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/lib/FakeSubsonicServer.h"

namespace tonaric::test {

class WriteBackFixture : public ::testing::Test {
protected:
    explicit WriteBackFixture(testsupport::FakeSubsonicServer::Options options = {}) : fake(std::move(options)) {}

    testsupport::FakeSubsonicServer fake;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    MediaProvider::Ptr server;
    std::shared_ptr<platform::net::HttpClient> http = std::make_shared<platform::net::HttpClient>();
    std::shared_ptr<MediaHarvesterSubsonic> client;
    AudioEntityRepository::Ptr repo;

    void SetUp() override {
        const char* home = std::getenv("TONARIC_HOME");
        const std::string path = (std::filesystem::path(home ? home : "/tmp") / "WriteBacks.sqlite3").string();
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(libraryModel(), path, &error);
        ASSERT_TRUE(store) << error.description();
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        server = createMediaProviderNamed(*ctx, "Test server", 1);
        server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
        server->setUsername("admin");
        server->setPassword("sesame");
        addProviderAddress(*ctx, fake.address(), "home", *server);
        createPodcastsContainerIfMissing(*ctx, *server);
        ctx->save();
        for (const char* view : {"star", "unstar", "scrobble", "createBookmark", "deleteBookmark"}) fake.setView(view, "");
        fake.setView("getBookmarks", R"("bookmarks":{})");
        client = MediaHarvesterSubsonic::create(server, http);
        bool pinged = false;
        client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return pinged; }));
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        client->setBrowseMediaConsumer(repo);
        settle();
    }

    static void settle() { ASSERT_TRUE(platform::RunLoop::main().runUntilIdle()); }

    // Waits until the server has these many requests of the view, its answers have arrived,
    // and what they started is done.
    void awaitRequests(const std::string& view, std::size_t count) {
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] {
            return fake.requests(view).size() >= count && client->harvestOperationQueue()->operationCount() == 0 &&
                   http->activeCount() == 0;
        })) << view;
        settle();
    }

    AudioEntity::Ptr item(AudioEntityType type, const std::string& id, const AudioEntity::Ptr& parent,
                          const std::string& name = "") {
        auto e = createAudioEntity(*ctx, type, platform::Value(id), parent);
        e->setNameAndSortingForms(name.empty() ? id : name);
        return e;
    }

    // The server's pending records as "type:id:entityType[:value]", sorted.
    std::vector<std::string> pending(bool withValue = false) {
        std::vector<std::string> out;
        for (const auto& op : server->pendingServerOperations()) {
            if (op->isDeleted()) continue;
            std::string line = std::to_string(op->operationTypeValue()) + ":" + op->audioEntityId() + ":" +
                               std::to_string(op->audioEntityTypeValue());
            if (withValue) line += ":" + std::to_string(op->valueValue());
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The values of one parameter over every request of a view.
    std::vector<std::string> sentValues(const std::string& view, const std::string& key) {
        std::vector<std::string> out;
        for (const auto& r : fake.requests(view))
            for (const auto& v : r.paramValues(key)) out.push_back(v);
        return out;
    }

    // The view refuses, with this Subsonic error, every request that names `refusedId` (as a
    // server refuses a whole batch for one item it does not know) and takes the others.
    void refuseRequestsNaming(const std::string& view, const std::string& refusedId, int code) {
        fake.setViewHandler(view, [this, refusedId, code](const testsupport::FakeRequest& r) {
            for (const char* key : {"id", "albumId", "artistId"})
                for (const auto& v : r.paramValues(key))
                    if (v == refusedId) return testsupport::FakeReply::json(fake.errorJson(code, "Not found"));
            return testsupport::FakeReply::json(fake.okJson(""));
        });
    }
    // The view answers as a server that is down behind its proxy: 503 and no Subsonic reply.
    void failTransiently(const std::string& view) {
        fake.setViewHandler(view, [](const testsupport::FakeRequest&) {
            return testsupport::FakeReply::text(503, "<html>busy</html>", "text/html");
        });
    }

    std::shared_ptr<platform::ManagedObjectContext> backgroundContext() {
        return platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, ctx);
    }
};

}  // namespace tonaric::test
