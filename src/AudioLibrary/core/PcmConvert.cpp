// The PCM reader's sample conversions: one loop per input format and output width, picked once
// when the reader is made. Matching formats are copied; the others are straight loops without
// per-sample branches, so the compiler vectorises them.
#include "AudioLibrary/core/Internal.h"
#include "AudioLibrary/core/PcmReader.h"

#include <algorithm>
#include <cstring>

namespace tonal {

namespace {

// The sample at p as a 32-bit value with its most significant byte at the top.
template <uint32_t B, bool BE>
inline int32_t pcmLeftAligned(const uint8_t* p) {
    uint32_t v = 0;
    // Byte k = 0 is the most significant one and lands in bits 24 to 31, the next below it. For B
    // = 3, little-endian bytes 56 34 12 give 0x12345600: the unused low bits stay zero, so one
    // scale factor fits every width.
    for (uint32_t k = 0; k < B; ++k) v |= static_cast<uint32_t>(p[BE ? k : B - 1 - k]) << (24 - 8 * k);
    return static_cast<int32_t>(v);
}

// Left alignment puts full scale at 2^31 for every width, so one multiplication by 2^-31 gives the
// range from -1 to 1: the 16-bit sample 0x4000 becomes 0x40000000 and then 0.5. The last parameter
// is unnamed because B already holds the width; it is there to match PcmConvertFn.
template <uint32_t B, bool BE>
void pcmIntToFloat(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t n, uint32_t) {
    for (uint32_t i = 0; i < n; ++i) {
        const float x = static_cast<float>(pcmLeftAligned<B, BE>(in + static_cast<size_t>(i) * B)) * 0x1p-31f;
        std::memcpy(out + 4 * static_cast<size_t>(i), &x, 4);
    }
}

// Keeps the top 16 bits and drops the rest without rounding or dither: the 24-bit sample 0x123456
// becomes 0x1234. The shift works on a signed value, so negative samples keep their sign.
template <uint32_t B, bool BE>
void pcmIntToS16(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t n, uint32_t) {
    for (uint32_t i = 0; i < n; ++i) {
        const auto x = static_cast<int16_t>(pcmLeftAligned<B, BE>(in + static_cast<size_t>(i) * B) >> 16);
        std::memcpy(out + 2 * static_cast<size_t>(i), &x, 2);
    }
}

// The count is in samples, so each copy scales it by its own width. pcmConverter also recognises
// these three functions by address to set plainCopy, so a new copy function has to be added to
// that test as well.
void pcmCopy1(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t) { std::memcpy(out, in, n); }
void pcmCopy2(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t) { std::memcpy(out, in, static_cast<size_t>(n) * 2); }
void pcmCopy4(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t) { std::memcpy(out, in, static_cast<size_t>(n) * 4); }

// Fits intToFloat to the PcmConvertFn signature, turning the template's width into its run-time
// argument. It serves the little-endian widths up to 4 bytes, 8-bit WAVE data included.
template <uint32_t B>
void pcmLeIntToFloat(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t) {
    intToFloat(in, reinterpret_cast<float*>(out), n, B);
}

void pcmSigned8ToFloat(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t n, uint32_t) {
    for (uint32_t i = 0; i < n; ++i) {
        // The cast to int8_t restores the sign before scaling: 0x80 is -128 and gives -1.0, 0x40
        // gives 0.5.
        const float x = static_cast<float>(static_cast<int8_t>(in[i])) * (1.0f / 128);
        std::memcpy(out + 4 * static_cast<size_t>(i), &x, 4);
    }
}

void pcmSigned8ToUnsigned(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t n, uint32_t) {
    // Flipping the top bit moves the zero level from 0x00 to 0x80: -128 (0x80) becomes 0x00 and
    // 127 (0x7F) becomes 0xFF.
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] ^ 0x80);
}

// Float samples of width B (4 or 8) as floats.
template <uint32_t B, bool BE>
void pcmFloatToFloat(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t n, uint32_t) {
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b[B];
        // Gathers the sample with its least significant byte first, so the memcpy below relies on
        // a little-endian host. For big-endian input with B = 4, b[0] comes from the sample's
        // fourth byte.
        for (uint32_t k = 0; k < B; ++k) b[k] = in[static_cast<size_t>(i) * B + (BE ? B - 1 - k : k)];
        float x;
        if constexpr (B == 8) {
            double d;
            std::memcpy(&d, b, 8);
            x = static_cast<float>(d);
        } else {
            std::memcpy(&x, b, 4);
        }
        std::memcpy(out + 4 * static_cast<size_t>(i), &x, 4);
    }
}

