#pragma once
// The file cache's index in memory: cache key to entry, and the keys from least to most
// recently used. Marking used and evicting are O(1); the order is a linked list threaded
// through the entries.
//
// Not thread-safe: owned by the cache, used on its caller's (the main) thread.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Value.h"

namespace tonaric {

struct CacheEntryInfo {
    std::string filename;                // a plain name inside the cache folder
    std::int64_t filesize = 0;           // bytes, when the file was inserted
    std::optional<std::string> url;      // the address it was cached for, without credentials
};

// One entry with its key. Immutable once in the index, so copies of the index share them.
struct CacheRecord {
    std::string key;
    CacheEntryInfo info;
};
using CacheRecordPtr = std::shared_ptr<const CacheRecord>;

// What a save writes: the records, least recently used first, and the recorded size. Taking
// one costs a reference per entry, not a copy of its strings.
struct CacheIndexCopy {
    std::vector<CacheRecordPtr> entries;
    std::optional<std::uint64_t> size;
};

class CacheIndex {
public:
    CacheIndex() = default;
    CacheIndex(CacheIndex&&) = default;
    CacheIndex& operator=(CacheIndex&&) = default;
    CacheIndex(const CacheIndex&) = delete;  // the look-up holds positions in this list
    CacheIndex& operator=(const CacheIndex&) = delete;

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
    const std::string* leastRecentlyUsed() const { return lru_.empty() ? nullptr : &lru_.front()->key; }
    // Keys, least recently used first.
    std::vector<std::string> keys() const;
    // Records, least recently used first.
    const std::list<CacheRecordPtr>& lru() const { return lru_; }

    CacheIndexCopy copy() const;

    // The property-list form: {"version": 1, "entries": {key: [filename, filesize, url?]},
    // "lru": [keys], "size": n (only once set)}.
    static platform::Value encode(const CacheIndexCopy& copy);
    // The same as XML property-list text, written straight from the records: the index is
    // rewritten after every insertion, and a general encoder takes seconds for 50 000
    // entries. Nothing when a text cannot be stored in XML (control characters, bad UTF-8);
    // `encode` then serves.
    static std::optional<std::string> encodeXml(const CacheIndexCopy& copy);
    // Reads the property-list form. Entries that are malformed or whose file name is not a
    // plain name inside the folder are dropped (with their size); the order keeps only keys
    // with an entry, once each, at their last place; entries missing from it count as least
    // recently used.
    static CacheIndex decode(const platform::Value& plist);

private:
    std::list<CacheRecordPtr> lru_;
    // Keyed by a view of the record's own key, which lives as long as the record.
    std::unordered_map<std::string_view, std::list<CacheRecordPtr>::iterator> entries_;
    std::optional<std::uint64_t> size_;
};

}  // namespace tonaric
