#pragma once
// The Cast channel's message: a small protobuf record, encoded and decoded by hand.
//
//   1 protocol_version  enum   (0: the only version)
//   2 source_id         string
//   3 destination_id    string
//   4 namespace         string
//   5 payload_type      enum   (0: UTF-8 text, 1: binary)
//   6 payload_utf8      string (optional)
//   7 payload_binary    bytes  (optional)
//
// Fields 1 to 5 are required. Unknown fields of the wire types 0, 1, 2 and 5 are skipped;
// groups and anything that runs past the end of the buffer make the record malformed.
//
// Threads: plain values and free functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::cast {

struct CastMessage {
    enum class PayloadType : std::uint8_t { String = 0, Binary = 1 };

    std::uint32_t protocolVersion = 0;
    std::string sourceId;
    std::string destinationId;
    std::string nameSpace;
    PayloadType payloadType = PayloadType::String;
    std::string payloadUtf8;
    std::vector<std::uint8_t> payloadBinary;

    bool operator==(const CastMessage&) const = default;
};

std::vector<std::uint8_t> encodeCastMessage(const CastMessage& message);

// The record, or nothing with `why` saying what is wrong with the bytes.
std::optional<CastMessage> decodeCastMessage(std::basic_string_view<std::uint8_t> bytes,
                                             std::string* why = nullptr);

}  // namespace platform::cast
