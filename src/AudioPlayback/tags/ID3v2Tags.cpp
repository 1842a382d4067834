/*
 * Parses a raw ID3v2 block into frames and answers tag queries from them. parseTagBuffer checks
 * the ten-byte tag header, steps over an extended header and then lets ID3v2Frame::newFromBuffer
 * cut one frame after another until one is refused. Frames keep their own copy of the raw bytes,
 * so the block may go away after parsing; text is decoded anew at each query. The replay-gain
 * readers work on the same decoded text, splitting it at its U+0000 separators.
 */
#include "AudioPlayback/tags/ID3v2Tags.h"

#include "AudioPlayback/tags/TagText.h"
#include "platform/foundation/Utf8.h"
#include "Logging/Log.h"

#include <cstdio>
#include <cstring>

namespace tonaric {

namespace {

uint32_t be32(const uint8_t* p) {
    // The casts come before the shifts because a byte would otherwise be promoted to signed int,
    // where a high bit shifted by 24 lands in the sign.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

uint32_t ID3v2Util::syncintDecode(uint32_t value) {
    // Four groups of 7 bits give at most 28 bits, so the result stays below 256 MiB. The bytes 00
    // 00 02 01 decode to 2 * 128 + 1 = 257.
    return ((value >> 24) & 0x7F) << 21 | ((value >> 16) & 0x7F) << 14 | ((value >> 8) & 0x7F) << 7 | (value & 0x7F);
}

std::shared_ptr<ID3v2Frame> ID3v2Frame::newFromBuffer(const uint8_t* buffer, uint64_t id3v2version, size_t maxSize) {
    if (!buffer || maxSize < 10) return nullptr;
    if (buffer[0] == 0 && buffer[1] == 0 && buffer[2] == 0 && buffer[3] == 0) return nullptr;  // padding
    auto f = std::make_shared<ID3v2Frame>();
    f->frameId_.assign(reinterpret_cast<const char*>(buffer), 4);
    const uint32_t raw = be32(buffer + 4);
    // Only version 4 stores frame sizes synchsafe. The bytes 00 00 02 01 mean 257 there but 513 in
    // version 3.
    f->size_ = id3v2version == 4 ? ID3v2Util::syncintDecode(raw) : raw;
    f->flags0_ = static_cast<int8_t>(buffer[8]);
    f->flags1_ = static_cast<int8_t>(buffer[9]);
    // The subtraction cannot wrap, as maxSize is at least 10 here. Refusing an oversized frame
    // before the copy also bounds the allocation.
    if (f->size_ >= ID3v2Tags::kMaxFrameSize || f->size_ > maxSize - 10) return nullptr;
    f->data_.assign(reinterpret_cast<const char*>(buffer + 10), f->size_);
    return f;
}

std::optional<std::string> ID3v2Frame::text() const {
    if (data_.empty()) return std::nullopt;
    // The first data byte names the encoding and is not part of the text.
    const std::string_view rest = std::string_view(data_).substr(1);
    switch (static_cast<uint8_t>(data_[0])) {
        case 0: return platform::utf8::fromLatin1(rest);
        case 1: return platform::utf8::fromUtf16(rest);
        case 2: return platform::utf8::fromUtf16(rest, true);
        case 3: return std::string(rest);
        default: return std::nullopt;
    }
}

std::string ID3v2Frame::description() const {
    char head[48];
    std::snprintf(head, sizeof(head), "<ID3v2Frame %p: ", static_cast<const void*>(this));
    std::string s = std::string(head) + frameId_;
    if (!frameId_.empty() && frameId_[0] == 'T') s += ", " + text().value_or("(null)");
    return s + ">";
}

std::shared_ptr<ID3v2Tags> ID3v2Tags::newWithCharBuffer(const char* buffer, size_t length) {
    if (!buffer) return nullptr;
    auto t = std::make_shared<ID3v2Tags>();
    if (!t->parseTagBuffer(reinterpret_cast<const uint8_t*>(buffer), length)) return nullptr;
    return t;
}

bool ID3v2Tags::parseTagBuffer(const uint8_t* b, size_t length) {
    if (length < 10 || std::memcmp(b, "ID3", 3) != 0) return false;
    version_ = b[3];
    if (version_ < 2 || version_ > 4) {
        TN_LOG("tags", kLogError, "[E] Unsupported ID3v2 major version %llu", static_cast<unsigned long long>(version_));
        return false;
    }
    // The stored size leaves out the ten-byte header, hence the 10 added for the end: a size of
    // 2000 in a block of 4096 bytes ends the tag at offset 2010.
    tagSize_ = ID3v2Util::syncintDecode(be32(b + 6));
    const uint8_t flags = b[5];
    if ((flags & 0x80) && version_ < 4) {
        TN_LOG("tags", kLogError, "[E] Unsync data encountered; bailing out.");
        return false;
    }
    // every read below stays inside both the tag and the block handed in
    const size_t end = std::min<size_t>(length, 10 + tagSize_);
    size_t at = 10;
    if ((flags & 0x40) && version_ >= 3) {
        std::fputs("Extended header is present in mask\n", stderr);
        if (end < at + 4) return false;
        const uint32_t raw = be32(b + at);
        // The version 4 size counts its own four bytes, the version 3 size does not: a raw 6 in
        // version 3 skips 10 bytes. Widening to 64 bits first keeps a huge raw value from wrapping
        // past the limit check.
        const uint64_t ext = version_ == 4 ? ID3v2Util::syncintDecode(raw) : static_cast<uint64_t>(raw) + 4;
        if (ext > kMaxExtendedHeader) return false;
        at += ext;
    }
    while (at < end && at - 10 < tagSize_) {
        auto frame = ID3v2Frame::newFromBuffer(b + at, version_, end - at);
        // Padding or a damaged frame ends the walk, but the frames read so far are kept and the
        // tag still counts as parsed.
        if (!frame) break;
        // The size must be read before the next line moves the frame away. Even an empty frame
        // advances by its ten-byte header, so the loop always ends.
        at += 10 + frame->size();
        frames_.push_back(std::move(frame));
    }
    return true;
}

std::shared_ptr<ID3v2Frame> ID3v2Tags::getFrameForTagId(const std::string& id) const {
    // With duplicate ids the first frame in file order wins.
    for (const auto& f : frames_)
        if (f->frameId() == id) return f;
    return nullptr;
}

std::optional<std::string> ID3v2Tags::getTextTagValue(const std::string& id) const {
    auto f = getFrameForTagId(id);
    if (!f) return std::nullopt;
    return f->text();
}

std::shared_ptr<TagReplayGainValues> ID3v2Tags::replayGainValues() const {
    // The iTunNORM comment is consulted only when the TXXX frames give no valid set.
    if (auto v = replayGainValuesFromTXXX()) return v;
    return replayGainValuesFromCOMM();
}

std::shared_ptr<TagReplayGainValues> ID3v2Tags::replayGainValuesFromTXXX() const {
    auto v = std::make_shared<TagReplayGainValues>();
    for (const auto& f : frames_) {
        if (f->frameId() != "TXXX") continue;
        const auto text = f->text();
        if (!text) continue;
        // The explicit length 1 is needed, as a view made from the bare literal would be empty.
        // "REPLAYGAIN_TRACK_GAIN", U+0000, "-6.50 dB" splits into the lower-case key and "-6.50
        // db".
        const std::vector<std::string> parts = tagtext::split(tagtext::lower(*text), std::string_view("\0", 1));
        if (parts.size() < 2 || parts[0].rfind("replaygain_", 0) != 0) continue;
        const auto number = tagtext::leadingNumber(parts[1]);
        if (!number) continue;
        if (parts[0] == "replaygain_track_gain") v->setTrackGain(*number);
        else if (parts[0] == "replaygain_track_peak") v->setTrackPeak(*number);
        else if (parts[0] == "replaygain_album_gain") v->setAlbumGain(*number);
        else if (parts[0] == "replaygain_album_peak") v->setAlbumPeak(*number);
    }
    return v->isValid() ? v : nullptr;
}

std::shared_ptr<TagReplayGainValues> ID3v2Tags::replayGainValuesFromCOMM() const {
    std::shared_ptr<TagReplayGainValues> v;
    for (const auto& f : frames_) {
        if (f->frameId() != "COMM") continue;
        const auto text = f->text();
        if (!text) continue;
        const std::vector<std::string> parts = tagtext::split(tagtext::lower(*text), std::string_view("\0", 1));
        // A COMM frame has a three-letter language code after the encoding byte, and it is not cut
        // off here; "eng" followed by "iTunNORM" therefore arrives as "engitunnorm".
        if (parts.size() < 2 || (parts[0] != "engitunnorm" && parts[0] != "itunnorm")) continue;
        v = TagReplayGainValues::newFromiTunNORM(parts[1]);  // the last one wins, even when it gives none
    }
    return v && v->isValid() ? v : nullptr;
}

std::string ID3v2Tags::description() const {
    char head[48];
    std::snprintf(head, sizeof(head), "<ID3v2Tags %p:", static_cast<const void*>(this));
    std::string s = head;
    for (const auto& f : frames_) s += "\n  " + f->frameId() + " = " + f->description();
    return s + "\n>";
}

}  // namespace tonaric
