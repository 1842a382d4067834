// The on-disk store: encryption at rest, restarts, damage and several writers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/security/FileSecretStore.h"

namespace fs = std::filesystem;
using platform::Error;
using platform::FileSecretStore;
using platform::SecretStoreErrorCode;

namespace {

// Drives the on-disk store through its public calls, then inspects or damages the files it leaves
// under the folder named by TONARIC_HOME. The tests build their stores over configFolder(), and a
// second instance over that folder plays the restarted program or another writer. The helpers go
// to the files directly, so that the checks do not depend on the store's own account of them.
// TONARIC_HOME has to be set before any test runs, because home() hands the variable to fs::path
// as it comes.
fs::path home() { return fs::path(std::getenv("TONARIC_HOME")); }
fs::path configFolder() { return home() / "config"; }

// Binary mode and the stream-buffer iterators keep every byte, including whitespace and NULs. A
// file that cannot be opened comes back as an empty string, not as a failure.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwrites the file in place, so an existing file keeps its permission bits and only the
// contents change.
void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so comparing with
// 0600 catches those as well. If stat fails, the zeroed struct gives 0 after the failed
// expectation.
mode_t permissions(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Every regular file under the test's home, whatever its name.
std::vector<fs::path> allFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(home()))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

TEST(FileSecretStore, PasswordsSurviveARestart) {
    {
        // The inner scope destroys the first store before the next one is built, so the later
        // answers have to come from disk.
        FileSecretStore store(configFolder());
        ASSERT_TRUE(store.setPassword("ABC-UUID", "alice", "server-pw"));
        ASSERT_TRUE(store.setPassword("ABC-UUID:ba", "proxy", "basic-pw"));
        // Written and then removed, to show that a removal outlives the restart just as a write
        // does.
        ASSERT_TRUE(store.setPassword("ABC-UUID", "gone", "x"));
        ASSERT_TRUE(store.removePassword("ABC-UUID", "gone"));
    }
    FileSecretStore restarted(configFolder());
    EXPECT_EQ(restarted.password("ABC-UUID", "alice"), "server-pw");
    EXPECT_EQ(restarted.password("ABC-UUID:ba", "proxy"), "basic-pw");
    EXPECT_EQ(restarted.password("ABC-UUID", "gone"), std::nullopt);
}

TEST(FileSecretStore, NoFileHoldsAPasswordInPlainText) {
    const std::string secret = "Plain-Text-Probe-7f3a9c";
    // A removed password must leave no trace either, so it gets its own probe string to search
    // for.
    const std::string removed = "Removed-Probe-41d2e8";
    {
        FileSecretStore store(configFolder());
        ASSERT_TRUE(store.setPassword("ABC-UUID", "alice", secret));
        ASSERT_TRUE(store.setPassword("ABC-UUID", "bob", removed));
        ASSERT_TRUE(store.removePassword("ABC-UUID", "bob"));
        ASSERT_TRUE(store.setPassword("ABC-UUID:ba", "alice", secret));
    }
    auto files = allFiles();
    // With no files the loops below would check nothing and still pass.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        std::string bytes = readFile(file);
        EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
        EXPECT_EQ(bytes.find(removed), std::string::npos) << file;
        EXPECT_EQ(bytes.find("alice"), std::string::npos) << "account names are sealed too: " << file;
    }
    // Only the store's own files: no temporary file was left behind.
    for (const auto& file : files) {
        auto name = file.filename().string();
        EXPECT_TRUE(name == FileSecretStore::kKeyFileName || name == FileSecretStore::kItemsFileName ||
                    name == FileSecretStore::kLockFileName)
            << name;
    }
    FileSecretStore reader(configFolder());
    // Reading the value back proves it was stored, so its absence from the raw bytes is not simply
    // a lost write.
    EXPECT_EQ(reader.password("ABC-UUID", "alice"), secret);
}

