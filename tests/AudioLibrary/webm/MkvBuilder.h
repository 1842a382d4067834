/*
 * Files are composed inside out: children are built first, and el() measures the finished body to
 * write its size in front. Ids are passed with their length marker already in them, while sizes
 * and block track numbers get theirs from vint(). elHeader() and elUnknown() give only an id and a
 * size, so the caller appends what follows. Nothing is checked, which lets a test build malformed
 * files too.
 */
#pragma once
// Hand-made Matroska bytes for the demuxer's and the WebM add-on's tests: EBML elements,
// blocks with each lacing, and a small file of one or two tracks around them.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace mkvtest {

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes idBytes(uint32_t id) {
    Bytes out;
    // Leading zero bytes are dropped, so 0xE7 gives one byte and 0x1A45DFA3 four.
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) || !out.empty()) out.push_back(static_cast<uint8_t>(id >> shift));
    return out;
}

// A size-style integer in `len` bytes (0: the shortest).
inline Bytes vint(uint64_t v, int len = 0) {
    if (len == 0) {
        // All value bits set is reserved for an unknown size, hence the -1: 126 fits one byte, 127
        // takes two (0x40 0x7F).
        len = 1;
        while (len < 8 && v >= (uint64_t{1} << (7 * len)) - 1) ++len;
    }
    Bytes out(static_cast<size_t>(len));
    for (int i = len - 1; i >= 0; --i, v >>= 8) out[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    // The marker's position tells the length: 0x80 for one byte, 0x01 for eight. With an explicit
    // `len`, the value must leave these top bits clear.
    out[0] |= static_cast<uint8_t>(0x80 >> (len - 1));
    return out;
}

inline Bytes el(uint32_t id, const Bytes& body) { return cat({idBytes(id), vint(body.size()), body}); }
// An element that claims `size` bytes whatever follows.
inline Bytes elHeader(uint32_t id, uint64_t size) { return cat({idBytes(id), vint(size, 8)}); }
inline Bytes elUnknown(uint32_t id) { return cat({idBytes(id), Bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}); }

inline Bytes uintEl(uint32_t id, uint64_t v) {
    Bytes body;
    // The body runs at least once, so zero still gets one byte; 48000 becomes BB 80.
    do {
        body.insert(body.begin(), static_cast<uint8_t>(v));
        v >>= 8;
    } while (v);
    return el(id, body);
}
inline Bytes strEl(uint32_t id, const std::string& s) { return el(id, Bytes(s.begin(), s.end())); }
inline Bytes floatEl(uint32_t id, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Bytes body(8);
    for (int i = 7; i >= 0; --i, bits >>= 8) body[static_cast<size_t>(i)] = static_cast<uint8_t>(bits);
    return el(id, body);
}

// An empty `docType` or a zero `readVersion` leaves that element out.
inline Bytes ebmlHeader(const std::string& docType = "webm", int readVersion = 2) {
    Bytes body = uintEl(0x4286, 1);
    if (!docType.empty()) body = cat({body, strEl(0x4282, docType)});
    if (readVersion) body = cat({body, uintEl(0x4285, static_cast<uint64_t>(readVersion))});
    return el(0x1A45DFA3, body);
}

// Tests fill this by position, so reordering fields changes what they build.
struct TrackSpec {
    uint64_t number = 1;
    uint64_t type = 2;  // 2 audio, 1 video
    std::string codec = "A_OPUS";
    Bytes priv;
    double rate = 48000;
    uint64_t channels = 2;
    uint64_t uid = 0;
    Bytes extra;  // more children of the TrackEntry
};

inline Bytes trackEntry(const TrackSpec& t) {
    Bytes body = cat({uintEl(0xD7, t.number), uintEl(0x83, t.type)});
    if (t.uid) body = cat({body, uintEl(0x73C5, t.uid)});
    if (!t.codec.empty()) body = cat({body, strEl(0x86, t.codec)});
    if (!t.priv.empty()) body = cat({body, el(0x63A2, t.priv)});
    // Rate and channels are written for audio tracks only.
    if (t.type == 2) body = cat({body, el(0xE1, cat({floatEl(0xB5, t.rate), uintEl(0x9F, t.channels)}))});
    return el(0xAE, cat({body, t.extra}));
}

inline Bytes tracks(std::initializer_list<TrackSpec> list) {
    Bytes body;
    for (const TrackSpec& t : list) body = cat({body, trackEntry(t)});
    return el(0x1654AE6B, body);
}

// A tick is `scale` nanoseconds, one millisecond by default; a negative duration writes no
// Duration.
inline Bytes info(double durationTicks = -1, uint64_t scale = 1000000) {
    Bytes body = uintEl(0x2AD7B1, scale);
    if (durationTicks >= 0) body = cat({body, floatEl(0x4489, durationTicks)});
    return el(0x1549A966, body);
}

// A block body: track number, timecode, flags, then the laced data.
inline Bytes blockBody(uint64_t track, int16_t timecode, uint8_t flags, const Bytes& data) {
    // The timecode is signed and big-endian: -2 becomes FF FE.
    return cat({vint(track), Bytes{static_cast<uint8_t>(static_cast<uint16_t>(timecode) >> 8),
                                   static_cast<uint8_t>(timecode), flags},
                data});
}
// The default flags mean a keyframe without lacing; for a laced block, `data` must begin with the
// lace header.
inline Bytes simpleBlock(uint64_t track, int16_t timecode, const Bytes& data, uint8_t flags = 0x80) {
    return el(0xA3, blockBody(track, timecode, flags, data));
}
// Block timecodes count from this timestamp: 20 in a cluster at 1000 is tick 1020.
inline Bytes cluster(uint64_t timestamp, const Bytes& children) {
    return el(0x1F43B675, cat({uintEl(0xE7, timestamp), children}));
}
inline Bytes segment(const Bytes& children) { return el(0x18538067, children); }

inline Bytes filled(size_t n, uint8_t v) { return Bytes(n, v); }

}  // namespace mkvtest
