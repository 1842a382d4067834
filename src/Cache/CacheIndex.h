#pragma once
// The file cache's index in memory: cache key to entry, and the keys from least to most
// recently used. Marking used and evicting are O(1); the order is a linked list threaded
// through the entries.
//
// Not thread-safe: owned by the cache, used on its caller's (the main) thread.

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Value.h"

namespace tonaric {

struct CacheEntryInfo {
    std::string filename;                // a plain name inside the cache folder
    std::int64_t filesize = 0;           // bytes, when the file was inserted
    std::optional<std::string> url;      // the address it was cached for, without credentials
};

// What a save writes: a copy taken on the caller's thread, encoded on the save queue.
struct CacheIndexCopy {
    std::vector<std::pair<std::string, CacheEntryInfo>> entries;  // least recently used first
    std::optional<std::uint64_t> size;
};

class CacheIndex {
public:
    static constexpr std::int64_t kVersion = 1;
    static constexpr const char* kFileName = "cache.plist";

    std::size_t count() const { return entries_.size(); }
    // "size": the sum of the entries' sizes as recorded at insertion; 0 before the first one.
    std::uint64_t size() const { return size_.value_or(0); }

    const CacheEntryInfo* find(const std::string& key) const;
    // Adds (or replaces) the entry as the most recently used one and adds its size.
    void insert(const std::string& key, CacheEntryInfo entry);
    // Removes the entry and subtracts its size (never below 0). False without an entry.
    bool remove(const std::string& key);
    // Moves the key to the most recently used end. False without an entry.
    bool markUsed(const std::string& key);
    // The least recently used key, or nothing.
    const std::string* leastRecentlyUsed() const { return lru_.empty() ? nullptr : &lru_.front(); }
    std::vector<std::string> keys() const;
    const std::list<std::string>& lru() const { return lru_; }

    CacheIndexCopy copy() const;

    // The property-list form: {"version": 1, "entries": {key: [filename, filesize, url?]},
    // "lru": [keys], "size": n (only once set)}.
    static platform::Value encode(const CacheIndexCopy& copy);
    // Reads the property-list form. Entries that are malformed or whose file name is not a
    // plain name inside the folder are dropped (with their size); the order keeps only keys
    // with an entry, once each, at their last place; entries missing from it count as least
    // recently used.
    static CacheIndex decode(const platform::Value& plist);

private:
    struct Slot {
        CacheEntryInfo info;
        std::list<std::string>::iterator position;
    };
    std::unordered_map<std::string, Slot> entries_;
    std::list<std::string> lru_;
    std::optional<std::uint64_t> size_;
};

}  // namespace tonaric
