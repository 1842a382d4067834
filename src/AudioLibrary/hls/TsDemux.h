#pragma once
// The audio of an MPEG transport stream: the payload of the first MPEG-audio elementary stream
// (PES stream id 0xC0-0xCF), PES headers removed, one 188-byte packet at a time.

#include <cstdint>

namespace tonal::hls {

constexpr uint32_t kTsPacketBytes = 188;

struct TsDemux {
    uint16_t pid = 0;  // the chosen stream's PID, 0 while none is chosen
    uint8_t packet[kTsPacketBytes] = {};
    uint32_t have = 0;          // bytes of the packet read so far
    uint32_t payloadStart = 0;  // what is left of the packet for us: [payloadStart, payloadEnd)
    uint32_t payloadEnd = 0;
    uint32_t headerToSkip = 0;  // PES header bytes still to skip (they may run into later packets)

    // Parses the full packet: the payload bytes for us, 0 when it carries none, negative when
    // it is no valid packet (-1 lost sync, -2 marked as an error, -3 bad adaptation field).
    int parse();
    // Forgets the packet in hand (the chosen stream stays).
    void emptyPacket() { have = payloadStart = payloadEnd = 0; }
    uint32_t available() const { return payloadEnd - payloadStart; }
};

}  // namespace tonal::hls
