/*
 * Lists the fallback fonts, tells which code points look like emoji by default, and cuts one face
 * out of a font collection. The emoji test searches a table of ranges built from ICU once, on
 * first use. Cutting a face copies its header and table records, then appends each table and
 * points its record at the new place. Offsets and lengths read from the data are checked against
 * its size before they are followed.
 */
#include "platform/graphics/FontFiles.h"

#include <unicode/uchar.h>
#include <unicode/uset.h>

#include <algorithm>

namespace platform::graphics {

const std::vector<FontFile>& defaultFallbackFonts() {
    static const std::vector<FontFile> fonts{
        {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0, "fonts-wqy-microhei"},
        {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0, "fonts-noto-color-emoji", true},
    };
    return fonts;
}

const std::vector<std::pair<char32_t, char32_t>>& emojiPresentationRanges() {
    static const std::vector<std::pair<char32_t, char32_t>> ranges = [] {
        std::vector<std::pair<char32_t, char32_t>> out;
        UErrorCode status = U_ZERO_ERROR;
        const USet* set = u_getBinaryPropertySet(UCHAR_EMOJI_PRESENTATION, &status);
        // The empty list is then kept for the life of the process, and hasEmojiPresentation
        // answers false for every character.
        if (U_FAILURE(status) || !set) return out;
        for (int32_t i = 0, n = uset_getRangeCount(set); i < n; ++i) {
            UChar32 first = 0, last = 0;
            // ICU calls do nothing when handed a failed status, so one bad item must not carry
            // over to the next.
            status = U_ZERO_ERROR;
            uset_getItem(set, i, &first, &last, nullptr, 0, &status);
            if (U_SUCCESS(status)) out.emplace_back(static_cast<char32_t>(first), static_cast<char32_t>(last));
        }
        return out;
    }();
    return ranges;
}

bool hasEmojiPresentation(char32_t c) {
    const auto& ranges = emojiPresentationRanges();
    // Finds the first range that starts after c, so only the one before it can hold c. With ranges
    // 10 to 20 and 30 to 40, 25 finds the second, and the first ends too early.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
    return it != ranges.begin() && c <= std::prev(it)->second;
}

namespace {

// Font files store numbers high byte first. Each char goes through an unsigned byte, or a negative
// one would spread its sign over the higher bits. Callers check that the bytes exist.
std::uint32_t read32(std::string_view d, std::size_t at) {
    return (std::uint32_t(std::uint8_t(d[at])) << 24) | (std::uint32_t(std::uint8_t(d[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(d[at + 2])) << 8) | std::uint32_t(std::uint8_t(d[at + 3]));
}
std::uint16_t read16(std::string_view d, std::size_t at) {
    return static_cast<std::uint16_t>((std::uint8_t(d[at]) << 8) | std::uint8_t(d[at + 1]));
}
void put32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}

std::optional<std::string> failed(std::string* problem, std::string why) {
    if (problem) *problem = std::move(why);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> singleFontFile(std::string_view data, int faceIndex, std::string* problem) {
    if (data.size() < 12) return failed(problem, "too short for a font file");
    if (data.substr(0, 4) != "ttcf") {
        if (faceIndex == 0) return std::string(data);
        return failed(problem, "not a font collection, so it has no face " + std::to_string(faceIndex));
    }
    const std::uint32_t count = read32(data, 8);
    // The face offsets follow the 12-byte collection header, 4 bytes each, so a collection of two
    // faces needs at least 20 bytes.
    if (faceIndex < 0 || static_cast<std::uint32_t>(faceIndex) >= count || 12 + 4 * std::size_t(count) > data.size())
        return failed(problem, "the collection has no face " + std::to_string(faceIndex));
    const std::size_t header = read32(data, 12 + 4 * std::size_t(faceIndex));
    if (header + 12 > data.size()) return failed(problem, "the face's table directory lies past the end");
    const std::size_t tables = read16(data, header + 4);
    // A 12-byte header and 16 bytes for each table record: ten tables make 172.
    const std::size_t directory = 12 + 16 * tables;
    if (header + directory > data.size()) return failed(problem, "the face's table directory lies past the end");

    // The face's header and table records, each table copied after them (4-byte aligned),
    // its record pointing at the copy.
    std::string out(data.substr(header, directory));
    for (std::size_t t = 0; t < tables; ++t) {
        const std::size_t record = 12 + 16 * t;
        const std::size_t offset = read32(data, header + record + 8), length = read32(data, header + record + 12);
        // The offset is tested first, so the subtraction cannot wrap. Table offsets count from the
        // start of the whole collection, not from the face's header.
        if (offset > data.size() || length > data.size() - offset)
            return failed(problem, "a table of the face lies past the end");
        // The end of the output is where the copy is about to land, so the record must be written
        // before the append.
        put32(out, record + 8, static_cast<std::uint32_t>(out.size()));
        out.append(data.substr(offset, length));
        // A table of 10 bytes gets 2 zeros and one of 12 gets none. The record keeps the length
        // without the padding.
        out.append((4 - length % 4) % 4, '\0');
    }
    return out;
}

}  // namespace platform::graphics
