/*
 * Keeps cache entries in a list ordered by use, with a hash map from key to list position, and
 * turns that state into a property list and back. `insert`, `remove` and `markUsed` change the
 * list and the map together, and the first two also adjust a running size. Saving starts from
 * `copy`, whose shared records can be encoded while the index goes on changing. `decode` rebuilds
 * an index by calling `insert` in order of use, then puts the recorded size in place of the sum
 * this produced.
 */
#include "Cache/CacheIndex.h"

#include <unordered_set>

#include "Cache/CacheFileNames.h"
#include "platform/foundation/Utf8.h"

namespace tonaric {

using platform::Value;

// The pointer leads into the stored record, so it holds only until the entry is removed or
// replaced; `markUsed` leaves it valid.
const CacheEntryInfo* CacheIndex::find(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &(*it->second)->info;
}

void CacheIndex::insert(const std::string& key, CacheEntryInfo entry) {
    // Goes first so that a replaced entry's size leaves the total before the new one joins it:
    // with 500 recorded, replacing 100 bytes by 150 gives 400, then 550. It also frees the key, as
    // `emplace` would not overwrite an existing position.
    remove(key);
    std::uint64_t added = entry.filesize > 0 ? static_cast<std::uint64_t>(entry.filesize) : 0;
    size_ = size_.value_or(0) + added;
    lru_.push_back(std::make_shared<const CacheRecord>(CacheRecord{key, std::move(entry)}));
    // The map's view must come from the stored record; a view of the `key` parameter would dangle
    // once the caller's string is gone.
    entries_.emplace(lru_.back()->key, std::prev(lru_.end()));
}

bool CacheIndex::remove(const std::string& key) {
    // `key` is read only here, so it may be the record's own text, as `leastRecentlyUsed` returns
    // it, although that text can go with the record below.
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    auto position = it->second;
    const std::int64_t filesize = (*position)->info.filesize;
    std::uint64_t removed = filesize > 0 ? static_cast<std::uint64_t>(filesize) : 0;
    // The recorded size is never recounted from the files; keep it from wrapping round when a
    // damaged index recorded less than its entries hold.
    size_ = size_.value_or(0) > removed ? size_.value_or(0) - removed : 0;
    entries_.erase(it);  // before the record (which owns the key's text) goes
    lru_.erase(position);
    return true;
}

bool CacheIndex::markUsed(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    // Splicing relinks the node without moving the record, so the position held in `entries_`
    // stays valid and the map needs no update.
    lru_.splice(lru_.end(), lru_, it->second);
    return true;
}

std::vector<std::string> CacheIndex::keys() const {
    std::vector<std::string> out;
    out.reserve(lru_.size());
    for (const auto& record : lru_) out.push_back(record->key);
    return out;
}

CacheIndexCopy CacheIndex::copy() const {
    CacheIndexCopy out;
    out.entries.assign(lru_.begin(), lru_.end());
    out.size = size_;
    return out;
}

Value CacheIndex::encode(const CacheIndexCopy& copy) {
    platform::Dictionary entries;
    entries.reserve(copy.entries.size());
    platform::Array lru;
    lru.reserve(copy.entries.size());
    for (const auto& record : copy.entries) {
        platform::Array entry{Value(record->info.filename), Value(record->info.filesize)};
        if (record->info.url) entry.emplace_back(*record->info.url);
        // Keys cannot repeat in a copy taken from an index, because `insert` removes an equal key
        // first.
        entries.appendUnchecked(record->key, Value(std::move(entry)));
        lru.emplace_back(record->key);
    }
    platform::Dictionary root;
    root.set("version", Value(kVersion));
    root.set("entries", Value(std::move(entries)));
    root.set("lru", Value(std::move(lru)));
    // Left out when no size was ever set, so that `decode` can tell this from a recorded 0.
    if (copy.size) root.set("size", Value::fromUnsigned(*copy.size));
    return Value(std::move(root));
}

namespace {

// Appends `text` escaped for XML character data; false when XML cannot hold it.
bool appendXmlText(std::string& out, std::string_view text) {
    if (!platform::utf8::isValid(text)) return false;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                // The cast matters where `char` is signed: the bytes of "é" (0xC3 0xA9) would be
                // negative there, count as below 0x20 and be refused. On a refusal `out` keeps
                // what was already appended, so the caller has to discard it.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
                out.push_back(c);
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> CacheIndex::encodeXml(const CacheIndexCopy& copy) {
    std::string out;
    // An estimate that saves regrowing the string, not a limit: 10 entries reserve 2,728 bytes,
    // and longer ones still fit.
    out.reserve(128 + copy.entries.size() * 260);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n\t<key>entries</key>\n\t<dict>\n";
    for (const auto& record : copy.entries) {
        out += "\t\t<key>";
        if (!appendXmlText(out, record->key)) return std::nullopt;
        out += "</key>\n\t\t<array>\n\t\t\t<string>";
        if (!appendXmlText(out, record->info.filename)) return std::nullopt;
        out += "</string>\n\t\t\t<integer>";
        out += std::to_string(record->info.filesize);
        out += "</integer>\n";
        if (record->info.url) {
            out += "\t\t\t<string>";
            if (!appendXmlText(out, *record->info.url)) return std::nullopt;
            out += "</string>\n";
        }
        out += "\t\t</array>\n";
    }
    out += "\t</dict>\n\t<key>lru</key>\n\t<array>\n";
    for (const auto& record : copy.entries) {
        out += "\t\t<string>";
        appendXmlText(out, record->key);  // checked above
        out += "</string>\n";
    }
    out += "\t</array>\n";
    if (copy.size) {
        out += "\t<key>size</key>\n\t<integer>";
        out += std::to_string(*copy.size);
        out += "</integer>\n";
    }
    out += "\t<key>version</key>\n\t<integer>";
    out += std::to_string(kVersion);
    out += "</integer>\n</dict>\n</plist>\n";
    return out;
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
            // The recorded size included this entry, so its bytes are gathered here and taken off
            // at the end. Negative sizes are skipped, just as `insert` adds nothing for them.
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
    // Walking backwards makes the first sighting of a key its last place. With entries a, b, c and
    // "lru" [a, b, a], `order` becomes [a, b]; c goes in first below, then `order` in reverse,
    // which gives c, b, a with a as the most recently used.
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
    // Must follow the insertions, since each of them added to `size_`. A recorded 1000 with 300
    // dropped gives 700, whatever the kept entries add up to; a size that is not a positive number
    // counts as 0.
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
