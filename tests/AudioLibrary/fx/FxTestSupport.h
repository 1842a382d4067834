#pragma once
// Helpers of the effects and tempo tests: sources that play a prepared buffer, deterministic
// noise, raw float files for the reference tools, and whether such a tool is installed.

#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/fx/tonal_fx.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace fxtest {

// A decoding source that plays `data` (float or 16-bit, as the channel was made) to its end.
struct BufferSource {
    std::vector<uint8_t> data;
    size_t at = 0;
    static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
        auto* s = static_cast<BufferSource*>(user);
        const size_t n = std::min<size_t>(length, s->data.size() - s->at);
        std::memcpy(buffer, s->data.data() + s->at, n);
        s->at += n;
        return static_cast<uint32_t>(n) | (s->at >= s->data.size() ? TONAL_STREAMPROC_END : 0u);
    }
    template <typename T>
    static BufferSource of(const std::vector<T>& v) {
        BufferSource s;
        s.data.resize(v.size() * sizeof(T));
        std::memcpy(s.data.data(), v.data(), s.data.size());
        return s;
    }
};

// A test on a "No sound" device whose decoding streams play prepared buffers: float samples
// (floatStream), or 8-bit, 16-bit or float samples by element type (stream).
class FxStreams : public tonaltest::ManualDevice {
protected:
    TONAL_Handle floatStream(const std::vector<float>& data, uint32_t chans) { return stream(data, chans); }
    template <typename T>
    TONAL_Handle stream(const std::vector<T>& data, uint32_t chans, uint32_t flags = 0) {
        sources_.push_back(std::make_unique<BufferSource>(BufferSource::of(data)));
        if (sizeof(T) == 4) flags |= TONAL_SAMPLE_FLOAT;
        if (sizeof(T) == 1) flags |= TONAL_SAMPLE_8BITS;
        return TONAL_StreamCreate(44100, chans, TONAL_STREAM_DECODE | flags, BufferSource::proc, sources_.back().get());
    }
    std::vector<std::unique_ptr<BufferSource>> sources_;
};

// White noise in -amp..amp from a fixed-seed generator, so every run sees the same samples.
inline std::vector<float> noise(size_t samples, float amp, uint32_t seed = 12345) {
    std::vector<float> v(samples);
    uint32_t x = seed;
    for (float& f : v) {
        x = x * 1664525u + 1013904223u;
        f = amp * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

inline std::vector<float> sine(size_t frames, uint32_t chans, double freq, double rate, float amp) {
    std::vector<float> v(frames * chans);
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < chans; ++c)
            v[i * chans + c] = static_cast<float>(amp * std::sin(2 * M_PI * freq * static_cast<double>(i) / rate));
    return v;
}

inline std::string home() {
    const char* h = std::getenv("TONARIC_HOME");
    return h ? h : "/tmp";
}

inline bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

template <typename T>
inline void writeRaw(const std::string& path, const std::vector<T>& v) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}

template <typename T>
inline std::vector<T> readRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto size = static_cast<size_t>(in.tellg());
    std::vector<T> v(size / sizeof(T));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
    return v;
}

// Reads a decoding channel to its end (or up to `limit` bytes).
template <typename T>
inline std::vector<T> drain(TONAL_Handle h, size_t limit = SIZE_MAX) {
    std::vector<T> out;
    std::vector<uint8_t> buf(16384);
    size_t total = 0;
    while (total < limit) {
        const uint32_t want = static_cast<uint32_t>(std::min<size_t>(buf.size(), limit - total));
        const uint32_t got = TONAL_ChannelGetData(h, buf.data(), want);
        if (got == 0xFFFFFFFFu || got == 0) break;
        const size_t at = out.size();
        out.resize(at + got / sizeof(T));
        std::memcpy(out.data() + at, buf.data(), got - got % sizeof(T));
        total += got;
    }
    return out;
}

// Runs `in` (interleaved floats at 44100 Hz) through sox with the given effect chain; empty when
// sox fails.
inline std::vector<float> soxProcess(const std::vector<float>& in, uint32_t chans, const std::string& effects,
                                     const std::string& tag = "ref") {
    const std::string dir = home();
    writeRaw(dir + "/" + tag + "-in.f32", in);
    const std::string raw = " -t raw -r 44100 -e floating-point -b 32 -c " + std::to_string(chans) + " ";
    const std::string cmd = "sox -D -V1" + raw + "'" + dir + "/" + tag + "-in.f32'" + raw + "'" + dir + "/" + tag +
                            "-out.f32' " + effects;
    if (std::system(cmd.c_str()) != 0) return {};
    return readRaw<float>(dir + "/" + tag + "-out.f32");
}

// How far two renderings of one signal lie apart: the power of their difference against the
// reference's, in dB, and the largest difference of one sample.
struct Difference {
    double db = 0, maxAbs = 0;
};
inline Difference difference(const std::vector<float>& ours, const std::vector<float>& ref) {
    double diffPow = 0, refPow = 0, maxAbs = 0;
    for (size_t i = 0; i < ours.size() && i < ref.size(); ++i) {
        const double d = static_cast<double>(ours[i]) - ref[i];
        diffPow += d * d;
        refPow += static_cast<double>(ref[i]) * ref[i];
        maxAbs = std::max(maxAbs, std::fabs(d));
    }
    return {10 * std::log10(diffPow / refPow), maxAbs};
}

}  // namespace fxtest
