#pragma once
// Shared set-up for the audio library's tests: a "No sound" device driven by a virtual clock
// and manual render passes, and a few stream procedures.

#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_addon.h"
#include "AudioLibrary/tonal_testing.h"

#include "support/lib/WavFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <thread>
#include <vector>

namespace tonaltest {

// A "No sound" device at rate, with a 10 ms block, no update thread (tests refill explicitly
// with TONAL_ChannelUpdate) and the library clock under the test's control.
class ManualDevice : public ::testing::Test {
protected:
    void SetUp() override {
        TONALX_SetManualClock(1);
        TONALX_SetManualRender(1);
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, updatePeriod()));
        ASSERT_TRUE(TONAL_Init(0, rate(), 0)) << TONAL_ErrorGetCode();
    }
    void TearDown() override {
        while (TONAL_Free()) {
        }
        TONALX_SetManualRender(0);
        TONALX_SetManualClock(0);
    }
    virtual uint32_t rate() const { return 44100; }
    virtual uint32_t updatePeriod() const { return 0; }

    // One render pass of n frames, then the clock moves on by its duration.
    uint32_t renderAndAdvance(uint32_t frames) {
        uint32_t made = TONALX_Render(frames, nullptr);
        TONALX_AdvanceClock(static_cast<double>(frames) / rate());
        return made;
    }
};

// A counting 16-bit source: every sample is its sample index modulo 32768 (so the data tells
// where it came from). Optionally ends after a number of bytes.
struct CountingSource {
    uint64_t produced = 0;
    uint64_t endAt = UINT64_MAX;
    uint32_t calls = 0;
    uint32_t lastAsked = 0;
    static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
        auto* s = static_cast<CountingSource*>(user);
        ++s->calls;
        s->lastAsked = length;
        uint64_t left = s->endAt - s->produced;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, left));
        auto* p = static_cast<int16_t*>(buffer);
        for (uint32_t i = 0; i < n / 2; ++i) p[i] = static_cast<int16_t>(((s->produced / 2) + i) % 32768);
        s->produced += n;
        return n | (s->produced >= s->endAt ? TONAL_STREAMPROC_END : 0u);
    }
};

// Polls a condition for up to 10 s of real time, for what the library's own threads bring
// about (a download, a read-ahead). The library's clock is the test's to move meanwhile.
template <class F>
bool eventually(F f) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return f();
}

inline std::vector<int16_t> sine16(uint32_t frames, uint32_t chans, double freq, double rate, double amp = 0.5) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * chans);
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t s = static_cast<int16_t>(std::lround(amp * 32767 * std::sin(2 * M_PI * freq * i / rate)));
        for (uint32_t c = 0; c < chans; ++c) v[static_cast<size_t>(i) * chans + c] = s;
    }
    return v;
}

// The core's services for add-ons, as an add-on gets them.
inline const TONAL_AddonFunctions* addonServices() {
    return static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
}

// Two byte strings one after the other.
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline void putLe32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 16-bit WAV file of a 440 Hz sine.
inline std::string sineWavFile(uint32_t frames, uint32_t chans = 2, uint32_t rate = 44100) {
    return testsupport::pcm16Wav(sine16(frames, chans, 440, rate), chans, rate);
}

// Everything the channel gives, read `chunk` bytes at a time until it ends or fails.
template <class Out = std::vector<uint8_t>>
Out readChannel(TONAL_Handle h, uint32_t chunk = 7000) {
    Out all;
    std::vector<char> buf(chunk);
    for (;;) {
        uint32_t n = TONAL_ChannelGetData(h, buf.data(), chunk);
        if (n == 0xFFFFFFFFu || n == 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + n);
    }
    return all;
}

// Everything a network channel gives until it ends. A read of a download never waits: one that
// finds nothing yet is tried again a moment later (for at most 30 s).
template <class Out = std::vector<uint8_t>>
Out readDownload(TONAL_Handle h, uint32_t chunk = 7000) {
    Out all;
    std::vector<char> buf(chunk);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        uint32_t n = TONAL_ChannelGetData(h, buf.data(), chunk);
        if (n == 0xFFFFFFFFu) break;
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        all.insert(all.end(), buf.begin(), buf.begin() + n);
    }
    return all;
}

}  // namespace tonaltest
