#pragma once
// The benchmarks' server record: "Bench", user "admin" with its password in a store held in
// memory, at `address`. The caller saves the context.
//
// Threads: the context's queue.

#include <memory>
#include <string>

#include "Model/objects/LibraryFactories.h"
#include "Model/objects/MediaProvider.h"
#include "platform/security/MemorySecretStore.h"

namespace benchsupport {

inline std::shared_ptr<tonaric::MediaProvider> addBenchServer(platform::ManagedObjectContext& ctx, const std::string& address) {
    auto server = tonaric::createMediaProviderNamed(ctx, "Bench", 1);
    server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
    server->setUsername("admin");
    server->setPassword("sesame");
    tonaric::addProviderAddress(ctx, address, "home", *server);
    return server;
}

}  // namespace benchsupport
