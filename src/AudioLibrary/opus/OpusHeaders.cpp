/*
 * Reads the two header packets of an Ogg Opus stream from raw bytes and rearranges the channel
 * mapping. Lengths are checked before the bytes they cover are read. The reordering permutes the
 * mapping in place, so it is applied once to each parsed header.
 */
#include "AudioLibrary/opus/OpusHeaders.h"

#include <algorithm>
#include <cstring>

namespace tonal::opus {

namespace {
uint32_t opusLe32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }
}  // namespace

// Fields are stored while they are read, so h may be partly filled when the result is false.
bool parseOpusHead(const uint8_t* p, size_t size, OpusHead& h) {
    if (size < 19 || std::memcmp(p, "OpusHead", 8) != 0) return false;
    h.version = p[8];
    h.channels = p[9];
    h.preSkip = static_cast<uint16_t>(p[10] | p[11] << 8);
    h.inputRate = opusLe32(p + 12);
    h.gain = static_cast<int16_t>(p[16] | p[17] << 8);
    h.family = p[18];
    if (h.version >= 16 || h.channels == 0) return false;
    size_t end = 19;
    if (h.family == 0) {
        if (h.channels > 2) return false;
        h.streams = 1;
        h.coupled = h.channels > 1 ? 1 : 0;
        h.mapping[0] = 0;
        h.mapping[1] = 1;
    } else {
        if (size < 21u + h.channels) return false;
        h.streams = p[19];
        h.coupled = p[20];
        if (h.streams == 0 || h.coupled > h.streams || h.streams + h.coupled > 255) return false;
        for (int c = 0; c < h.channels; ++c) {
            const uint8_t m = p[21 + c];
            // 255 marks a silent channel. Other values index decoded channels, where a coupled
            // stream counts twice: 4 streams with 2 coupled allow 0 to 5.
            if (m != 255 && m >= h.streams + h.coupled) return false;
            h.mapping[static_cast<size_t>(c)] = m;
        }
        end = 21u + h.channels;
    }
    return size == end || h.version > 1;
}

bool parseOpusTags(const uint8_t* p, size_t size, OpusTags& t) {
    if (size < 16 || std::memcmp(p, "OpusTags", 8) != 0) return false;
    const uint32_t vendorLength = opusLe32(p + 8);
    // The 16 bytes are the magic, the vendor length and the comment count, so the count still lies
    // inside the packet.
    if (vendorLength > size - 16) return false;
    t.vendor.assign(reinterpret_cast<const char*>(p + 12), vendorLength);
    size_t at = 12 + vendorLength;
    const uint32_t count = opusLe32(p + at);
    at += 4;
    t.comments.clear();
    for (uint32_t i = 0; i < count && size - at >= 4; ++i) {
        const uint32_t length = opusLe32(p + at);
        at += 4;
        if (length > size - at) break;
        t.comments.emplace_back(reinterpret_cast<const char*>(p + at), length);
        at += length;
    }
    return true;
}

void toWaveOrder(OpusHead& h) {
    const int n = h.channels;
    auto& m = h.mapping;
    if (n == 3 || (n >= 5 && n <= 8)) std::swap(m[1], m[2]);
    if (n >= 6 && n <= 8) std::rotate(m.begin() + 3, m.begin() + n - 1, m.begin() + n);  // LFE to 3
    if (n == 7) std::rotate(m.begin() + 4, m.begin() + 6, m.begin() + 7);  // back centre before the sides
    if (n == 8) {
        std::swap(m[4], m[6]);
        std::swap(m[5], m[7]);
    }
}

}  // namespace tonal::opus
