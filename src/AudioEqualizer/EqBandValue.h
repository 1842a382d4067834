#pragma once
// One band of an equalizer preset: its gain in dB, its centre frequency and its stored
// bandwidth in Hz (kept with the preset; the sound always uses one octave per band).
//
// Threads: main thread.

#include <memory>

#include "platform/foundation/Value.h"

namespace tonaric {

class EqBandValue {
public:
    using Ptr = std::shared_ptr<EqBandValue>;

    EqBandValue(float gain, float frequency, float bandWidth) : gain_(gain), frequency_(frequency), bandWidth_(bandWidth) {}

    float gain() const { return gain_; }
    void setGain(float gain) { gain_ = gain; }
    float frequency() const { return frequency_; }
    void setFrequency(float frequency) { frequency_ = frequency; }
    float bandWidth() const { return bandWidth_; }
    void setBandWidth(float bandWidth) { bandWidth_ = bandWidth; }

    Ptr copy() const { return std::make_shared<EqBandValue>(gain_, frequency_, bandWidth_); }

    // The stored form: a dictionary of "Gain", "Frequency" and "BandWidth"; null when the value
    // is not such a dictionary.
    platform::Value archive() const;
    static Ptr fromArchive(const platform::Value& value);

private:
    float gain_, frequency_, bandWidth_;
};

}  // namespace tonaric
