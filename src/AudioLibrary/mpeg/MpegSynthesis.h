#pragma once
// Polyphase synthesis filter bank: 32 subband samples in, 32 PCM samples out, through a
// 32-point DCT and the 512-tap window. One instance per output channel.
#include <cstdint>

namespace tonal::mpeg {

class Synthesis {
public:
    Synthesis() { reset(); }
    void reset();
    // `subbands`: 32 samples of one time slot. Writes 32 samples in 16-bit units (not
    // clipped) to out[0], out[stride], ...
    void run(const float* subbands, float* out, int stride);

private:
    alignas(32) float ring_[16][64];
    int pos_ = 0;
};

}  // namespace tonal::mpeg
