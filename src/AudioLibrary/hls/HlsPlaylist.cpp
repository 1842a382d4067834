#include "AudioLibrary/hls/HlsPlaylist.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tonal::hls {

namespace {

bool hlsStartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    // The casts matter: std::tolower is undefined for negative values, which a plain char may hold
    // for bytes from 0x80 up.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// strtod/strtoll on a bounded copy, so that a number never reads past its line.
double hlsNumberAt(const std::string& line, size_t at) {
    // A bare "#EXTINF:" has length 8 and is read at 8, so there is nothing to convert and the
    // number counts as 0.
    if (at >= line.size()) return 0;
    return std::strtod(line.c_str() + at, nullptr);
}

int hlsHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Lines splitPlaylist(std::string_view body) {
    Lines out;
    size_t p = 0;
    while (p < body.size()) {
        size_t e = body.find_first_of("\r\n", p);
        if (e == std::string_view::npos) e = body.size();
        // A CRLF leaves an empty piece that is dropped here: "a\r\nb" gives "a" from 0, an empty
        // piece at 2 and "b" from 3.
        if (e > p) out.emplace_back(body.substr(p, e - p));
        p = e + 1;
    }
    return out;
}

// compare limits the count to the line's own length, so a line shorter than the tag simply
// compares unequal.
bool lineHasTag(const std::string& line, std::string_view tag) { return line.compare(0, tag.size(), tag) == 0; }

size_t findTag(const Lines& lines, std::string_view tag, size_t from) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lineHasTag(lines[i], tag)) return i;
    return kNoLine;
}

int64_t tagNumber(const Lines& lines, std::string_view tag) {
    size_t i = findTag(lines, tag);
    if (i == kNoLine) return 0;
    // Conversion stops at the first character that is no digit. A tag with no number after it also
    // gives 0, so callers cannot tell it from a missing tag.
    return std::strtoll(lines[i].c_str() + tag.size(), nullptr, 10);
}

double extinfSeconds(const std::string& line) { return hlsNumberAt(line, std::strlen("#EXTINF:")); }

bool isMediaPlaylist(const Lines& lines) {
    return findTag(lines, "#EXT-X-MEDIA-SEQUENCE:") != kNoLine || findTag(lines, "#EXT-X-PLAYLIST-TYPE:") != kNoLine;
}

bool hasEndList(const Lines& lines) { return findTag(lines, "#EXT-X-ENDLIST") != kNoLine; }

double totalSeconds(const Lines& lines) {
    double sum = 0;
    bool negative = false;
    for (const std::string& l : lines) {
        if (!lineHasTag(l, "#EXTINF:")) continue;
        double d = extinfSeconds(l);
        if (d < 0) negative = true;
        sum += d;
    }
    // One negative duration spoils the sum instead of being hidden in it: 10, -3 and 5 give -1,
    // not 12. openPlaylist then leaves the duration at 0, meaning unknown.
    return negative ? -1 : sum;
}

std::optional<SegmentEntry> nextSegment(const Lines& lines, size_t cursor) {
    if (cursor == kNoLine) return std::nullopt;
    SegmentEntry s;
    s.extinf = findTag(lines, "#EXTINF:", cursor);
    if (s.extinf == kNoLine) return std::nullopt;
    // The URI is the first line after "#EXTINF:" that does not start with '#'; other tags in
    // between are passed over, apart from a byte range, which is collected on the way.
    for (size_t i = s.extinf + 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (lineHasTag(l, "#EXT-X-BYTERANGE:")) {
            const char* p = l.c_str() + std::strlen("#EXT-X-BYTERANGE:");
            char* end = nullptr;
            unsigned long long len = std::strtoull(p, &end, 10);
            if (end != p) {
                s.ranged = true;
                s.rangeLength = len;
                // "#EXT-X-BYTERANGE:1000@500" gives length 1000 and offset 500. Without the "@"
                // part rangeOffset stays empty, which tells openSegment to ask impliedRangeOffset.
                if (*end == '@') {
                    const char* q = end + 1;
                    char* qend = nullptr;
                    unsigned long long off = std::strtoull(q, &qend, 10);
                    if (qend != q) s.rangeOffset = off;
                }
            }
            continue;
        }
        if (!l.empty() && l[0] == '#') continue;
        s.uri = i;
        break;
    }
    // A trailing "#EXTINF:" with no address after it is not a segment, so the walk ends there.
    if (s.uri == kNoLine) return std::nullopt;
    // The search starts at the cursor and not at the "#EXTINF:" line, because a key line may stand
    // before it. One found past the URI belongs to a later segment and is left for that one.
    size_t key = findTag(lines, "#EXT-X-KEY:", cursor);
    if (key != kNoLine && key < s.uri) s.key = key;
    return s;
}

