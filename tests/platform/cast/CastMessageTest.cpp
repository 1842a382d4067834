/*
 * Checks the two layers a message passes through on its way to the wire: the codec, which turns a
 * CastMessage into tagged fields and back, and the framing, which puts a four-byte big-endian
 * length in front. Codec tests compare round trips and exact bytes, then feed records that break
 * one rule at a time. Reader tests feed bytes in pieces and call next() until it asks for more,
 * since one feed may complete several frames. An error ends the use of a reader: later bytes do
 * not revive it.
 */
#include "platform/cast/CastFrame.h"
#include "platform/cast/CastMessage.h"

#include <gtest/gtest.h>

using platform::cast::CastFrameReader;
using platform::cast::CastMessage;
using platform::cast::decodeCastMessage;
using platform::cast::encodeCastMessage;
using platform::cast::frameCastMessage;

namespace {

using CastBytes = std::vector<std::uint8_t>;

CastMessage castSampleMessage() {
    CastMessage m;
    m.sourceId = "sender-0";
    m.destinationId = "receiver-0";
    m.nameSpace = "urn:x-cast:com.google.cast.tp.heartbeat";
    m.payloadUtf8 = R"({"type":"PING"})";
    return m;
}

std::optional<CastMessage> castDecode(const CastBytes& b, std::string* why = nullptr) {
    return decodeCastMessage({b.data(), b.size()}, why);
}

}  // namespace

TEST(CastMessageCodec, RoundTripsTextBinaryLongAndEmptyFields) {
    CastMessage binary = castSampleMessage();
    binary.payloadType = CastMessage::PayloadType::Binary;
    binary.payloadUtf8.clear();
    // Zero bytes at both ends and values above 0x7f show up any handling of the payload as text or
    // as a zero-terminated string.
    binary.payloadBinary = {0, 1, 0x80, 0xff, 0};
    CastMessage longText = castSampleMessage();
    // The length is 302, since the last character takes two bytes. As a varint that is 0xae 0x02:
    // the low seven bits, 46, with the continuation bit, then 2.
    longText.payloadUtf8 = std::string(300, 'x') + "\xc3\xa9";  // length needs two varint bytes
    // The encoder has to write empty strings with length 0 and not leave them out, because a
    // record without a namespace field is rejected.
    CastMessage empty;  // every string empty
    for (const CastMessage& m : {castSampleMessage(), binary, longText, empty}) {
        auto bytes = encodeCastMessage(m);
        std::string why;
        auto back = castDecode(bytes, &why);
        ASSERT_TRUE(back) << why;
        EXPECT_EQ(*back, m);
    }
}

TEST(CastMessageCodec, EncodesTheWireLayoutFieldByField) {
    CastMessage m;
    m.sourceId = "s";
    m.destinationId = "d";
    m.nameSpace = "n";
    m.payloadUtf8 = "p";
    // A tag is the field number times 8 plus the wire type: 0x12 is field 2 with type 2, a length
    // and bytes; 0x28 is field 5 with type 0, a varint. Fields 1 and 5 are written although their
    // value is 0.
    const CastBytes expected = {0x08, 0x00, 0x12, 1, 's', 0x1a, 1, 'd', 0x22, 1, 'n', 0x28, 0x00, 0x32, 1, 'p'};
    EXPECT_EQ(encodeCastMessage(m), expected);
}

TEST(CastMessageCodec, SkipsUnknownFieldsOfEveryPlainWireType) {
    CastBytes bytes = encodeCastMessage(castSampleMessage());
    const CastBytes unknown = {
        0x40, 0x96, 0x01,                           // field 8, varint 150
        0x49, 1, 2, 3, 4, 5, 6, 7, 8,               // field 9, 64-bit
        0x52, 3, 'a', 'b', 'c',                     // field 10, bytes
        0x5d, 1, 2, 3, 4,                           // field 11, 32-bit
    };
    // Offset 2 is the boundary just after field 1, whose tag and value take one byte each.
    // Inserting elsewhere could split a field and make the record malformed.
    bytes.insert(bytes.begin() + 2, unknown.begin(), unknown.end());
    bytes.insert(bytes.end(), unknown.begin(), unknown.end());
    auto back = castDecode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, castSampleMessage());
}

