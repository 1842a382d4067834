#pragma once
// Polyphase synthesis filter bank: 32 subband samples in, 32 PCM samples out, through a
// 32-point DCT and the 512-tap window. One instance per output channel.
#include <cstdint>

// The decoder's hot loops are built a second time for AVX2 and the loader picks one when the
// library loads (the same operations in the same order: the same samples). Not under
// ThreadSanitizer, whose runtime is not up yet when the loader picks.
#if defined(__SANITIZE_THREAD__)
#define TONAL_MPEG_NO_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TONAL_MPEG_NO_CLONES 1
#endif
#endif
#if defined(__x86_64__) && !defined(TONAL_MPEG_NO_CLONES)
#define TONAL_MPEG_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TONAL_MPEG_CLONES
#endif
// How the declarations say so. Clang calls the version the loader picked only where the
// declaration carries the attribute (else it calls a plain symbol that nothing defines); GCC
// makes the plain symbol the loader's pick and wants the declarations without it.
#if defined(__clang__)
#define TONAL_MPEG_CLONES_DECLARED TONAL_MPEG_CLONES
#else
#define TONAL_MPEG_CLONES_DECLARED
#endif

namespace tonal::mpeg {

class Synthesis {
public:
    Synthesis() { reset(); }
    void reset();
    // `subbands`: 32 samples of one time slot. Writes 32 samples in 16-bit units (not
    // clipped) to out[0], out[stride], ...
    TONAL_MPEG_CLONES_DECLARED void run(const float* subbands, float* out, int stride);
    // `slots` time slots in a row, as many calls of run: slot s writes from out + 32 * stride * s.
    TONAL_MPEG_CLONES_DECLARED void runSlots(const float (*subbands)[32], int slots, float* out, int stride);

private:
    // The ring's newest row from the DCT-II values `x` (x[i * step]), then the window over
    // the ring: one time slot's 32 samples.
    void window(const float* x, int step, float* out, int stride);

    alignas(32) float ring_[16][64];
    int pos_ = 0;
};

}  // namespace tonal::mpeg
