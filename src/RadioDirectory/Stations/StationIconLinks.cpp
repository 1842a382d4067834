/*
 * Picks icon addresses out of raw page text by matching fixed tag patterns, without an HTML
 * parser. The page is cut into candidate tags, each gets a width, the candidates are sorted, and
 * only then is the address taken from each tag and made absolute against the home page. The
 * helpers work on string views into the page or tag and ignore letter case by lowering the text
 * alone, so the patterns given to them must be lower case.
 */
#include "RadioDirectory/Stations/StationIconLinks.h"

#include "platform/foundation/Url.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace tonaric::station_icons {

namespace {

char lowerIconPageChar(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool iconPageHasAt(std::string_view text, std::size_t at, std::string_view prefix) {
    // Clamping `at` to the text size keeps the unsigned subtraction from wrapping when the
    // position lies past the end.
    if (text.size() - std::min(at, text.size()) < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lowerIconPageChar(text[at + i]) != prefix[i]) return false;
    return true;
}

// Position of `needle` (lower case) in text[from, to), letter case ignored.
std::size_t findInIconPage(std::string_view text, std::string_view needle, std::size_t from, std::size_t to) {
    // A match must end at or before `to`, not merely start before it.
    if (to < needle.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= to; ++i)
        if (iconPageHasAt(text, i, needle)) return i;
    return std::string_view::npos;
}

// Reads digits up to the first other character: "180x180" gives 180, and text without a leading
// digit gives 0. A number too long for the type stops at the largest value instead of overflowing,
// so it still sorts as the widest.
std::int64_t leadingIconInteger(std::string_view text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::numeric_limits<std::int64_t>::max();
        value = value * 10 + (c - '0');
    }
    return value;
}

// The tag's first href="..." or content="..." value; nothing without one.
std::optional<std::string> iconLinkValue(std::string_view tag) {
    const std::size_t href = findInIconPage(tag, "href=\"", 0, tag.size());
    const std::size_t content = findInIconPage(tag, "content=\"", 0, tag.size());
    // npos is the largest size_t, so the minimum is the attribute that comes first, or npos when
    // both are missing. The 6 and 9 below are the lengths of the two search texts, quote included.
    std::size_t start = std::min(href, content);
    if (start == std::string_view::npos) return std::nullopt;
    start += start == href ? 6 : 9;
    const std::size_t end = tag.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(start, end - start));
}

// True when a colon ends a run of valid scheme characters that starts with a letter. "data:x" has
// a scheme; "img/a.png" stops at the slash and "logo.png" runs out without a colon, so both count
// as relative.
bool hasUrlScheme(std::string_view ref) {
    if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) return false;
    for (std::size_t i = 1; i < ref.size(); ++i) {
        char c = ref[i];
        if (c == ':') return true;
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return false;
    }
    return false;
}

// With a home page path of "/live" and the query "x=1", "img/a.png" becomes "/live/img/a.png?x=1"
// and "/a.png" becomes "/a.png?x=1". The page's query is left off when the reference has a "?" or
// "#" of its own. User info is taken out of the base first, so a login in the home page address
// does not end up in the icon's.
std::string absoluteIconAddress(const std::string& ref, const std::string& baseUrl) {
    if (hasUrlScheme(ref)) return ref;
    auto base = platform::Url::parse(baseUrl);
    if (!base || !base->hasAuthority()) return ref;
    const platform::Url plain = base->withoutUserInfo();
    const std::string& text = plain.absoluteString();
    const std::string scheme(plain.scheme());
    // This test must come before the one for a single slash, which would match "//host/x" too and
    // treat the host as a path.
    if (ref.rfind("//", 0) == 0) return scheme + ":" + ref;
    // The pointer difference is the offset of the path, which relies on path() being a view into
    // the very string `text` refers to; `plain` must stay alive and unchanged until here.
    const std::string origin = text.substr(0, static_cast<std::size_t>(plain.path().data() - text.data()));
    std::string path;
    if (!ref.empty() && ref[0] == '/') {
        path = ref;
    } else {
        path = std::string(plain.path());
        if (path.empty() || path.back() != '/') path += '/';
        path += ref;
    }
    std::string out = origin + path;
    if (auto query = plain.query(); query && ref.find_first_of("?#") == std::string::npos) {
        out += '?';
        out += *query;
    }
    return out;
}

}  // namespace

std::vector<std::string> iconTagsInPage(std::string_view html) {
    std::vector<std::string> tags;
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string_view::npos) {
        std::size_t end = std::string_view::npos;
        // The closing quote and space in the pattern keep out longer properties such as
        // "og:image:width".
        if (iconPageHasAt(html, i, "<meta property=\"og:image\" ")) {
            end = html.find('>', i);
        } else if (iconPageHasAt(html, i, "<link ")) {
            const std::size_t gt = html.find('>', i + 6);
            const std::string_view rel = "rel=\"apple-touch-icon\" ";
            // The search stops before the slash, and the pattern ends in a space, so a rel
            // attribute in last place counts only with a space before "/>". A link closed by a
            // plain ">" is passed over.
            if (gt != std::string_view::npos && html[gt - 1] == '/' &&
                findInIconPage(html, rel, i + 6, gt - 1) != std::string_view::npos)
                end = gt;
        }
        if (end == std::string_view::npos) {
            ++i;
            continue;
        }
        tags.emplace_back(html.substr(i, end + 1 - i));
        i = end + 1;
    }
    return tags;
}

std::vector<std::string> imageUrlsFromHtml(std::string_view html, const std::string& baseUrl) {
    struct Candidate {
        std::string tag;
        bool ogImage;
        std::int64_t width;
    };
    std::vector<Candidate> found;
    for (auto& tag : iconTagsInPage(html)) {
        const bool og = iconPageHasAt(tag, 0, "<meta");
        // The width is read before the tag is moved into the candidate below.
        const std::int64_t width = og ? 0 : widthFromAppleTouchIconLink(tag).value_or(0);
        found.push_back({std::move(tag), og, width});
    }
    // Links of 57, 180 and no size plus one og:image come out as og:image, 180, 57, no size. The
    // sort has to be stable to keep page order among equals.
    std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        if (a.ogImage != b.ogImage) return a.ogImage;
        return a.width > b.width;
    });
    std::vector<std::string> out;
    out.reserve(found.size());
    for (auto& c : found) {
        auto value = iconLinkValue(c.tag);
        out.push_back(value ? absoluteIconAddress(*value, baseUrl) : std::move(c.tag));
    }
    return out;
}

// A sizes attribute decides alone, even when its value has no leading digit: "any" gives 0, not
// nothing. Otherwise "icon-2-180x180.png" gives 180, as the 2 is not followed by an "x" and a
// digit.
std::optional<std::int64_t> widthFromAppleTouchIconLink(std::string_view tag) {
    if (std::size_t at = tag.find("sizes=\""); at != std::string_view::npos) return leadingIconInteger(tag.substr(at + 7));
    for (std::size_t i = 0; i < tag.size();) {
        if (!std::isdigit(static_cast<unsigned char>(tag[i]))) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < tag.size() && std::isdigit(static_cast<unsigned char>(tag[j]))) ++j;
        if (j + 1 < tag.size() && tag[j] == 'x' && std::isdigit(static_cast<unsigned char>(tag[j + 1])))
            return leadingIconInteger(tag.substr(i, j - i));
        // Jumps over the whole run of digits, so a number is never tested again from its middle.
        i = j;
    }
    return std::nullopt;
}

}  // namespace tonaric::station_icons
