/*
 * Recognises a DSF or DSDIFF file from its first 16 bytes and fills a DsdContainer with the sound
 * layout, the place of the data and the tags. DSF has fixed offsets and is read straight through;
 * DSDIFF is walked chunk by chunk, with nested walks for the properties and the edited text.
 * Damaged tags are dropped without failing the file, while missing sound properties are caught by
 * one check at the end. Reading leaves the file position anywhere, so the caller must seek to
 * dataOffset before it plays.
 */
#include "AudioLibrary/dsd/DsdContainer.h"

#include "AudioLibrary/tonal.h"

#include <algorithm>
#include <cstring>

namespace tonal::dsd {

namespace {

constexpr uint32_t kDsdMaxChannels = 16;
constexpr uint32_t kDsdMaxBlock = 1u << 20;
constexpr uint64_t kDsdMaxId3 = 16ull << 20;
// A text or comment longer than this is skipped: a stream of unknown length cannot bound it.
constexpr uint64_t kDsdMaxText = 1ull << 20;
// Stands in for the file's end when its length is unknown, so that comparisons against the room
// left still work without a special case.
constexpr uint64_t kDsdUnknownEnd = ~0ull;

// Starts from the last byte, so the bytes 1C 00 00 00 give 28.
uint64_t dsdLe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
uint64_t dsdBe(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}
// Compares exactly four bytes, since chunk names in the file carry no terminator; p must have four
// readable bytes.
bool dsdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Reads length bytes at position; false when the file does not have them all.
bool dsdReadAt(addon::AddonFile& f, uint64_t position, void* out, uint32_t length) {
    return f.seek(position) && f.readFully(out, length) == length;
}

// The DSDIFF walk. `end` is where the enclosing form (or the file) ends.
class DffReader {
public:
    DffReader(addon::AddonFile& f, DsdContainer& out) : f_(f), out_(out) {}

    // Returns 0 even when the walk stops early. Whatever was not found keeps its default, and
    // readDsdContainer then refuses the file if it was essential.
    int walk(uint64_t formEnd, bool network) {
        // The first chunk follows the 4-byte FRM8 name, its 8-byte size and the 4-byte form type,
        // hence 16.
        for (uint64_t pos = 16; pos + 12 <= formEnd;) {
            uint8_t h[12];
            if (!dsdReadAt(f_, pos, h, 12)) break;
            const uint64_t size = dsdBe(h + 4, 8);
            const uint64_t body = pos + 12;
            // Cannot wrap, because the loop condition has already put body at or before formEnd.
            const uint64_t room = formEnd - body;
            // Tested before the general size check so that a truncated recording is still
            // accepted.
            if (dsdIs(h, "DSD ")) {
                out_.hasData = true;
                out_.dataOffset = body;
                out_.dataSize = size;  // may run past the file's end: the data present plays
                // On a network file the walk ends here, as later chunks lie beyond the sound data;
                // tags placed after it are therefore not read.
                if (network || size > room) break;
            } else if (size > room) {
                break;  // a chunk past the end of its form: nothing after it can be found
            } else if (dsdIs(h, "PROP")) {
                if (int err = prop(body, size)) return err;
            } else if (dsdIs(h, "DIIN")) {
                info(body, size);
            } else if (dsdIs(h, "COMT")) {
                comments(body, size);
            }
            // Chunks are padded to an even length that the size does not count: a body at 100 with
            // size 5 puts the next chunk at 106.
            pos = body + size + (size & 1);
        }
        return 0;
    }

private:
    // Gathers rate and channel count, and fails only for compressed data. A property chunk of
    // another form type is ignored, and if a property occurs twice the later one wins.
    int prop(uint64_t body, uint64_t size) {
        uint8_t form[4];
        if (size < 4 || !dsdReadAt(f_, body, form, 4) || !dsdIs(form, "SND ")) return 0;
        const uint64_t end = body + size;
        for (uint64_t pos = body + 4; pos + 12 <= end;) {
            uint8_t h[12];
            if (!dsdReadAt(f_, pos, h, 12)) break;
            const uint64_t sub = dsdBe(h + 4, 8);
            const uint64_t at = pos + 12;
            if (sub > end - at) break;
            uint8_t v[4];
            // A sub-chunk too short for its value is passed over, leaving the field at 0 for the
            // final check to refuse.
            if (dsdIs(h, "FS  ") && sub >= 4 && dsdReadAt(f_, at, v, 4)) {
                out_.rate = static_cast<uint32_t>(dsdBe(v, 4));
            } else if (dsdIs(h, "CHNL") && sub >= 2 && dsdReadAt(f_, at, v, 2)) {
                out_.channels = static_cast<uint32_t>(dsdBe(v, 2));
            } else if (dsdIs(h, "CMPR") && sub >= 4 && dsdReadAt(f_, at, v, 4) && !dsdIs(v, "DSD ")) {
                return TONAL_ERROR_CODEC;  // DST-compressed sound data
            }
            pos = at + sub + (sub & 1);
        }
        return 0;
    }

