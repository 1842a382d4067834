/*
 * Reduces an address to the parts that name the content and hashes them. The text is cut at its
 * question marks, query items with an ignorable name are dropped, and the rest are sorted and
 * joined again, so the order of items in the address doesn't matter. Everything works on the raw
 * bytes, with no percent-decoding and no locale.
 */
#include "Categories/UrlToKeyMapper.h"

#include <algorithm>
#include <string_view>

#include "platform/foundation/Digest.h"

namespace tonaric {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Even an empty text gives one (empty) part, so callers may use front() and back() unchecked. The
// views point into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

bool cacheKeyItemLess(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        char x = asciiLower(a[i]);
        char y = asciiLower(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Reached only when the texts differ at most in letter case: "ID=1" sorts before "id=1".
    // Without this, the two would count as equal and std::sort could leave them in either order.
    return a < b;
}

// Names match exactly, case included. A changed list changes the hash of addresses that carry
// those names, so stored keys would no longer be found.
SubsonicUrlToKeyMapper::SubsonicUrlToKeyMapper()
    : ignorableKeys_{"p", "u", "s", "t", "v", "f", "c", "maxBitRate", "format", "timeOffset", "estimateContentLength"} {}

std::shared_ptr<SubsonicUrlToKeyMapper> SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper() {
    return std::make_shared<SubsonicUrlToKeyMapper>();
}

std::string SubsonicUrlToKeyMapper::canonicalText(const std::string& absoluteString) const {
    // Base is the text before the first "?", the query the text after the last one; an
    // address without "?" is both.
    auto pieces = split(absoluteString, '?');
    std::string_view base = pieces.front();
    std::string_view query = pieces.back();
    std::vector<std::string> kept;
    for (std::string_view item : split(query, '&')) {
        // An item without "=" is its own name, because substr then takes it whole.
        std::string_view name = item.substr(0, item.find('='));
        bool ignorable = std::any_of(ignorableKeys_.begin(), ignorableKeys_.end(),
                                     [&](const std::string& k) { return k == name; });
        if (!ignorable) kept.emplace_back(item);
    }
    std::sort(kept.begin(), kept.end(), cacheKeyItemLess);
    std::string text(base);
    // Added even when no item is kept.
    text += '?';
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) text += '&';
        text += kept[i];
    }
    return text;
}

std::optional<std::string> SubsonicUrlToKeyMapper::keyForUrl(const platform::Url& url) const {
    return platform::md5Hex(canonicalText(url.absoluteString()));
}

}  // namespace tonaric
