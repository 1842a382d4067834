/*
 * Writes and reads CastMessage in the protocol buffers wire format by hand. Encoding puts out the
 * fields in number order, each as a key followed by its value, with a single payload field picked
 * by payloadType. Decoding walks the keys with CastWireReader, which checks bounds before it
 * advances past a value, and copies the fields into the message. The first malformed part ends
 * decoding with a reason, and at the end fields 1 to 5 must all have been seen.
 */
#include "platform/cast/CastMessage.h"

namespace platform::cast {

namespace {

// Writes seven bits at a time, lowest first, with the top bit set on all bytes but the last. 300
// becomes AC 02: the low seven bits 2C with 80 added, then the remaining 2.
void castPutVarint(std::vector<std::uint8_t>& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

// The low three bits hold the wire type and the rest the field number: field 2 with wire type 2
// gives 12 in hex.
void castPutTag(std::vector<std::uint8_t>& out, unsigned field, unsigned wireType) {
    castPutVarint(out, (static_cast<std::uint64_t>(field) << 3) | wireType);
}

void castPutBytes(std::vector<std::uint8_t>& out, unsigned field, const void* data, std::size_t size) {
    castPutTag(out, field, 2);
    castPutVarint(out, size);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// A cursor over bytes it does not own, so they must outlive the reader and the chunks it hands
// out. pos_ never passes the end, which is why the subtractions from the size cannot wrap.
class CastWireReader {
public:
    explicit CastWireReader(std::basic_string_view<std::uint8_t> bytes) : bytes_(bytes) {}

    bool atEnd() const { return pos_ == bytes_.size(); }

    bool varint(std::uint64_t& v) {
        v = 0;
        // The shift runs from 0 to 63 in steps of 7, which allows ten bytes, enough for 64 bits.
        for (unsigned shift = 0; shift < 64; shift += 7) {
            if (pos_ >= bytes_.size()) return false;
            std::uint8_t b = bytes_[pos_++];
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;  // more than ten bytes
    }

    bool lengthDelimited(std::basic_string_view<std::uint8_t>& out) {
        std::uint64_t len = 0;
        // The length is compared as a 64-bit number before the cast, so a huge value is refused
        // and never shortened to one that seems to fit.
        if (!varint(len) || len > bytes_.size() - pos_) return false;
        out = bytes_.substr(pos_, static_cast<std::size_t>(len));
        pos_ += static_cast<std::size_t>(len);
        return true;
    }

    bool skip(std::size_t n) {
        if (n > bytes_.size() - pos_) return false;
        pos_ += n;
        return true;
    }

private:
    std::basic_string_view<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Lets a failure be reported and returned in one statement; why may be null when the caller wants
// no reason.
std::optional<CastMessage> castMalformed(std::string* why, const char* text) {
    if (why) *why = text;
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> encodeCastMessage(const CastMessage& m) {
    std::vector<std::uint8_t> out;
    out.reserve(32 + m.sourceId.size() + m.destinationId.size() + m.nameSpace.size() +
                m.payloadUtf8.size() + m.payloadBinary.size());
    castPutTag(out, 1, 0);
    castPutVarint(out, m.protocolVersion);
    // Empty texts are written too, with length 0, because decodeCastMessage refuses a message that
    // lacks one of fields 1 to 5.
    castPutBytes(out, 2, m.sourceId.data(), m.sourceId.size());
    castPutBytes(out, 3, m.destinationId.data(), m.destinationId.size());
    castPutBytes(out, 4, m.nameSpace.data(), m.nameSpace.size());
    castPutTag(out, 5, 0);
    castPutVarint(out, static_cast<std::uint64_t>(m.payloadType));
    if (m.payloadType == CastMessage::PayloadType::String)
        castPutBytes(out, 6, m.payloadUtf8.data(), m.payloadUtf8.size());
    else
        castPutBytes(out, 7, m.payloadBinary.data(), m.payloadBinary.size());
    return out;
}

std::optional<CastMessage> decodeCastMessage(std::basic_string_view<std::uint8_t> bytes,
                                             std::string* why) {
    CastMessage m;
    unsigned seen = 0;  // bit per required field
    CastWireReader in(bytes);
    auto text = [](std::basic_string_view<std::uint8_t> v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size());
    };
    while (!in.atEnd()) {
        std::uint64_t key = 0;
        if (!in.varint(key)) return castMalformed(why, "truncated field key");
        // A key of 22 in hex splits into field 4 and wire type 2.
        const std::uint64_t field = key >> 3;
        const unsigned wireType = static_cast<unsigned>(key & 7);
        if (field == 0) return castMalformed(why, "field number 0");
        std::uint64_t number = 0;
        std::basic_string_view<std::uint8_t> chunk;
        // The value is consumed by wire type before the field number is looked at, so the reader
        // stands at the next key even after a field it does not know.
        switch (wireType) {
        case 0:
            if (!in.varint(number)) return castMalformed(why, "truncated varint");
            break;
        case 1:
            if (!in.skip(8)) return castMalformed(why, "truncated 64-bit field");
            break;
        case 2:
            if (!in.lengthDelimited(chunk)) return castMalformed(why, "truncated length-delimited field");
            break;
        case 5:
            if (!in.skip(4)) return castMalformed(why, "truncated 32-bit field");
            break;
        default:
            return castMalformed(why, "unsupported wire type");
        }
        const bool known = field >= 1 && field <= 7;
        // Unknown fields are passed over, so extra fields from a device do not make the message
        // fail.
        if (!known) continue;
        const unsigned expected = (field == 1 || field == 5) ? 0u : 2u;
        // Ensures that the switch below uses the variable just filled: number for fields 1 and 5,
        // chunk for the others. A field that occurs twice keeps its last value.
        if (wireType != expected) return castMalformed(why, "field has the wrong wire type");
        switch (field) {
        case 1:
            if (number > 0xffffffffu) return castMalformed(why, "protocol version out of range");
            m.protocolVersion = static_cast<std::uint32_t>(number);
            break;
        case 2: m.sourceId = text(chunk); break;
        case 3: m.destinationId = text(chunk); break;
        case 4: m.nameSpace = text(chunk); break;
        case 5:
            // Checked before the cast, so payloadType holds 0 or 1.
            if (number > 1) return castMalformed(why, "unknown payload type");
            m.payloadType = static_cast<CastMessage::PayloadType>(number);
            break;
        case 6: m.payloadUtf8 = text(chunk); break;
        case 7: m.payloadBinary.assign(chunk.begin(), chunk.end()); break;
        }
        if (field <= 5) seen |= 1u << field;
    }
    // 3e in hex is bits 1 to 5; without field 5, seen would be 1e. Fields 6 and 7 set no bit, so a
    // message without a payload still decodes.
    if (seen != 0x3e) return castMalformed(why, "a required field is missing");
    return m;
}

}  // namespace platform::cast
