// The PCM/float reader of RIFF WAVE, RF64, AIFF and AIFC files, and the chunk walk that finds
// their format and data.
#include "AudioLibrary/core/PcmReader.h"
#include "AudioLibrary/core/ByteOrder.h"

#include "AudioLibrary/core/Internal.h"

#include <cmath>
#include <cstring>

namespace tonal {

namespace {


}  // namespace

// Keeps a reference to the file, so the file must outlive the reader; probeAndCreate hands both to
// the same channel. Channels and bits must not be zero, since the sizes derived from them are
// divisors here and in read and seek. walkChunks rejects such formats.
PcmReader::PcmReader(SourceFile& file, const PcmFormat& f, bool floatOut) : file_(file), f_(f), floatOut_(floatOut) {
    inBytes_ = (f.bits + 7) / 8;
    block_ = f.channels * inBytes_;
    // Without float output, 8-bit data stays one byte and all wider data becomes 16-bit, so a
    // 24-bit file has a ratio of 2/3 and a 16-bit file read as floats has a ratio of 2.
    outBytes_ = floatOut ? 4 : (inBytes_ == 1 ? 1 : 2);
    ratio_ = static_cast<double>(outBytes_) / inBytes_;
    convert_ = pcmConverter(f, floatOut, plainCopy_);
    // The division drops an incomplete last frame: 1001 bytes with a 4-byte block are 250 frames.
    // The length is kept in output bytes, not file bytes.
    uint64_t frames = f.dataSize / block_;
    length_ = frames * f.channels * outBytes_;
}

// Delivers whole frames and returns output bytes. File bytes beyond the last whole block wait in
// partial_ and go in front of the next read, so a source that stops in the middle of a frame loses
// nothing.
uint32_t PcmReader::read(void* buffer, uint32_t length) {
    const uint32_t outFrame = f_.channels * outBytes_;
    const uint32_t frames = length / outFrame;
    // A buffer too small for one frame gets nothing, and partial_ stays as it is.
    if (!frames) return 0;
    const auto have = static_cast<uint32_t>(partial_.size());
    uint8_t* in;
    if (plainCopy_) {
        // the file's samples are the output: read them where they go
        in = static_cast<uint8_t*>(buffer);
    } else {
        in_.resize(static_cast<size_t>(frames) * block_ + block_);
        in = in_.data();
    }
    if (have) std::memcpy(in, partial_.data(), have);
    // partial_ is always shorter than a block, so this stays above zero. With a 4-byte block, 1
    // byte held back and 10 frames asked for, 39 bytes are read.
    const uint32_t want = frames * block_ - have;
    const uint32_t total = have + file_.read(in + have, want);
    const uint32_t whole = total / block_;
    // Saves the tail: 39 bytes in total with a 4-byte block are 9 whole blocks and 3 bytes kept.
    // This replaces the old leftover, which was already copied to the front of the input.
    partial_.assign(in + static_cast<size_t>(whole) * block_, in + total);
    if (!plainCopy_) convert_(in, static_cast<uint8_t*>(buffer), whole * f_.channels, inBytes_);
    return whole * outFrame;
}

// Turns an output position into the start of the file block that holds it, and returns the output
// position really reached. For 16-bit stereo read as floats, position 805 is file byte 402.5,
// which falls in block 100; the file goes to byte 400 and 800 is returned.
int64_t PcmReader::seek(uint64_t pos) {
    uint64_t in = static_cast<uint64_t>(static_cast<double>(pos) / ratio_ / block_) * block_;
    // The exact end of the data is accepted, anything beyond it is not. On failure partial_ is
    // kept.
    if (in > f_.dataSize || !file_.seek(in)) return -1;
    // The held bytes belong to the old position and would shift every later sample if they stayed.
    partial_.clear();
    // Rounded because a ratio such as 2/3 has no exact double; the remainder is then taken off so
    // that the result lies on a frame.
    uint64_t reached = static_cast<uint64_t>(std::llround(ratio_ * static_cast<double>(in)));
    const uint32_t outFrame = f_.channels * outBytes_;
    return static_cast<int64_t>(reached - reached % outFrame);
}

uint32_t PcmReader::ctype() const {
    return f_.aiff ? static_cast<uint32_t>(TONAL_CTYPE_STREAM_AIFF) : static_cast<uint32_t>(TONAL_CTYPE_STREAM_WAV) + f_.tag;
}

const char* PcmReader::tags(uint32_t type) {
    // Gives out the raw fmt chunk, zero-padded to at least 18 bytes by walkChunks. The pointer
    // leads into the reader's own copy and lasts as long as the reader. AIFF files have no such
    // chunk and get null.
    if (type == 14 && !f_.fmtChunk.empty()) return reinterpret_cast<const char*>(f_.fmtChunk.data());
    return nullptr;
}

// The result steers probeAndCreate: Reader makes a PcmReader, Fail ends the probe with the error,
// Refused keeps the error but leaves the file to add-ons and the platform, and Compressed and
// NoData go on to the other built-in decoders. The error is set on Fail and Refused alone.
WalkResult walkChunks(SourceFile& file, PcmFormat& fmt, int32_t& error) {
    uint8_t head[12];
    file.seek(0);
    if (file.read(head, 12) < 12) return WalkResult::NoData;
    const bool form = std::memcmp(head, "FORM", 4) == 0;
    const bool aifc = form && std::memcmp(head + 8, "AIFC", 4) == 0;
    auto u32 = [&](const uint8_t* p) { return form ? be32(p) : le32(p); };
    // The size field does not count the 8 bytes of identifier and size before it.
    const uint64_t containerEnd = static_cast<uint64_t>(u32(head + 4)) + 8;
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    fmt = PcmFormat{};
    fmt.aiff = form;
    bool haveFmt = false, haveReader = false, compressed = false, haveData = false;
    uint64_t dataPos = 0, dataSize = 0, ds64Size = 0;
    uint64_t pos = 12;
    uint32_t aiffFrames = 0;
    // Format and data may come in either order, so the walk goes on until it has both. Each round
    // seeks to an absolute position, so it doesn't matter how much of a chunk the branches read.
    while (!(haveFmt && haveData)) {
        // RF64 is not bound by its 32-bit container size. A size of 4 or less leaves no room for
        // chunks and is taken as unknown; the walk then runs to the end of the file.
        if (!rf64 && pos >= containerEnd && containerEnd > 12) break;
        uint8_t ch[8];
        if (!file.seek(pos) || file.read(ch, 8) < 8) break;
        uint64_t size = u32(ch + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(ch, "fmt ", 4) == 0 && !form) {
            if (size < 16 || size > 32752) {
                error = TONAL_ERROR_FILEFORM;
                return WalkResult::Fail;
            }
            // At least 18 zeroed bytes, so that the extension size at offset 16 reads as 0 for a
            // 16-byte chunk.
            std::vector<uint8_t> f(std::max<uint64_t>(size, 18), 0);
            file.read(f.data(), static_cast<uint32_t>(size));
            fmt.fmtChunk = f;
            uint16_t tag = le16(&f[0]);
            fmt.channels = le16(&f[2]);
            fmt.rate = le32(&f[4]);
            uint32_t byteRate = le32(&f[8]);
            fmt.bits = le16(&f[14]);
            uint16_t ext = le16(&f[16]);
            // In an extensible format the real tag is the first two bytes of the sub-format at
            // offset 24, so the chunk must hold at least 26 bytes.
            if (tag == 0xFFFE && size >= 26) tag = le16(&f[24]);
            haveFmt = true;
            // PcmReader can't decode these tags, but the walk still looks for the data chunk, so
            // that the later decoders start on the data and not on the header.
            if (tag == 0x50 || tag == 0x55 || tag == 0x674F) {
                compressed = true;
            } else {
                // The declared extension must fit in the chunk: 40 bytes leave room for 22. For
                // sizes below 18 the subtraction wraps, which the second test covers. The tag is
                // read again from the chunk because an extensible one was replaced above.
                if (ext > size - 18 && size >= 18 && le16(&f[0]) != 0xFFFE) {
                    error = TONAL_ERROR_FILEFORM;
                    return WalkResult::Fail;
                }
                uint32_t bytes = (fmt.bits + 7) / 8;
                if (fmt.channels == 0 || fmt.rate == 0 || fmt.channels * bytes >= 65536) {
                    error = TONAL_ERROR_FORMAT;
                    return WalkResult::Fail;
                }
                bool ok = (tag == 1 && fmt.bits <= 32 && fmt.bits > 0) || (tag == 3 && (fmt.bits == 32 || fmt.bits == 64));
                if (!ok) {
                    error = byteRate == 0 ? TONAL_ERROR_FORMAT : TONAL_ERROR_CODEC;
                    return WalkResult::Refused;
                }
                fmt.tag = tag;
                fmt.isFloat = tag == 3;
                haveReader = true;
            }
        } else if (std::memcmp(ch, "COMM", 4) == 0 && form) {
            // Zeroed, so that the 18-byte COMM chunk of a plain AIFF file leaves the compression
            // type at zero.
            uint8_t c[24] = {};
            file.read(c, static_cast<uint32_t>(std::min<uint64_t>(size, 22)));
            fmt.channels = be16(c);
            aiffFrames = be32(c + 2);
            fmt.bits = be16(c + 6);
            uint16_t ex = be16(c + 8);
            uint32_t mant = be32(c + 10);
            // an 80-bit float: the mantissa's top 32 bits scaled by the exponent; a rate that is
            // negative, below 1 or beyond 32 bits is no rate at all
            const int exponent = (ex & 0x7FFF) - 16383;
            // For 44100 Hz the exponent field is 0x400E, which gives 15, and the mantissa's top
            // half is 0xAC440000; shifted right by 16 it is 0xAC44, or 44100. A fractional part of
            // the rate is cut off.
            fmt.rate = !(ex & 0x8000) && exponent >= 0 && exponent <= 31 ? mant >> (31 - exponent) : 0;
            fmt.bigEndian = true;
            fmt.signed8 = true;
            fmt.tag = 1;
            if (aifc) {
                if (std::memcmp(c + 18, "NONE", 4) == 0 || std::memcmp(c + 18, "twos", 4) == 0) {
                } else if (std::memcmp(c + 18, "sowt", 4) == 0) {
                    fmt.bigEndian = false;
                } else if (std::memcmp(c + 18, "fl32", 4) == 0 || std::memcmp(c + 18, "FL32", 4) == 0) {
                    fmt.isFloat = true;
                    fmt.bits = 32;
                } else if (std::memcmp(c + 18, "fl64", 4) == 0 || std::memcmp(c + 18, "FL64", 4) == 0) {
                    fmt.isFloat = true;
                    fmt.bits = 64;
                } else {
                    error = TONAL_ERROR_CODEC;
                    return WalkResult::Refused;
                }
            }
            // Integers of up to 64 bits pass here, unlike in WAVE files; the wide conversions in
            // PcmConvert.cpp take those above 32.
            if (fmt.rate == 0 || fmt.channels == 0 || fmt.bits == 0 || fmt.bits > 64) {
                error = TONAL_ERROR_FORMAT;
                return WalkResult::Fail;
            }
            haveFmt = true;
            haveReader = true;
        } else if (std::memcmp(ch, "ds64", 4) == 0 && rf64) {
            uint8_t d[16];
            if (file.read(d, 16) == 16) ds64Size = le64(d + 8);
        } else if ((std::memcmp(ch, "data", 4) == 0 && !form) || (std::memcmp(ch, "SSND", 4) == 0 && form)) {
            if (size == 0 && !haveFmt) {
                error = TONAL_ERROR_FILEFORM;
                return WalkResult::Fail;
            }
            dataPos = body;
            // An all-ones size means the real one is in the ds64 chunk, which therefore has to
            // come before the data. Without it the 32-bit value is used as it stands.
            dataSize = size == 0xFFFFFFFFu && ds64Size ? ds64Size : size;
            if (form) {
                uint8_t s[8];
                file.read(s, 8);
                uint32_t off = be32(s);
                // SSND data begins with 8 bytes of its own fields and then an offset to the first
                // sample. At least one byte must remain after both, which also keeps the
                // subtraction below from wrapping.
                if (static_cast<uint64_t>(off) + 8 >= size) {
                    error = TONAL_ERROR_FILEFORM;
                    return WalkResult::Fail;
                }
                dataPos = body + 8 + off;
                dataSize = size - 8 - off;
            } else {
                uint8_t w[4];
                // WavPack blocks inside a WAVE wrapper are not PCM, whatever the format chunk
                // says. Refused leaves them to an add-on.
                if (file.read(w, 4) == 4 && std::memcmp(w, "wvpk", 4) == 0) {
                    error = TONAL_ERROR_FILEFORM;
                    return WalkResult::Refused;
                }
            }
            haveData = true;
        }
        // Chunks are padded to an even length, and the pad byte is not in the size: a 5-byte body
        // is followed by the next chunk 6 bytes on.
        uint64_t next = body + size + (size & 1);
        if (std::memcmp(ch, "data", 4) == 0 && size == 0xFFFFFFFFu) next = body + dataSize + (dataSize & 1);
        // A huge 64-bit size can wrap the sum; stopping here keeps the walk from going backwards
        // or round in circles.
        if (next <= pos) break;
        pos = next;
    }
    if (!haveData) {
        if (haveReader) {
            error = TONAL_ERROR_FILEFORM;
            return WalkResult::Fail;
        }
        return WalkResult::NoData;
    }
    if (form && haveReader) {
        // The data can't be longer than the frame count in COMM allows: 100 frames of 16-bit
        // stereo cap it at 400 bytes, so padding after the samples isn't played.
        uint64_t cap = static_cast<uint64_t>(aiffFrames) * fmt.channels * ((fmt.bits + 7) / 8);
        dataSize = std::min(dataSize, cap);
    }
    fmt.dataSize = dataSize;
    // dataPos counts from the file's present start offset, so the two are added before the offset
    // is replaced. After that, position 0 is the first data byte, which is what PcmReader's seek
    // relies on.
    uint64_t start = file.startOffset() + dataPos;
    file.setStartOffset(start);
    // the data chunk's end, but never past an end already known (the caller's length, trailing tags)
    if (haveReader || config().riffUnlimited.load() == 0) {
        const uint64_t limit = start + dataSize;
        if (!file.endLimit() || limit < file.endLimit()) file.setEndLimit(limit);
    }
    file.seek(0);
    return haveReader && !compressed ? WalkResult::Reader : WalkResult::Compressed;
}

}  // namespace tonal
