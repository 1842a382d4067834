#pragma once
// Layer I and Layer II frame decoding: bit allocation, scalefactors, sample grouping and
// requantisation into subband samples for the synthesis filter bank.
#include <cstdint>

#include "AudioLibrary/mpeg/MpegHeader.h"

namespace tonal::mpeg {

class Layer12Decoder {
public:
    using SubbandBlock = float[36][32];
    // Decodes one frame into 12 (Layer I) or 36 (Layer II) time slots per output channel.
    // `outChannels` 1 with a stereo stream averages the two channels. False when the frame
    // is too short for its own allocation data (then it is output as silence).
    bool decode(const FrameHeader& h, const uint8_t* frame, int outChannels, SubbandBlock* subbands);
};

}  // namespace tonal::mpeg