uint64_t impliedRangeOffset(const Lines& lines, const SegmentEntry& segment) {
    // Walks the text from its start: each range without an offset follows the one before it
    // when both are parts of the same resource.
    uint64_t nextOffset = 0;
    std::string lastUri;
    bool lastRanged = false;
    size_t cursor = 0;
    while (auto s = nextSegment(lines, cursor)) {
        const std::string& uri = lines[s->uri];
        uint64_t offset = 0;
        // With a.ts as 1000@0, then 500 and 200 without offsets, the offsets come out as 0, 1000
        // and 1500. A different URI or an unranged segment in between starts again at 0.
        if (s->ranged) offset = s->rangeOffset ? *s->rangeOffset : (lastRanged && uri == lastUri ? nextOffset : 0);
        // The "#EXTINF:" index identifies the segment, so the caller's entry must come from these
        // same lines.
        if (s->extinf == segment.extinf) return offset;
        lastRanged = s->ranged;
        lastUri = uri;
        nextOffset = offset + s->rangeLength;
        cursor = s->uri + 1;
    }
    return 0;
}

LiveStart liveStart(const Lines& lines, double keepSeconds) {
    LiveStart out;
    double sum = 0;
    for (const std::string& l : lines)
        if (lineHasTag(l, "#EXTINF:")) sum += extinfSeconds(l);
    if (sum <= keepSeconds) return out;
    size_t cursor = 0;
    while (auto s = nextSegment(lines, cursor)) {
        // Five segments of 10 seconds with 30 to keep: 50 falls to 40 and then 30, which is still
        // enough, so two are dropped; a third drop would leave 20 and stops the loop.
        double left = sum - extinfSeconds(lines[s->extinf]);
        if (left < keepSeconds) break;
        sum = left;
        cursor = s->uri + 1;
        ++out.dropped;
    }
    out.cursor = cursor;
    return out;
}

std::optional<std::string> attributeValue(std::string_view attributes, std::string_view name) {
    size_t at = 0;
    while (at < attributes.size()) {
        // an attribute starts the list or follows a comma (so "AVERAGE-BANDWIDTH=" is not "BANDWIDTH=")
        if (attributes.compare(at, name.size(), name) == 0 && at + name.size() < attributes.size() &&
            attributes[at + name.size()] == '=') {
            size_t v = at + name.size() + 1;
            size_t e = v;
            bool quoted = false;
            // A comma inside quotes does not end the value, so a quoted list such as "a,b" comes
            // back whole.
            while (e < attributes.size() && (quoted || attributes[e] != ',')) {
                if (attributes[e] == '"') quoted = !quoted;
                ++e;
            }
            return std::string(attributes.substr(v, e - v));
        }
        // Skipping to the next attribute tracks quotes as well; otherwise text after a quoted
        // comma could pass for an attribute name.
        bool quoted = false;
        while (at < attributes.size() && (quoted || attributes[at] != ',')) {
            if (attributes[at] == '"') quoted = !quoted;
            ++at;
        }
        ++at;
    }
    return std::nullopt;
}

std::vector<size_t> variantOrder(const Lines& lines, uint64_t preferredBandwidth) {
    static constexpr std::string_view kTag = "#EXT-X-STREAM-INF:";
    std::vector<size_t> all;
    struct Candidate {
        size_t line;
        int64_t d;
    };
    std::vector<Candidate> ranked;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lineHasTag(lines[i], kTag)) continue;
        all.push_back(i);
        if (preferredBandwidth == 0) continue;
        auto bw = attributeValue(std::string_view(lines[i]).substr(kTag.size()), "BANDWIDTH");
        if (!bw) continue;
        int64_t b = std::strtoll(bw->c_str(), nullptr, 10);
        // The signed distance carries both side and nearness. For 1000 preferred, variants of 800,
        // 1500, 500 and 1200 give -200, 500, -500 and 200, and are tried as 800, 500, 1200, 1500.
        ranked.push_back({i, b - static_cast<int64_t>(preferredBandwidth)});
    }
    if (preferredBandwidth == 0 || ranked.empty()) return all;
    // The sort is stable so that variants with equal bandwidth keep their playlist order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) {
        const bool aBelow = a.d <= 0, bBelow = b.d <= 0;
        if (aBelow != bBelow) return aBelow;
        return aBelow ? a.d > b.d : a.d < b.d;
    });
    if (ranked.size() > 5) ranked.resize(5);
    std::vector<size_t> out;
    for (const Candidate& c : ranked) out.push_back(c.line);
    return out;
}

bool isNetworkAddress(std::string_view name) { return name.find("://") != std::string_view::npos; }

