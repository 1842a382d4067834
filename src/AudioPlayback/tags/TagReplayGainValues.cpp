/*
 * Holds replay-gain numbers and derives them from an iTunNORM text. Every number enters through a
 * setter that checks it, so a stored gain or peak is finite and later code need not test it again.
 */
#include "AudioPlayback/tags/TagReplayGainValues.h"

#include "AudioPlayback/tags/TagText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tonaric {

namespace {

std::optional<double> gain(double db) {
    // Must come before the clamp, which would let NaN through.
    if (!std::isfinite(db)) return std::nullopt;
    // + 0.0 turns -0 (from -10 log10(1)) into 0
    return std::clamp(db, TagReplayGainValues::kMinGainDb, TagReplayGainValues::kMaxGainDb) + 0.0;
}

std::optional<double> finite(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::string show(const std::optional<double>& v) {
    if (!v) return "(null)";
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%g", *v);
    return buf;
}

// A blank at either end would otherwise add an empty part in newFromiTunNORM and spoil its count
// of ten.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

void TagReplayGainValues::setTrackGain(double db) {
    if (auto g = gain(db)) trackGain_ = g;
}
void TagReplayGainValues::setTrackPeak(double peak) {
    if (auto p = finite(peak)) trackPeak_ = p;
}
void TagReplayGainValues::setAlbumGain(double db) {
    if (auto g = gain(db)) albumGain_ = g;
}
void TagReplayGainValues::setAlbumPeak(double peak) {
    if (auto p = finite(peak)) albumPeak_ = p;
}
void TagReplayGainValues::setReferenceLoudness(double db) {
    if (auto v = finite(db)) referenceLoudness_ = v;
}

// Tests presence, not value, so a peak of 0 counts; a track gain with only an album peak does not.
bool TagReplayGainValues::isValid() const { return (trackGain_ && trackPeak_) || (albumGain_ && albumPeak_); }

std::shared_ptr<TagReplayGainValues> TagReplayGainValues::newFromiTunNORM(std::string_view text) {
    if (text.empty()) return nullptr;
    const std::vector<std::string> parts = tagtext::split(trimBlanks(text), " ");
    if (parts.size() != 10) return nullptr;
    unsigned long long x[10];
    for (size_t i = 0; i < 10; ++i) x[i] = tagtext::leadingHex(parts[i]);
    // The louder of the two numbers decides, which gives the lower gain.
    const unsigned long long loudness = std::max(x[0], x[1]);
    if (loudness == 0) return nullptr;  // the logarithm would be infinite
    auto v = std::make_shared<TagReplayGainValues>();
    // A loudness of 1000 gives 0 dB and 2000 gives about -3.01 dB; 1 would give +30 dB, which the
    // setter clamps to +12.
    v->setTrackGain(-10.0 * std::log10(static_cast<double>(loudness) / 1000.0));
    // The cap keeps the peak at or below 1.0: 16384 gives 0.5, and 40000 gives 1.0.
    v->setTrackPeak(static_cast<double>(std::min<unsigned long long>(std::max(x[6], x[7]), 32768)) / 32768.0);
    if (!v->isValid()) return nullptr;
    return v;
}

std::string TagReplayGainValues::description() const {
    char head[64];
    std::snprintf(head, sizeof(head), "<TagReplayGainValues %p: ", static_cast<const void*>(this));
    return std::string(head) + "tg=" + show(trackGain_) + ", tp=" + show(trackPeak_) + ", ag=" + show(albumGain_) +
           ", ap=" + show(albumPeak_) + ">";
}

}  // namespace tonaric
