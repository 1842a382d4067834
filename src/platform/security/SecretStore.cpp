/*
 * Builds and matches the store's errors by domain and code, and keeps the process-wide store in
 * one slot that is filled on first use.
 */
#include "platform/security/SecretStore.h"

#include <mutex>

#include "platform/security/FileSecretStore.h"

namespace platform {

Error makeSecretStoreError(SecretStoreErrorCode code) {
    return Error(kSecretStoreErrorDomain, static_cast<long long>(code));
}

bool isSecretStoreError(const Error& error, SecretStoreErrorCode code) {
    return error.is(kSecretStoreErrorDomain, static_cast<long long>(code));
}

namespace {
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
// Hands out a reference to the slot itself, so callers must hold sharedMutex() while they use it.
std::shared_ptr<SecretStore>& sharedSlot() {
    static std::shared_ptr<SecretStore> store;
    return store;
}
}  // namespace

std::shared_ptr<SecretStore> SecretStore::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) slot = FileSecretStore::inConfigFolder();
    // The caller gets a reference of its own, so a store replaced later lives on until its last
    // user lets go.
    return slot;
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(store);
}

}  // namespace platform
