#include "Model/objects/AudioEntitySorting.h"

#include <atomic>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/foundation/Text.h"

namespace tonaric {

namespace {

std::atomic<std::shared_ptr<const ArticleSet>>& articleSlot() {
    static std::atomic<std::shared_ptr<const ArticleSet>> slot{
        std::make_shared<const ArticleSet>(IgnoredArticles::initial())};
    return slot;
}

// Decodes the code point at `i`; returns its byte length (1 for invalid bytes, so a bad
// sequence is stepped over rather than looped on).
std::size_t codePointAt(std::string_view s, std::size_t i, UChar32& c) {
    int32_t pos = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
    return static_cast<std::size_t>(pos) - i;
}

}  // namespace

std::shared_ptr<const ArticleSet> IgnoredArticles::current() {
    return articleSlot().load(std::memory_order_acquire);
}

void IgnoredArticles::replace(ArticleSet articles) {
    articleSlot().store(std::make_shared<const ArticleSet>(std::move(articles)),
                        std::memory_order_release);
}

ArticleSet IgnoredArticles::parse(std::string_view serverList) {
    std::string lower = platform::text::lowercased(serverList);
    ArticleSet out;
    std::size_t start = 0;
    while (true) {
        std::size_t blank = lower.find(' ', start);
        out.insert(lower.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return out;
}

ArticleSet IgnoredArticles::initial() {
    return parse("the el la los las le les a os");
}

std::string stringForSortingAndSearching(std::string_view name) {
    return stringForSortingAndSearching(name, *IgnoredArticles::current());
}

std::string stringForSortingAndSearching(std::string_view name, const ArticleSet& articles) {
    // The first word ends at the first white space; it is empty when the name starts with one.
    std::size_t end = 0;
    std::size_t spaceLength = 0;
    while (end < name.size()) {
        UChar32 c;
        std::size_t n = codePointAt(name, end, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            spaceLength = n;
            break;
        }
        end += n;
    }
    if (end >= name.size()) return std::string(name);  // one word alone stays as it is
    if (articles.find(std::string(name.substr(0, end))) == articles.end()) return std::string(name);
    std::string key;
    key.reserve(name.size() * 2);
    key.append(name.substr(end + spaceLength));
    key.push_back('\n');
    key.append(name);
    return key;
}

}  // namespace tonaric
