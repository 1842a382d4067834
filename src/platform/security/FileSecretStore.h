#pragma once
// The secret store on disk: all items in one file sealed with AES-256-GCM, the key in a file of
// its own readable only by the user (0600), both in one folder (the config folder by default).
//
// Any thread may call it. Each call reads the files afresh under a lock file (shared for reads,
// exclusive for changes), so several instances and processes over one folder agree; a change
// replaces the items file in one step.
//
// Damage: a read of an items file that does not authenticate fails with decodeFailure and
// changes nothing; the next write moves the unreadable file aside ("<name>.unreadable") and
// starts afresh, since its items cannot be recovered without their key anyway.

#include <filesystem>
#include <mutex>

#include "platform/security/SecretStore.h"

namespace platform {

class FileSecretStore final : public SecretStore {
public:
    static constexpr const char* kKeyFileName = "secrets.key";
    static constexpr const char* kItemsFileName = "secrets.db";
    static constexpr const char* kLockFileName = "secrets.lock";

    explicit FileSecretStore(std::filesystem::path folder);
    // A store over the app's config folder.
    static std::shared_ptr<FileSecretStore> inConfigFolder();

    const std::filesystem::path& folder() const { return folder_; }

    std::optional<std::string> password(const std::string& service, const std::string& account,
                                        Error* error = nullptr) override;
    bool setPassword(const std::string& service, const std::string& account, const std::string& password,
                     Error* error = nullptr) override;
    bool removePassword(const std::string& service, const std::string& account,
                        Error* error = nullptr) override;

private:
    std::filesystem::path folder_;
    std::mutex mutex_;  // one call at a time per instance; the lock file orders instances
};

}  // namespace platform
