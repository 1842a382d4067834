#pragma once
// A secret store that keeps its items in memory only: the test double for code that reads and
// writes passwords. It can be told to fail reads or writes and counts the writes it accepted.
// Safe to call from any thread.

#include <map>
#include <mutex>
#include <utility>

#include "platform/security/SecretStore.h"

namespace platform {

class MemorySecretStore final : public SecretStore {
public:
    std::optional<std::string> password(const std::string& service, const std::string& account,
                                        Error* error = nullptr) override;
    bool setPassword(const std::string& service, const std::string& account, const std::string& password,
                     Error* error = nullptr) override;
    bool removePassword(const std::string& service, const std::string& account,
                        Error* error = nullptr) override;

    // While set, every read (or write and removal) fails with this error and changes nothing.
    void setReadFailure(std::optional<Error> failure);
    void setWriteFailure(std::optional<Error> failure);

    // Successful setPassword calls so far.
    int writeCount() const;
    // Number of stored items.
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
    std::optional<Error> readFailure_;
    std::optional<Error> writeFailure_;
    int writes_ = 0;
};

}  // namespace platform