// Float samples to 16-bit: through a block of floats.
template <uint32_t B, bool BE>
void pcmFloatToS16(const uint8_t* in, uint8_t* out, uint32_t n, uint32_t) {
    constexpr uint32_t kBlock = 256;
    float block[kBlock];
    for (uint32_t at = 0; at < n;) {
        // The last block may be short: 600 samples go through as 256, 256 and 88, so the stack
        // buffer is never overrun.
        const uint32_t m = std::min(kBlock, n - at);
        pcmFloatToFloat<B, BE>(in + static_cast<size_t>(at) * B, reinterpret_cast<uint8_t*>(block), m, B);
        floatToInt(block, out + static_cast<size_t>(at) * 2, m, 2);
        at += m;
    }
}

// Integers wider than 32 bits: their top 32 bits.
template <bool BE>
void pcmWideIntToFloat(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t n, uint32_t bytes) {
    for (uint32_t i = 0; i < n; ++i) {
        // The top four bytes come first in big-endian data and last in little-endian data: a
        // 6-byte little-endian sample is read from p + 2. This needs bytes to be at least 4.
        const uint8_t* p = in + static_cast<size_t>(i) * bytes;
        const float x = static_cast<float>(pcmLeftAligned<4, BE>(BE ? p : p + bytes - 4)) * 0x1p-31f;
        std::memcpy(out + 4 * static_cast<size_t>(i), &x, 4);
    }
}

template <bool BE>
void pcmWideIntToS16(const uint8_t* __restrict in, uint8_t* __restrict out, uint32_t n, uint32_t bytes) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* p = in + static_cast<size_t>(i) * bytes;
        // Takes the same top 32 bits as the float version, then keeps the upper half of them, so
        // just the sample's two most significant bytes reach the output.
        const auto x = static_cast<int16_t>(pcmLeftAligned<4, BE>(BE ? p : p + bytes - 4) >> 16);
        std::memcpy(out + 2 * static_cast<size_t>(i), &x, 2);
    }
}

template <bool BE>
PcmConvertFn pcmIntConverter(uint32_t bytes, bool floatOut) {
    // One-byte samples are handled by pcmConverter before it gets here, so the default case is for
    // widths above 4 bytes, which walkChunks lets through for AIFF up to 64 bits.
    switch (bytes) {
        case 2: return floatOut ? (BE ? &pcmIntToFloat<2, true> : &pcmLeIntToFloat<2>) : (BE ? &pcmIntToS16<2, true> : &pcmCopy2);
        case 3: return floatOut ? (BE ? &pcmIntToFloat<3, true> : &pcmLeIntToFloat<3>) : &pcmIntToS16<3, BE>;
        case 4: return floatOut ? (BE ? &pcmIntToFloat<4, true> : &pcmLeIntToFloat<4>) : &pcmIntToS16<4, BE>;
        default: return floatOut ? &pcmWideIntToFloat<BE> : &pcmWideIntToS16<BE>;
    }
}

}  // namespace

PcmConvertFn pcmConverter(const PcmFormat& f, bool floatOut, bool& plainCopy) {
    // Sample sizes are rounded up to whole bytes: 12 bits take 2 bytes and 20 bits take 3. Any
    // float format that is not 8 bytes wide is treated as 4 bytes below, which holds because
    // walkChunks sets isFloat for 32 and 64 bits alone.
    const uint32_t bytes = (f.bits + 7) / 8;
    PcmConvertFn fn;
    if (f.isFloat) {
        if (bytes == 8) fn = floatOut ? (f.bigEndian ? &pcmFloatToFloat<8, true> : &pcmFloatToFloat<8, false>)
                                      : (f.bigEndian ? &pcmFloatToS16<8, true> : &pcmFloatToS16<8, false>);
        else fn = floatOut ? (f.bigEndian ? &pcmFloatToFloat<4, true> : &pcmCopy4)
                           : (f.bigEndian ? &pcmFloatToS16<4, true> : &pcmFloatToS16<4, false>);
    } else if (bytes == 1) {
        fn = f.signed8 ? (floatOut ? &pcmSigned8ToFloat : &pcmSigned8ToUnsigned)
                       : (floatOut ? &pcmLeIntToFloat<1> : &pcmCopy1);
    } else {
        fn = f.bigEndian ? pcmIntConverter<true>(bytes, floatOut) : pcmIntConverter<false>(bytes, floatOut);
    }
    // True for unsigned 8-bit and little-endian 16-bit data with integer output, and for
    // little-endian 32-bit floats with float output. PcmReader then reads straight into the
    // caller's buffer and skips the conversion call.
    plainCopy = fn == &pcmCopy1 || fn == &pcmCopy2 || fn == &pcmCopy4;
    return fn;
}

}  // namespace tonal