TEST(CastMessageCodec, RejectsMalformedRecords) {
    const CastBytes good = encodeCastMessage(castSampleMessage());
    struct Case {
        const char* name;
        CastBytes bytes;
    };
    // Cuts into the payload, whose stated length then runs past the end.
    CastBytes truncated(good.begin(), good.end() - 3);
    CastBytes noNamespace = encodeCastMessage(castSampleMessage());
    noNamespace.clear();
    {
        // the record without field 4
        CastMessage m = castSampleMessage();
        auto all = encodeCastMessage(m);
        // Each string has a tag byte and a length byte in front, one byte being enough below 128.
        // Here the namespace starts at 2 + 2 + 8 + 2 + 10 = 24.
        std::size_t nsAt = 2 + 2 + m.sourceId.size() + 2 + m.destinationId.size();
        noNamespace.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(nsAt));
        // Skips the namespace's tag, length and 39 characters, so bytes 24 to 64 are left out and
        // the payload fields follow directly.
        noNamespace.insert(noNamespace.end(), all.begin() + static_cast<std::ptrdiff_t>(nsAt + 2 + m.nameSpace.size()), all.end());
    }
    CastBytes badWireType = good;
    badWireType.push_back(0x43);  // field 8 as a group start
    CastBytes stringAsVarint = good;
    // The record is complete before this repeated field, so the rejection is due to the wire type
    // alone.
    stringAsVarint.insert(stringAsVarint.end(), {0x10, 0x01});  // field 2 as varint
    CastBytes endlessVarint = good;
    // Ten bytes with the continuation bit and an eleventh to end them; a 64-bit value needs ten at
    // most.
    endlessVarint.insert(endlessVarint.end(), {0x40, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01});
    CastBytes badPayloadType = good;
    badPayloadType.insert(badPayloadType.end(), {0x28, 0x07});
    // The length is 4294967295 with no bytes behind it, so it must be checked against what is left
    // before anything is read.
    CastBytes hugeLength = {0x12, 0xff, 0xff, 0xff, 0xff, 0x0f};
    const Case cases[] = {
        {"truncated", truncated},
        {"missing namespace", noNamespace},
        {"group wire type", badWireType},
        {"string field as varint", stringAsVarint},
        {"varint over ten bytes", endlessVarint},
        {"payload type 7", badPayloadType},
        {"length past the end", hugeLength},
        {"field number 0", {0x00, 0x00}},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(castDecode(c.bytes, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(CastFrameReading, SplitsFramesFedInAnyPieces) {
    CastMessage a = castSampleMessage();
    CastMessage b = castSampleMessage();
    b.payloadUtf8 = R"({"type":"PONG"})";
    CastBytes stream = *frameCastMessage(a);
    auto fb = *frameCastMessage(b);
    stream.insert(stream.end(), fb.begin(), fb.end());
    // One and three bytes split even the four-byte length, seven bytes straddle the frames, and
    // the full size delivers both frames in a single feed.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
        CastFrameReader reader;
        std::vector<CastMessage> got;
        for (std::size_t off = 0; off < stream.size(); off += piece) {
            reader.feed(stream.data() + off, std::min(piece, stream.size() - off));
            CastMessage m;
            CastFrameReader::Result r;
            while ((r = reader.next(m)) == CastFrameReader::Result::Message) got.push_back(m);
            ASSERT_EQ(r, CastFrameReader::Result::NeedMore) << reader.error();
        }
        ASSERT_EQ(got.size(), 2u) << "piece " << piece;
        EXPECT_EQ(got[0], a);
        EXPECT_EQ(got[1], b);
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

TEST(CastFrameReading, OversizedAndMalformedFramesAreStickyErrors) {
    CastMessage big = castSampleMessage();
    // The payload alone fills the limit, so the tags and the other fields push the body over it.
    big.payloadUtf8 = std::string(platform::cast::kMaxCastFrameBody, 'x');
    EXPECT_FALSE(frameCastMessage(big)) << "a message over 64 KiB must not be framed";

    CastMessage fits = castSampleMessage();
    // The other fields and tags take about 70 bytes, so 200 leaves room for them.
    fits.payloadUtf8 = std::string(platform::cast::kMaxCastFrameBody - 200, 'y');
    ASSERT_TRUE(frameCastMessage(fits));

    struct Case {
        const char* name;
        CastBytes bytes;
        const char* errorPart;
    };
    // The first length is 0x00010001 = 65537, one over the limit, and is refused without any body.
    // The second frame has a valid length of 2, but its body starts with a tag for field 0.
    const Case cases[] = {
        {"length over the limit", {0x00, 0x01, 0x00, 0x01}, "64 KiB"},
        {"body that is no record", {0x00, 0x00, 0x00, 0x02, 0x07, 0x07}, "malformed"},
    };
    for (const Case& c : cases) {
        CastFrameReader reader;
        reader.feed(c.bytes.data(), c.bytes.size());
        CastMessage m;
        EXPECT_EQ(reader.next(m), CastFrameReader::Result::Error) << c.name;
        EXPECT_NE(reader.error().find(c.errorPart), std::string::npos) << reader.error();
        auto good = *frameCastMessage(castSampleMessage());
        // A whole valid frame changes nothing: after an error the reader no longer knows where a
        // frame begins.
        reader.feed(good.data(), good.size());
        EXPECT_EQ(reader.next(m), CastFrameReader::Result::Error) << "nothing is read after an error";
    }
}
