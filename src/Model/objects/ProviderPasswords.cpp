/*
 * Moves server passwords between the secret store and a small in-memory cache with one slot per
 * PasswordKind. Reads fill a slot on the first success, while writes and renames go to the store
 * first and touch the slot only once the store has accepted them. Slots are indexed by kind alone,
 * so one object must serve a single server uuid.
 */
#include "Model/objects/ProviderPasswords.h"

#include "Model/objects/RecordHelpers.h"
#include "platform/security/SecretStore.h"

namespace tonaric {

namespace {

const char* savedMessage(PasswordKind kind) {
    switch (kind) {
        case PasswordKind::Server: return "Saved pw";
        case PasswordKind::GoogleCast: return "Saved cast pw";
        case PasswordKind::HttpBasicAuth: return "Saved basic-auth pw";
    }
    // Reached only by a value that is no enumerator. With no default case, a compiler can warn
    // when a new kind has no text here.
    return "";
}

const char* failedMessage(PasswordKind kind) {
    switch (kind) {
        case PasswordKind::Server: return "[E] Failed to save pw";
        case PasswordKind::GoogleCast: return "[E] Failed to save cast pw";
        case PasswordKind::HttpBasicAuth: return "[E] Failed to save basic-auth pw";
    }
    return "";
}

}  // namespace

ProviderPasswords::ProviderPasswords(std::shared_ptr<platform::SecretStore> store) : store_(std::move(store)) {}

std::shared_ptr<platform::SecretStore> ProviderPasswords::store() const {
    return store_ ? store_ : platform::SecretStore::shared();
}

// With uuid "abc", Server and GoogleCast use "abc" and HttpBasicAuth uses "abc:ba". Entries are
// looked up by this text, so changing the suffix would leave passwords already stored out of
// reach.
std::string ProviderPasswords::serviceFor(PasswordKind kind, const std::string& uuid) {
    return kind == PasswordKind::HttpBasicAuth ? uuid + ":ba" : uuid;
}

std::optional<std::string> ProviderPasswords::get(PasswordKind kind, const std::string& uuid,
                                                  const std::string& account) {
    Slot& slot = slots_[static_cast<int>(kind)];
    // A filled slot answers without a store call, which may block; uuid and account count only on
    // a miss.
    if (slot.value) return slot.value;
    std::string service = serviceFor(kind, uuid);
    platform::Error error;
    auto value = store()->password(service, account, &error);
    if (!value) {
        // A missing HttpBasicAuth password returns nothing without a log line. No failure is
        // cached, so the next call asks the store again.
        if (kind != PasswordKind::HttpBasicAuth)
            TN_LOG_TEXT("app", 1,
                        "[E] Failed to get pw: error=" + error.description() + "\nservice=" + service + ", u=" + account);
        return std::nullopt;
    }
    slot.value = value;
    slot.account = account;
    return value;
}

bool ProviderPasswords::set(PasswordKind kind, const std::string& uuid, const std::string& account,
                            const std::string& password, platform::Error* errorOut) {
    Slot& slot = slots_[static_cast<int>(kind)];
    // An equal value is written anyway when it is cached under another account name, so a
    // rename whose move failed is repaired by setting the password again.
    if (slot.value && *slot.value == password && slot.account == account) return true;
    std::string service = serviceFor(kind, uuid);
    platform::Error error;
    if (!store()->setPassword(service, account, password, &error)) {
        TN_LOG_TEXT("app", 1,
                    std::string(failedMessage(kind)) + ": error=" + error.description() + "\nservice=" + service +
                        ", u=" + account);
        if (errorOut) *errorOut = error;
        return false;
    }
    // Updated only after the store took the password; a failed write leaves the earlier cached
    // value and account as they were.
    slot.value = password;
    slot.account = account;
    TN_LOG_TEXT("app", 3, std::string(savedMessage(kind)) + ": service=" + service + ", u=" + account);
    return true;
}

void ProviderPasswords::accountRenamed(PasswordKind kind, const std::string& uuid, const std::string& oldAccount,
                                       const std::string& newAccount) {
    if (oldAccount == newAccount || oldAccount.empty() || newAccount.empty()) return;
    Slot& slot = slots_[static_cast<int>(kind)];
    std::string service = serviceFor(kind, uuid);
    auto secret = store()->password(service, oldAccount);
    // The cached value stands in when the store gives none, but only if it is held under the old
    // account.
    if (!secret && slot.value && slot.account == oldAccount) secret = slot.value;
    if (!secret) return;  // nothing stored under the old name: nothing to move
    platform::Error error;
    // Writing before removing keeps the old entry if the write fails. The slot then keeps the old
    // account too: with "ann" renamed to "bob", a later set() for "bob" with the same password
    // sees "ann" in the slot and writes again instead of returning early.
    if (!store()->setPassword(service, newAccount, *secret, &error)) {
        TN_LOG_TEXT("app", 1,
                    std::string(failedMessage(kind)) + ": error=" + error.description() + "\nservice=" + service +
                        ", u=" + newAccount);
        return;
    }
    store()->removePassword(service, oldAccount);
    if (slot.value && slot.account == oldAccount) slot.account = newAccount;
    TN_LOG_TEXT("app", 3, std::string(savedMessage(kind)) + ": service=" + service + ", u=" + newAccount);
}

}  // namespace tonaric
