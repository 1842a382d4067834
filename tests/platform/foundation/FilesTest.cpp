/*
 * Checks where the program's folders lie and how files, attributes and volume sizes are handled on
 * the real file system. The folder tests work through environment variables and the working
 * folder, which belong to the whole process, and the other tests build their paths from the data
 * folder that results. Failures are provoked with missing paths, a file used as a folder and a
 * child process that exits halfway through a write.
 */
#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace files = platform::files;
namespace fs = std::filesystem;

TEST(Files, TonaricHomeMovesAllThreeFolders) {
    fs::path home = std::getenv("TONARIC_HOME");
    EXPECT_EQ(files::dataFolder(), home / "data");
    EXPECT_EQ(files::cacheFolder(), home / "cache");
    EXPECT_EQ(files::configFolder(), home / "config");
    EXPECT_TRUE(fs::is_directory(home / "config"));
}

// A relative TONARIC_HOME names a folder from where the program started: the paths handed
// out are absolute (a cached file's path opens from anywhere), and stay where they were when
// the working folder changes.
TEST(Files, ARelativeTonaricHomeIsMadeAbsoluteOnce) {
    // Copied into a path before the variable is set again, since setenv may invalidate the pointer
    // that getenv returned.
    const fs::path home = std::getenv("TONARIC_HOME");
    fs::create_directories(home / "start");
    fs::create_directories(home / "elsewhere");
    fs::current_path(home / "start");
    ::setenv("TONARIC_HOME", "relative-home", 1);
    // Canonical needs an existing path, so it is applied to the start folder, with symbolic links
    // resolved, and the new name is appended afterwards.
    const fs::path expected = fs::canonical(home / "start") / "relative-home";
    EXPECT_EQ(files::dataFolder(), expected / "data");
    EXPECT_TRUE(files::cacheFolder().is_absolute());
    EXPECT_TRUE(fs::is_directory(expected / "data"));
    fs::current_path(home / "elsewhere");
    // The working folder has changed, so resolving the relative name anew would give a path under
    // elsewhere. The answer must be the one from the first call.
    EXPECT_EQ(files::dataFolder(), expected / "data");
    EXPECT_EQ(files::cacheFolder(), expected / "cache");
    EXPECT_EQ(files::configFolder(), expected / "config");
    EXPECT_FALSE(fs::exists(home / "elsewhere" / "relative-home"));
}

TEST(Files, XdgFoldersWithoutTonaricHome) {
    fs::path home = std::getenv("TONARIC_HOME");
    ::unsetenv("TONARIC_HOME");
    ::setenv("XDG_DATA_HOME", (home / "xdg-data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
    ::setenv("HOME", (home / "h").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // The absolute data folder is taken as given, the relative cache folder is passed over for
    // HOME/.cache, and the unset config folder falls back to HOME/.config.
    EXPECT_EQ(files::dataFolder(), home / "xdg-data" / "tonaric");
    EXPECT_EQ(files::cacheFolder(), home / "h" / ".cache" / "tonaric");
    EXPECT_EQ(files::configFolder(), home / "h" / ".config" / "tonaric");
    ::setenv("TONARIC_HOME", home.c_str(), 1);
}

TEST(Files, AtomicWriteReplacesAndReadsBack) {
    fs::path p = files::dataFolder() / "sub" / "f.txt";
    ASSERT_TRUE(files::writeFileAtomically(p, "first"));
    ASSERT_TRUE(files::writeFileAtomically(p, std::string(100000, 'x')));
    auto back = files::readFile(p);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::string(100000, 'x'));
    // No temporary files are left beside it.
    int entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(p.parent_path())) ++entries;
    // Only f.txt may be in the folder, although it was written twice.
    EXPECT_EQ(entries, 1);
}

TEST(Files, CrashMidWriteLeavesTheOldFileIntact) {
    fs::path p = files::dataFolder() / "settings.plist";
    ASSERT_TRUE(files::writeFileAtomically(p, "old content"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit and so never returns into the test runner, which would
    // otherwise run the remaining tests a second time.
    if (child == 0) {
        files::AtomicFileWriter w(p);
        w.write("new cont");
        ::_exit(0);  // dies before commit: no destructors, no rename
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // True only for a child that exited by itself; one killed by a signal would not have shown
    // what happens between write and commit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(*files::readFile(p), "old content");
}

TEST(Files, AbandonedWriterRemovesItsTemporaryFile) {
    fs::path p = files::dataFolder() / "a.txt";
    fs::path temp;
    {
        files::AtomicFileWriter w(p);
        ASSERT_TRUE(w.write("partial"));
        // Remembered here because the writer is gone by the time the path is checked.
        temp = w.temporaryPath();
        EXPECT_TRUE(fs::exists(temp));
    }
    // The scope ended without a commit, so the destructor removes the temporary file and the
    // target never appears.
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(p));
}

TEST(Files, FailuresAreReportedWithThePath) {
    platform::Error err;
    EXPECT_FALSE(files::readFile("/nonexistent/dir/file", &err));
    // The code is the plain errno value, and the path that failed travels in userInfo.
    EXPECT_EQ(err.code, ENOENT);
    ASSERT_TRUE(err.userInfo);
    EXPECT_EQ((*err.userInfo)["path"].string(), "/nonexistent/dir/file");
    fs::path blocker = files::dataFolder() / "blocker";
    ASSERT_TRUE(files::writeFileAtomically(blocker, "i am a file"));
    // The parent of this path is a regular file, so no folder can be made there and the write has
    // to fail.
    EXPECT_FALSE(files::writeFileAtomically(blocker / "child.txt", "x", &err));
    EXPECT_EQ(err.domain, files::kFileErrorDomain);
}

TEST(Files, ExtendedAttributesInTheUserNamespace) {
    fs::path p = files::dataFolder() / "x.bin";
    ASSERT_TRUE(files::writeFileAtomically(p, "x"));
    platform::Error err;
    // Only a missing feature skips the test. After another failure the attribute is absent and the
    // next check reports it.
    if (!files::setExtendedAttribute(p, "com.example.flag", "1", &err) && err.code == ENOTSUP)
        GTEST_SKIP() << "file system without user extended attributes";
    EXPECT_EQ(files::extendedAttribute(p, "com.example.flag"), std::optional<std::string>("1"));
    // The length is given because a string built from the bare literal would stop at the zero
    // byte. The value is read back as user.plain, so both names mean the same attribute.
    ASSERT_TRUE(files::setExtendedAttribute(p, "plain", std::string("a\0b", 3)));
    EXPECT_EQ(files::extendedAttribute(p, "user.plain"), std::optional<std::string>(std::string("a\0b", 3)));
    EXPECT_TRUE(files::removeExtendedAttribute(p, "plain"));
    EXPECT_FALSE(files::extendedAttribute(p, "plain"));
    // Nothing is left to remove the second time, and that is reported as false.
    EXPECT_FALSE(files::removeExtendedAttribute(p, "plain"));
}

TEST(Files, FreeSpaceOfTheVolume) {
    auto free = files::freeSpace(files::dataFolder());
    auto total = files::totalSpace(files::dataFolder());
    ASSERT_TRUE(free && total);
    EXPECT_GT(*total, 0u);
    EXPECT_LE(*free, *total);
    EXPECT_FALSE(files::freeSpace("/nonexistent/volume"));
}