std::optional<std::string> resolveReference(std::string_view base, std::string_view ref) {
    if (base.empty()) return std::nullopt;
    const size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string_view::npos) {
        // a local playlist: network addresses of the kinds we speak, or files in its own folder
        if (isNetworkAddress(ref)) {
            if (hlsStartsWithNoCase(ref, "http://") || hlsStartsWithNoCase(ref, "https://")) return std::string(ref);
            return std::nullopt;
        }
        if (ref.empty() || ref[0] == '/') return std::nullopt;
        size_t p = 0;
        while (p <= ref.size()) {
            size_t e = ref.find('/', p);
            if (e == std::string_view::npos) e = ref.size();
            // Whole path pieces are compared, so "a/../b" is refused while a file named "..a" is
            // not.
            if (ref.substr(p, e - p) == "..") return std::nullopt;
            p = e + 1;
        }
        while (ref.substr(0, 2) == "./") ref.remove_prefix(2);
        size_t slash = base.rfind('/');
        if (slash == std::string_view::npos) return std::string(ref);
        return std::string(base.substr(0, slash + 1)) + std::string(ref);
    }
    if (isNetworkAddress(ref)) return std::string(ref);
    const size_t authority = schemeEnd + 3;
    // "//host/x" takes only the scheme: the base is cut just after its first colon, giving for
    // example "https:" before it.
    if (ref.substr(0, 2) == "//") return std::string(base.substr(0, base.find(':') + 1)) + std::string(ref);
    if (!ref.empty() && ref[0] == '/') {
        // When the base has no path, find returns npos and substr keeps the whole scheme and host.
        size_t slash = base.find('/', authority);
        return std::string(base.substr(0, slash)) + std::string(ref);
    }
    // never cut into the scheme and host
    auto cut = [&](std::string_view b) {
        size_t slash = b.rfind('/');
        return slash == std::string_view::npos || slash < authority ? b : b.substr(0, slash);
    };
    std::string_view dir = cut(base);
    while (ref.substr(0, 3) == "../") {
        ref.remove_prefix(3);
        dir = cut(dir);
    }
    if (ref.substr(0, 2) == "./") ref.remove_prefix(2);
    return std::string(dir) + "/" + std::string(ref);
}

std::string cookieHeader(const char* headerList) {
    std::string out;
    if (!headerList) return out;
    for (const char* line = headerList; *line; line += std::strlen(line) + 1) {
        std::string_view l(line);
        if (!hlsStartsWithNoCase(l, "set-cookie:")) continue;
        size_t added;
        if (out.empty()) {
            out = std::string(l.substr(4));  // "Set-Cookie: a=1" becomes "Cookie: a=1"
            added = std::strlen("Cookie:");
        } else {
            added = out.size() + 1;
            out += ';';
            out += l.substr(11);
        }
        // The search begins at the pair just added, past the ';' that joins it to earlier ones.
        // "a=1; Path=/" followed by "b=2; Secure" thus ends as "Cookie: a=1; b=2".
        size_t semi = out.find(';', added);
        if (semi != std::string::npos) out.resize(semi);
    }
    return out;
}

std::optional<KeyLine> parseKeyLine(std::string_view line) {
    KeyLine k;
    const size_t colon = line.find(':');
    const std::string_view attrs = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    auto method = attributeValue(attrs, "METHOD");
    if (!method) return std::nullopt;
    if (*method == "NONE") return k;
    if (*method != "AES-128") return std::nullopt;
    k.method = KeyLine::Method::Aes128;
    auto uri = attributeValue(attrs, "URI");
    // attributeValue keeps the quotes, so the opening one is required here and the address is cut
    // out between the two.
    if (!uri || uri->size() < 2 || uri->front() != '"') return std::nullopt;
    size_t close = uri->find('"', 1);
    if (close == std::string::npos) return std::nullopt;
    k.uri = uri->substr(1, close - 1);
    auto ivText = attributeValue(attrs, "IV");
    if (ivText && ivText->size() >= 2 && (*ivText)[0] == '0' && ((*ivText)[1] == 'x' || (*ivText)[1] == 'X')) {
        std::string_view hex = std::string_view(*ivText).substr(2);
        if (hex.empty() || hex.size() > 32) return std::nullopt;
        std::array<uint8_t, 16> iv{};
        // a short value is a number: its digits fill the IV from the right
        size_t nibble = 32 - hex.size();
        for (char c : hex) {
            int v = hlsHexDigit(c);
            if (v < 0) return std::nullopt;
            // Even positions are the high half of a byte. "0x1F" starts at nibble 30: '1' makes
            // iv[15] 0x10, and 'F' at nibble 31 completes it to 0x1F.
            iv[nibble / 2] = static_cast<uint8_t>(iv[nibble / 2] | (nibble % 2 ? v : v << 4));
            ++nibble;
        }
        k.iv = iv;
    }
    return k;
}

}  // namespace tonal::hls
