#pragma once
// The WAV-file sink: renders on the clock in real time and writes every block into a WAV file
// (32-bit float, or 16-bit with "wav16:" style option). In manual mode the owner pumps blocks
// as fast as it likes: the render stamps then follow the owner's clock, not the wall clock.
// The header is brought up to date about once per second of sound and at the end.

#include "platform/audio/ClockedUnit.h"

#include <cstdio>
#include <string>

namespace platform::audio {

class WavOutput : public ClockedUnit {
public:
    WavOutput(std::FILE* f, std::string path, double rate, uint32_t channels, bool float32, bool manual);
    ~WavOutput() override;
    std::string backendName() const override { return "wav"; }
    std::string portName() const override;
    const std::string& path() const { return path_; }

protected:
    void consume(const float* data, uint32_t frames, uint32_t channels, bool silence) override;

private:
    void writeHeader();
    std::FILE* f_;
    std::string path_;
    bool float32_;
    uint32_t channels_ = 0;
    uint32_t rate_;
    uint64_t dataBytes_ = 0;
    uint64_t framesSinceHeader_ = 0;
    std::vector<uint8_t> tmp_;
};

}  // namespace platform::audio
