/*
 * Checks one full packet, settles on the audio stream at its first PES header and reports where
 * the packet's payload lies, with pid and headerToSkip carrying over from packet to packet.
 */
#include "AudioLibrary/hls/TsDemux.h"

#include <algorithm>

namespace tonal::hls {

int TsDemux::parse() {
    payloadStart = payloadEnd = 0;
    const uint8_t* p = packet;
    if (p[0] != 0x47) return -1;
    if (p[1] & 0x80) return -2;
    const uint16_t packetPid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
    const bool unitStart = (p[1] & 0x40) != 0;
    if (packetPid == 0x1FFF || !(p[3] & 0x10)) return 0;
    uint32_t at = 4;
    if (p[3] & 0x20) {
        if (p[4] > 183) return -3;
        at += 1u + p[4];
    }
    if (packetPid == 0) return 0;
    if (pid != 0 && packetPid != pid) return 0;
    if (unitStart) {
        // a PES header: 00 00 01, stream id, length, two flag bytes, header data length
        if (kTsPacketBytes - at < 9 || p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1) return 0;
        if (pid == 0) {
            if ((p[at + 3] & 0xF0) != 0xC0) return 0;
            pid = packetPid;
        }
        headerToSkip = p[at + 8];
        at += 9;
    }
    if (pid == 0) return 0;
    // With no adaptation field the header data starts at 13, leaving 175 bytes; a header data
    // length of 200 uses them all and leaves 25 to skip in this stream's next packet.
    const uint32_t skip = std::min<uint32_t>(headerToSkip, kTsPacketBytes - at);
    headerToSkip -= skip;
    at += skip;
    if (at >= kTsPacketBytes) return 0;
    payloadStart = at;
    payloadEnd = kTsPacketBytes;
    return static_cast<int>(kTsPacketBytes - at);
}

}  // namespace tonal::hls