TEST(FileSecretStore, FilesAreReadableOnlyByTheUser) {
    FileSecretStore store(configFolder());
    ASSERT_TRUE(store.setPassword("svc", "acct", "pw"));
    EXPECT_EQ(permissions(configFolder() / FileSecretStore::kKeyFileName), 0600u);
    EXPECT_EQ(permissions(configFolder() / FileSecretStore::kItemsFileName), 0600u);
    EXPECT_EQ(fs::file_size(configFolder() / FileSecretStore::kKeyFileName), 32u);

    // Files opened up by someone are closed again on the next use.
    ASSERT_EQ(::chmod((configFolder() / FileSecretStore::kKeyFileName).c_str(), 0644), 0);
    ASSERT_EQ(::chmod((configFolder() / FileSecretStore::kItemsFileName).c_str(), 0644), 0);
    // This read alone has to bring the key file back to 0600; the items file is checked only after
    // the write that follows.
    EXPECT_EQ(store.password("svc", "acct"), "pw");
    EXPECT_EQ(permissions(configFolder() / FileSecretStore::kKeyFileName), 0600u);
    ASSERT_TRUE(store.setPassword("svc", "acct", "pw2"));
    EXPECT_EQ(permissions(configFolder() / FileSecretStore::kItemsFileName), 0600u);
}

TEST(FileSecretStore, EachWriteSealsAfresh) {
    FileSecretStore store(configFolder());
    // Service, account and value are the same in both writes, so the sealing is what has to make
    // the bytes differ.
    ASSERT_TRUE(store.setPassword("svc", "acct", "same"));
    std::string first = readFile(configFolder() / FileSecretStore::kItemsFileName);
    ASSERT_TRUE(store.setPassword("svc", "acct", "same"));
    std::string second = readFile(configFolder() / FileSecretStore::kItemsFileName);
    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first, second) << "a nonce was reused";
}

TEST(FileSecretStore, DamagedItemsFailToReadThenAWriteStartsAfresh) {
    const fs::path items = configFolder() / FileSecretStore::kItemsFileName;
    // The cases are captureless lambdas, which convert to plain function pointers. Each receives
    // the path of the items file; those that damage the key reach it through the parent folder.
    struct Damage {
        const char* what;
        void (*apply)(const fs::path&);
    };
    const Damage cases[] = {
        {"one bit flipped in the sealed data",
         [](const fs::path& p) {
             std::string b = readFile(p);
             // Flipping the lowest bit of the middle byte leaves the size unchanged, so a length
             // check alone would miss it.
             b[b.size() / 2] ^= 0x01;
             writeFile(p, b);
         }},
        {"truncated", [](const fs::path& p) { writeFile(p, readFile(p).substr(0, 20)); }},
        {"foreign header", [](const fs::path& p) { writeFile(p, "XXXXXXXX" + readFile(p).substr(8)); }},
        {"key replaced",
         [](const fs::path& p) { writeFile(p.parent_path() / FileSecretStore::kKeyFileName, std::string(32, 'k')); }},
        {"key missing", [](const fs::path& p) { fs::remove(p.parent_path() / FileSecretStore::kKeyFileName); }},
        {"key of the wrong size",
         [](const fs::path& p) { writeFile(p.parent_path() / FileSecretStore::kKeyFileName, "short"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty folder: the ".unreadable" file left by the case before would
        // otherwise satisfy the exists check below.
        fs::remove_all(configFolder());
        FileSecretStore store(configFolder());
        ASSERT_TRUE(store.setPassword("svc", "acct", "before"));
        c.apply(items);

        Error error;
        // Damage is reported as decodeFailure, not as a missing item, so a caller can tell the two
        // apart. Removing fails the same way and does not start afresh.
        EXPECT_EQ(store.password("svc", "acct", &error), std::nullopt);
        EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::decodeFailure)) << error.description();
        EXPECT_FALSE(store.removePassword("svc", "acct", &error));
        EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::decodeFailure)) << error.description();

        // Only a write recovers. The old items file is kept under the ".unreadable" suffix, the
        // new one holds just "other", and the key is 32 bytes again even where it was missing or
        // short.
        ASSERT_TRUE(store.setPassword("svc", "other", "after"));
        EXPECT_EQ(store.password("svc", "other"), "after");
        EXPECT_EQ(store.password("svc", "acct"), std::nullopt);
        EXPECT_TRUE(fs::exists(configFolder() / (std::string(FileSecretStore::kItemsFileName) + ".unreadable")));
        EXPECT_EQ(fs::file_size(configFolder() / FileSecretStore::kKeyFileName), 32u);
    }
}