    void info(uint64_t body, uint64_t size) {
        const uint64_t end = body + size;
        // Sub-chunks begin right at the body, with no form type to skip as there is in prop.
        for (uint64_t pos = body; pos + 12 <= end;) {
            uint8_t h[12];
            if (!dsdReadAt(f_, pos, h, 12)) break;
            const uint64_t sub = dsdBe(h + 4, 8);
            const uint64_t at = pos + 12;
            if (sub > end - at) break;
            if (dsdIs(h, "DIAR")) text(at, sub, out_.artist);
            else if (dsdIs(h, "DITI")) text(at, sub, out_.title);
            pos = at + sub + (sub & 1);
        }
    }

    // A u32 length and that many bytes of text, all within the chunk's `size` bytes.
    void text(uint64_t at, uint64_t size, std::string& into) {
        uint8_t n[4];
        if (size < 4 || !dsdReadAt(f_, at, n, 4)) return;
        const uint64_t length = dsdBe(n, 4);
        // Both limits come before the allocation, so a false length cannot ask for a huge string.
        // The size test above keeps size - 4 from wrapping.
        if (length > size - 4 || length > kDsdMaxText) return;
        std::string t(length, '\0');
        // No seek is needed: the text follows directly on the four length bytes just read.
        if (f_.readFully(t.data(), static_cast<uint32_t>(length)) != length) return;
        into = t.c_str();  // up to a NUL inside, if any
    }

    // Rebuilds each comment as a 14-byte header in native byte order, the text and a NUL, so that
    // getTags can hand out the block as it is. Comments completed before a failure are kept.
    void comments(uint64_t body, uint64_t size) {
        uint8_t n[2];
        if (size < 2 || !dsdReadAt(f_, body, n, 2)) return;
        const uint32_t count = static_cast<uint32_t>(dsdBe(n, 2));
        const uint64_t end = body + size;
        uint64_t pos = body + 2;
        for (uint32_t i = 0; i < count && pos + 14 <= end; ++i) {
            uint8_t h[14];
            if (!dsdReadAt(f_, pos, h, 14)) return;
            const uint64_t length = dsdBe(h + 10, 4);
            if (length > end - pos - 14 || length > kDsdMaxText) return;  // this comment and the rest are lost
            struct {
                uint16_t year;
                uint8_t month, day, hour, minutes;
                uint16_t type, reference;
                uint32_t length;
            } header{static_cast<uint16_t>(dsdBe(h, 2)),      h[2], h[3], h[4], h[5],
                     static_cast<uint16_t>(dsdBe(h + 6, 2)),  static_cast<uint16_t>(dsdBe(h + 8, 2)),
                     static_cast<uint32_t>(length)};
            // The extra zeroed byte terminates the text.
            std::vector<char> c(14 + length + 1, '\0');
            // Copied field by field because the struct is normally padded: length is aligned to
            // offset 12 there but belongs at offset 10 in the block.
            std::memcpy(c.data(), &header.year, 2);
            // Takes month, day, hour and minutes together, as they are four adjacent bytes.
            std::memcpy(c.data() + 2, &header.month, 4);
            std::memcpy(c.data() + 6, &header.type, 2);
            std::memcpy(c.data() + 8, &header.reference, 2);
            std::memcpy(c.data() + 10, &header.length, 4);
            if (f_.readFully(c.data() + 14, static_cast<uint32_t>(length)) != length) return;
            out_.comments.push_back(std::move(c));
            pos += 14 + length + (length & 1);
        }
    }

