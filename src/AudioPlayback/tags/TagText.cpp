/*
 * Splits text and reads numbers for the tag parsers. The number readers take what stands at the
 * start and ignore the rest, so a unit after a value does no harm.
 */
#include "AudioPlayback/tags/TagText.h"

#include <cctype>
#include <charconv>

namespace tonaric::tagtext {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A text without sep comes back as one part, and "a=" split at "=" gives "a" and "". sep must not
// be empty, or the search position would never advance.
std::vector<std::string> split(std::string_view s, std::string_view sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(sep, from);
        if (at == std::string_view::npos) {
            parts.emplace_back(s.substr(from));
            return parts;
        }
        parts.emplace_back(s.substr(from, at - from));
        from = at + sep.size();
    }
}

std::optional<double> leadingNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    // from_chars accepts a minus sign but no plus, so the plus is skipped here.
    if (i < s.size() && s[i] == '+') ++i;
    // only plain decimals: "inf" and "nan" are not numbers a tag should carry
    const size_t start = i;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size() || !(std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) return std::nullopt;
    double v = 0;
    const char* first = s.data() + start;
    const auto r = std::from_chars(first, s.data() + s.size(), v, std::chars_format::general);
    // Also reached by a lone "." and by a number outside the range of double.
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

unsigned long long leadingHex(std::string_view s) {
    unsigned long long v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        // Above this bound, multiplying by 16 would overflow.
        if (v > (~0ull >> 4)) break;  // more digits than a number holds: keep what fits
        // "1A" gives 1, then 1 * 16 + 10 = 26.
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

}  // namespace tonaric::tagtext
