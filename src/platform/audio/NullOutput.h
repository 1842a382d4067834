#pragma once
// The null sink: renders on a clock and discards what it gets.
#include "platform/audio/ClockedUnit.h"

namespace platform::audio {

class NullOutput : public ClockedUnit {
public:
    NullOutput(double rate, uint32_t channels, bool manual) : ClockedUnit(rate, channels, manual) {}
    ~NullOutput() override { shutdown(); }
    std::string backendName() const override { return "null"; }
    std::string portName() const override { return "No sound"; }

protected:
    void consume(const float*, uint32_t, uint32_t, bool) override {}
};

}  // namespace platform::audio