    addon::AddonFile& f_;
    DsdContainer& out_;
};

int readDsf(addon::AddonFile& f, uint64_t fileEnd, DsdContainer& out) {
    uint8_t rest[12];
    // The caller has consumed bytes 0 to 15; this covers 16 to 27, with the tag pointer at 20.
    if (!dsdReadAt(f, 16, rest, 12)) return TONAL_ERROR_FILEFORM;
    const uint64_t metadata = dsdLe(rest + 4, 8);
    uint8_t fmt[52];
    if (!dsdReadAt(f, 28, fmt, 52) || !dsdIs(fmt, "fmt ")) return TONAL_ERROR_FILEFORM;
    const uint64_t fmtSize = dsdLe(fmt + 4, 8);
    // The data chunk is looked for right after this one, so the size must cover the 52 bytes used
    // here and stay inside the file.
    if (fmtSize < 52 || fmtSize > fileEnd - 28) return TONAL_ERROR_FILEFORM;
    const uint32_t formatId = static_cast<uint32_t>(dsdLe(fmt + 16, 4));
    const uint32_t bits = static_cast<uint32_t>(dsdLe(fmt + 32, 4));
    if (formatId != 0 || (bits != 1 && bits != 8)) return TONAL_ERROR_FILEFORM;
    out.planar = true;
    out.lsbFirst = bits == 1;
    out.channels = static_cast<uint32_t>(dsdLe(fmt + 24, 4));
    out.rate = static_cast<uint32_t>(dsdLe(fmt + 28, 4));
    const uint64_t samples = dsdLe(fmt + 36, 8);
    out.blockSize = static_cast<uint32_t>(dsdLe(fmt + 44, 4));
    if (out.blockSize == 0 || out.blockSize > kDsdMaxBlock) return TONAL_ERROR_FILEFORM;
    // For example, 40000 samples are 5000 bytes; with 4096-byte blocks the last one holds 904,
    // leaving 3192 of padding. A remainder of 0 means a full last block, not an empty one.
    const uint64_t filled = samples / 8 % out.blockSize;
    out.padding = filled ? static_cast<uint32_t>(out.blockSize - filled) : 0;

    const uint64_t dataChunk = 28 + fmtSize;
    uint8_t data[12];
    // The stated size includes the chunk's own 12-byte header. Without a valid chunk hasData stays
    // false and the file is refused.
    if (dsdReadAt(f, dataChunk, data, 12) && dsdIs(data, "data") && dsdLe(data + 4, 8) >= 12) {
        out.hasData = true;
        out.dataOffset = dataChunk + 12;
        out.dataSize = dsdLe(data + 4, 8) - 12;
    }

    // The tag needs a seek away from the sound data, so it is read only from a local file of known
    // length with room for the 10-byte tag header.
    if (!f.isNetwork() && metadata && fileEnd != kDsdUnknownEnd && metadata < fileEnd && fileEnd - metadata >= 10) {
        uint8_t h[10];
        if (dsdReadAt(f, metadata, h, 10) && std::memcmp(h, "ID3", 3) == 0) {
            // Each size byte carries seven bits and the header is not counted: 00 00 02 01 is 257,
            // so 267 bytes are read.
            const uint64_t size = 10 + ((uint64_t{h[6]} & 0x7F) << 21 | (uint64_t{h[7]} & 0x7F) << 14 |
                                        (uint64_t{h[8]} & 0x7F) << 7 | (uint64_t{h[9]} & 0x7F));
            if (size <= fileEnd - metadata && size <= kDsdMaxId3) {
                std::vector<char> tag(size);
                if (dsdReadAt(f, metadata, tag.data(), static_cast<uint32_t>(size))) out.id3 = std::move(tag);
            }
        }
    }
    return 0;
}

}  // namespace

int readDsdContainer(addon::AddonFile& f, DsdContainer& out) {
    out = DsdContainer{};
    uint8_t head[16];
    if (!dsdReadAt(f, 0, head, 16)) return TONAL_ERROR_FILEFORM;
    const uint64_t known = f.length();
    // A length of 0 means unknown.
    const uint64_t fileEnd = known ? known : kDsdUnknownEnd;
    int err = TONAL_ERROR_FILEFORM;
    if (dsdIs(head, "DSD ") && dsdLe(head + 4, 8) == 28) {
        err = readDsf(f, fileEnd, out);
    } else if (dsdIs(head, "FRM8") && dsdIs(head + 12, "DSD ")) {
        const uint64_t formSize = dsdBe(head + 4, 8);
        // Comparing with fileEnd - 12 avoids overflow in 12 + formSize. A form claiming 2000 bytes
        // in a 1000-byte file ends at 1000.
        const uint64_t formEnd = formSize > fileEnd - 12 ? fileEnd : 12 + formSize;
        err = DffReader(f, out).walk(formEnd, f.isNetwork());
    }
    if (err) return err;
    // A rate below 8 would give a byte rate of 0.
    if (out.channels == 0 || out.channels > kDsdMaxChannels || out.rate < 8 || !out.hasData) return TONAL_ERROR_FILEFORM;
    return 0;
}

}  // namespace tonal::dsd
