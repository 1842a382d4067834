/*
 * Keeps passwords in a map keyed by the pair of service and account, and can be set to fail on
 * request. Every method takes the one mutex first, so the items, the preset failures and the write
 * count are seen in step. Checks run in a fixed order: an empty service name, then a preset
 * failure, then the map itself.
 */
#include "platform/security/MemorySecretStore.h"

namespace platform {

namespace {
// Returns false so that a caller can report and leave in one statement; with a null `error` the
// value is dropped.
bool fail(Error* error, Error value) {
    if (error) *error = std::move(value);
    return false;
}
}  // namespace

std::optional<std::string> MemorySecretStore::password(const std::string& service, const std::string& account,
                                                       Error* error) {
    std::lock_guard lock(mutex_);
    std::optional<Error> failure;
    // Checked first, so an empty service gives badParameter even while a read failure is set. An
    // empty account is accepted as a key like another.
    if (service.empty()) {
        failure = makeSecretStoreError(SecretStoreErrorCode::badParameter);
    } else if (readFailure_) {
        // Copied rather than moved out, so the failure stays in force for later reads until
        // setReadFailure changes it.
        failure = readFailure_;
    } else if (auto it = items_.find({service, account}); it != items_.end()) {
        return it->second;
    } else {
        failure = makeSecretStoreError(SecretStoreErrorCode::itemNotFound);
    }
    // Only the failing branches get here, and each has set `failure`, so the dereference is valid.
    fail(error, std::move(*failure));
    return std::nullopt;
}

bool MemorySecretStore::setPassword(const std::string& service, const std::string& account,
                                    const std::string& password, Error* error) {
    std::lock_guard lock(mutex_);
    if (service.empty()) return fail(error, makeSecretStoreError(SecretStoreErrorCode::badParameter));
    if (writeFailure_) return fail(error, *writeFailure_);
    items_[{service, account}] = password;
    // Replacing an item counts too: setting one account twice gives a count of 2 and a size of 1.
    // Removals leave the count alone.
    ++writes_;
    return true;
}

bool MemorySecretStore::removePassword(const std::string& service, const std::string& account, Error* error) {
    std::lock_guard lock(mutex_);
    if (service.empty()) return fail(error, makeSecretStoreError(SecretStoreErrorCode::badParameter));
    if (writeFailure_) return fail(error, *writeFailure_);
    if (items_.erase({service, account}) == 0) return fail(error, makeSecretStoreError(SecretStoreErrorCode::itemNotFound));
    return true;
}

void MemorySecretStore::setReadFailure(std::optional<Error> failure) {
    std::lock_guard lock(mutex_);
    readFailure_ = std::move(failure);
}

void MemorySecretStore::setWriteFailure(std::optional<Error> failure) {
    std::lock_guard lock(mutex_);
    writeFailure_ = std::move(failure);
}

int MemorySecretStore::writeCount() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

std::size_t MemorySecretStore::size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace platform
