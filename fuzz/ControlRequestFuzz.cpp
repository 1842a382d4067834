// Fuzz target over the control socket's reader: the input after its first byte is what a
// peer sends, read as the player reads a request (at most the request limit, then checked as
// a command line) or as the program reads an answer (of any announced length). The first byte
// picks the side, how many bytes each read hands over, and whether the stream ends or goes
// silent after the input. A message read whole must come out the same when framed again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "ControlFraming.h"

using namespace tonaric::program;

namespace {

volatile size_t g_controlSink;

FrameRead controlFuzzRead(const char* data, size_t size, size_t piece, bool silentAtEnd, size_t maxBytes,
                          std::string& payload, size_t& announced) {
    size_t at = 0;
    const FrameSource source = [&](char* into, size_t most) -> long {
        if (at == size) return silentAtEnd ? kFrameSourceTimedOut : 0;
        const size_t n = std::min({most, piece, size - at});
        std::memcpy(into, data + at, n);
        at += n;
        return static_cast<long>(n);
    };
    return readFramed(source, maxBytes, payload, announced);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const size_t kPieces[] = {1, 2, 3, 7, 64, 4096, 65536, 1 << 20};
    const size_t piece = kPieces[data[0] >> 1 & 7];
    const bool request = (data[0] & 1) == 0;
    const bool silentAtEnd = (data[0] & 16) != 0;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t maxBytes = request ? kMaxRequestBytes : std::numeric_limits<size_t>::max();

    std::string payload;
    size_t announced = 0;
    const FrameRead read = controlFuzzRead(bytes, size - 1, piece, silentAtEnd, maxBytes, payload, announced);
    size_t n = payload.size();
    if (read == FrameRead::Ok) {
        if (payload.size() != announced) __builtin_trap();
        if (request) {
            if (auto problem = commandProblem(payload)) n += problem->size();
        }
        const std::string again = framedMessage(payload);
        std::string back;
        size_t backSize = 0;
        if (controlFuzzRead(again.data(), again.size(), piece, false, maxBytes, back, backSize) != FrameRead::Ok ||
            back != payload)
            __builtin_trap();
    } else if (read == FrameRead::TooLong && (!request || announced <= kMaxRequestBytes)) {
        __builtin_trap();  // only a request can be too long, and only past the limit
    }
    g_controlSink = g_controlSink + n;
    return 0;
}
