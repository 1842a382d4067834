#pragma once
// A Subsonic client for the bench server whose first ping was answered, with a repository over
// `moc` taking what it loads: the program's own path from a reply to the library database.
//
// Threads: the main thread; runs the main loop until the ping is answered.

#include <memory>

#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ManagedObjectContext.h"

namespace benchsupport {

struct BenchHarvester {
    std::shared_ptr<tonaric::MediaHarvesterSubsonic> client;
    tonaric::AudioEntityRepository::Ptr repo;
};

inline BenchHarvester connectBenchHarvester(const std::shared_ptr<tonaric::MediaProvider>& server,
                                            const std::shared_ptr<platform::ManagedObjectContext>& moc) {
    BenchHarvester h;
    h.client = tonaric::MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
    bool pinged = false;
    h.client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
    platform::RunLoop::main().runUntil([&] { return pinged; });
    h.repo = tonaric::AudioEntityRepository::newRepositoryForManagedObjectContext(moc, server);
    h.client->setBrowseMediaConsumer(h.repo);
    platform::RunLoop::main().runUntilIdle();
    return h;
}

}  // namespace benchsupport
