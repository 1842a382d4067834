#pragma once
// Windowed-sinc filter tables, shared by every buffer with the same tap count and a close
// cutoff. Built when a buffer's quality or rates change, never on the render path.

#include <cstdint>
#include <memory>
#include <vector>

namespace tonal {

class ResampleTable {
public:
    static constexpr int kPhases = 128;
    uint32_t taps = 0;
    float cutoff = 0;
    // kPhases x taps pairs of {coefficient, difference to the same tap of the next phase}
    std::vector<float> data;

    const float* phase(uint32_t p) const { return data.data() + static_cast<size_t>(p) * taps * 2; }

    // The shared table for a quality (>= 1) and the two rates.
    static std::shared_ptr<ResampleTable> acquire(int quality, double inRate, double outRate);
    static uint32_t tapsFor(int quality) { return 4u << (quality > 4 ? 4 : quality); }
    static size_t liveTables();
};

}  // namespace tonal
