// Fuzz target over what a Cast device sends: the input after its first byte is read as one
// encoded CastMessage, and as the byte stream of a connection, cut into pieces of a size the
// first byte picks, through the frame reader. Every message read must encode (and frame) back
// into bytes that read as the same message (with the payload its type names).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cast/CastFrame.h"
#include "platform/cast/CastMessage.h"

namespace {

using platform::cast::CastFrameReader;
using platform::cast::CastMessage;

volatile size_t g_castSink;

// The payload the message's type names; a record may carry the other one too, which the
// encoder leaves out and nothing reads.
CastMessage castFuzzPayloadOfItsType(CastMessage m) {
    if (m.payloadType == CastMessage::PayloadType::String)
        m.payloadBinary.clear();
    else
        m.payloadUtf8.clear();
    return m;
}

void checkMessageReadsBack(const CastMessage& read) {
    const CastMessage m = castFuzzPayloadOfItsType(read);
    const std::vector<uint8_t> bytes = platform::cast::encodeCastMessage(m);
    const auto again = platform::cast::decodeCastMessage({bytes.data(), bytes.size()});
    if (!again || !(*again == m)) __builtin_trap();
    // A message read from a frame encodes no larger than it came, so it fits a frame again.
    const auto framed = platform::cast::frameCastMessage(m);
    if (!framed) return;
    CastFrameReader reader;
    reader.feed(framed->data(), framed->size());
    CastMessage out;
    if (reader.next(out) != CastFrameReader::Result::Message || !(out == m)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const size_t kPieces[] = {1, 3, 4, 5, 64, 4096, 65540, 1 << 20};
    const size_t piece = kPieces[data[0] & 7];
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;

    std::string why;
    if (auto m = platform::cast::decodeCastMessage({bytes, n}, &why)) {
        checkMessageReadsBack(*m);
    } else if (why.empty()) {
        __builtin_trap();  // a refused record says why
    }

    CastFrameReader reader;
    size_t messages = 0;
    for (size_t at = 0; at < n;) {
        const size_t len = std::min(piece, n - at);
        reader.feed(bytes + at, len);
        at += len;
        CastMessage m;
        CastFrameReader::Result r;
        while ((r = reader.next(m)) == CastFrameReader::Result::Message) {
            checkMessageReadsBack(m);
            ++messages;
        }
        if (r == CastFrameReader::Result::Error) {
            if (reader.error().empty()) __builtin_trap();
            break;
        }
    }
    g_castSink = g_castSink + messages + why.size();
    return 0;
}
