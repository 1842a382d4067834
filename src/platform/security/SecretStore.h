#pragma once
// Passwords by service and account: the stand-in for the phone's keychain.
//
// A store is safe to call from any thread; every call may block on file I/O and on a file lock
// shared with other instances (and processes) using the same folder. Secrets never go to a
// log, to user defaults or to a plain file; implementations must keep it that way.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"

namespace platform {

inline constexpr const char* kSecretStoreErrorDomain = "SecretStore";

// Codes mirror the phone's keychain status codes, so that logged errors read the same.
enum class SecretStoreErrorCode : long long {
    ioFailure = -36,               // the backing files could not be read or written
    badParameter = -50,            // an empty service name
    itemNotFound = -25300,         // nothing stored for this service and account
    interactionNotAllowed = -25308,// the store's key cannot be read (denied, wrong owner)
    decodeFailure = -26275,        // stored data is damaged or was made with another key
};

Error makeSecretStoreError(SecretStoreErrorCode code);
bool isSecretStoreError(const Error& error, SecretStoreErrorCode code);

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The password stored for service and account. On failure returns nothing and, when
    // `error` is given, sets it (itemNotFound when there is no such item).
    virtual std::optional<std::string> password(const std::string& service, const std::string& account,
                                                Error* error = nullptr) = 0;
    // Adds or replaces the item. Returns false (and sets `error`) when it was not stored.
    virtual bool setPassword(const std::string& service, const std::string& account,
                             const std::string& password, Error* error = nullptr) = 0;
    // Deletes the item; itemNotFound when there was none.
    virtual bool removePassword(const std::string& service, const std::string& account,
                                Error* error = nullptr) = 0;

    // The process-wide store: the encrypted file store in the config folder unless a test
    // installed another one.
    static std::shared_ptr<SecretStore> shared();
    // Replaces the process-wide store (nullptr restores the default on next use).
    static void setShared(std::shared_ptr<SecretStore> store);
};

}  // namespace platform
