// The in-memory store's test controls, and the process-wide store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/security/FileSecretStore.h"
#include "platform/security/MemorySecretStore.h"

using platform::Error;
using platform::MemorySecretStore;
using platform::SecretStore;
using platform::SecretStoreErrorCode;

// Exercises the in-memory store's injected failures and write counter, then the process-wide store
// behind SecretStore::shared(). An injected failure lasts until std::nullopt clears it, and a
// write failure leaves reads working. The second test ends by passing nullptr to setShared, so
// that its replacement does not stay in place for whatever runs later in the process.
TEST(MemorySecretStore, InjectedFailuresChangeNothingAndWritesAreCounted) {
    MemorySecretStore store;
    ASSERT_TRUE(store.setPassword("svc", "acct", "old"));
    EXPECT_EQ(store.writeCount(), 1);

    store.setWriteFailure(platform::makeSecretStoreError(SecretStoreErrorCode::ioFailure));
    Error error;
    EXPECT_FALSE(store.setPassword("svc", "acct", "new", &error));
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::ioFailure));
    EXPECT_FALSE(store.removePassword("svc", "acct", &error));
    EXPECT_EQ(store.password("svc", "acct"), "old");
    // Neither the refused set nor the refused remove is counted.
    EXPECT_EQ(store.writeCount(), 1);

    store.setReadFailure(platform::makeSecretStoreError(SecretStoreErrorCode::interactionNotAllowed));
    EXPECT_EQ(store.password("svc", "acct", &error), std::nullopt);
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::interactionNotAllowed));

    store.setReadFailure(std::nullopt);
    store.setWriteFailure(std::nullopt);
    EXPECT_EQ(store.password("svc", "acct"), "old");
    ASSERT_TRUE(store.setPassword("svc", "acct", "new"));
    EXPECT_EQ(store.writeCount(), 2);
    // Two counted writes but one item, since the second replaced the first under the same key.
    EXPECT_EQ(store.size(), 1u);
}

TEST(SecretStoreShared, DefaultsToTheFileStoreInTheConfigFolderAndCanBeReplaced) {
    // The cast gives null for any other store type, so the next assertion also checks the type.
    auto byDefault = std::dynamic_pointer_cast<platform::FileSecretStore>(SecretStore::shared());
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(byDefault->folder(), std::filesystem::path(std::getenv("TONARIC_HOME")) / "config");
    EXPECT_EQ(SecretStore::shared(), byDefault);

    auto memory = std::make_shared<MemorySecretStore>();
    SecretStore::setShared(memory);
    ASSERT_TRUE(SecretStore::shared()->setPassword("svc", "acct", "pw"));
    EXPECT_EQ(memory->password("svc", "acct"), "pw");
    // byDefault keeps the earlier store alive, which lets the test see that the write went to the
    // replacement alone.
    EXPECT_EQ(byDefault->password("svc", "acct"), std::nullopt);

    SecretStore::setShared(nullptr);
    EXPECT_NE(SecretStore::shared(), memory);
}
