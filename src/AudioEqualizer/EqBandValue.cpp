/*
 * Converts a band to its stored dictionary and back.
 */
#include "AudioEqualizer/EqBandValue.h"

namespace tonaric {

platform::Value EqBandValue::archive() const {
    return platform::Value::dictionary({{"Gain", gain_}, {"Frequency", frequency_}, {"BandWidth", bandWidth_}});
}

EqBandValue::Ptr EqBandValue::fromArchive(const platform::Value& value) {
    if (!value.isDictionary()) return nullptr;
    // An entry that yields no number becomes 0; Equalizer::isValid() later rejects a zero
    // frequency or bandwidth.
    auto number = [&](const char* key) { return static_cast<float>(value[key].getDouble().value_or(0)); };
    return std::make_shared<EqBandValue>(number("Gain"), number("Frequency"), number("BandWidth"));
}

}  // namespace tonaric
