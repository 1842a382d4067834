// What every secret store promises, run against the in-memory and the on-disk store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/security/FileSecretStore.h"
#include "platform/security/MemorySecretStore.h"

using platform::Error;
using platform::SecretStore;
using platform::SecretStoreErrorCode;

namespace {

// Runs one set of tests against each type in StoreTypes, so both stores must give the same answers
// and error codes. makeStore is specialised for each type, and the fixture reaches the result
// through the SecretStore interface only. The primary template has no body, so adding a type to
// the list also means adding a specialisation. The file store uses the same path each time, so the
// tests count on a config folder without items from earlier ones.
template <typename T>
std::unique_ptr<SecretStore> makeStore();

template <>
std::unique_ptr<SecretStore> makeStore<platform::MemorySecretStore>() {
    return std::make_unique<platform::MemorySecretStore>();
}

template <>
std::unique_ptr<SecretStore> makeStore<platform::FileSecretStore>() {
    return std::make_unique<platform::FileSecretStore>(std::filesystem::path(std::getenv("TONARIC_HOME")) / "config");
}

template <typename T>
class SecretStoreContract : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this initialiser gives every test
    // its own store instance.
    std::unique_ptr<SecretStore> store = makeStore<T>();
};

using StoreTypes = ::testing::Types<platform::MemorySecretStore, platform::FileSecretStore>;
TYPED_TEST_SUITE(SecretStoreContract, StoreTypes);

TYPED_TEST(SecretStoreContract, MissingItemIsNotFoundAndLeavesNoValue) {
    Error error;
    // The fixture is a dependent base class here, so the inherited member is found only through
    // this->.
    EXPECT_EQ(this->store->password("ABC-UUID", "alice", &error), std::nullopt);
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::itemNotFound)) << error.description();
    // Without an error out-parameter the call still just answers nothing.
    EXPECT_EQ(this->store->password("ABC-UUID", "alice"), std::nullopt);
}

TYPED_TEST(SecretStoreContract, SetReadReplaceRemove) {
    auto& s = *this->store;
    ASSERT_TRUE(s.setPassword("ABC-UUID", "alice", "first"));
    EXPECT_EQ(s.password("ABC-UUID", "alice"), "first");
    ASSERT_TRUE(s.setPassword("ABC-UUID", "alice", "second"));
    EXPECT_EQ(s.password("ABC-UUID", "alice"), "second");

    ASSERT_TRUE(s.removePassword("ABC-UUID", "alice"));
    Error error;
    EXPECT_EQ(s.password("ABC-UUID", "alice", &error), std::nullopt);
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::itemNotFound));
    // Removing an item that is already gone is an error, not a silent success.
    EXPECT_FALSE(s.removePassword("ABC-UUID", "alice", &error));
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::itemNotFound));
}

TYPED_TEST(SecretStoreContract, ItemsAreKeyedByServiceAndAccountExactly) {
    auto& s = *this->store;
    // The three passwords of one server: server, Cast (same service) and basic auth (":ba").
    ASSERT_TRUE(s.setPassword("ABC-UUID", "alice", "server-pw"));
    ASSERT_TRUE(s.setPassword("ABC-UUID", "castuser", "cast-pw"));
    ASSERT_TRUE(s.setPassword("ABC-UUID:ba", "alice", "basic-pw"));
    ASSERT_TRUE(s.setPassword("OTHER-UUID", "alice", "other-pw"));

    EXPECT_EQ(s.password("ABC-UUID", "alice"), "server-pw");
    EXPECT_EQ(s.password("ABC-UUID", "castuser"), "cast-pw");
    EXPECT_EQ(s.password("ABC-UUID:ba", "alice"), "basic-pw");
    EXPECT_EQ(s.password("OTHER-UUID", "alice"), "other-pw");
    EXPECT_EQ(s.password("ABC-UUID", "Alice"), std::nullopt);  // accounts are case-sensitive
    // "ABC-UUID:b" is a prefix of the stored "ABC-UUID:ba", so a lookup by prefix would wrongly
    // find a password here.
    EXPECT_EQ(s.password("ABC-UUID:b", "alice"), std::nullopt);

    // The removal must spare both neighbours: another account of the same service, and the same
    // account under another service.
    ASSERT_TRUE(s.removePassword("ABC-UUID", "alice"));
    EXPECT_EQ(s.password("ABC-UUID", "castuser"), "cast-pw");
    EXPECT_EQ(s.password("ABC-UUID:ba", "alice"), "basic-pw");
}

TYPED_TEST(SecretStoreContract, ValuesKeepEveryByte) {
    auto& s = *this->store;
    // The explicit length of 10 carries the text past its NUL; built from the literal alone, the
    // string would end after "nul". The empty value must come back as an empty string, not as
    // nullopt.
    const std::string awkward[] = {"", "päßwörd 🎵", std::string("nul\0inside", 10), std::string(5000, 'x'),
                                   "line\nbreak\ttab"};
    int n = 0;
    for (const auto& value : awkward) {
        std::string account = "acct" + std::to_string(n++);
        ASSERT_TRUE(s.setPassword("svc", account, value)) << account;
    }
    ASSERT_TRUE(s.setPassword("svc", "", "empty-account"));
    // Restarting the count rebuilds the names acct0 to acct4 in the order they were written.
    // Reading starts only once all are stored, so a value that disturbed another would show.
    n = 0;
    for (const auto& value : awkward) {
        EXPECT_EQ(s.password("svc", "acct" + std::to_string(n++)), value);
    }
    // An empty account is a valid key, whereas an empty service is refused.
    EXPECT_EQ(s.password("svc", ""), "empty-account");
}

TYPED_TEST(SecretStoreContract, EmptyServiceIsRejected) {
    auto& s = *this->store;
    Error error;
    EXPECT_FALSE(s.setPassword("", "alice", "pw", &error));
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::badParameter));
    // A read with an empty service must say badParameter, not itemNotFound, although there is no
    // such item.
    EXPECT_EQ(s.password("", "alice", &error), std::nullopt);
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::badParameter));
    EXPECT_FALSE(s.removePassword("", "alice", &error));
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::badParameter));
}

}  // namespace
