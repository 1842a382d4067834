// The preset's edits and their thresholds, comparison, copying, stored form and descriptions.
#include "AudioEqualizer/Equalizer.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <cstdio>

namespace tonaric {

// Bands are matched to these two tables by index. No entry may be 0, since isValid() rejects such
// a band.
const float Equalizer::kBandFrequencies[kBandCount] = {31, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
// Each width is about 0.71 times its centre frequency, which is one octave: 710 for 1000.
const float Equalizer::kBandWidths[kBandCount] = {22, 44, 88, 176, 355, 710, 1420, 2840, 5680, 11360};

namespace {

constexpr float kPreampStep = 0.01f;    // dB a preamp must move to count
constexpr float kBandTolerance = 0.05f;  // dB within which two bands are the same
constexpr float kBandLimit = 6.0f;       // dB an edit may reach either way

}  // namespace

// Writes the fields directly, so building a preset is not an edit: no version bump, no
// notification, and the limits of the setters do not apply. With a wrong number of gains the
// result has neither name nor bands, so callers must check isValid().
Equalizer::Ptr Equalizer::make(const std::string& name, const std::string& uuid, const std::vector<double>& gains,
                               float preamp, bool isUserEqualizer) {
    auto eq = std::make_shared<Equalizer>();
    eq->uuid_ = uuid;
    eq->gain_ = preamp;
    eq->isUser_ = isUserEqualizer;
    if (gains.size() != kBandCount) return eq;  // isValid() tells
    eq->name_ = name;
    for (int i = 0; i < kBandCount; ++i)
        eq->bands_.push_back(
            std::make_shared<EqBandValue>(static_cast<float>(gains[i]), kBandFrequencies[i], kBandWidths[i]));
    return eq;
}

// Each call takes a new uuid, so two flat presets do not compare as identical.
Equalizer::Ptr Equalizer::newFlatEq() {
    return make("(flat)", platform::uuidString(), std::vector<double>(kBandCount, 0.0), 0, true);
}

// Every counted edit ends here, so observers need to watch just "version" to learn of any of them.
void Equalizer::bump() { setVersion(version_ + 1); }

void Equalizer::setVersion(std::uint64_t version) {
    version_ = version;
    didChangeValueForKey("version");
}

void Equalizer::setGain(float gain) {
    // Compares with the last accepted value, so small steps add up: from 0, a move to 0.006 is
    // ignored but a following 0.012 is taken. The negated test also turns away NaN.
    if (!(std::fabs(gain - gain_) > kPreampStep)) return;
    gain_ = gain;
    bump();
}

// An index without a band reads as 0, which lets comparisons run over kBandCount bands even when a
// preset has fewer.
float Equalizer::gainForBandAtIndex(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= bands_.size()) return 0;
    return bands_[static_cast<size_t>(index)]->gain();
}

void Equalizer::setGainForBandAtIndex(float gain, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= bands_.size()) return;
    // A gain outside the range is ignored, not clamped: 6.0 is stored, 6.5 leaves the band as it
    // was, and so does NaN. There is no minimum step, so setting the same gain again still bumps
    // the version.
    if (!(gain >= -kBandLimit && gain <= kBandLimit)) return;
    bands_[static_cast<size_t>(index)]->setGain(gain);
    bump();
}

void Equalizer::setName(const std::string& name) {
    if (name == name_) return;
    name_ = name;
    bump();
}

// Compares uuid, name, preamp and band gains; frequencies, widths and the user flag play no part.
// Band gains of 1.00 and 1.04 count as equal, 1.00 and 1.06 do not.
bool Equalizer::isIdenticalToEqualizer(const Equalizer& other) const {
    if (uuid_ != other.uuid_ || name_ != other.name_) return false;
    if (!(std::fabs(gain_ - other.gain_) < kPreampStep)) return false;
    for (int i = 0; i < kBandCount; ++i)
        if (!(std::fabs(gainForBandAtIndex(i) - other.gainForBandAtIndex(i)) < kBandTolerance)) return false;
    return true;
}

// Goes through the setters, so their thresholds and limits apply and each accepted value bumps the
// version separately, the bands even when unchanged. The uuid stays this preset's own.
void Equalizer::copyFrom(const Equalizer& other) {
    setName(other.name());
    setGain(other.gain());
    for (int i = 0; i < kBandCount; ++i) setGainForBandAtIndex(other.gainForBandAtIndex(i), i);
}

