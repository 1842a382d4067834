/*
 * Builds stream metadata tags through the inherited key/value parser and cleans up values by
 * trimming quotes, separators and white space from both ends. Characters inside a value stay:
 * 'Don't Stop'; becomes Don't Stop.
 */
#include "AudioPlayback/tags/IcyTags.h"

namespace tonaric {

std::shared_ptr<IcyTags> IcyTags::newWithCharBuffer(const char* buffer, size_t length, bool singleString) {
    if (!buffer) return nullptr;
    auto t = std::make_shared<IcyTags>();
    t->parseTagBuffer(buffer, length, singleString);
    return t;
}

std::string IcyTags::prettifyValue(const std::string& value) const {
    // byte-wise over UTF-8: the acute accent is the two bytes C2 B4
    auto trimmable = [&](size_t at, bool fromEnd) -> size_t {
        const char c = value[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ';' || c == '"' ||
            c == '`' || c == '\'')
            return 1;
        if (!fromEnd && at + 1 < value.size() && value[at] == '\xC2' && value[at + 1] == '\xB4') return 2;
        if (fromEnd && at >= 1 && value[at - 1] == '\xC2' && value[at] == '\xB4') return 2;
        return 0;
    };
    size_t from = 0, to = value.size();
    while (from < to) {
        const size_t n = trimmable(from, false);
        if (!n) break;
        from += n;
    }
    while (to > from) {
        const size_t n = trimmable(to - 1, true);
        // The backward accent test looks one byte before its position without knowing from; this
        // check keeps to from dropping below from, so the length passed to substr cannot wrap.
        if (!n || n > to - from) break;
        to -= n;
    }
    return value.substr(from, to - from);
}

}  // namespace tonaric
