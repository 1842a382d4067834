#pragma once
// The text side of HTTP Live Streaming: playlist lines and tags, segment entries, variant
// choice, the live start point, address resolution, cookies and key lines. Pure functions over
// strings; nothing here touches a file or the network.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonal::hls {

using Lines = std::vector<std::string>;
constexpr size_t kNoLine = static_cast<size_t>(-1);

// A body split at every CR and LF, empty lines dropped. Tags are compared case-sensitively at
// the very start of a line.
Lines splitPlaylist(std::string_view body);
bool lineHasTag(const std::string& line, std::string_view tag);
// The first line at or after `from` that begins with the tag, or kNoLine.
size_t findTag(const Lines& lines, std::string_view tag, size_t from = 0);
// The number after the tag on its first line (0 when the tag is absent).
int64_t tagNumber(const Lines& lines, std::string_view tag);
// The duration of an "#EXTINF:" line (its number up to the comma).
double extinfSeconds(const std::string& line);
// Whether the text is a media playlist (it has a media sequence or a playlist type).
bool isMediaPlaylist(const Lines& lines);
bool hasEndList(const Lines& lines);
// The sum of the "#EXTINF:" durations; negative when one of them is negative.
double totalSeconds(const Lines& lines);

// One segment of a media playlist, found from a line index.
struct SegmentEntry {
    size_t extinf = kNoLine;  // its "#EXTINF:" line
    size_t uri = kNoLine;     // its URI line
    size_t key = kNoLine;     // an "#EXT-X-KEY:" line between the cursor and the URI, or kNoLine
    bool ranged = false;      // an "#EXT-X-BYTERANGE:" applies
    uint64_t rangeLength = 0;
    std::optional<uint64_t> rangeOffset;
};
// The next segment at or after the cursor; nothing when the text has no more.
std::optional<SegmentEntry> nextSegment(const Lines& lines, size_t cursor);
// The offset of a byte range that names none: right after the previous sub-range of the same
// resource in the text (0 when the previous segment was not a range of it).
uint64_t impliedRangeOffset(const Lines& lines, const SegmentEntry& segment);

// The line index at which a live stream starts: segments are dropped from the front while the
// duration left after the drop stays at least `keepSeconds`. Also the number dropped.
struct LiveStart {
    size_t cursor = 0;
    uint32_t dropped = 0;
};
LiveStart liveStart(const Lines& lines, double keepSeconds);

// The "#EXT-X-STREAM-INF:" line indexes in the order they are tried. With a preferred
// bandwidth: up to five that name one, those at or below it (nearest first), then those above
// (nearest first); without one, or when no variant names a bandwidth, every variant in order.
std::vector<size_t> variantOrder(const Lines& lines, uint64_t preferredBandwidth);
// The value of an attribute ("NAME=") in an attribute list, up to the next comma (quotes kept).
std::optional<std::string> attributeValue(std::string_view attributes, std::string_view name);

// A reference resolved against the address of the playlist that names it. Network addresses
// resolve like links; a local playlist's references stay inside its own folder (no "..", no
// absolute path, no other scheme than http and https), otherwise nothing.
std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);
bool isNetworkAddress(std::string_view name);

// One "Cookie: ..." line from the "set-cookie:" lines of a response header list (NUL-separated
// lines ending with an empty one), attributes dropped; empty when there are none.
std::string cookieHeader(const char* headerList);

// A parsed "#EXT-X-KEY:" line.
struct KeyLine {
    enum class Method { None, Aes128 } method = Method::None;
    std::string uri;                          // AES-128 only
    std::optional<std::array<uint8_t, 16>> iv;  // an explicit IV
};
// Nothing when the line is malformed: no METHOD=, an unknown method, AES-128 without a quoted
// URI, or an IV that is not 0x and at most 32 hexadecimal digits.
std::optional<KeyLine> parseKeyLine(std::string_view line);

}  // namespace tonal::hls
