/*
 * Checks a fixed map from cache keys to file names inside one folder. One lookup only builds the
 * path, a second also requires a regular file to be there, and a third goes from a file back to
 * its key. Names that lead out of the folder are refused by both path lookups.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Cache/CacheSnapshot.h"

namespace fs = std::filesystem;

TEST(CacheSnapshot, FindsFilesOnlyInsideItsFolder) {
    fs::path folder = fs::path(std::getenv("TONARIC_HOME")) / "media";
    // A directory named like an audio file: it exists, but must not pass for a cached file.
    fs::create_directories(folder / "folderkey.mp3");
    std::ofstream(folder / "k1.mp3") << "x";
    // This file really exists, so "escape" is refused for its place and not for being absent.
    std::ofstream(fs::path(std::getenv("TONARIC_HOME")) / "outside.mp3") << "x";

    tonaric::CacheSnapshot snapshot(folder.string(), {{"k1", "k1.mp3"},
                                                      {"gone", "gone.mp3"},
                                                      {"folderkey", "folderkey.mp3"},
                                                      {"escape", "../outside.mp3"}});
    EXPECT_EQ(snapshot.filePathForCacheKey("k1"), (folder / "k1.mp3").string());
    // This lookup does not ask whether the file exists; the stricter one below gives nothing for
    // the same key.
    EXPECT_EQ(snapshot.filePathForCacheKey("gone"), (folder / "gone.mp3").string());
    EXPECT_EQ(snapshot.filePathForCacheKey("none"), std::nullopt);
    EXPECT_EQ(snapshot.filePathForCacheKey("escape"), std::nullopt);

    EXPECT_EQ(snapshot.pathToCachedFileForCacheKey("k1"), (folder / "k1.mp3").string());
    EXPECT_EQ(snapshot.pathToCachedFileForCacheKey("gone"), std::nullopt);
    EXPECT_EQ(snapshot.pathToCachedFileForCacheKey("folderkey"), std::nullopt);
    EXPECT_EQ(snapshot.pathToCachedFileForCacheKey("escape"), std::nullopt);

    EXPECT_EQ(snapshot.cacheKeyForFile("k1.mp3"), "k1");
    // A bare name and the full path lead to the same key.
    EXPECT_EQ(snapshot.cacheKeyForFile((folder / "k1.mp3").string()), "k1");
    EXPECT_EQ(snapshot.cacheKeyForFile("gone.mp3"), std::nullopt);
    EXPECT_EQ(snapshot.cacheKeyForFile("cache.plist"), std::nullopt);
}
