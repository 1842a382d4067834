#pragma once
// The three passwords of a server record (server login, Google Cast, HTTP basic
// authentication): kept in the secret store under the server's uuid and the account's user
// name, cached in memory after the first successful read or write.
//
// Threads: used on the thread of the server record that owns it (the record's context
// queue); the secret store may block on file I/O.

#include <memory>
#include <optional>
#include <string>

namespace platform {
class SecretStore;
struct Error;
}

namespace tonaric {

enum class PasswordKind { Server = 0, GoogleCast = 1, HttpBasicAuth = 2 };

class ProviderPasswords {
public:
    // nullptr uses the process-wide secret store at each call.
    explicit ProviderPasswords(std::shared_ptr<platform::SecretStore> store = nullptr);

    // The service of each password: the server's uuid, with ":ba" for basic authentication.
    static std::string serviceFor(PasswordKind kind, const std::string& uuid);

    std::optional<std::string> get(PasswordKind kind, const std::string& uuid, const std::string& account);
    // False (with the store's `error`, when given) when the store did not take the password;
    // the failure is logged as well.
    bool set(PasswordKind kind, const std::string& uuid, const std::string& account, const std::string& password,
             platform::Error* error = nullptr);
    // The account of a password was renamed: the stored secret moves to the new account
    // (written under the new name, then removed under the old) and the cache is kept.
    void accountRenamed(PasswordKind kind, const std::string& uuid, const std::string& oldAccount,
                        const std::string& newAccount);

private:
    std::shared_ptr<platform::SecretStore> store() const;

    struct Slot {
        std::optional<std::string> value;
        std::string account;  // the account the cached value is stored under
    };
    std::shared_ptr<platform::SecretStore> store_;
    Slot slots_[3];
};

}  // namespace tonaric
