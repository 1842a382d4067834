#pragma once
// A read-only copy of the audio cache's index (key to file name) that background work reads
// instead of the live cache. Immutable; any thread.

#include "Cache/CacheIndex.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tonaric {

class CacheSnapshot {
public:
    using Entries = std::unordered_map<std::string, std::string>;

    CacheSnapshot(std::string cacheFolder, Entries cacheEntries);
    // From the index's records (entries without a file name left out). Taking the records is
    // a reference per entry; building the map copies every key and name, which is why the
    // owner of the cache hands the records to a background queue and builds it there.
    static std::shared_ptr<const CacheSnapshot> fromRecords(std::string cacheFolder,
                                                            const std::vector<CacheRecordPtr>& records);

    const std::string& cacheFolder() const { return cacheFolder_; }
    const Entries& cacheEntries() const { return cacheEntries_; }

    // The folder joined with the entry's file name; nothing without an entry (or with a file
    // name that is not a plain name inside the folder).
    std::optional<std::string> filePathForCacheKey(std::string_view key) const;
    // That path when a regular file lies there.
    std::optional<std::string> pathToCachedFileForCacheKey(std::string_view key) const;
    // The last path component without its extension, when that key has a file.
    std::optional<std::string> cacheKeyForFile(std::string_view fileNameOrPath) const;

private:
    std::string cacheFolder_;
    Entries cacheEntries_;
};

}  // namespace tonaric
