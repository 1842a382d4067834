#pragma once
// What the program's WAV sink holds, heard: its samples, where sound starts, how long it sounds,
// its longest quiet run and the frequency of a tone in it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace programtest {

// The left channel of a WAV file (16-bit or 32-bit float), scaled to [-1, 1].
struct Sound {
    int rate = 0;
    std::vector<float> samples;
};
inline Sound readWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Sound s;
    std::uint16_t tag = 0, channels = 0, bits = 0;
    for (std::size_t i = 12; i + 8 <= b.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, b.data() + i + 4, 4);
        if (b.compare(i, 4, "fmt ") == 0 && i + 24 <= b.size()) {
            std::memcpy(&tag, b.data() + i + 8, 2);
            std::memcpy(&channels, b.data() + i + 10, 2);
            std::memcpy(&s.rate, b.data() + i + 12, 4);
            std::memcpy(&bits, b.data() + i + 22, 2);
        }
        if (b.compare(i, 4, "data") == 0 && channels > 0 && bits >= 16) {
            const std::size_t frame = channels * (bits / 8u);
            for (std::size_t p = i + 8; p + frame <= b.size(); p += frame) {
                if (tag == 3) {
                    float v;
                    std::memcpy(&v, b.data() + p, 4);
                    s.samples.push_back(v);
                } else {
                    std::int16_t v;
                    std::memcpy(&v, b.data() + p, 2);
                    s.samples.push_back(static_cast<float>(v) / 32768.0f);
                }
            }
            break;
        }
        i += 8 + size + (size & 1);
    }
    return s;
}

struct Heard {
    double sound = 0;        // seconds from the first to the last loud sample
    double longestGap = 0;   // the longest quiet run between them, seconds
};
inline Heard listen(const Sound& s) {
    Heard h;
    if (s.rate <= 0) return h;
    constexpr float kQuiet = 0.002f;
    std::size_t first = s.samples.size(), last = 0;
    for (std::size_t i = 0; i < s.samples.size(); ++i)
        if (std::fabs(s.samples[i]) >= kQuiet) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= last) return h;
    std::size_t run = 0, longest = 0;
    for (std::size_t i = first; i <= last; ++i) {
        run = std::fabs(s.samples[i]) < kQuiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    h.sound = static_cast<double>(last - first) / s.rate;
    h.longestGap = static_cast<double>(longest) / s.rate;
    return h;
}

// The frequency of the tone in seconds [from, to) of the sound, from its zero crossings.
inline double toneFrequency(const Sound& s, double from, double to) {
    const auto a = static_cast<std::size_t>(from * s.rate), b = std::min(s.samples.size(), static_cast<std::size_t>(to * s.rate));
    if (b <= a + 1) return 0;
    std::size_t crossings = 0;
    for (std::size_t i = a + 1; i < b; ++i)
        if ((s.samples[i - 1] < 0) != (s.samples[i] < 0)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(b - a) / s.rate);
}

// The first loud sample, in seconds (-1: none).
inline double soundStart(const Sound& s) {
    for (std::size_t i = 0; i < s.samples.size(); ++i)
        if (std::fabs(s.samples[i]) >= 0.002f) return static_cast<double>(i) / s.rate;
    return -1;
}

// Seconds of sound: the loud parts, with the quiet moments of a waveform (runs shorter than
// 10 ms) counted in and every longer quiet run left out.
inline double soundSeconds(const Sound& s) {
    if (s.rate <= 0) return 0;
    constexpr float kQuiet = 0.002f;
    const std::size_t shortRun = static_cast<std::size_t>(s.rate) / 100;
    std::size_t sounding = 0, quiet = 0;
    bool begun = false;
    for (const float v : s.samples) {
        if (std::fabs(v) < kQuiet) {
            ++quiet;
            continue;
        }
        if (begun && quiet < shortRun) sounding += quiet;
        begun = true;
        quiet = 0;
        ++sounding;
    }
    return static_cast<double>(sounding) / s.rate;
}

}  // namespace programtest