// Unlike copyFrom(), compares exactly, takes the values without limits and bumps once at most, so
// observers see one finished change. A difference in frequency or width alone does not count as a
// change.
void Equalizer::assignValuesFrom(const Equalizer& other) {
    bool changed = name_ != other.name_ || gain_ != other.gain_ || bands_.size() != other.bands_.size();
    for (size_t i = 0; !changed && i < bands_.size(); ++i) changed = gainForBandAtIndex(static_cast<int32_t>(i)) !=
                                                                     other.gainForBandAtIndex(static_cast<int32_t>(i));
    if (!changed) return;
    name_ = other.name_;
    gain_ = other.gain_;
    // The bands are held by pointer, so each is duplicated; sharing them would let an edit of one
    // preset alter the other.
    std::vector<EqBandValue::Ptr> bands;
    for (const EqBandValue::Ptr& b : other.bands_) bands.push_back(b ? b->copy() : nullptr);
    bands_ = std::move(bands);
    bump();
}

bool Equalizer::isValid() const {
    if (bands_.size() != kBandCount) return false;
    for (const EqBandValue::Ptr& b : bands_)
        if (!b || b->frequency() == 0 || b->bandWidth() == 0) return false;
    return true;
}

// The bands are packed as a binary property list and stored as one data entry inside the
// dictionary; decode() unpacks it in the same two stages. The user flag is not stored.
platform::Value Equalizer::encode() const {
    platform::Array bands;
    for (const EqBandValue::Ptr& b : bands_) bands.push_back(b->archive());
    const std::optional<std::string> packed =
        platform::serializePropertyList(platform::Value(std::move(bands)), platform::PropertyListFormat::Binary);
    platform::Data bandData;
    if (packed) bandData.assign(packed->begin(), packed->end());
    return platform::Value::dictionary(
        {{"EqualizerUuid", uuid_}, {"Name", name_}, {"Bands", std::move(bandData)}, {"Gain", gain_}});
}

Equalizer::Ptr Equalizer::decode(const platform::Value& stored) {
    const std::string* uuid = stored["EqualizerUuid"].getString();
    const std::string* name = stored["Name"].getString();
    const platform::Data* packed = stored["Bands"].getData();
    // All four entries must be present with the right type, or there is no preset at all; a bad
    // single band is treated more mildly below.
    if (!uuid || !name || !packed || !stored["Gain"].isNumber()) return nullptr;
    const platform::Value list =
        platform::parsePropertyList(std::string_view(reinterpret_cast<const char*>(packed->data()), packed->size()));
    if (!list.isArray()) return nullptr;
    auto eq = std::make_shared<Equalizer>();
    eq->uuid_ = *uuid;
    eq->name_ = *name;
    // An entry that is no band is left out: the preset then has too few bands, which isValid
    // reports (the manager drops such a stored preset), and no member is ever empty.
    for (const platform::Value& item : list.arrayItems())
        if (auto band = EqBandValue::fromArchive(item)) eq->bands_.push_back(std::move(band));
    eq->setGain(static_cast<float>(stored["Gain"].getDouble().value_or(0)));
    // setGain() above may have bumped the version. The field is set directly because setVersion()
    // would notify observers.
    eq->version_ = 0;  // reading back is not an edit
    return eq;
}

Equalizer::Ptr Equalizer::copy() const {
    auto eq = std::make_shared<Equalizer>();
    eq->uuid_ = uuid_;
    eq->name_ = name_;
    eq->bands_ = bands_;
    eq->gain_ = gain_;
    return eq;
}

std::string Equalizer::description() const {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%p", static_cast<const void*>(this));
    char gain[32];
    std::snprintf(gain, sizeof(gain), "%.1f", gain_);
    return "<Equalizer " + std::string(buf) + ": '" + name_ + "', " + uuid_ + ", gain=" + gain + ">";
}

std::string Equalizer::debugDescription() const {
    std::string out = description();
    for (size_t i = 0; i < bands_.size(); ++i) {
        const EqBandValue::Ptr& b = bands_[i];
        char line[96];
        // A missing band prints as zeros instead of being skipped, so the printed numbers stay
        // equal to the band indexes.
        std::snprintf(line, sizeof(line), "\n  %d: %.1f, freq=%.0f, bandwidth=%.2f", static_cast<int>(i),
                      b ? b->gain() : 0.0f, b ? b->frequency() : 0.0f, b ? b->bandWidth() : 0.0f);
        out += line;
    }
    return out;
}

}  // namespace tonaric