TEST(FileSecretStore, AnUnreadableKeyIsReportedAndNothingIsReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not stop root";
    FileSecretStore store(configFolder());
    ASSERT_TRUE(store.setPassword("svc", "acct", "pw"));
    const fs::path key = configFolder() / FileSecretStore::kKeyFileName;
    // Taken while the key is still readable, to show later that the refused write did not generate
    // a new key.
    std::string keyBytes = readFile(key);
    ASSERT_EQ(::chmod(key.c_str(), 0000), 0);
    Error error;
    EXPECT_EQ(store.password("svc", "acct", &error), std::nullopt);
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::interactionNotAllowed));
    // Unlike a damaged key, one that is present but cannot be opened must stop the write: starting
    // afresh would give up items that are readable again once the permissions return.
    EXPECT_FALSE(store.setPassword("svc", "acct", "new", &error));
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::interactionNotAllowed));
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    EXPECT_EQ(readFile(key), keyBytes);
    EXPECT_EQ(store.password("svc", "acct"), "pw");
}

TEST(FileSecretStore, AKeyThatIsASymlinkIsRefused) {
    FileSecretStore store(configFolder());
    ASSERT_TRUE(store.setPassword("svc", "acct", "pw"));
    const fs::path key = configFolder() / FileSecretStore::kKeyFileName;
    // The rename keeps the key's bytes and mode, so the link itself is the only thing left to
    // refuse.
    fs::rename(key, home() / "elsewhere.key");
    fs::create_symlink(home() / "elsewhere.key", key);
    Error error;
    EXPECT_EQ(store.password("svc", "acct", &error), std::nullopt);
    EXPECT_TRUE(isSecretStoreError(error, SecretStoreErrorCode::interactionNotAllowed)) << error.description();
}

TEST(FileSecretStore, InstancesOverOneFolderDoNotLoseEachOthersWrites) {
    FileSecretStore a(configFolder());
    FileSecretStore b(configFolder());
    constexpr int kPerThread = 25;
    // A failed ASSERT inside the lambda returns from the lambda only, ending that thread's writes;
    // the missing items then show up in the final check.
    auto writer = [](FileSecretStore& store, const std::string& prefix) {
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_TRUE(store.setPassword("svc", prefix + std::to_string(i), "pw" + std::to_string(i)));
        }
    };
    // Threads "a" and "c" share one instance while "b" has its own, which covers contention both
    // within an instance and between two. std::ref is needed because std::thread copies its
    // arguments.
    std::thread ta(writer, std::ref(a), "a");
    std::thread tb(writer, std::ref(b), "b");
    std::thread tc(writer, std::ref(a), "c");
    ta.join();
    tb.join();
    tc.join();
    // A writer that saved over a list loaded before another's write would drop items, so all 75
    // are looked up; "b7", for example, must give "pw7".
    FileSecretStore reader(configFolder());
    for (const char* prefix : {"a", "b", "c"}) {
        for (int i = 0; i < kPerThread; ++i) {
            EXPECT_EQ(reader.password("svc", prefix + std::to_string(i)), "pw" + std::to_string(i)) << prefix << i;
        }
    }
}

}  // namespace
