#pragma once
// Helpers of the Ogg Vorbis tests: the fixtures of scripts/fixtures.d/vorbis.sh, whole-stream
// reads, comparisons with a reference decode, a tone detector, and an Ogg page rewriter that
// edits pages the way damaged or captured files look (checksums made anew).

#include "AudioLibrary/TonalTest.h"

#include <ogg/ogg.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vorbistest {

using Bytes = std::vector<uint8_t>;

inline std::string fixtureDir() {
    const char* dir = std::getenv("TONARIC_FIXTURES");
    return dir ? std::string(dir) + "/vorbis/" : std::string();
}

inline Bytes readFileBytes(const std::string& path) {
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// A decoding channel's data until its end (0xFFFFFFFF). A read that brings nothing while a
// download runs is tried again a moment later, for at most 30 s in all.
inline Bytes readToEnd(TONAL_Handle h, uint32_t chunk = 16384) {
    Bytes all, buf(chunk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const uint32_t n = TONAL_ChannelGetData(h, buf.data(), chunk);
        if (n == 0xFFFFFFFFu) break;
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        all.insert(all.end(), buf.begin(), buf.begin() + n);
    }
    return all;
}

// What a channel over a held download gives until `emptyReads` reads in a row bring nothing (30 s
// at most). The stream must not end meanwhile: that fails the test.
inline Bytes readUntilStalled(TONAL_Handle h, int emptyReads = 50) {
    Bytes got, buf(16384);
    int empty = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (empty < emptyReads && std::chrono::steady_clock::now() < deadline) {
        const uint32_t n = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
        if (n == 0xFFFFFFFFu) {
            ADD_FAILURE() << "the stream ended while its download was held";
            break;
        }
        if (n == 0) {
            ++empty;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    return got;
}

inline std::vector<int16_t> asInt16(const Bytes& b) {
    std::vector<int16_t> v(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}
// Packed little-endian 24-bit samples, sign-extended.
inline std::vector<int32_t> asInt24(const Bytes& b) {
    std::vector<int32_t> v(b.size() / 3);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int32_t>(static_cast<uint32_t>(b[3 * i]) << 8 | static_cast<uint32_t>(b[3 * i + 1]) << 16 |
                                    static_cast<uint32_t>(b[3 * i + 2]) << 24) >> 8;
    return v;
}
inline std::vector<float> asFloat(const Bytes& b) {
    std::vector<float> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
}

// The largest difference between two runs of samples over their common length.
inline int maxDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from = 0) {
    int worst = 0;
    for (size_t i = from; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Amplitude of a frequency in one channel of interleaved float frames (Goertzel).
inline double toneLevel(const std::vector<float>& pcm, uint32_t chans, uint32_t ch, double freq, double rate) {
    const size_t frames = pcm.size() / chans;
    const double w = 2 * M_PI * freq / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double s = pcm[i * chans + ch] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(frames);
}

// Each channel of a file made from one tone per WAVE channel (300, 500, 700 Hz, 80 Hz in the LFE
// channel, then 1100, 1300, 1500, 1700 Hz) carries its own tone and none of the others.
inline void expectToneOfEachWaveChannel(const std::vector<float>& pcm, uint32_t chans, double rate) {
    const double tones[] = {300, 500, 700, 80, 1100, 1300, 1500, 1700};
    for (uint32_t ch = 0; ch < chans && ch < 8; ++ch)
        for (uint32_t tone = 0; tone < chans && tone < 8; ++tone) {
            const double level = toneLevel(pcm, chans, ch, tones[tone], rate);
            if (tone == ch) { EXPECT_GT(level, 0.2) << "channel " << ch << " lacks its tone"; }
            else EXPECT_LT(level, 0.02) << "channel " << ch << " carries the tone of channel " << tone;
        }
}

// The pages of an Ogg file, each passed to `edit` (header and body may be changed in place,
// not resized) with its index; the checksums are made anew.
inline Bytes rewritePages(const Bytes& file, const std::function<void(ogg_page&, int)>& edit) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buf = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    std::memcpy(buf, file.data(), file.size());
    ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    Bytes out;
    ogg_page page;
    for (int index = 0; ogg_sync_pageout(&sync, &page) == 1; ++index) {
        edit(page, index);
        ogg_page_checksum_set(&page);
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_sync_clear(&sync);
    return out;
}

inline void setGranule(ogg_page& p, int64_t g) {
    for (int i = 0; i < 8; ++i) p.header[6 + i] = static_cast<unsigned char>(static_cast<uint64_t>(g) >> (8 * i));
}
inline void setPageNo(ogg_page& p, uint32_t n) {
    for (int i = 0; i < 4; ++i) p.header[18 + i] = static_cast<unsigned char>(n >> (8 * i));
}

}  // namespace vorbistest
