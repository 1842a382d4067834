/*
 * Answers which file belongs to a key, and which key to a file, from a fixed map and the disk. The
 * look-ups build on each other: `cacheKeyForFile` asks `pathToCachedFileForCacheKey`, which checks
 * the disk for the path `filePathForCacheKey` joins. The map never changes, but the disk may, so
 * an answer about a file holds only for the moment of the call.
 */
#include "Cache/CacheSnapshot.h"

#include <sys/stat.h>

#include "Cache/CacheFileNames.h"

namespace tonaric {

CacheSnapshot::CacheSnapshot(std::string cacheFolder, Entries cacheEntries)
    : cacheFolder_(std::move(cacheFolder)), cacheEntries_(std::move(cacheEntries)) {}

std::shared_ptr<const CacheSnapshot> CacheSnapshot::fromRecords(std::string cacheFolder,
                                                                const std::vector<CacheRecordPtr>& records) {
    Entries entries;
    entries.reserve(records.size());
    for (const auto& record : records)
        if (!record->info.filename.empty()) entries.emplace(record->key, record->info.filename);
    return std::make_shared<const CacheSnapshot>(std::move(cacheFolder), std::move(entries));
}

std::optional<std::string> CacheSnapshot::filePathForCacheKey(std::string_view key) const {
    auto it = cacheEntries_.find(std::string(key));
    // Names are checked here, at the look-up, because neither the constructor nor `fromRecords`
    // refuses one.
    if (it == cacheEntries_.end() || !isSafeCacheFileName(it->second)) return std::nullopt;
    return cacheFolder_ + "/" + it->second;
}

std::optional<std::string> CacheSnapshot::pathToCachedFileForCacheKey(std::string_view key) const {
    auto path = filePathForCacheKey(key);
    struct stat st {};
    if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return path;
}

std::optional<std::string> CacheSnapshot::cacheKeyForFile(std::string_view fileNameOrPath) const {
    std::string_view name = lastPathComponent(fileNameOrPath);
    std::size_t dot = name.find_last_of('.');
    // "/c/abc.mp3" gives the key "abc". Only the last extension goes, and a leading dot is kept as
    // part of the name.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    if (!pathToCachedFileForCacheKey(name)) return std::nullopt;
    return std::string(name);
}

}  // namespace tonaric
