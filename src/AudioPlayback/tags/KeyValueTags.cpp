/*
 * Turns a block of NUL-terminated "key=value" strings into the tags_ map, which value() and
 * description() then read. A parse empties the map first, so it replaces what an earlier one left,
 * and a null buffer leaves no tags.
 */
#include "AudioPlayback/tags/TagsBase.h"

#include "AudioPlayback/tags/TagText.h"
#include "platform/foundation/Utf8.h"

#include <cstdio>
#include <cstring>

namespace tonaric {

void KeyValueTags::parseTagBuffer(const char* buffer, size_t length, bool singleString) {
    tags_.clear();
    if (!buffer) return;
    size_t at = 0;
    while (at < length) {
        // a string without its NUL inside the block ends at the block's end
        const void* nul = std::memchr(buffer + at, '\0', length - at);
        const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : length;
        const std::string_view entry(buffer + at, end - at);
        // Two NULs in a row make an empty entry, which ends the list even if bytes follow.
        if (entry.empty()) break;
        if (platform::utf8::isValid(entry)) {
            const std::vector<std::string> parts = tagtext::split(entry, "=");
            if (parts.size() == 2) tags_[parts[0]] = prettifyValue(parts[1]);
        }
        if (singleString) break;
        // Steps over the NUL; for an unterminated last string this passes length and ends the
        // loop.
        at = end + 1;
    }
}

std::optional<std::string> KeyValueTags::value(const std::string& key) const {
    auto it = tags_.find(key);
    if (it == tags_.end()) return std::nullopt;
    return it->second;
}

std::string KeyValueTags::description() const {
    char head[64];
    std::snprintf(head, sizeof(head), "<%s %p:", className(), static_cast<const void*>(this));
    std::string s = head;
    for (const auto& [k, v] : tags_) s += "\n  " + k + " = " + v;
    return s + "\n>";
}

}  // namespace tonaric
