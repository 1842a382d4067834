// Fuzz target over the HLS add-on's playlist text and transport-stream code: the input is a
// playlist (its lines, variants, live start, segments with their byte ranges and key lines,
// every reference resolved against a network and a local base, cookies from its lines) and
// also a transport stream demultiplexed packet by packet.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "AudioLibrary/hls/HlsPlaylist.h"
#include "AudioLibrary/hls/TsDemux.h"

using namespace tonal::hls;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Lines lines = splitPlaylist(text);
    (void)isMediaPlaylist(lines);
    (void)hasEndList(lines);
    (void)totalSeconds(lines);
    (void)tagNumber(lines, "#EXT-X-MEDIA-SEQUENCE:");
    for (size_t v : variantOrder(lines, 150000)) (void)attributeValue(lines[v], "BANDWIDTH");
    (void)variantOrder(lines, 0);
    (void)liveStart(lines, 30);
    size_t cursor = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        auto s = nextSegment(lines, cursor);
        if (!s) break;
        if (s->ranged && !s->rangeOffset) (void)impliedRangeOffset(lines, *s);
        if (s->key != kNoLine) (void)parseKeyLine(lines[s->key]);
        (void)resolveReference("http://h:80/a/b/list.m3u8", lines[s->uri]);
        (void)resolveReference("/music/a/list.m3u8", lines[s->uri]);
        cursor = s->uri + 1;
    }
    // the same bytes as a NUL-separated header list (ended by an empty line)
    std::string headers(text);
    headers.append(2, '\0');
    (void)cookieHeader(headers.c_str());

    TsDemux demux;
    for (size_t at = 0; at + kTsPacketBytes <= size; at += kTsPacketBytes) {
        std::memcpy(demux.packet, data + at, kTsPacketBytes);
        const int n = demux.parse();
        if (n > 0 && (demux.payloadStart + static_cast<uint32_t>(n) != kTsPacketBytes || demux.payloadEnd != kTsPacketBytes))
            __builtin_trap();
    }
    return 0;
}
