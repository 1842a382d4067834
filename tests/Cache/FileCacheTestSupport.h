#pragma once
// A file cache over a folder of the test's home, a delegate that records what it hears, and
// files of a given size to insert.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Cache/FileCache.h"

namespace cachetest {

namespace fs = std::filesystem;

struct RecordingDelegate : tonaric::FileCacheDelegate {
    std::vector<std::string> events;
    void fileCacheDidClear(tonaric::FileCache&) override { events.push_back("clear"); }
    void fileCache(tonaric::FileCache&, const std::string& addedFile, const std::string& cacheId,
                   const platform::Url& url, const std::any& object) override {
        std::string tag = object.has_value() ? " object=" + std::any_cast<std::string>(object) : "";
        events.push_back("add " + cacheId + " " + fs::path(addedFile).filename().string() + tag);
    }
    void fileCache(tonaric::FileCache&, const std::string& removedFile, const std::string& cacheId) override {
        events.push_back("remove " + cacheId + " " + fs::path(removedFile).filename().string());
    }
};

inline fs::path home() { return fs::path(std::getenv("TONARIC_HOME")); }

inline platform::Url url(const std::string& text) {
    auto u = platform::Url::parse(text);
    EXPECT_TRUE(u) << text;
    return *u;
}

// The stream address of a track as the server client makes it, credentials included.
inline platform::Url trackUrl(int id, const std::string& extra = "") {
    return url("http://music.local:4040/rest/stream.view?u=alice&t=5f4dcc3b5aa765d61d8327deb882cf99&s=a1b2c3"
               "&v=1.9.0&c=Tonaric&id=" + std::to_string(id) + extra);
}

inline std::string makeFile(const std::string& name, std::size_t size, char fill = 'x') {
    fs::path dir = home() / "downloads";
    fs::create_directories(dir);
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
    return p.string();
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileCacheTest : public ::testing::Test {
protected:
    fs::path folder = home() / "cache" / "media";
    std::shared_ptr<tonaric::SubsonicUrlToKeyMapper> mapper = tonaric::SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::optional<std::uint64_t> freeSpace;  // unknown unless a test sets it

    std::shared_ptr<tonaric::FileCache> open(std::uint64_t maxSize = 1'000'000) {
        auto cache = tonaric::FileCache::create(folder.string(), maxSize, mapper);
        cache->setFreeDiskSpaceProvider([this] { return freeSpace; });
        cache->setDelegate(delegate);
        return cache;
    }

    std::string key(const platform::Url& u) { return *mapper->keyForUrl(u); }

    // Inserts a new file of `size` bytes for track `id`.
    std::string insert(tonaric::FileCache& cache, int id, std::size_t size, const std::string& ext = "mp3") {
        std::string file = makeFile("dl-" + std::to_string(id) + "." + ext, size);
        platform::Error error;
        auto path = cache.populateCacheForUrl(trackUrl(id), file, &error);
        EXPECT_TRUE(path) << error.description();
        return path.value_or("");
    }
};

}  // namespace cachetest
