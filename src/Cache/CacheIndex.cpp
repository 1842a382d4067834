#include "Cache/CacheIndex.h"

#include <unordered_set>

#include "Cache/CacheFileNames.h"

namespace tonaric {

using platform::Value;

const CacheEntryInfo* CacheIndex::find(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.info;
}

void CacheIndex::insert(const std::string& key, CacheEntryInfo entry) {
    remove(key);
    std::uint64_t added = entry.filesize > 0 ? static_cast<std::uint64_t>(entry.filesize) : 0;
    size_ = size_.value_or(0) + added;
    lru_.push_back(key);
    entries_[key] = Slot{std::move(entry), std::prev(lru_.end())};
}

bool CacheIndex::remove(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    std::uint64_t removed = it->second.info.filesize > 0 ? static_cast<std::uint64_t>(it->second.info.filesize) : 0;
    // The recorded size is never recounted from the files; keep it from wrapping round when a
    // damaged index recorded less than its entries hold.
    size_ = size_.value_or(0) > removed ? size_.value_or(0) - removed : 0;
    lru_.erase(it->second.position);
    entries_.erase(it);
    return true;
}

bool CacheIndex::markUsed(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    lru_.splice(lru_.end(), lru_, it->second.position);
    return true;
}

std::vector<std::string> CacheIndex::keys() const { return {lru_.begin(), lru_.end()}; }

CacheIndexCopy CacheIndex::copy() const {
    CacheIndexCopy out;
    out.entries.reserve(entries_.size());
    for (const auto& key : lru_) out.entries.emplace_back(key, entries_.at(key).info);
    out.size = size_;
    return out;
}

Value CacheIndex::encode(const CacheIndexCopy& copy) {
    platform::Dictionary entries;
    entries.reserve(copy.entries.size());
    platform::Array lru;
    lru.reserve(copy.entries.size());
    for (const auto& [key, info] : copy.entries) {
        platform::Array entry{Value(info.filename), Value(info.filesize)};
        if (info.url) entry.emplace_back(*info.url);
        entries.appendUnchecked(key, Value(std::move(entry)));
        lru.emplace_back(key);
    }
    platform::Dictionary root;
    root.set("version", Value(kVersion));
    root.set("entries", Value(std::move(entries)));
    root.set("lru", Value(std::move(lru)));
    if (copy.size) root.set("size", Value::fromUnsigned(*copy.size));
    return Value(std::move(root));
}

CacheIndex CacheIndex::decode(const Value& plist) {
    CacheIndex index;
    std::uint64_t dropped = 0;
    std::unordered_map<std::string, CacheEntryInfo> entries;
    std::vector<std::string> entryOrder;
    for (const auto& [key, value] : plist["entries"].dictionaryItems()) {
        const std::string* filename = value[0].getString();
        auto filesize = value[1].getInteger();
        const Value& url = value[2];
        bool wellFormed = value.isArray() && filename && filesize && (url.isNone() || url.isString());
        if (!wellFormed || !isSafeCacheFileName(*filename) || *filename == kFileName) {
            if (filesize && *filesize > 0) dropped += static_cast<std::uint64_t>(*filesize);
            continue;
        }
        CacheEntryInfo info{*filename, *filesize, std::nullopt};
        if (url.isString()) info.url = url.string();
        if (entries.emplace(key, std::move(info)).second) entryOrder.push_back(key);
    }

    // Order: each key at its last place in "lru"; keys missing from it go first.
    std::vector<std::string> order;
    std::unordered_set<std::string> placed;
    const auto& lru = plist["lru"].arrayItems();
    for (auto it = lru.rbegin(); it != lru.rend(); ++it) {
        const std::string* key = it->getString();
        if (key && entries.count(*key) && placed.insert(*key).second) order.push_back(*key);
    }
    for (const auto& key : entryOrder)
        if (!placed.count(key)) index.insert(key, entries.at(key));
    for (auto it = order.rbegin(); it != order.rend(); ++it) index.insert(*it, entries.at(*it));

    // The recorded size stays the truth (it is never recounted), less what was dropped. An
    // index without one keeps the entries' own sizes, or none at all when it has no entry.
    const Value& size = plist["size"];
    if (size.exists()) {
        std::uint64_t recorded = 0;
        if (auto i = size.getInteger(); i && *i > 0) {
            recorded = static_cast<std::uint64_t>(*i);
        } else if (auto d = size.getDouble(); d && *d > 0) {
            recorded = static_cast<std::uint64_t>(*d);
        }
        index.size_ = recorded > dropped ? recorded - dropped : 0;
    } else if (entries.empty()) {
        index.size_.reset();
    }
    return index;
}

}  // namespace tonaric
