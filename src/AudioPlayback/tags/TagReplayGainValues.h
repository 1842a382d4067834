#pragma once
// Replay-gain numbers of one track: gains in dB, peaks as linear fractions of full scale.
//
// Values come from files and streams nobody vouches for: a gain that is not a finite number is
// ignored and a finite one is clamped to -24..+12 dB, so that no tag can make the output
// silent, infinitely loud or NaN.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tonaric {

class TagReplayGainValues {
public:
    static constexpr double kMinGainDb = -24.0;
    static constexpr double kMaxGainDb = 12.0;

    TagReplayGainValues() = default;

    // From an iTunes normalisation comment: ten blank-separated hexadecimal numbers. None for
    // any other shape, and none when both loudness numbers are 0 (no gain can be derived).
    static std::shared_ptr<TagReplayGainValues> newFromiTunNORM(std::string_view text);

    const std::optional<double>& trackGain() const { return trackGain_; }
    const std::optional<double>& trackPeak() const { return trackPeak_; }
    const std::optional<double>& albumGain() const { return albumGain_; }
    const std::optional<double>& albumPeak() const { return albumPeak_; }
    const std::optional<double>& referenceLoudness() const { return referenceLoudness_; }

    // Setters apply the checks above; a non-finite value leaves the field as it was.
    void setTrackGain(double db);
    void setTrackPeak(double peak);
    void setAlbumGain(double db);
    void setAlbumPeak(double peak);
    void setReferenceLoudness(double db);

    // Track gain and peak both present, or album gain and peak both present.
    bool isValid() const;

    std::string description() const;

private:
    std::optional<double> trackGain_, trackPeak_, albumGain_, albumPeak_, referenceLoudness_;
};

}  // namespace tonaric
