#pragma once
// The two header packets of an Ogg Opus stream: "OpusHead" (the identification header, with
// the channel mapping) and "OpusTags" (vendor and comments).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tonal::opus {

struct OpusHead {
    uint8_t version = 0;
    uint8_t channels = 0;
    uint16_t preSkip = 0;
    uint32_t inputRate = 0;
    int16_t gain = 0;  // dB in Q7.8
    uint8_t family = 0;
    uint8_t streams = 0;
    uint8_t coupled = 0;
    std::array<uint8_t, 255> mapping{};
};

// Parses an identification header; false when it is not a valid one. A header of version 0
// or 1 must end right after its fields; later versions may carry more.
bool parseOpusHead(const uint8_t* p, size_t size, OpusHead& head);

struct OpusTags {
    std::string vendor;
    std::vector<std::string> comments;
};
// Parses a comment header; comments are taken while the packet has room for them.
bool parseOpusTags(const uint8_t* p, size_t size, OpusTags& tags);

// The mapping table turned so that the decoder's output comes out in the WAVE order the mixer
// expects (3 and 5-8 channels; 6.1: FL FR FC LFE BC SL SR, 7.1: FL FR FC LFE BL BR SL SR).
void toWaveOrder(OpusHead& head);

}  // namespace tonal::opus
