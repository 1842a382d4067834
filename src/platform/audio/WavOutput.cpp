/*
 * Captures rendered sound into a WAV file, as 32-bit float or 16-bit PCM. makeWavOutput parses the
 * spec and opens the file, and the WavOutput it creates owns the handle from then on. The
 * constructor writes a first header to reserve its place, consume appends blocks behind it and
 * counts their bytes, and writeHeader later goes back to put in the current sizes.
 */
#include "platform/audio/WavOutput.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::audio {

namespace {
void put16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}
}  // namespace

// "wav:PATH" writes float; "wav:PATH?16" writes 16-bit; "?rate=N" sets the sink's rate (default 48000).
std::unique_ptr<OutputUnit> makeWavOutput(const std::string& spec, bool manual, std::string& why) {
    std::string path = spec;
    bool float32 = true;
    double rate = 48000;
    auto q = spec.find('?');
    if (q != std::string::npos) {
        path = spec.substr(0, q);
        std::string opts = spec.substr(q + 1);
        size_t pos = 0;
        // "a.wav?16&rate=44100" gives path a.wav, 16-bit samples and 44100 Hz. Options it does not
        // know are skipped without an error.
        while (pos <= opts.size()) {
            size_t amp = opts.find('&', pos);
            std::string o = opts.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
            if (o == "16") float32 = false;
            else if (o.rfind("rate=", 0) == 0) rate = std::atof(o.c_str() + 5);
            if (amp == std::string::npos) break;
            pos = amp + 1;
        }
    }
    // Checked before fopen, whose "wb" would empty an existing file. A rate without digits, such
    // as "rate=abc", reads as 0 and is refused here.
    if (path.empty() || rate < 1000 || rate > 384000) {
        why = "bad WAV sink setting";
        return nullptr;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        why = "cannot create " + path;
        return nullptr;
    }
    return std::make_unique<WavOutput>(f, path, rate, 2, float32, manual);
}

WavOutput::WavOutput(std::FILE* f, std::string path, double rate, uint32_t channels, bool float32, bool manual)
    : ClockedUnit(rate, channels, manual), f_(f), path_(std::move(path)), float32_(float32),
      rate_(static_cast<uint32_t>(rate)) {
    channels_ = channels;
    writeHeader();
}

std::string WavOutput::portName() const {
    const auto slash = path_.find_last_of('/');
    return "WAV file " + (slash == std::string::npos ? path_ : path_.substr(slash + 1));
}

WavOutput::~WavOutput() {
    // The render thread must be gone before the last header and the close, since consume uses the
    // same file.
    shutdown();
    writeHeader();
    std::fclose(f_);
}

void WavOutput::writeHeader() {
    uint8_t h[58] = {};
    const uint32_t bits = float32_ ? 32 : 16;
    const uint32_t fmtLen = float32_ ? 18 : 16;
    // 58 bytes for float (12 + 8 + 18 + 12 + 8) and 44 for 16-bit (12 + 8 + 16 + 8). The length
    // depends only on the sample format, so a rewrite covers the old header exactly and touches no
    // samples.
    const uint32_t headerLen = 12 + 8 + fmtLen + (float32_ ? 12 : 0) + 8;
    std::memcpy(h, "RIFF", 4);
    // The RIFF length leaves out its own first 8 bytes: 1920 data bytes behind a 44-byte header
    // give 1956. A length past 32 bits is held at the maximum rather than wrapping.
    uint64_t riffLen = headerLen - 8 + dataBytes_;
    put32(h + 4, static_cast<uint32_t>(riffLen > 0xFFFFFFFFu ? 0xFFFFFFFFu : riffLen));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, fmtLen);
    put16(h + 20, float32_ ? 3 : 1);
    put16(h + 22, static_cast<uint16_t>(channels_));
    put32(h + 24, rate_);
    put32(h + 28, rate_ * channels_ * bits / 8);
    put16(h + 32, static_cast<uint16_t>(channels_ * bits / 8));
    put16(h + 34, static_cast<uint16_t>(bits));
    uint8_t* p = h + 36;
    if (float32_) {
        put16(p, 0);
        p += 2;
        std::memcpy(p, "fact", 4);
        put32(p + 4, 4);
        put32(p + 8, static_cast<uint32_t>(dataBytes_ / (channels_ * 4)));
        p += 12;
    }
    std::memcpy(p, "data", 4);
    put32(p + 4, static_cast<uint32_t>(dataBytes_ > 0xFFFFFFFFu ? 0xFFFFFFFFu : dataBytes_));
    long here = std::ftell(f_);
    std::fseek(f_, 0, SEEK_SET);
    std::fwrite(h, 1, headerLen, f_);
    // Goes back to the end of the samples so the next block is appended; on the first call the
    // position is already right behind the header.
    if (here > static_cast<long>(headerLen)) std::fseek(f_, here, SEEK_SET);
}

void WavOutput::consume(const float* data, uint32_t frames, uint32_t channels, bool silence) {
    if (channels != channels_) {
        // A format change mid-file cannot be expressed in one WAV; keep the file's layout.
        channels = channels_;
    }
    const size_t n = static_cast<size_t>(frames) * channels;
    if (float32_) {
        tmp_.resize(n * 4);
        // A silent block still goes in as zeros, so the file keeps time with the clock.
        if (silence) std::memset(tmp_.data(), 0, tmp_.size());
        else std::memcpy(tmp_.data(), data, n * 4);
    } else {
        tmp_.resize(n * 2);
        for (size_t i = 0; i < n; ++i) {
            float v = silence ? 0.0f : data[i];
            // 0.5 becomes 16384 and -1.0 becomes -32768, but 1.0 gives 32768, which does not fit
            // 16 bits and is clamped to 32767.
            long s = std::lround(v * 32768.0f);
            if (s > 32767) s = 32767;
            if (s < -32768) s = -32768;
            put16(&tmp_[i * 2], static_cast<uint16_t>(static_cast<int16_t>(s)));
        }
    }
    std::fwrite(tmp_.data(), 1, tmp_.size(), f_);
    dataBytes_ += tmp_.size();
    // About once a second of sound the header catches up and the file goes to disk, so that
    // a capture read while it plays, or left by a crash, says how much it holds.
    framesSinceHeader_ += frames;
    if (framesSinceHeader_ >= rate_) {
        framesSinceHeader_ = 0;
        writeHeader();
        std::fflush(f_);
    }
}

}  // namespace platform::audio
