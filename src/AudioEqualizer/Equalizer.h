#pragma once
// One ten-band equalizer preset: ten band gains and a preamp in dB, a name and a UUID. Edits
// pass thresholds (the preamp moves only by more than 0.01 dB, a band takes -6..6 dB) and
// every accepted change bumps the observable "version", which players watch to re-apply it.
//
// Threads: main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioEqualizer/EqBandValue.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/Value.h"

namespace platform::graphics {
class Image;
class Color;
struct Size;
}  // namespace platform::graphics

namespace tonaric {

class Equalizer : public platform::Observable {
public:
    using Ptr = std::shared_ptr<Equalizer>;

    static constexpr int kBandCount = 10;
    static const float kBandFrequencies[kBandCount];
    static const float kBandWidths[kBandCount];

    // The preset with one band per gain at the fixed frequencies; with a count other than ten
    // nothing is set up (no name, no bands), which isValid() reports.
    static Ptr make(const std::string& name, const std::string& uuid, const std::vector<double>& gains, float preamp,
                    bool isUserEqualizer);
    // A flat user preset "(flat)" with a fresh UUID, for drawing a flat curve; never stored.
    static Ptr newFlatEq();

    // The preamp in dB; a new value is taken only when it moves by more than 0.01 dB.
    float gain() const { return gain_; }
    void setGain(float gain);
    // 0 for an index outside the bands.
    float gainForBandAtIndex(int32_t index) const;
    // Taken only for a band index and -6 <= gain <= 6; then the version grows, even when the
    // value did not change.
    void setGainForBandAtIndex(float gain, int32_t index);
    const std::string& name() const { return name_; }
    void setName(const std::string& name);

    // Same UUID and name, preamps within 0.01 dB, every band within 0.05 dB.
    bool isIdenticalToEqualizer(const Equalizer& other) const;
    // Takes the other's name, preamp and gains through the setters (so their rules apply).
    void copyFrom(const Equalizer& other);
    // Takes the other's name, preamp and band gains as they are, without thresholds or the
    // +-6 dB rule (a reset to built-in values); the version grows once when anything changed.
    void assignValuesFrom(const Equalizer& other);
    // Exactly ten bands, none with frequency or bandwidth 0.
    bool isValid() const;

    // The stored form: a dictionary of "EqualizerUuid", "Name", "Bands" (a binary property list
    // of the ten band dictionaries) and "Gain".
    platform::Value encode() const;
    // A preset from its stored form: flags off, version 0, the preamp through setGain. Null
    // when the value is not a stored preset.
    static Ptr decode(const platform::Value& stored);
    // A new preset with the same UUID, name, band objects and preamp; flags and version afresh.
    Ptr copy() const;

    std::string description() const;
    std::string debugDescription() const;

    // The gain curve drawn into a bitmap of size x screen scale pixels (scale 1 on Linux): a
    // dashed axis at 0 dB and the curve through the ten bands, +6 dB at the top edge.
    std::shared_ptr<const platform::graphics::Image> imageWithSize(const platform::graphics::Size& size,
                                                                   const platform::graphics::Color& lineColor,
                                                                   const platform::graphics::Color& axisColor,
                                                                   bool emphasis) const;

    const std::string& equalizerUuid() const { return uuid_; }
    void setEqualizerUuid(const std::string& uuid) { uuid_ = uuid; }
    const std::vector<EqBandValue::Ptr>& bands() const { return bands_; }
    void setBands(std::vector<EqBandValue::Ptr> bands) { bands_ = std::move(bands); }
    std::uint64_t version() const { return version_; }
    void setVersion(std::uint64_t version);
    bool isSelectedEqualizer() const { return isSelected_; }
    void setIsSelectedEqualizer(bool selected) { isSelected_ = selected; }
    bool isActive() const { return isActive_; }
    // Observable under "isActive": the rows that draw the preset follow it.
    void setIsActive(bool active) {
        if (active == isActive_) return;
        isActive_ = active;
        didChangeValueForKey("isActive");
    }
    bool isUserEqualizer() const { return isUser_; }
    void setIsUserEqualizer(bool user) { isUser_ = user; }

private:
    void bump();

    bool isSelected_ = false, isActive_ = false, isUser_ = false;
    float gain_ = 0;
    std::string uuid_;
    std::string name_;
    std::vector<EqBandValue::Ptr> bands_;
    std::uint64_t version_ = 0;
};

}  // namespace tonaric
